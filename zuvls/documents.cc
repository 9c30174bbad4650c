#include "zuvls/documents.h"

#include <algorithm>
#include <optional>

#include "commands/json_integer.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

using nlohmann::json;

void Documents::Open(json params) {
  json& item = params.at("textDocument");
  const std::string uri = item.at("uri");
  // Everything is read before the document is made: a notification without a text opens
  // nothing, rather than a document without lines.
  std::string& text = item.at("text").get_ref<std::string&>();
  const int64_t version = commands::JsonInteger(item, "version", 0);
  OpenDocument& d = open_[uri];
  d.uri = uri;
  d.model.reset();
  d.text = std::make_shared<std::string>(std::move(text));
  d.version = version;
  d.lines = std::make_unique<TextLines>(*d.text, encoding_);
  d.outOfMemory = false;
  d.published.clear();
}

OpenDocument* Documents::Change(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  auto it = open_.find(uri);
  if (it == open_.end()) return nullptr;
  OpenDocument& d = it->second;
  // The changes before a malformed one stay made; either way the analysis that was made of
  // the text before them is out of date.
  d.model.reset();
  d.outOfMemory = false;
  for (const json& c : params.at("contentChanges")) {
    if (!c.contains("range")) {
      *d.text = c.at("text").get<std::string>();
    } else {
      const json& range = c.at("range");
      const auto offset = [&](const json& p) -> std::optional<uint32_t> {
        const int64_t line = commands::JsonInteger(p.at("line")),
                      character = commands::JsonInteger(p.at("character"));
        if (line < 0 || character < 0) throw RequestError{kInvalidParams, "invalid position"};
        if (line > UINT32_MAX) return std::nullopt;
        return d.lines->Offset(
            {static_cast<uint32_t>(line), static_cast<uint32_t>(std::min<int64_t>(character, UINT32_MAX))});
      };
      const auto begin = offset(range.at("start")), end = offset(range.at("end"));
      // A range past the end stands for the end, as a column past a line's end does.
      const auto size = static_cast<uint32_t>(d.text->size());
      const uint32_t b = begin.value_or(size), e = std::max(b, end.value_or(size));
      const std::string& text = c.at("text").get_ref<const std::string&>();
      d.text->replace(b, e - b, text);
      d.lines->Replaced(*d.text, b, e, b + static_cast<uint32_t>(text.size()));
      continue;
    }
    d.lines = std::make_unique<TextLines>(*d.text, encoding_);
  }
  d.version = commands::JsonInteger(params.at("textDocument"), "version", d.version);
  return &d;
}

OpenDocument& Documents::Find(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  auto it = open_.find(uri);
  if (it == open_.end()) throw RequestError{kInvalidParams, "unknown document " + uri};
  return it->second;
}

uint32_t OpenDocument::OffsetOf(const json& p) const {
  const int64_t line = commands::JsonInteger(p.at("line")),
                character = commands::JsonInteger(p.at("character"));
  if (line < 0 || character < 0 || line > UINT32_MAX || character > UINT32_MAX)
    throw RequestError{kInvalidParams, "invalid position"};
  const auto offset = lines->Offset({static_cast<uint32_t>(line), static_cast<uint32_t>(character)});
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
