// The diagnostics of a document in the protocol's form, pushed by the server (server.cc) or
// pulled by the client.
#include "zuvls/handlers.h"
#include "zuvls/nib.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

using nlohmann::json;

json DiagnosticsOf(OpenDocument& d) {
  if (!d.model) return NibDiagnostics(d);
  json list = json::array();
  for (const analysis::Diagnostic& diag : d.model->Diagnostics()) {
    json item = {{"range", d.Range(diag.span)},
                 {"severity", static_cast<int>(diag.severity)},
                 {"source", "zuv"},
                 {"message", diag.message}};
    if (diag.related)
      item["relatedInformation"] =
          json::array({{{"location", {{"uri", d.uri}, {"range", d.Range(*diag.related)}}},
                        {"message", diag.relatedMessage}}});
    list.push_back(std::move(item));
  }
  return list;
}

json PullDiagnostics(const DocumentRequest& r) { return PulledDiagnostics(r.doc, r.params); }

json PulledDiagnostics(OpenDocument& d, const json& params) {
  json list = DiagnosticsOf(d);
  std::string text = Dump(list);
  // The set the client has, when it names it and it is the same.
  if (!d.diagnosticsId.empty() && params.value("previousResultId", "") == d.diagnosticsId && text == d.pulled)
    return {{"kind", "unchanged"}, {"resultId", d.diagnosticsId}};
  d.diagnosticsId = d.NextId();
  d.pulled = std::move(text);
  return {{"kind", "full"}, {"resultId", d.diagnosticsId}, {"items", std::move(list)}};
}

}  // namespace zuv::ls
