// A fuzz target over the whole language library: any bytes as a source text. Parsing must
// fail cleanly or give a table, which is run by the flat run loop and by the tree walker with
// the same bytes as input; the two must agree on every output byte and message. The editors'
// analyses of the same text must report the parse's own failure, keep the table through the
// canonical layout and a renumbering, and answer queries anywhere in the text. A table whose
// jumps all go forward runs to its end (in one go); any other runs under a line budget, in
// slices of run control (through a tier wherever one serves the slice, with a breakpoint and a
// line counter in some runs), since it may loop for ever. In a build with the native tier, a plain
// run is the tier's, and a table that runs forward is also held to the tree walker on the state
// it leaves: the jump register and every variable it names, and the one beyond each.
//
// Built with -DZUV_FUZZ=ON (clang) it is a libFuzzer target; otherwise it is an ordinary
// program that replays the files named on its command line (fuzz_replay.cc), which CTest runs
// over a corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/document.h"
#include "analysis/scan.h"
#include "control/describe.h"
#include "control/execution.h"
#include "control/execution_state.h"
#include "lex.h"
#include "reference.h"
#include "streams.h"
#include "walk.h"
#if ZUV_NATIVE
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "tiers/native/tier.h"
#endif

namespace {

using namespace zuv;

bool runsForward(const Program& p) {
  for (const auto& [number, l] : p.Lines()) {
    if ((l.goto0 && *l.goto0 <= number) || (l.goto1 && *l.goto1 <= number)) return false;
  }
  return true;
}

#if ZUV_NATIVE
// Runs prog through the tier and the tree walker, each on a state of its own, and compares
// the states they leave.
void compareStates(const Program& prog, std::string_view input);
#endif

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "the run loop and the tree disagree on %s\n", what);
  std::abort();
}

// Every line of a table in short forms, in order of number.
std::vector<std::string> linesOf(const Program& p) {
  std::vector<std::string> out;
  for (const auto& [number, l] : p.Lines())
    out.push_back(std::to_string(number) + ShortForm(*l.stmt) + TargetsForm(l));
  std::sort(out.begin(), out.end());
  return out;
}

std::string applied(std::string text, std::vector<analysis::Edit> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const auto& a, const auto& b) { return a.span.begin > b.span.begin; });
  for (const auto& e : edits) text.replace(e.span.begin, e.span.end - e.span.begin, e.text);
  return text;
}

