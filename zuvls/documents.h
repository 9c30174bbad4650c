// The documents a client has open: the analysis of each (which holds its text, changed as the
// client changes it) and its lines and columns as the protocol counts them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/document.h"
#include "zuvls/text_lines.h"

namespace zuv::ls {

struct OpenDocument {
  std::string uri;
  int64_t version = 0;
  // A zuv document: the text and its analysis. A document of another language has none and
  // holds its text itself (zuvls/nib.cc answers for Nib documents).
  std::unique_ptr<analysis::Document> model;
  std::string text;
  std::unique_ptr<TextLines> lines;   // over the text
  bool changed = false;               // changes not read by the analysis, or diagnostics not sent, yet
  bool outOfMemory = false;           // the last analysis ran out of memory
  std::string published;              // the diagnostics last sent, as JSON
  std::string pulled, diagnosticsId;  // the diagnostics last pulled, and their id
  std::string tokensId;               // the id of the semantic tokens last sent
  uint64_t results = 0;               // ids given out

  const std::string& Text() const { return model ? model->Text() : text; }
  // Puts `with` in the place of the bytes of span, and reads the lines around them again.
  void Replace(analysis::Span span, std::string_view with);
  std::string NextId() { return std::to_string(++results); }
  // The offset of a position the client sent; a RequestError when it is past the end.
  uint32_t OffsetOf(const nlohmann::json& position) const;
  nlohmann::json Position(uint32_t offset) const;
  nlohmann::json Range(analysis::Span span) const;
};

class Documents {
 public:
  void SetEncoding(Encoding e) { encoding_ = e; }

  void Open(nlohmann::json params);
  // Applies the changes of a didChange notification; none of them when one lies outside the
  // text (a RequestError says why). Null for a document that is not open.
  OpenDocument* Change(const nlohmann::json& params);
  // Whether the document was open.
  bool Close(const std::string& uri) { return open_.erase(uri) > 0; }
  // The open document; a RequestError when there is none.
  OpenDocument& Find(const std::string& uri);

  // The documents with changes their analysis has not read.
  template <class F>
  void EachChanged(F&& f) {
    for (auto& [uri, d] : open_)
      if (d.changed && !d.outOfMemory) f(d);
  }

 private:
  bool changeAtOnce(OpenDocument& d, const nlohmann::json& changes);

  Encoding encoding_ = Encoding::Utf16;
  std::map<std::string, OpenDocument> open_;
};

}  // namespace zuv::ls
