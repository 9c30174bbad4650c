// The documents a client has open: their texts as the client changes them, their lines and
// columns as the protocol counts them, and the analysis of each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/document.h"
#include "zuvls/text_lines.h"

namespace zuv::ls {

struct OpenDocument {
  std::string uri;
  // Shared with the analysis, which is dropped before the text changes.
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  int64_t version = 0;
  std::unique_ptr<TextLines> lines;           // over text
  std::unique_ptr<analysis::Document> model;  // over text; null while out of date
  bool outOfMemory = false;                   // the last analysis ran out of memory
  std::string published;                      // the diagnostics last sent, as JSON
  std::string tokensId;                       // the semantic tokens last sent, and their id
  std::vector<uint32_t> tokens;
  uint64_t tokenResults = 0;

  // The offset of a position the client sent; a RequestError when it is past the end.
  uint32_t OffsetOf(const nlohmann::json& position) const;
  nlohmann::json Position(uint32_t offset) const;
  nlohmann::json Range(analysis::Span span) const;
};

class Documents {
 public:
  void SetEncoding(Encoding e) { encoding_ = e; }
  Encoding GetEncoding() const { return encoding_; }

  void Open(nlohmann::json params);
  // Applies the changes of a didChange notification; null for a document that is not open.
  OpenDocument* Change(const nlohmann::json& params);
  // Whether the document was open.
  bool Close(const std::string& uri) { return open_.erase(uri) > 0; }
  // The open document that params names; a RequestError when there is none.
  OpenDocument& Find(const nlohmann::json& params);

  // The documents whose analysis is out of date.
  template <class F>
  void EachOutOfDate(F&& f) {
    for (auto& [uri, d] : open_)
      if (!d.model && !d.outOfMemory) f(d);
  }

 private:
  Encoding encoding_ = Encoding::Utf16;
  std::map<std::string, OpenDocument> open_;
};

}  // namespace zuv::ls
