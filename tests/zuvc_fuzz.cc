// A fuzz target over zuvc: any bytes as a Nib source, up to a NUL, and then the input of its
// run. Whatever comes, the compiler must neither crash nor hang; a failed compilation reports
// at least one error, the diagnostics come in order of place, and every one points into its
// file (a line that exists, a column within it or just past its end) with a message of one
// line. A program that compiles is a zuv program that parses, its source map reads back and
// names only lines and files that exist, and when the reference evaluator finishes it within a
// few steps, the zuv run prints what the evaluator prints and stops the same way.
//
// Imports name files: the compiler runs in a folder that holds m.nib (a module) and f.nib
// stands for the source itself; a source that could name a path outside it (a slash outside a
// comment and the built-in modules' "std/") is compiled under a name that no file lookup
// follows, so that only the built-in modules are found.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

#include "analysis/source_map.h"
#include "bitio/memory.h"
#include "control/execution.h"
#include "fuzz_folder.h"
#include "lex.h"
#include "zuvc/compiler.h"

namespace {

[[noreturn]] void wrong(const std::string& what) {
  std::fprintf(stderr, "zuvc: %s\n", what.c_str());
  std::abort();
}

// The text without its comments and the built-in modules' prefix; quotes are counted so that
// "//" in a string is not taken for a comment.
std::string WithoutCommentsAndStd(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') quoted = false;
    if (c == '"') quoted = !quoted;
    if (!quoted && text.substr(i, 2) == "//") {
      const size_t end = text.find('\n', i);
      if (end == std::string_view::npos) break;
      i = end - 1;
      continue;
    }
    if (text.substr(i, 4) == "std/") {
      i += 3;
      continue;
    }
    out += c;
  }
  return out;
}

size_t Characters(std::string_view line) {
  size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

void CheckDiagnostics(const nib::Compilation& c) {
  bool error = false;
  const nib::Diagnostic* last = nullptr;  // the last that is not a note
  for (const nib::Diagnostic& d : c.sources.Diagnostics()) {
    if (d.severity != nib::Diagnostic::Note) {
      auto place = [](const nib::Diagnostic& x) { return std::tuple(x.pos.file, x.pos.line, x.pos.col); };
      if (last && place(d) < place(*last))
        wrong("diagnostics out of order: " + last->message + ", then " + d.message);
      last = &d;
    }
    if (d.pos.file < 0 || static_cast<size_t>(d.pos.file) >= c.sources.Count())
      wrong("a diagnostic of no file");
    if (d.pos.file == c.generatedFile) {
      if (d.severity == nib::Diagnostic::Error) wrong("an error in the generated routines: " + d.message);
      continue;
    }
    error |= d.severity == nib::Diagnostic::Error;
    if (d.pos.line == 0 && d.pos.col == 0) continue;  // of the whole file
    const nib::SourceFile& f = c.sources.File(d.pos.file);
    size_t lines = 1;
    for (char ch : f.text) lines += ch == '\n';
    if (d.pos.line < 1 || static_cast<size_t>(d.pos.line) > lines)
      wrong("a diagnostic on line " + std::to_string(d.pos.line) + " of " + std::to_string(lines) + ": " +
            d.message);
    // (A carriage return before the line feed counts: the end of a file after one is past it.)
    const size_t width = Characters(f.Line(d.pos.line)) + 1;
    if (d.pos.col < 1 || static_cast<size_t>(d.pos.col) > width + 1)
      wrong("a diagnostic at column " + std::to_string(d.pos.col) + " of line " + std::to_string(d.pos.line) +
            ": " + d.message);
    if (d.message.empty() || d.message.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
      wrong("a message that is not one line: " + d.message);
  }
  if (!c.ok() && !error) wrong("a failed compilation that reports no error");
  if (c.ok() && c.Errors() != 0) wrong("a program written after an error");
  const std::string report = c.Report();
  if (!c.ok() && report.find(": error: ") == std::string::npos)
    wrong("a failed compilation with no error reported");
}

void CheckProgram(const nib::Compilation& c, const std::string& input, int depth) {
  auto [prog, err] = zuv::ParseString(c.zuv);
  if (err) wrong("zuv refuses the program: " + err->Error());
  zuv::SourceMap map;
  std::string why;
  if (!zuv::ParseSourceMap(nib::SourceMap(c, "f.zuv"), map, why))
    wrong("the source map does not read: " + why);
  for (const auto& l : map.lines) {
    if (!prog.Lines().contains(l.zuv)) wrong("the source map names zuv line " + std::to_string(l.zuv));
    if (l.file < 0 || static_cast<size_t>(l.file) >= map.sources.size())
      wrong("the source map names no file");
  }

  const nib::Outcome want = nib::Evaluate(*c.program, input, depth, 4000);
  if (want.status == nib::Outcome::StepLimit) return;
  zuv::bitio::MemorySource in(input);
  zuv::bitio::MemorySink out;
  zuv::Execution run(prog, in, out);
  const zuv::StopReasons r = run.Continue(20'000'000);
  if (!r.Has(zuv::StopReason::Ended) && !r.Has(zuv::StopReason::Failed)) return;  // too long to tell
  const bool endOfInput = r.Has(zuv::StopReason::Failed) && run.Err()->Error().ends_with(": EOF");
  const bool ended = r.Has(zuv::StopReason::Ended);
  const bool same = want.status == nib::Outcome::Ended        ? ended
                    : want.status == nib::Outcome::EndOfInput ? endOfInput
                                                              : !ended && !endOfInput;
  if (!same || std::string(out.Text()) != want.out)
    wrong(std::string("the evaluator: ") + nib::StatusName(want.status) + ", output \"" + want.out +
          "\"; zuv: " + (ended ? "ended" : run.Err()->Error()) + ", output \"" + std::string(out.Text()) +
          "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zuv::testing::FuzzFolder folder({
      {"m.nib", "var m_total: u8 = 3;\nfn m_twice(x: u8) -> u8 { return x + x; }\n"},
  });
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string text(all.substr(0, nul));
  const std::string input(nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1));
  const bool files = !zuv::testing::FuzzFolder::MayLeave(WithoutCommentsAndStd(text));
  folder.Inside([&] {
    nib::CompileOptions o;
    o.stackDepth = 8;  // shallow, so that runs reach the limit
    const auto c = nib::Compile(files ? "f.nib" : "<fuzz>", text, o);
    CheckDiagnostics(*c);
    if (c->ok()) CheckProgram(*c, input, o.stackDepth);
  });
  return 0;
}