void checkAnalyses(std::string_view text, const Program& prog, const error& err) {
  const analysis::Document doc{std::string(text)};
  if ((doc.ParseFailure() == nullptr) != (err == nullptr) ||
      (err && doc.ParseFailure()->Error() != err->Error()))
    disagree("the parse failure (analyses)");
  const auto size = static_cast<uint32_t>(text.size());
  for (uint32_t offset : {0u, size / 3, size / 2, size}) {
    (void)doc.Hover(offset);
    (void)doc.Definition(offset);
    (void)doc.References(offset);
    (void)doc.Complete(offset);
  }
  (void)doc.InlayHints({0, size});
  // Brought to this text by changes, from texts with a piece of it missing or another piece in
  // its place, the analysis is the one made of the text at once.
  for (uint32_t k = 1; k <= 3; ++k) {
    const uint32_t a = size * k / 5, b = std::min(size, a + 1 + size / (k + 3));
    analysis::Document changed(std::string(text.substr(0, a)) + (k == 2 ? "LINE NUMBER ONE CODE " : "") +
                               std::string(text.substr(b)));
    changed.Replace({a, a + (k == 2 ? 21u : 0u)}, text.substr(a, b - a));
    changed.Settle();
    if (const std::string part = DifferentPart(changed, doc); !part.empty()) {
      std::fprintf(stderr, "after a change, %s\n", part.c_str());
      disagree("the analysis after a change and of the whole text");
    }
  }
  if (err) return;
  const Scan scan = ScanKeywords(text);
  if (scan.err) disagree("the keywords of a parse and of a scan");
  const auto lines = linesOf(prog);
  const std::string formatted = applied(std::string(text), doc.Format());
  const analysis::Document again(formatted);
  if (again.ParseFailure() || linesOf(again.Table()) != lines || !again.Format().empty())
    disagree("the table through the canonical layout");
  const uint32_t at = doc.Numerals().empty() ? 0 : doc.Numerals()[size % doc.Numerals().size()].span.begin;
  const auto renumbered = doc.Renumber(at, size);
  if (renumbered.refusal.empty() &&
      analysis::Document(applied(std::string(text), renumbered.edits)).ParseFailure())
    disagree("a renumbering that breaks the parse");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [prog, err] = ParseString(text);
  checkAnalyses(text, prog, err);
  if (err) {
    if (prog.HasTable() || err->Error().empty()) disagree("a failed parse");
    return 0;
  }
  // The sink refuses one write, to reach the failure paths.
  const int refused = static_cast<int>(size % 7);
  testing::memorySource in1(text), in2(text);
  testing::memorySink out1(testing::refuseCalls({refused})), out2(testing::refuseCalls({refused}));
  error want, got;
  if (runsForward(prog)) {
    want = testing::ReferenceRunByte(prog, in1, out1);
    got = prog.RunByte(in2, out2);
#if ZUV_NATIVE
    compareStates(prog, text);
#endif
  } else {
    constexpr uint64_t kBudget = 5000;
    bool spent = false;
    want = testing::ReferenceRunByte(prog, in1, out1, kBudget, &spent);
    // Every slice that a tier serves goes through it, with a breakpoint and the lines counted
    // in some runs.
    static const bool everySlice = (SetTierSliceForTesting(1), true);
    (void)everySlice;
    Execution run(prog, in2, out2);
    LineCounter counter(prog);
    if (size % 5 == 1 && run.SetObserver(&counter)) disagree("a line counter of the run's own program");
    if (size % 3 == 1)
      run.SetBreakpoint(std::next(prog.Lines().begin(), static_cast<ptrdiff_t>(size % prog.Size()))->first);
    const uint64_t slice = 1 + size % 97;
    StopReasons why;
    while (run.LinesExecuted() < kBudget && !why.Over())
      why = run.Continue(std::min(kBudget - run.LinesExecuted(), slice));
    if (run.Done() == spent) disagree("where the run stops");
    if (size % 5 == 1 && counter.Total() != run.LinesExecuted()) disagree("the lines counted");
    got = run.Err();
  }
  if ((want == nullptr) != (got == nullptr) || (want && want->Error() != got->Error())) disagree("the error");
  if (out1.written != out2.written) disagree("the output");
  if (in1.calls != in2.calls) disagree("the input read");
  return 0;
}

#if ZUV_NATIVE
namespace {

void compareStates(const Program& prog, std::string_view input) {
  const std::shared_ptr<const native::code> code = native::code::Compile(prog);
  if (!code) return;  // beyond the tier's size: the loop ran it
  std::vector<uint64_t> named;
  for (const auto& [number, l] : prog.Lines()) {
    for (const Expr* root :
         {l.stmt->kind == StmtKind::AssignStmt ? &static_cast<const AssignStmt&>(*l.stmt).Left() : nullptr,
          l.stmt->kind == StmtKind::AssignStmt ? &static_cast<const AssignStmt&>(*l.stmt).Right()
          : l.stmt->kind == StmtKind::JumpRegisterStmt
              ? &static_cast<const JumpRegisterStmt&>(*l.stmt).Right()
              : nullptr}) {
      if (!root) continue;
      WalkExpr(*root, [&](const Expr& e, WalkStep step) {
        if (step == WalkStep::Enter && e.kind == ExprKind::VarExpr && named.size() < 256)
          named.push_back(static_cast<const VarExpr&>(e).Number());
        return true;
      });
    }
  }
  testing::memorySource in1(input), in2(input);
  testing::memorySink out1, out2;
  context tree;
  machine run(programForms::flat(prog));
  const context& tier = run.ctx;
  testing::ReferenceRunByteIn(tree, prog, in1, out1);
  bitio::reader r(in2);
  bitio::writer w(out2);
  code->Run(run, r, w);
  if (tree.jump != tier.jump) disagree("the jump register the native tier leaves");
  for (uint64_t v : named) {
    for (uint64_t u : {v, v + 1}) {
      if (tree.state(u) != tier.state(u) || (tree.isAddrVar(u) && tree.address(u) != tier.address(u)))
        disagree("a variable's state the native tier leaves");
    }
  }
}

}  // namespace
#endif
