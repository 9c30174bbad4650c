// The playground module's side of Nib: zuvc's compiler in the module, so that a page can show a
// Nib source beside the zuv program made of it and step at the source's lines with its map.
// api.js wraps it as compileNib(source).
#include <emscripten.h>

#include <nlohmann/json.hpp>
#include <string>

#include "zuvc/compiler.h"

namespace {

std::string answer;  // the last compilation, as JSON text

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* zuv_nib_answer() { return answer.data(); }

// Compiles the source; the answer is { ok, program, map, report, diagnostics: [{ severity,
// line, column, message }] } and its size is returned.
EMSCRIPTEN_KEEPALIVE size_t zuv_compile_nib(const char* text, size_t size) {
  nib::CompileOptions o;
  auto c = nib::Compile("main.nib", std::string(text, size), o);
  nlohmann::json diagnostics = nlohmann::json::array();
  static const char* kinds[] = {"error", "warning", "note"};
  for (const nib::Diagnostic& d : c->sources.Diagnostics())
    if (d.pos.file != c->generatedFile)
      diagnostics.push_back({{"severity", kinds[d.severity]},
                             {"line", d.pos.line},
                             {"column", d.pos.col},
                             {"file", c->sources.File(d.pos.file).path},
                             {"message", d.message}});
  nlohmann::json out = {{"ok", c->ok()}, {"report", c->Report()}, {"diagnostics", diagnostics}};
  if (c->ok()) {
    out["program"] = c->zuv;
    out["map"] = nib::SourceMap(*c, "main.zuv");
  }
  answer = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return answer.size();
}

}  // extern "C"
