// The session's questions about the past of the run, on the library's history and origins
// (history.h, origin.h): history, why, last-write and next-write; and goto-time, which puts the
// run at any moment. A moment's time is the number of lines run before it.
#include <algorithm>

#include "control/describe.h"
#include "control/origin.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"
#include "zuvdb/session.h"

namespace zuv::debugger {
namespace {

// What starts the history again, in the session's words.
constexpr std::string_view kChange = "the last set or jump";

}  // namespace

// An empty result means the complaint has already been made, so callers just return without a
// message of their own.
std::optional<Subject> Session::subjectArgument(std::string_view arg) {
  std::string why;
  const std::optional<Subject> s = ParseSubject(arg, why);
  if (!s) complain(why);
  return s;
}

std::string Session::writeForm(const Write& w) const { return where(w.line) + " at time " + Decimal(w.time); }

void Session::historyCommand(std::string_view arg) {
  if (!started()) return;
  const std::optional<Subject> s = subjectArgument(NextWord(arg));
  if (!s) return;
  // The span starts as the whole recorded history, and each number given then replaces one end of
  // it, FROM first. So "history x 100" lists from time 100 up to the frontier.
  TimeSpan span{tt_->HistoryStart(), tt_->Frontier()};
  int given = 0;
  for (uint64_t* end : {&span.from, &span.to}) {
    if (arg.empty()) break;
    std::string why;
    const auto t = ParseNumber(NextWord(arg), "a time", why);
    if (!t) return complain(why);
    *end = *t;
    ++given;
  }
  // The loop takes at most two words, so anything still left is a third argument.
  if (!arg.empty()) return complain("history takes a variable and at most two times, FROM and TO");
  // Compared before the ends are clamped, so that the message repeats the numbers as they were
  // typed.
  if (given == 2 && span.from > span.to)
    return complain("FROM (time " + Decimal(span.from) + ") comes after TO (time " + Decimal(span.to) + ")");
  // Times outside the record are pulled in, not refused: with a history that starts at time 100, a
  // FROM of 5 becomes 100.
  span.from = std::max(span.from, tt_->HistoryStart());
  span.to = std::min(span.to, tt_->Frontier());
  const std::string name = SubjectName(*s);
  HistoryScan scan(*history_, *s, span);
  const std::string range = " from time " + Decimal(scan.Span().from) + " to " + Decimal(scan.Span().to);
  // In pieces, each shown as it is found: small at first, so that the first writes show at
  // once, then larger, so that putting the run back after each costs little beside it.
  uint64_t piece = uint64_t{1} << 16;
  while (!scan.Done()) {
    const auto found = interruptible([&] { return scan.More(piece); });
    // Doubling from 65536, the piece reaches its ceiling of 16777216 after eight pieces and stays
    // there.
    piece = std::min(piece * 2, uint64_t{1} << 24);
    // Count() is the total so far, so it equals this piece's own number only for the first piece
    // that finds something, and the heading is printed once. With 3 writes found and then 2 more,
    // the second test compares 5 with 2.
    if (!found.empty() && scan.Count() == found.size()) say("Writes of " + name + range + ":");
    std::string text;
    for (const Write& w : found)
      text += "  time " + Decimal(w.time) + ": " + where(w.line) + ": " + ChangeForm(w) + "\n";
    if (!text.empty()) say(text);
    fflush(out_);
    // Tested after the listing, so the writes found in the piece that was cut short are still
    // shown and counted.
    if (scan.Interrupted()) {
      return say("Interrupted after " + Counted(scan.Count(), "write") + ", listed up to time " +
                 Decimal(scan.ScannedTo()));
    }
  }
  if (scan.Count() == 0) return say("No writes of " + name + range);
  say(Counted(scan.Count(), "write"));
}

void Session::lastWriteCommand(std::string_view arg) {
  if (!started()) return;
  const std::optional<Subject> s = subjectArgument(arg);
  if (!s) return;
  const uint64_t now = run_->LinesExecuted();
  const auto w = interruptible([&] { return history_->Previous(*s, now); });
  // This comes before the test of w, because a search that was cut short must not be reported as a
  // variable never written.
  if (history_->Interrupted()) return showBackStop("Interrupted; still at " + whereNow());
  if (!w) {
    // When the history does not reach back to the run's start, an earlier write may exist outside
    // it, so the message says where the history begins and why.
    return complain(SubjectName(*s) + " has not been written since the start" +
                    (tt_->HistoryFromTheStart()
                         ? std::string()
                         : " of the history (" + tt_->WhyTheHistoryStarts(kChange) + ")"));
  }
  // A write's time counts the lines run before it, so this moment has the writing line as the next
  // to run. If the 41st line run made the write, the target is time 40.
  interruptible([&] { return tt_->GoTo(w->time); });
  showBackStop(SubjectName(*s) + " was last written by " + where(w->line) + "; stopped before it runs");
}

namespace {

// Stops a run after the first line that writes one subject.
class writeStop final : public Observer {
 public:
  explicit writeStop(Subject s) : s_(s) {}
  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    // For the jump register the effects are not consulted: the kind of the statement that ran
    // decides, and both a READ and a jump register statement count as writing it.
    if (s_.jump) {
      const StmtKind k = run.Program().Find(fx.line)->stmt->kind;
      return k == StmtKind::ReadStmt || k == StmtKind::JumpRegisterStmt;
    }
    // A variable counts as written when the line assigned it or when it is among those the line
    // marked, since the history lists marks as writes too.
    return (fx.assigned && *fx.assigned == s_.variable) ||
           std::find(fx.marked.begin(), fx.marked.end(), s_.variable) != fx.marked.end();
  }

