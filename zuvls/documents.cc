#include "zuvls/documents.h"

#include <algorithm>
#include <vector>

#include "zuvls/nib.h"
#include "zuvls/params.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

using nlohmann::json;

void Documents::Open(json params) {
  ObjectMember(params, "textDocument");
  json& item = params["textDocument"];
  const std::string uri = StringMember(item, "uri");
  // Everything is read before the document is made: a notification without a text opens
  // nothing, rather than a document without lines.
  StringMember(item, "text");
  std::string& text = item["text"].get_ref<std::string&>();
  const int64_t version = IntegerMember(item, "version", 0);
  OpenDocument& d = open_[uri];
  d.uri = uri;
  d.lines.reset();
  d.model.reset();  // the old analysis goes before the new one is made
  try {
    d.text.clear();
    if (IsNibDocument(uri))
      d.text = std::move(text);
    else
      d.model = std::make_unique<analysis::Document>(std::move(text));
    d.lines = std::make_unique<TextLines>(d.Text(), encoding_);
  } catch (...) {
    open_.erase(uri);
    throw;
  }
  d.version = version;
  d.changed = true;  // its diagnostics are still to be sent
  d.outOfMemory = false;
  d.published.clear();
  d.pulled.clear();
  d.diagnosticsId.clear();
  d.tokensId.clear();
}

bool Documents::changeAtOnce(OpenDocument& d, const json& changes) {
  // Many changes that each lie before the one before them (as an editor sends a change of many
  // places): the places of all are found in the text as it is, the text is made again in one
  // pass and its lines read again once.
  if (changes.size() < 2) return false;
  std::vector<analysis::Edit> edits;
  edits.reserve(changes.size());
  for (const json& c : changes) {
    if (!c.contains("range") || !c.contains("text") || !c["text"].is_string()) return false;
    const json& range = c["range"];
    uint32_t begin, end;
    try {
      begin = d.OffsetOf(ObjectMember(range, "start"));
      end = d.OffsetOf(ObjectMember(range, "end"));
    } catch (const RequestError&) {
      return false;  // perhaps a place that the changes before it make; read in turn
    }
    if (end < begin || (!edits.empty() && end > edits.back().span.begin)) return false;
    edits.push_back({{begin, end}, c["text"].get<std::string>()});
  }
  size_t size = d.Text().size();
  for (const analysis::Edit& e : edits) size = size - (e.span.end - e.span.begin) + e.text.size();
  if (size >= UINT32_MAX)
    throw RequestError{kInvalidParams, "a change that makes the document 4 GiB or more"};
  if (d.model) {
    d.model->Replace(edits);
  } else {
    for (const analysis::Edit& e : edits) d.text.replace(e.span.begin, e.span.end - e.span.begin, e.text);
  }
  d.lines = std::make_unique<TextLines>(d.Text(), encoding_);
  d.changed = true;
  return true;
}

OpenDocument* Documents::Change(const json& params) {
  const json& item = ObjectMember(params, "textDocument");
  const std::string& uri = StringMember(item, "uri");
  auto it = open_.find(uri);
  if (it == open_.end()) return nullptr;
  OpenDocument& d = it->second;
  // What each change replaced, so that the changes made can be taken back when a later one
  // of the same notification lies outside the text. (After a malformed one, those before it
  // stay made.)
  struct undo {
    analysis::Span made;
    std::string replaced;
  };
  std::vector<undo> made;
  const auto replace = [&](analysis::Span span, std::string_view text) {
    made.push_back({{span.begin, span.begin + static_cast<uint32_t>(text.size())},
                    d.Text().substr(span.begin, span.end - span.begin)});
    d.Replace(span, text);
    d.changed = true;
  };
  const json& changes = ArrayMember(params, "contentChanges");
  if (changeAtOnce(d, changes)) {
    d.version = IntegerMember(item, "version", d.version);
    return &d;
  }
  try {
    for (const json& c : changes) {
      if (!c.is_object() || !c.contains("text") || !c["text"].is_string()) {
        made.clear();  // a malformed change ends the notification; those before it stay made
        StringMember(c, "text");
      }
      const std::string& text = c["text"].get_ref<const std::string&>();
      if (!c.contains("range")) {
        replace({0, static_cast<uint32_t>(d.Text().size())}, text);
        continue;
      }
      const json& range = ObjectMember(c, "range");
      const uint32_t begin = d.OffsetOf(ObjectMember(range, "start")),
                     end = d.OffsetOf(ObjectMember(range, "end"));
      if (end < begin) throw RequestError{kInvalidParams, "a change whose range ends before it starts"};
      if (d.Text().size() - (end - begin) + text.size() >= UINT32_MAX)
        throw RequestError{kInvalidParams, "a change that makes the document 4 GiB or more"};
      replace({begin, end}, text);
    }
  } catch (const RequestError&) {
    for (auto u = made.rbegin(); u != made.rend(); ++u) d.Replace(u->made, u->replaced);
    throw;
  }
  d.version = IntegerMember(item, "version", d.version);
  return &d;
}

OpenDocument& Documents::Find(const std::string& uri) {
  auto it = open_.find(uri);
  if (it == open_.end()) throw RequestError{kInvalidParams, "unknown document " + uri};
  return it->second;
}

void OpenDocument::Replace(analysis::Span span, std::string_view with) {
  if (model)
    model->Replace(span, with);
  else
    text.replace(span.begin, span.end - span.begin, with);
  lines->Replaced(Text(), span.begin, span.end, span.begin + static_cast<uint32_t>(with.size()));
}

uint32_t OpenDocument::OffsetOf(const json& p) const {
  const int64_t line = IntegerMember(p, "line"), character = IntegerMember(p, "character");
  if (line < 0 || character < 0) throw RequestError{kInvalidParams, "invalid position"};
  // A column past the end of its line stands for the line's end, as the protocol has it.
  const auto offset = line > UINT32_MAX
                          ? std::nullopt
                          : lines->Offset({static_cast<uint32_t>(line),
                                           static_cast<uint32_t>(std::min<int64_t>(character, UINT32_MAX))});
  if (!offset) throw RequestError{kInvalidParams, "position past the end of the document"};
  return *offset;
}

json OpenDocument::Position(uint32_t offset) const {
  const ls::Position p = lines->At(offset);
  return {{"line", p.line}, {"character", p.character}};
}

json OpenDocument::Range(analysis::Span span) const {
  return {{"start", Position(span.begin)}, {"end", Position(span.end)}};
}

}  // namespace zuv::ls
