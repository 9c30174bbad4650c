#include "zuvls/server.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <span>
#include <string_view>

#include "zuvls/handlers.h"
#include "zuvls/json_reader.h"
#include "zuvls/nib.h"
#include "zuvls/params.h"
#include "zuvls/protocol.h"

namespace zuv::ls {
namespace {

using nlohmann::json;

// The requests on a document, by method name, in the order of the names.
struct documentMethod {
  std::string_view name;
  DocumentHandler handler;
};
constexpr documentMethod kDocumentMethods[] = {
    {"callHierarchy/incomingCalls", IncomingCalls},
    {"callHierarchy/outgoingCalls", OutgoingCalls},
    {"textDocument/codeAction", CodeAction},
    {"textDocument/completion", Completion},
    {"textDocument/definition", Definition},
    {"textDocument/diagnostic", PullDiagnostics},
    {"textDocument/documentHighlight", DocumentHighlight},
    {"textDocument/documentSymbol", DocumentSymbol},
    {"textDocument/foldingRange", FoldingRange},
    {"textDocument/formatting", Formatting},
    {"textDocument/hover", Hover},
    {"textDocument/inlayHint", InlayHint},
    {"textDocument/inlineValue", InlineValue},
    {"textDocument/prepareCallHierarchy", PrepareCallHierarchy},
    {"textDocument/prepareRename", PrepareRename},
    {"textDocument/references", References},
    {"textDocument/rename", Rename},
    {"textDocument/selectionRange", SelectionRange},
    {"textDocument/semanticTokens/full", SemanticTokensFull},
    {"textDocument/semanticTokens/full/delta", SemanticTokensDelta},
    {"textDocument/semanticTokens/range", SemanticTokensRange},
};
static_assert(std::is_sorted(std::begin(kDocumentMethods), std::end(kDocumentMethods),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));

DocumentHandler findHandler(std::string_view method) {
  const auto* it =
      std::lower_bound(std::begin(kDocumentMethods), std::end(kDocumentMethods), method,
                       [](const documentMethod& m, std::string_view name) { return m.name < name; });
  return it != std::end(kDocumentMethods) && it->name == method ? it->handler : nullptr;
}

// A message body's buffer is kept between messages up to this size.
constexpr size_t kKeptBody = size_t{1} << 20;

// Semantic token types and modifiers, in the order display.cc numbers them.
constexpr const char* kTokenTypes[] = {"keyword", "number", "variable", "label"};
// Modifiers are sent as a bit set, so the entry at index 0 is bit 0, the value 1 that
// semanticTokens() gives a line number.
constexpr const char* kTokenModifiers[] = {"declaration"};

}  // namespace

void Server::send(const json& message) {
  if (outputGone_) return;
  if (!io_.Write(Dump(message))) outputGone_ = true;
}

// The id is null when the failure came before a usable id was read, as with malformed JSON.
void Server::respondError(const json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

int Server::Run() {
  std::string body;
  while (!exit_ && !outputGone_) {
    // Documents changed by the messages read so far are analysed once the client pauses, so
    // that a burst of edits costs one analysis.
    if (!io_.InputWaiting()) {
      documents_.EachChanged([&](OpenDocument& d) {
        try {
          refresh(d);
        } catch (const RequestError&) {
        }
      });
    }
    switch (io_.Read(body)) {
      case Transport::Got::Message:
        handle(body);
        // A document's text may have come in it: the room goes back.
        if (body.capacity() > kKeptBody) std::string().swap(body);
        break;
      case Transport::Got::TooLarge:
        respondError(nullptr, kInvalidRequest,
                     "message too large: at most " + std::to_string(Transport::kLimit) + " bytes");
        break;
      case Transport::Got::BadHeader:
        respondError(nullptr, kParseError,
                     "malformed header: no valid Content-Length, or a line that is no \"Name: value\"");
        break;
      case Transport::Got::End: return shutdown_ ? 0 : 1;
    }
  }
  return exit_ && shutdown_ ? 0 : 1;
}

void Server::handle(const std::string& body) {
  json message;
  try {
    message = ReadJson(body);
  } catch (const std::bad_alloc&) {
    return respondError(nullptr, kInternalError, "out of memory reading a message");
  }
  if (message.is_discarded()) return respondError(nullptr, kParseError, "malformed JSON");
  if (!message.is_object()) return respondError(nullptr, kInvalidRequest, "a message must be a JSON object");
  const bool isRequest = message.contains("id");
  json id = isRequest ? message["id"] : json();
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    if (!isRequest || message.contains("result") || message.contains("error"))
      return;  // a response: none expected
    if (!id.is_number_integer() && !id.is_string()) id = nullptr;
    return respondError(id, kInvalidRequest, "a request needs a method");
  }
  // An id is an integer or a string: a request with any other is refused, never carried out.
  if (isRequest && !id.is_number_integer() && !id.is_string())
    return respondError(nullptr, kInvalidRequest, "a request's id must be an integer or a string");
  const std::string name = *method;
  // Taken out of the message rather than copied: a document's text may be megabytes long.
  json params = json::object();
  if (auto p = message.find("params"); p != message.end()) params = std::move(*p);
  try {
    if (!isRequest) return notification(name, std::move(params));
    if (!initialized_ && name != "initialize")
      return respondError(id, kServerNotInitialized, "the server is not initialized");
    if (shutdown_) return respondError(id, kInvalidRequest, "the server is shut down");
    std::string raw;
    json result = request(name, params, raw);
    if (!raw.empty()) {
      // A large result written as text already (semantic tokens, symbols).
      if (!outputGone_ && !io_.Write("{\"jsonrpc\":\"2.0\",\"id\":" + Dump(id) + ",\"result\":" + raw + "}"))
        outputGone_ = true;
      return;
    }
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  } catch (const RequestError& e) {
    if (isRequest) respondError(id, e.code, e.message);
  } catch (const json::exception&) {
    // A member of a type other than the one read (params.h reads most in the server's words).
    if (isRequest) respondError(id, kInvalidParams, "invalid params: a member of the wrong type");
  } catch (const std::bad_alloc&) {
    if (isRequest) respondError(id, kInternalError, "out of memory");
  } catch (const std::exception& e) {
    if (isRequest) respondError(id, kInternalError, e.what());
  }
}

void Server::notification(const std::string& method, json params) {
  if (method == "exit") {
    exit_ = true;
    return;
  }
  if (!initialized_ || shutdown_) return;
  if (method == "textDocument/didOpen") {
    documents_.Open(std::move(params));
    if (giveBack_) giveBack_();  // what the message and an analysis it replaced held
    return;
  }
  if (method == "textDocument/didChange") {
    // A notification gets no response: a change that cannot be made is shown to the user, since
    // the client's text and the server's now differ.
    try {
      documents_.Change(params);
    } catch (const RequestError& e) {
      send({{"jsonrpc", "2.0"},
            {"method", "window/showMessage"},
            {"params", {{"type", 1}, {"message", "zuvls: a change was not made: " + e.message}}}});
    }
    return;
  }
  if (method == "textDocument/didClose") {
    const std::string uri = StringMember(ObjectMember(params, "textDocument"), "uri");
    ForgetNibDocument(uri);
    if (documents_.Close(uri)) {
      if (giveBack_) giveBack_();
      send({{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    }
  }
  // Anything else ($/cancelRequest, initialized, didSave ...) needs nothing.
}

json Server::request(const std::string& method, const json& params, std::string& raw) {
  if (method == "initialize") return initialize(params);
  if (method == "shutdown") {
    shutdown_ = true;
    return nullptr;
  }
  const DocumentHandler handler = findHandler(method);
  if (!handler) throw RequestError{kMethodNotFound, "unknown method " + method};
  OpenDocument& d = current(StringMember(
      ObjectMember(params, method.starts_with("callHierarchy/") ? "item" : "textDocument"), "uri"));
  // A document of another language than zuv is answered by its own part (nib.cc); its
  // diagnostics are pulled as zuv's are.
  if (!d.model) {
    if (handler == PullDiagnostics) return PulledDiagnostics(d, params);
    return NibRequest(method, params, d);
  }
  return handler({params, d, *d.model, &raw});
}

json Server::initialize(const json& params) {
  if (initialized_) throw RequestError{kInvalidRequest, "the server is initialized already"};
  initialized_ = true;
  Encoding encoding = Encoding::Utf16;
  if (params.contains("capabilities")) {
    const json& caps = params["capabilities"];
    if (caps.contains("general") && caps["general"].contains("positionEncodings"))
      for (const json& e : caps["general"]["positionEncodings"])
        if (e == "utf-8") encoding = Encoding::Utf8;
    // A client that pulls diagnostics would show pushed ones beside them.
    pushes_ = !(caps.contains("textDocument") && caps["textDocument"].is_object() &&
                caps["textDocument"].contains("diagnostic"));
  }
  documents_.SetEncoding(encoding);
  json legend = {{"tokenTypes", kTokenTypes}, {"tokenModifiers", kTokenModifiers}};
  return {{"capabilities",
           {{"positionEncoding", encoding == Encoding::Utf8 ? "utf-8" : "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentHighlightProvider", true},
            {"documentSymbolProvider", true},
            {"renameProvider", {{"prepareProvider", true}}},
            {"documentFormattingProvider", true},
            {"semanticTokensProvider", {{"legend", legend}, {"full", {{"delta", true}}}, {"range", true}}},
            {"completionProvider", json::object()},
            {"inlayHintProvider", true},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix", "refactor.rewrite"}}}},
            {"foldingRangeProvider", true},
            {"selectionRangeProvider", true},
            {"callHierarchyProvider", true},
            {"inlineValueProvider", true},
            {"diagnosticProvider", {{"interFileDependencies", false}, {"workspaceDiagnostics", false}}}}},
          {"serverInfo", {{"name", "zuvls"}, {"version", ZUV_VERSION}}}};
}

namespace {
const RequestError kOutOfMemoryAnalysing{kInternalError, "out of memory analysing the document"};
}  // namespace

OpenDocument& Server::current(const std::string& uri) {
  OpenDocument& d = documents_.Find(uri);
  if (d.outOfMemory) throw kOutOfMemoryAnalysing;
  if (d.changed) refresh(d);
  return d;
}

void Server::refresh(OpenDocument& d) {
  try {
    if (d.model) d.model->Settle();
  } catch (const std::bad_alloc&) {
    // Not tried again before the next change; the requests on it fail meanwhile.
    d.outOfMemory = true;
    throw kOutOfMemoryAnalysing;
  }
  d.changed = false;
  if (pushes_) publish(d);
}

void Server::publish(OpenDocument& d) {
  json list = DiagnosticsOf(d);
  std::string text = Dump(list);
  // The client has this set already: sending it again would say nothing new.
  if (!d.published.empty() && text == d.published) return;
  d.published = std::move(text);
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", d.uri}, {"version", d.version}, {"diagnostics", std::move(list)}}}});
}

}  // namespace zuv::ls
