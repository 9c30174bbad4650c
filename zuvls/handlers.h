// The requests on one document, by job: each takes the request's parameters with the document
// brought up to date and gives the result, or throws a RequestError. server.cc maps the
// methods' names to them.
#pragma once

#include <nlohmann/json.hpp>

#include "analysis/document.h"
#include "zuvls/documents.h"

namespace zuv::ls {

struct DocumentRequest {
  const nlohmann::json& params;
  OpenDocument& doc;
  const analysis::Document& model;
  // Where a large result may be written as JSON text, rather than returned as a value (whose
  // nodes would take many times the room).
  std::string* raw = nullptr;

  // The offset of params.position.
  uint32_t At() const;
  // The offsets of params.range, the end at least the start.
  analysis::Span RangeParam() const;
};

using DocumentHandler = nlohmann::json (*)(const DocumentRequest&);

// navigation.cc: what a place is and where it leads.
nlohmann::json Hover(const DocumentRequest& r);
nlohmann::json Definition(const DocumentRequest& r);
nlohmann::json References(const DocumentRequest& r);
nlohmann::json DocumentHighlight(const DocumentRequest& r);
nlohmann::json DocumentSymbol(const DocumentRequest& r);
nlohmann::json PrepareCallHierarchy(const DocumentRequest& r);
nlohmann::json IncomingCalls(const DocumentRequest& r);
nlohmann::json OutgoingCalls(const DocumentRequest& r);

// editing.cc: changes the server works out for the client to make.
nlohmann::json PrepareRename(const DocumentRequest& r);
nlohmann::json Rename(const DocumentRequest& r);
nlohmann::json Formatting(const DocumentRequest& r);
nlohmann::json Completion(const DocumentRequest& r);
nlohmann::json CodeAction(const DocumentRequest& r);

// display.cc: what the editor draws over the text and how it moves through it.
nlohmann::json InlayHint(const DocumentRequest& r);
nlohmann::json SemanticTokensFull(const DocumentRequest& r);
nlohmann::json SemanticTokensDelta(const DocumentRequest& r);
nlohmann::json SemanticTokensRange(const DocumentRequest& r);
nlohmann::json FoldingRange(const DocumentRequest& r);
nlohmann::json SelectionRange(const DocumentRequest& r);
nlohmann::json InlineValue(const DocumentRequest& r);

// diagnostics.cc: the diagnostics as the client pulls them; and as the server pushes them, of
// a document in any language.
nlohmann::json PullDiagnostics(const DocumentRequest& r);
nlohmann::json PulledDiagnostics(OpenDocument& d, const nlohmann::json& params);
nlohmann::json DiagnosticsOf(OpenDocument& d);

}  // namespace zuv::ls
