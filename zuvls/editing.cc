// Renaming (renumbering), formatting and completion: edits for the client to make.
#include <string>

#include "zuvls/handlers.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

using nlohmann::json;

namespace {

json textEdits(const OpenDocument& d, const std::vector<analysis::Edit>& edits) {
  json out = json::array();
  for (const analysis::Edit& e : edits) out.push_back({{"range", d.Range(e.span)}, {"newText", e.text}});
  return out;
}

}  // namespace

json PrepareRename(const DocumentRequest& r) {
  const uint32_t offset = r.At();
  if (std::string why = r.model.RenumberRefusal(offset); !why.empty())
    throw RequestError{kRequestFailed, why};
  const analysis::Numeral& n = r.model.Numerals()[r.model.NumeralAt(offset)];
  return {{"range", r.doc.Range(n.span)}, {"placeholder", std::to_string(n.value)}};
}

json Rename(const DocumentRequest& r) {
  const uint32_t offset = r.At();
  std::string why;
  const auto to = analysis::ParseNumber(r.params.at("newName").get<std::string>(), why);
  if (!to) throw RequestError{kRequestFailed, why};
  const analysis::RenumberResult renumbered = r.model.Renumber(offset, *to);
  if (!renumbered.refusal.empty()) throw RequestError{kRequestFailed, renumbered.refusal};
  return {{"changes", {{r.doc.uri, textEdits(r.doc, renumbered.edits)}}}};
}

json Formatting(const DocumentRequest& r) { return textEdits(r.doc, r.model.Format()); }

json Completion(const DocumentRequest& r) {
  json out = json::array();
  for (const analysis::Completion& c : r.model.Complete(r.At()))
    out.push_back({{"label", c.text},
                   {"kind", 14},
                   {"textEdit", {{"range", r.doc.Range(c.replaces)}, {"newText", c.text}}}});
  return out;
}

}  // namespace zuv::ls
