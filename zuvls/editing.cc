// Renaming (renumbering), formatting, completion and code actions: edits for the client to
// make.
#include <cstdio>
#include <string>
#include <vector>

#include "zuvls/handlers.h"
#include "zuvls/params.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

using nlohmann::json;

namespace {

// The ranges come from the document's present lines and nothing is changed here, so every range
// refers to the text before any of the edits.
json textEdits(const OpenDocument& d, const std::vector<analysis::Edit>& edits) {
  json out = json::array();
  for (const analysis::Edit& e : edits) out.push_back({{"range", d.Range(e.span)}, {"newText", e.text}});
  return out;
}

}  // namespace

json PrepareRename(const DocumentRequest& r) {
  const uint32_t offset = r.At();
  // This check has to come before the lookup: the index from NumeralAt is used below without a
  // test of its own.
  if (std::string why = r.model.RenumberRefusal(offset); !why.empty())
    throw RequestError{kRequestFailed, why};
  const analysis::Numeral& n = r.model.Numerals()[r.model.NumeralAt(offset)];
  return {{"range", r.doc.Range(n.span)}, {"placeholder", std::to_string(n.value)}};
}

json Rename(const DocumentRequest& r) {
  const uint32_t offset = r.At();
  // A new name that does not parse as a number fails the request with the parser's reason, before
  // any renumbering is worked out.
  const analysis::UserNumber to = analysis::ParseNumber(StringMember(r.params, "newName"));
  if (!to.value) throw RequestError{kRequestFailed, to.why};
  const analysis::RenumberResult renumbered = r.model.Renumber(offset, *to.value);
  if (!renumbered.refusal.empty()) throw RequestError{kRequestFailed, renumbered.refusal};
  return {{"changes", {{r.doc.uri, textEdits(r.doc, renumbered.edits)}}}};
}

json Formatting(const DocumentRequest& r) { return textEdits(r.doc, r.model.Format()); }

json Completion(const DocumentRequest& r) {
  json out = json::array();
  const std::vector<analysis::Completion> offered = r.model.Complete(r.At());
  for (size_t i = 0; i < offered.size(); ++i) {
    const analysis::Completion& c = offered[i];
    char order[24];
    // Clients compare sortText as text, so the zeros keep numeric order: item 2 gives "0002",
    // ahead of "0010", where a plain "10" would sort before "2". Four digits cover indexes up to
    // 9999.
    std::snprintf(order, sizeof order, "%04zu", i);  // in the order given, which puts the likeliest first
    out.push_back({{"label", c.text},
                   {"kind", 14},
                   {"sortText", order},
                   {"textEdit", {{"range", r.doc.Range(c.replaces)}, {"newText", c.text}}}});
  }
  return out;
}

json CodeAction(const DocumentRequest& r) {
  // A missing context or a missing filter both become an empty array, which lets every kind
  // through.
  const json only = r.params.value("context", json::object()).value("only", json::array());
  const auto wanted = [&](const std::string& kind) {
    if (only.empty()) return true;
    for (const json& k : only)
      if (k.is_string()) {
        const std::string prefix = k.get<std::string>();
        // Kinds nest at dots: "refactor" admits "refactor" and "refactor.inline" but not
        // "refactoring", which is why the dot is part of the prefix compared.
        if (kind == prefix || kind.rfind(prefix + ".", 0) == 0) return true;
      }
    return false;
  };
  // DiagnosticsOf gives one item per diagnostic of the model, in the model's order, so
  // a.diagnostic can index this list; leaving one out there would attach actions to the wrong
  // diagnostics.
  const json published = DiagnosticsOf(r.doc);
  json out = json::array();
  for (const analysis::CodeAction& a : r.model.CodeActions(r.RangeParam())) {
    if (!wanted(a.kind)) continue;
    json action = {{"title", a.title},
                   {"kind", a.kind},
                   {"edit", {{"changes", {{r.doc.uri, textEdits(r.doc, a.edits)}}}}}};
    if (a.diagnostic != analysis::kNone) {
      action["diagnostics"] = json::array({published[a.diagnostic]});
      action["isPreferred"] = true;
    }
    out.push_back(std::move(action));
  }
  return out;
}

}  // namespace zuv::ls