 private:
  Subject s_;
};

}  // namespace

void Session::nextWriteCommand(std::string_view arg) {
  if (!running()) return;
  const std::optional<Subject> s = subjectArgument(arg);
  if (!s) return;
  const uint64_t now = run_->LinesExecuted();
  std::optional<Write> w = interruptible([&] { return history_->Next(*s, now); });
  if (history_->Interrupted()) return showBackStop("Interrupted; still at " + whereNow());
  if (w) {
    interruptible([&] { return tt_->GoTo(w->time); });
    return showBackStop(SubjectName(*s) + " is next written by " + where(w->line) +
                        "; stopped before it runs");
  }
  // Not in what has run: on from there until a line writes it, then back before that line.
  interruptible([&] { return tt_->GoTo(tt_->Frontier()); });
  // The run keeps a pointer to this local object, so it must be detached before the function
  // returns, whichever way the loop ends.
  writeStop stop(*s);
  run_->SetObserver(&stop);
  StopReasons why;
  // Continue may also return for a breakpoint or a watch. Those stops are passed over here, and
  // only the run's end, the observer or an interrupt leaves the loop.
  do {
    why = interruptible([&] { return tt_->Continue(); });
  } while (!why.Over() && !why.Has(StopReason::Observer) && !why.Has(StopReason::Interrupt));
  run_->SetObserver(nullptr);
  showNewOutput();
  if (why.Has(StopReason::Interrupt)) return showBackStop("Interrupted at " + whereNow());
  if (!why.Has(StopReason::Observer)) {
    // The program ended or failed without writing it: perhaps its last line did.
    return showBackStop(SubjectName(*s) + " is not written again: the run is at " + whereNow());
  }
  // The observer stops the run once the writing line has run. One step back makes that line
  // current again, which is why CurrentLine() below names the writer: a stop at time 41 goes back
  // to 40.
  tt_->StepBack(1);
  showBackStop(SubjectName(*s) + " is next written by " + where(*run_->CurrentLine()) +
               "; stopped before it runs");
}

void Session::gotoTimeCommand(std::string_view arg) {
  if (!started()) return;
  std::string why;
  const auto t = ParseNumber(arg, "a time", why);
  if (!t) return complain(why);
  if (*t < tt_->HistoryStart())
    return complain("the history starts at time " + Decimal(tt_->HistoryStart()) + " (" +
                    tt_->WhyTheHistoryStarts(kChange) + ")");
  const bool reached = interruptible([&] { return tt_->GoTo(*t); });
  showNewOutput();
  // An interrupt is told apart first, so that stopping short because of it is not reported as the
  // end of the run.
  if (tt_->Interrupted())
    return showBackStop("Interrupted at time " + Decimal(run_->LinesExecuted()) + ", " + whereNow());
  // The target lay beyond the last line: asking for time 500 in a run of 300 lines leaves it at
  // time 300.
  if (!reached) {
    return showBackStop("The run ends at time " + Decimal(run_->LinesExecuted()) + ", before time " +
                        Decimal(*t) + ": at " + whereNow());
  }
  showBackStop("At time " + Decimal(*t) + ", " + whereNow());
}

