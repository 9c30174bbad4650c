/*
 * Runs one loop that reads a message, has handle() parse and sort it into request or notification,
 * and sends back at most one response. Notifications edit a document's text and line table and
 * drop its analysis. The analysis is rebuilt by refresh(), either when the input falls quiet or
 * when a textDocument request needs it through current(), and each rebuild ends in publish().
 * Failures inside a handler travel as exceptions to handle(), which alone turns them into error
 * responses. Positions go through the line table in both directions, so text, lines and model must
 * describe the same bytes whenever a request is answered.
 */
#include "zuvls/server.h"

#include <algorithm>
#include <new>
#include <optional>

#include "commands/json_integer.h"
#include "zuvls/json_reader.h"

namespace zuv::ls {
namespace {

using analysis::kNone;
using analysis::Span;
using nlohmann::json;

// Error codes of JSON-RPC and of the protocol.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

// Thrown by the handlers and caught in handle(), which sends it as an error response. It does not
// derive from std::exception, so it needs its own catch clause wherever it can arrive.
struct requestError {
  int code;
  std::string message;
};

// Semantic token types and modifiers, in the order of the legend sent at initialize.
enum tokenType { kKeyword, kNumber, kVariable, kLabel };
// Indexed by tokenType: the enumerator's number is what goes out in the token data, so both lists
// must keep the same order. With this order a kVariable token is sent as 2, which the client looks
// up as "variable".
constexpr const char* kTokenTypes[] = {"keyword", "number", "variable", "label"};
// Modifiers are sent as a bit set, so the entry at index 0 is bit 0, the value 1 that
// semanticTokens() gives a line number.
constexpr const char* kTokenModifiers[] = {"declaration"};

// The replace handler puts U+FFFD in place of bytes that are not valid UTF-8; the default handler
// would throw, and a reply quoting such text would be lost.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The first failed write sets outputGone_, after which later sends do nothing and Run() leaves its
// loop at the next test.
void Server::send(const json& message) {
  if (outputGone_) return;
  if (!io_.Write(dump(message))) outputGone_ = true;
}

// The id is null when the failure came before a usable id was read, as with malformed JSON.
void Server::respondError(const json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// Returns 0 only if a shutdown request came before the exit notification or the end of the input;
// a lost output gives 1.
int Server::Run() {
  std::string body;
  while (!exit_ && !outputGone_) {
    // Documents changed by the messages read so far are analysed once the client pauses, so
    // that a burst of edits costs one analysis.
    if (!io_.InputWaiting()) {
      // A refresh that runs out of memory has already set outOfMemory, so its error can be
      // swallowed here: there is no request to answer, and the flag keeps this loop from trying
      // the same text again.
      for (auto& [uri, d] : documents_) {
        try {
          if (!d.model && !d.outOfMemory) refresh(uri, d);
        } catch (const requestError&) {
        }
      }
    }
    switch (io_.Read(body)) {
      case Transport::Got::Message: handle(body); break;
      case Transport::Got::TooLarge:
        respondError(nullptr, kInvalidRequest,
                     "message too large: at most " + std::to_string(Transport::kLimit) + " bytes");
        break;
      case Transport::Got::BadHeader:
        respondError(nullptr, kParseError, "header without a valid Content-Length");
        break;
      // Input that ends without an exit notification is judged by shutdown_ alone.
      case Transport::Got::End: return shutdown_ ? 0 : 1;
    }
  }
  return exit_ && shutdown_ ? 0 : 1;
}

// The order of the checks decides which error the client sees: JSON syntax, then the message's
// shape, then the server's state, and last the method's own parameters.
void Server::handle(const std::string& body) {
  json message;
  try {
    message = ReadJson(body);
  } catch (const std::bad_alloc&) {
    return respondError(nullptr, kInternalError, "out of memory reading a message");
  }
  if (message.is_discarded()) return respondError(nullptr, kParseError, "malformed JSON");
  if (!message.is_object()) return respondError(nullptr, kInvalidRequest, "a message must be a JSON object");
  // The presence of the id member, even a null one, makes a message a request that gets an answer.
  const bool isRequest = message.contains("id");
  json id = isRequest ? message["id"] : json();
  // An id of another type, such as 1.5 or an array, is answered as null, while the request itself
  // is still carried out.
  if (isRequest && !id.is_number_integer() && !id.is_string()) id = nullptr;
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    if (!isRequest || message.contains("result") || message.contains("error"))
      return;  // a response: none expected
    return respondError(id, kInvalidRequest, "a request needs a method");
  }
  const std::string name = *method;
  // Taken out of the message rather than copied: a document's text may be megabytes long.
  json params = json::object();
  // The moved-from member stays behind in message, so nothing may read params from there
  // afterwards; name and id were copied out before.
  if (auto p = message.find("params"); p != message.end()) params = std::move(*p);
  try {
    // Notifications skip the two state checks below because notification() makes its own, which
    // let exit through in any state.
    if (!isRequest) return notification(name, std::move(params));
    if (!initialized_ && name != "initialize")
      return respondError(id, kServerNotInitialized, "the server is not initialized");
    if (shutdown_) return respondError(id, kInvalidRequest, "the server is shut down");
    json result = request(name, params);
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  } catch (const requestError& e) {
    // Here and in the clauses below a failed notification is dropped silently, since the protocol
    // has no response to one.
    if (isRequest) respondError(id, e.code, e.message);
  } catch (const json::exception& e) {
    // Handlers read parameters with at() and typed gets and leave the checking to this clause: a
    // missing key or a wrong type throws a json::exception. It derives from std::exception, so it
    // must be caught before that clause to be reported as invalid params.
    if (isRequest) respondError(id, kInvalidParams, std::string("invalid params: ") + e.what());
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
  // Since nothing is opened before initialize, encoding_ is settled before the first line table is
  // built with it.
  if (!initialized_ || shutdown_) return;
  if (method == "textDocument/didOpen") return open(std::move(params));
  if (method == "textDocument/didChange") return change(params);
  if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri");
    // The empty list clears the diagnostics the client still shows. It is sent only if the
    // document was open, so a stray close causes no traffic.
    if (documents_.erase(uri))
      send({{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
  }
  // Anything else ($/cancelRequest, initialized, didSave ...) needs nothing.
}

void Server::open(json params) {
  // A mutable reference into params, which this method owns, so that the text can be moved out of
  // it below.
  json& item = params.at("textDocument");
  const std::string uri = item.at("uri");
  // Everything is read before the document is made: a notification without a text opens
  // nothing, rather than a document without lines.
  std::string& text = item.at("text").get_ref<std::string&>();
  const int64_t version = commands::JsonInteger(item, "version", 0);
  // Opening a uri that is already open reuses its entry, which is why the old analysis, flag and
  // published diagnostics are reset one by one. The token result is kept: its id and numbers still
  // describe what the client was last sent.
  document& d = documents_[uri];
  d.model.reset();
  d.text = std::make_shared<std::string>(std::move(text));
  d.version = version;
  // Built after d.text is in place because the table keeps a view of that string rather than a
  // copy.
  d.lines = std::make_unique<TextLines>(*d.text, encoding_);
  d.outOfMemory = false;
  // An empty string makes publish() send the next list even if it has no diagnostics.
  d.published.clear();
}

void Server::change(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  auto it = documents_.find(uri);
  // A change to a document that is not open is ignored; unlike open(), this must not create an
  // entry.
  if (it == documents_.end()) return;
  document& d = it->second;
  // The changes before a malformed one stay made; either way the analysis that was made of
  // the text before them is out of date.
  d.model.reset();
  d.outOfMemory = false;
  // The changes apply in order, each one's positions referring to the text left by the one before,
  // so the line table has to be current again before the next turn.
  for (const json& c : params.at("contentChanges")) {
    if (!c.contains("range")) {
      *d.text = c.at("text").get<std::string>();
    } else {
      const json& range = c.at("range");
      // Gives a byte offset, or nothing for a line past the last one. Negative numbers throw, and
      // a huge column is cut to the 32-bit maximum before the table looks it up.
      const auto offset = [&](const json& p) -> std::optional<uint32_t> {
        const int64_t line = commands::JsonInteger(p.at("line")),
                      character = commands::JsonInteger(p.at("character"));
        if (line < 0 || character < 0) throw requestError{kInvalidParams, "invalid position"};
        if (line > UINT32_MAX) return std::nullopt;
        return d.lines->Offset(
            {static_cast<uint32_t>(line), static_cast<uint32_t>(std::min<int64_t>(character, UINT32_MAX))});
      };
      const auto begin = offset(range.at("start")), end = offset(range.at("end"));
      // A range past the end stands for the end, as a column past a line's end does.
      const auto size = static_cast<uint32_t>(d.text->size());
      // The max turns a range whose end lies before its start into an insertion at b, and keeps e
      // - b from wrapping around.
      const uint32_t b = begin.value_or(size), e = std::max(b, end.value_or(size));
      const std::string& text = c.at("text").get_ref<const std::string&>();
      d.text->replace(b, e - b, text);
      // Replaced() takes the end of the edit in the old text and in the new. Putting "ab" over
      // bytes 4 to 7 passes 4, 7 and 6, so later lines move back by one. It must follow the
      // replace, which may have moved the string's storage.
      d.lines->Replaced(*d.text, b, e, b + static_cast<uint32_t>(text.size()));
      continue;
    }
    // Reached only by a change without a range, where no old line can be assumed to survive; a
    // ranged change has updated the table already.
    d.lines = std::make_unique<TextLines>(*d.text, encoding_);
  }
  // Set after the loop, so a malformed change that throws leaves the old version number.
  d.version = commands::JsonInteger(params.at("textDocument"), "version", d.version);
}

Server::document& Server::find(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  auto it = documents_.find(uri);
  if (it == documents_.end()) throw requestError{kInvalidParams, "unknown document " + uri};
  return it->second;
}

// Guarantees a non-null model on return, which the textDocument branches of request() and
// semanticTokens() rely on.
Server::document& Server::current(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  document& d = find(params);
  if (!d.model) {
    // Fails at once rather than repeating an analysis that has already run out of memory on this
    // same text; open() and change() clear the flag.
    if (d.outOfMemory) throw requestError{kInternalError, "out of memory analysing the document"};
    refresh(uri, d);
  }
  return d;
}

void Server::refresh(const std::string& uri, document& d) {
  try {
    // If the constructor throws, the assignment does not happen and d.model stays null, so no
    // half-made analysis is ever used.
    d.model = std::make_unique<analysis::Document>(d.text);  // the text itself, not a copy
  } catch (const std::bad_alloc&) {
    // Not tried again before the next change; the requests on it fail meanwhile.
    d.outOfMemory = true;
    throw requestError{kInternalError, "out of memory analysing the document"};
  }
  // Publishing here means that a request which triggers the analysis has its diagnostics sent
  // before its own response.
  publish(uri, d);
}

void Server::publish(const std::string& uri, document& d) {
  json list = json::array();
  for (const analysis::Diagnostic& diag : d.model->Diagnostics()) {
    json item = {{"range", range(d, diag.span)},
                 {"severity", static_cast<int>(diag.severity)},
                 {"source", "zuv"},
                 {"message", diag.message}};
    if (diag.related)
      item["relatedInformation"] =
          json::array({{{"location", {{"uri", uri}, {"range", range(d, *diag.related)}}},
                        {"message", diag.relatedMessage}}});
    list.push_back(std::move(item));
  }
  // The comparison is on the serialized list without the version, so an edit that leaves all
  // diagnostics and their positions alone sends nothing.
  std::string text = dump(list);
  // The client has this set already: sending it again would say nothing new.
  if (!d.published.empty() && text == d.published) return;
  d.published = std::move(text);
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", uri}, {"version", d.version}, {"diagnostics", std::move(list)}}}});
}

// Stricter than the positions in change(): a line past the end is an error here, because a query
// has no sensible place to fall back to. A column past the line's end still gives the line's end.
uint32_t Server::offsetOf(const document& d, const json& p) const {
  const int64_t line = commands::JsonInteger(p.at("line")),
                character = commands::JsonInteger(p.at("character"));
  if (line < 0 || character < 0 || line > UINT32_MAX || character > UINT32_MAX)
    throw requestError{kInvalidParams, "invalid position"};
  const auto offset = d.lines->Offset({static_cast<uint32_t>(line), static_cast<uint32_t>(character)});
  if (!offset) throw requestError{kInvalidParams, "position past the end of the document"};
  return *offset;
}

// The reverse of offsetOf(): a byte offset becomes a line and a column counted in the negotiated
// encoding's units.
json Server::position(const document& d, uint32_t offset) const {
  const Position p = d.lines->At(offset);
  return {{"line", p.line}, {"character", p.character}};
}

json Server::range(const document& d, Span span) const {
  return {{"start", position(d, span.begin)}, {"end", position(d, span.end)}};
}

// Takes the two lifecycle requests first, then the textDocument ones, which share the lookup of an
// up-to-date document.
json Server::request(const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) throw requestError{kInvalidRequest, "the server is initialized already"};
    initialized_ = true;
    // UTF-16 is the protocol's default and stays unless the client lists utf-8. As initialize is
    // accepted once, every line table is built with the same encoding.
    encoding_ = Encoding::Utf16;
    if (params.contains("capabilities")) {
      const json& caps = params["capabilities"];
      if (caps.contains("general") && caps["general"].contains("positionEncodings"))
        for (const json& e : caps["general"]["positionEncodings"])
          if (e == "utf-8") encoding_ = Encoding::Utf8;
    }
    json legend = {{"tokenTypes", kTokenTypes}, {"tokenModifiers", kTokenModifiers}};
    // Each provider announced here has its branch below under the matching method name; adding or
    // removing one means changing both.
    return {{"capabilities",
             {{"positionEncoding", encoding_ == Encoding::Utf8 ? "utf-8" : "utf-16"},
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
              {"inlayHintProvider", true}}},
            {"serverInfo", {{"name", "zuvls"}, {"version", ZUV_VERSION}}}};
  }
  if (method == "shutdown") {
    // From here on handle() refuses further requests and notification() heeds nothing but exit.
    shutdown_ = true;
    return nullptr;
  }
  if (method.rfind("textDocument/", 0) != 0) throw requestError{kMethodNotFound, "unknown method " + method};
  // The prefix "textDocument/" is 13 characters long, so "textDocument/hover" leaves "hover".
  const std::string what = method.substr(13);
  const std::string uri = params.at("textDocument").at("uri");
  // Comes before the method is recognised, so an unknown textDocument method on an unopened
  // document is reported as an unknown document.
  document& d = current(params);
  const analysis::Document& m = *d.model;
  // A lambda, so that position is demanded only by the branches that call it; formatting, for one,
  // has none.
  auto at = [&] { return offsetOf(d, params.at("position")); };

  if (what == "hover") {
    const uint32_t offset = at();
    const std::string text = m.Hover(offset);
    if (text.empty()) return nullptr;
    json out = {{"contents", {{"kind", "markdown"}, {"value", text}}}};
    // Hover text can exist away from any numeral; the range is then left out.
    if (uint32_t n = m.NumeralAt(offset); n != kNone) out["range"] = range(d, m.Numerals()[n].span);
    return out;
  }
  if (what == "definition") {
    const auto span = m.Definition(at());
    if (!span) return nullptr;
    return {{"uri", uri}, {"range", range(d, *span)}};
  }
  if (what == "references" || what == "documentHighlight") {
    const uint32_t offset = at();
    // Highlights have no such option and always include definitions; for references a missing
    // context counts as true.
    const bool declarations = what == "documentHighlight" ||
                              params.value("context", json::object()).value("includeDeclaration", true);
    const uint32_t n = m.NumeralAt(offset);
    const bool isLine = n != kNone && m.Numerals()[n].role != analysis::NumeralRole::Variable;
    json out = json::array();
    for (const analysis::Reference& r : m.References(offset)) {
      // The client's wish to leave out declarations is applied only to line numbers and their kin;
      // for a variable every reference is listed whatever the context says.
      if (isLine && r.definition && !declarations) continue;
      if (what == "references")
        out.push_back({{"uri", uri}, {"range", range(d, r.span)}});
      else
        out.push_back({{"range", range(d, r.span)}, {"kind", r.definition ? 3 : 2}});
    }
    return out;
  }
  if (what == "documentSymbol") {
    json out = json::array();
    for (uint32_t i = 0; i < m.Lines().size(); ++i) {
      const analysis::ProgramLine& l = m.Lines()[i];
      // Lines without a number have nothing to be listed under and are skipped.
      if (l.number == kNone) continue;
      const analysis::Numeral& num = m.Numerals()[l.number];
      std::string name = num.overflow ? "?" : std::to_string(num.value);
      if (std::string s = m.Describe(i); !s.empty()) name += ": " + s;
      out.push_back({{"name", name},
                     {"kind", 12},
                     {"range", range(d, l.span)},
                     {"selectionRange", range(d, num.span)}});
    }
    return out;
  }
  if (what == "prepareRename") {
    const uint32_t n = m.NumeralAt(at());
    // The kNone test must come first, as it guards the indexing after it.
    if (n == kNone || m.Numerals()[n].role == analysis::NumeralRole::Bit || m.Numerals()[n].overflow)
      throw requestError{kRequestFailed,
                         "only a line number, a goto target or a variable number can be renumbered"};
    return {{"range", range(d, m.Numerals()[n].span)},
            {"placeholder", std::to_string(m.Numerals()[n].value)}};
  }
  if (what == "rename") {
    const uint32_t offset = at();
    std::string why;
    const auto to = analysis::ParseNumber(params.at("newName").get<std::string>(), why);
    if (!to) throw requestError{kRequestFailed, why};
    const analysis::RenumberResult r = m.Renumber(offset, *to);
    // Renumber() reports a refusal as text, which goes to the client as a failed request so that
    // no partial edit is applied.
    if (!r.refusal.empty()) throw requestError{kRequestFailed, r.refusal};
    json edits = json::array();
    for (const analysis::Edit& e : r.edits)
      edits.push_back({{"range", range(d, e.span)}, {"newText", e.text}});
    return {{"changes", {{uri, std::move(edits)}}}};
  }
  if (what == "formatting") {
    json out = json::array();
    for (const analysis::Edit& e : m.Format())
      out.push_back({{"range", range(d, e.span)}, {"newText", e.text}});
    return out;
  }
  if (what == "completion") {
    json out = json::array();
    for (const analysis::Completion& c : m.Complete(at()))
      out.push_back({{"label", c.text},
                     {"kind", 14},
                     {"textEdit", {{"range", range(d, c.replaces)}, {"newText", c.text}}}});
    return out;
  }
  if (what == "inlayHint") {
    const json& r = params.at("range");
    const uint32_t begin = offsetOf(d, r.at("start"));
    // A reversed range becomes an empty one at begin.
    const uint32_t end = std::max(begin, offsetOf(d, r.at("end")));
    json out = json::array();
    for (const analysis::InlayHint& h : m.InlayHints({begin, end}))
      out.push_back({{"position", position(d, h.offset)}, {"label", h.label}, {"paddingLeft", true}});
    return out;
  }
  if (what == "semanticTokens/range") {
    const uint32_t begin = offsetOf(d, params.at("range").at("start"));
    return {{"data", semanticTokens(d, {begin, std::max(begin, offsetOf(d, params.at("range").at("end")))})}};
  }
  if (what == "semanticTokens/full" || what == "semanticTokens/full/delta") {
    // The whole document's tokens; for a delta, only the run of numbers that changed since the
    // result the client has (an edit moves little of the relative encoding).
    std::vector<uint32_t> data = semanticTokens(d, {0, static_cast<uint32_t>(d.text->size())});
    const std::string previous =
        what == "semanticTokens/full/delta" ? params.value("previousResultId", "") : "";
    // One counter serves all documents, so an id is never given twice and cannot match another
    // document's tokens.
    json out = {{"resultId", std::to_string(++tokenResults_)}};
    // Only the latest result is kept for each document; a client naming an older one gets the full
    // data instead.
    if (!previous.empty() && previous == d.tokensId) {
      const std::vector<uint32_t>& old = d.tokens;
      size_t head = 0;
      while (head < old.size() && head < data.size() && old[head] == data[head]) ++head;
      size_t tail = 0;
      // The bounds keep the common tail from running into the common head, which would make the
      // deleteCount below wrap. With old {1, 1} and new {1, 1, 1} the head is 2 and the tail 0,
      // giving an insertion of one number at 2.
      while (tail < old.size() - head && tail < data.size() - head &&
             old[old.size() - 1 - tail] == data[data.size() - 1 - tail])
        ++tail;
      json edits = json::array();
      // Identical data gives an empty edit list. If ten numbers differ only at index 6, head is 6
      // and tail 3, so the edit starts at 6, deletes 1 and carries the one new number.
      if (head + tail != old.size() || head + tail != data.size())
        edits.push_back({{"start", head},
                         {"deleteCount", old.size() - head - tail},
                         {"data", std::vector<uint32_t>(data.begin() + static_cast<std::ptrdiff_t>(head),
                                                        data.end() - static_cast<std::ptrdiff_t>(tail))}});
      out["edits"] = std::move(edits);
    } else {
      out["data"] = data;
    }
    d.tokensId = out["resultId"];
    // Must come last: old refers to d.tokens, and both branches above copy from data.
    d.tokens = std::move(data);
    return out;
  }
  throw requestError{kMethodNotFound, "unknown method " + method};
}

// Each keyword as a token, digits as their numeral's kind; neighbours of one kind on one line
// are one token. A keyword broken over lines shows on its first. In the protocol's relative
// encoding: five numbers a token.
std::vector<uint32_t> Server::semanticTokens(const document& d, Span within) const {
  const analysis::Document& m = *d.model;
  struct token {
    Position start;
    uint32_t length, type, modifiers;
  };
  std::vector<token> tokens;
  const auto& keywords = m.Keywords();
  const auto& numerals = m.Numerals();
  // Moves forward together with k instead of searching for each keyword, which relies on the
  // numerals being in keyword order.
  size_t num = 0;
  // Finds the first keyword that ends at or after the range's start, so one cut by the boundary is
  // included, as is one that merely touches it.
  const auto first = std::lower_bound(keywords.begin(), keywords.end(), within.begin,
                                      [](const KeywordSpan& kw, uint32_t o) { return kw.end < o; });
  for (auto k = static_cast<uint32_t>(first - keywords.begin()); k < keywords.size(); ++k) {
    const KeywordSpan& kw = keywords[k];
    if (kw.begin > within.end) break;
    while (num < numerals.size() && numerals[num].endKeyword <= k) ++num;
    uint32_t type = kKeyword, modifiers = 0;
    // A numeral covers the keywords from firstKeyword up to but not including endKeyword: with 2
    // and 5 it covers 2, 3 and 4. The loop above has already passed numerals that end at or before
    // k.
    if (num < numerals.size() && numerals[num].firstKeyword <= k) {
      switch (numerals[num].role) {
        case analysis::NumeralRole::Bit: type = kNumber; break;
        case analysis::NumeralRole::Variable: type = kVariable; break;
        case analysis::NumeralRole::LineNumber: type = kLabel, modifiers = 1; break;
        case analysis::NumeralRole::Target: type = kLabel; break;
      }
    }
    const Position start = d.lines->At(kw.begin);
    Position end = d.lines->At(kw.end);
    // A token may not be taken as spanning lines here, since its length is a difference of columns
    // on a single line.
    if (end.line != start.line) end = d.lines->At(d.lines->LineEnd(start.line));
    if (!tokens.empty()) {
      token& last = tokens.back();
      if (last.start.line == start.line && last.type == type && last.modifiers == modifiers) {
        // Measured from the first keyword's start, so the gap between neighbours is covered too:
        // columns 0 to 3 and 4 to 7 become one token of length 7.
        last.length = end.character - last.start.character;
        continue;
      }
    }
    tokens.push_back({start, end.character - start.character, type, modifiers});
  }
  std::vector<uint32_t> data;
  data.reserve(tokens.size() * 5);
  Position prev;
  for (const token& t : tokens) {
    const uint32_t line = t.start.line - prev.line;
    const uint32_t character = line == 0 ? t.start.character - prev.character : t.start.character;
    for (uint32_t v : {line, character, t.length, t.type, t.modifiers}) data.push_back(v);
    prev = t.start;
  }
  return data;
}

}  // namespace zuv::ls