void Session::whyCommand(std::string_view arg) {
  if (!started()) return;
  const std::optional<Subject> s = subjectArgument(NextWord(arg));
  if (!s) return;
  OriginLimits limits;
  if (!arg.empty()) {
    std::string why;
    const auto depth = ParseNumber(arg, "a depth", why);
    if (!depth) return complain(why);
    // The bound is checked on the full number, before it is narrowed to size_t.
    if (*depth > 64) return complain("why follows a value at most 64 steps deep");
    limits.depth = static_cast<size_t>(*depth);
  }
  const uint64_t now = run_->LinesExecuted();
  const Origin o = interruptible([&] { return FindOrigin(*history_, *s, now, limits); });
  // Depth first, as a tree: each step on a line of its own, indented under the one that read it.
  std::vector<std::vector<size_t>> under(o.steps.size());
  // Step 0 is the root and has no parent to be listed under, so the loop starts at 1.
  for (size_t i = 1; i < o.steps.size(); ++i) under[o.steps[i].parent].push_back(i);
  std::string text;
  std::vector<size_t> todo{0};
  while (!todo.empty()) {
    const size_t i = todo.back();
    todo.pop_back();
    const OriginStep& step = o.steps[i];
    std::string row(2 * step.depth, ' ');
    if (step.role == OriginStep::Operand) row += "operand ";
    if (step.role == OriginStep::Pointer) row += "pointer ";
    const std::string held = SubjectName(step.subject);
    switch (step.kind) {
      case OriginStep::Literal: row += "literal " + StateForm(step.value); break;
      case OriginStep::NotFollowed:
        // The row gives the two commands that carry on from here: go to the time at which this
        // value was read, then ask why again.
        row += held + ": not followed (goto-time " + Decimal(step.at) + " and why " + held + " go on)";
        break;
      case OriginStep::Interrupted: row += held + ": interrupted"; break;
      case OriginStep::Unassigned:
      case OriginStep::BeforeHistory:
      case OriginStep::Written:
      case OriginStep::Input: {
        // The copies first, each after "<-", then where the last one's value came from.
        row += held + " = " + StateForm(step.value);
        const std::string copied = "\n" + std::string(2 * step.depth + 2, ' ') + "<- ";
        for (const OriginStep::link& l : step.writes) {
          // The first write is recognised by its address, so l has to stay a reference into
          // step.writes. It follows the value on the same row, and each later one gets a row of
          // its own that names its subject.
          row += &l == &step.writes.front() ? ": " : copied + SubjectName(l.subject) + ": ";
          row += writeForm(l.write);
        }
        if (step.kind == OriginStep::Unassigned || step.kind == OriginStep::BeforeHistory) {
          row += step.writes.empty() ? ": " : copied + SubjectName(step.source) + ": ";
          if (step.kind == OriginStep::BeforeHistory) {
            row += "not written since the history's start at time " + Decimal(tt_->HistoryStart());
          } else {
            row += step.source.jump ? "never written, 0 from the start" : "never written";
          }
          // Leaves before writes.back() below, since these two kinds may have no writes at all.
          break;
        }
        const Write& last = step.writes.back().write;
        if (last.kind == Write::Marked) row += " (read while unassigned)";
        // The input position is counted in bits: 19 is shown as byte 2 bit 3.
        if (last.kind == Write::Read)
          row += ", input byte " + Decimal(last.input / 8) + " bit " + Decimal(last.input % 8);
        break;
      }
    }
    text += row + "\n";
    // Pushed last to first, because the stack gives back the latest one: the first operand and
    // everything under it are printed before the second.
    for (auto it = under[i].rbegin(); it != under[i].rend(); ++it) todo.push_back(*it);
  }
  say(text);
  // An origin can be incomplete without an interrupted step, and then no complaint is made.
  if (!o.complete && std::any_of(o.steps.begin(), o.steps.end(),
                                 [](const OriginStep& s) { return s.kind == OriginStep::Interrupted; }))
    complain("interrupted: the origin is shown as far as it was found");
}

}  // namespace zuv::debugger
