// The debug adapter's questions about the past of the run, on the library's history and
// origins: the custom requests zuvHistory, zuvOrigin and zuvGotoTime, and evaluate in the
// contexts "history" and "why", whose answers open as trees in a variables view. Questions that
// may run long (going back, an origin, a jump forward) stop when another request comes in.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "control/describe.h"
#include "control/origin.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"
#include "zuvdb/dap/adapter.h"
#include "zuvdb/dap/arguments.h"

namespace zuv::debugger::dap {

// Answers questions about the run's past, as JSON for the custom requests and as trees for
// evaluate. A question first has its subject and limits checked, then runs as a HistoryScan,
// FindOrigin or GoTo inside runInterruptibly. There a second thread polls the input, at most 10 ms
// at a time, and interrupts the run when something arrives; it is joined before the answer is
// made, so the two threads overlap only during the question. Trees are stored by keep, and
// treeVariables serves their rows when the client opens them.
void adapter::runInterruptibly(const std::function<void()>& question) {
  // A watcher stops the run as soon as a request is waiting; the request is then answered as
  // usual, after this one. One already read is waiting too.
  if (t_.InputWaiting()) tt_->Interrupt();
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    pollfd p{inFd_, POLLIN, 0};
    while (!done.load()) {
      if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLIN | POLLHUP))) {
        tt_->Interrupt();
        return;
      }
    }
  });
  question();
  done.store(true);
  watcher.join();
  tt_->Run().ForgetInterrupt();  // one that came as the question ended stops nothing else
}

// A bad subject leaves by throwing, so the result is full whenever it returns and callers
// dereference it without a test.
std::optional<Subject> adapter::subjectArgument(const json& args) {
  std::string why;
  const std::optional<Subject> s = ParseSubject(StringArgument(args, "subject"), why);
  if (!s) throw badArgument{"\"subject\": " + why};
  return s;
}

// Gives only the value after the write; zuvHistory adds the one before. The statement and its
// place are left out when the program has no such line or the line no place in the text.
json adapter::writeOf(const Write& w) const {
  json out = {{"time", w.time},
              {"line", w.line},
              {"kind", w.kind == Write::Assigned ? "assigned"
                       : w.kind == Write::Marked ? "marked"
                                                 : "read"},
              {"after", StateForm(w.after)}};
  if (const line* l = tt_->Run().Program().Find(w.line)) {
    out["statement"] = ShortForm(*l->stmt);
    if (l->where.length > 0) {
      out["source"] = sourceOf();
      out["sourceLine"] = clientLine(l->where.line);
      out["sourceColumn"] = clientColumn(l->where.column);
    }
  }
  // The input position counts bits: 21 is bit 5 of byte 2.
  if (w.kind == Write::Read) out["input"] = {{"byte", w.input / 8}, {"bit", w.input % 8}};
  return out;
}

void adapter::zuvHistory(const json& args) {
  const Subject s = *subjectArgument(args);
  const auto from = static_cast<uint64_t>(IntegerAtLeast(args, "from", 0, 0));
  // Without "to", up to the frontier (or nothing, from past it).
  const auto to = static_cast<uint64_t>(
      IntegerAtLeast(args, "to", 0, static_cast<int64_t>(std::max<uint64_t>(from, tt_->Frontier()))));
  // Only a "to" from the client can fail here, as the default is at least from: with from 500 and
  // the frontier at 300 it is 500.
  if (to < from)
    throw badArgument{"\"to\" (" + Decimal(to) + ") comes before \"from\" (" + Decimal(from) + ")"};
  // A count above 100000 is lowered without complaint; one below 1 is refused.
  const int64_t count = std::min<int64_t>(IntegerAtLeast(args, "count", 1, 1000), 100000);
  HistoryScan scan(*history_, s, {from, to}, static_cast<size_t>(count));
  json writes = json::array();
  runInterruptibly([&] {
    // The scan goes on in slices until it is done or interrupted, and the writes found before an
    // interruption are still sent.
    while (!scan.Done() && !scan.Interrupted())
      for (const Write& w : scan.More(uint64_t{1} << 22)) {
        json j = writeOf(w);
        j["before"] = StateForm(w.before);
        writes.push_back(std::move(j));
      }
  });
  // "done" stays false when the scan stopped because its count was full, so the client can tell a
  // cut list from a complete one; "next" says how far the scan came.
  respond({{"subject", SubjectName(s)},
           {"writes", std::move(writes)},
           {"done", scan.Done() && !scan.Full()},
           {"interrupted", scan.Interrupted()},
           {"next", scan.ScannedTo()}});
}

json adapter::originOf(const Origin& o) const {
  // Both tables are indexed by the step's enumerators, so their order must follow the enums, and a
  // new enumerator needs its word here.
  static const char* const kinds[] = {"written",       "input",       "literal",    "unassigned",
                                      "beforeHistory", "notFollowed", "interrupted"};
  static const char* const roles[] = {"value", "operand", "pointer"};
  json steps = json::array();
  // The steps are sent in their own order because "parent" is an index into this same list.
  for (const OriginStep& step : o.steps) {
    json writes = json::array();
    for (const OriginStep::link& l : step.writes) {
      json w = writeOf(l.write);
      w["subject"] = SubjectName(l.subject);
      writes.push_back(std::move(w));
    }
    json out = {{"kind", kinds[step.kind]},
                {"role", roles[step.role]},
                {"value", StateForm(step.value)},
                {"at", step.at},
                {"writes", std::move(writes)},
                {"parent", step.parent},
                {"depth", step.depth}};
    // A literal has no subject to name. "source" is given only where the trail ends at a variable
    // without a known write.
    if (step.kind != OriginStep::Literal) out["subject"] = SubjectName(step.subject);
    if (step.kind == OriginStep::Unassigned || step.kind == OriginStep::BeforeHistory)
      out["source"] = SubjectName(step.source);
    steps.push_back(std::move(out));
  }
  return {{"complete", o.complete}, {"steps", std::move(steps)}};
}

// Fills s for the caller as well as returning the origin. Depth is 8 unless asked for and at most
// 64, and the number of steps 256 and at most 4096; larger wishes are lowered, not refused.
Origin adapter::originArguments(const json& args, Subject& s) {
  s = *subjectArgument(args);
  OriginLimits limits;
  limits.depth = static_cast<size_t>(std::min<int64_t>(IntegerAtLeast(args, "depth", 0, 8), 64));
  limits.most = static_cast<size_t>(std::min<int64_t>(IntegerAtLeast(args, "most", 1, 256), 4096));
  const uint64_t at =
      static_cast<uint64_t>(IntegerAtLeast(args, "at", 0, static_cast<int64_t>(tt_->Run().LinesExecuted())));
  // An empty text means that the time can be asked about. This is settled before the search
  // starts.
  if (const std::string outside = tt_->OutsideTheKnownPast(at); !outside.empty())
    throw badArgument{"\"at\": " + outside};
  Origin o;
  runInterruptibly([&] { o = FindOrigin(*history_, s, at, limits); });
  return o;
}

void adapter::zuvOrigin(const json& args) {
  Subject s;
  const Origin o = originArguments(args, s);
  json body = originOf(o);
  body["subject"] = SubjectName(s);
  respond(body);
}

void adapter::zuvGotoTime(const json& args) {
  const int64_t t = IntegerAtLeast(args, "time", 0);
  if (t < static_cast<int64_t>(tt_->HistoryStart()))
    return fail("zuvdb: the history starts at time " + Decimal(tt_->HistoryStart()) + " (" +
                tt_->WhyTheHistoryStarts("the last change") + ")");
  bool reached = false;
  runInterruptibly([&] { reached = tt_->GoTo(static_cast<uint64_t>(t)); });
  // over_ must follow the run after the move, since going back can revive a run that was over.
  over_ = tt_->Run().Done();
  // The answer goes out before the stop event and gives the time really arrived at, which an
  // interruption can leave short of the one asked for.
  respond({{"time", tt_->Run().LinesExecuted()}, {"reached", reached}});
  if (over_) return endStop();
  stopped(tt_->Interrupted() ? "pause" : "goto");
}

// ---- The answers of evaluate "history" and "why", as trees of variables ----------------------

json adapter::historyEvaluation(const std::string& text) {
  // Wrapped as a request's arguments so that subjectArgument parses the text and words its
  // complaint.
  json args = {{"subject", text}};
  const Subject s = *subjectArgument(args);
  HistoryScan scan(*history_, s, {tt_->HistoryStart(), tt_->Frontier()}, kMostShownWrites);
  tree t;
  runInterruptibly([&] {
    while (!scan.Done() && !scan.Interrupted())
      for (const Write& w : scan.More(uint64_t{1} << 22))
        t.rows.push_back({"time " + Decimal(w.time), where(w.line) + ": " + ChangeForm(w), 0});
  });
  std::string result = Counted(scan.Count(), "write") + " of " + SubjectName(s);
  if (scan.Full()) result += " (the first " + Decimal(kMostShownWrites) + ")";
  if (scan.Interrupted()) result += " (interrupted)";
  // Counted before keep takes the tree away. Without rows the reference is 0, and the client has
  // nothing to open.
  const size_t rows = t.rows.size();
  return {
      {"result", result}, {"variablesReference", rows ? keep(std::move(t)) : 0}, {"indexedVariables", rows}};
}

json adapter::whyEvaluation(const std::string& text) {
  // With only a subject given, originArguments fills in the rest: the present time and the default
  // limits.
  json args = {{"subject", text}};
  Subject s;
  const Origin o = originArguments(args, s);
  // Each step a row, whose rows are what its line read.
  auto summary = [&](const OriginStep& step) {
    std::string name = step.role == OriginStep::Operand   ? "operand "
                       : step.role == OriginStep::Pointer ? "pointer "
                                                          : "";
    std::string value;
    switch (step.kind) {
      case OriginStep::Literal: return std::pair{name + "literal", StateForm(step.value)};
      case OriginStep::NotFollowed:
        return std::pair{name + SubjectName(step.subject), std::string("not followed")};
      case OriginStep::Interrupted:
        return std::pair{name + SubjectName(step.subject), std::string("interrupted")};
      case OriginStep::Unassigned:
      case OriginStep::BeforeHistory:
      case OriginStep::Written:
      case OriginStep::Input:
        value = StateForm(step.value);
        // The first write follows the value after a colon, and later ones are chained with an
        // arrow and their own subject, as in "1: ... at time 9 <- v2: ... at time 4".
        for (const OriginStep::link& l : step.writes)
          value += (&l == &step.writes.front() ? ": " : " <- " + SubjectName(l.subject) + ": ") +
                   where(l.write.line) + " at time " + Decimal(l.write.time);
        if (step.kind == OriginStep::Unassigned || step.kind == OriginStep::BeforeHistory) {
          // Without writes the reason belongs to the subject itself; after a chain it belongs to
          // the source where the chain ended.
          value += step.writes.empty() ? ": " : " <- " + SubjectName(step.source) + ": ";
          value += step.kind == OriginStep::Unassigned
                       ? "never written"
                       : "not written since time " + Decimal(tt_->HistoryStart());
        }
        // The input position comes from the last write of the chain, so an Input step must have at
        // least one write.
        if (step.kind == OriginStep::Input)
          value += ", input byte " + Decimal(step.writes.back().write.input / 8) + " bit " +
                   Decimal(step.writes.back().write.input % 8);
        break;
    }
    return std::pair{name + SubjectName(step.subject), value};
  };
  // Made from the last step back, so that each row knows the reference of its own rows.
  std::vector<int64_t> refs(o.steps.size(), 0);
  std::vector<tree> trees(o.steps.size());
  // Runs from the last step down to step 1, as step 0 is the root and has no parent. Inserting at
  // the front undoes the backward walk, so rows stand in step order; rows and children grow
  // together and share their indexes.
  for (size_t i = o.steps.size(); i-- > 1;) {
    const auto [name, value] = summary(o.steps[i]);
    tree& up = trees[o.steps[i].parent];
    up.rows.insert(up.rows.begin(), {name, value, 0});
    up.children.insert(up.children.begin(), i);
  }
  // A parent must come before its children in the steps: going backward, their references are then
  // ready when its rows need them. With step 1 under 0 and step 2 under 1, step 2 gets 0, step 1 a
  // kept tree, and the row of step 0 points to that.
  for (size_t i = o.steps.size(); i-- > 0;) {
    tree& t = trees[i];
    for (size_t k = 0; k < t.children.size(); ++k) t.rows[k].reference = refs[t.children[k]];
    if (!t.rows.empty()) refs[i] = keep(std::move(t));
  }
  const auto [name, value] = summary(o.steps[0]);
  return {{"result", name + " = " + value}, {"variablesReference", refs[0]}};
}

// The reference is kFirstTree plus the index in trees_, so a stored tree must keep its index as
// long as the client may ask for it.
int64_t adapter::keep(tree t) {
  trees_.push_back(std::move(t));
  return kFirstTree + static_cast<int64_t>(trees_.size()) - 1;
}

bool adapter::treeVariables(int64_t ref, const json& args, json& out) {
  // The range is checked before the index is made. False leaves out untouched, and the caller then
  // reports an unknown reference.
  if (ref < kFirstTree || ref - kFirstTree >= static_cast<int64_t>(trees_.size())) return false;
  const tree& t = trees_[static_cast<size_t>(ref - kFirstTree)];
  // Pages as the Variables scope does: of 3 rows, start 1 with count 0 gives the last 2.
  const size_t start = static_cast<size_t>(
      std::clamp<int64_t>(IntegerArgument(args, "start", 0), 0, static_cast<int64_t>(t.rows.size())));
  size_t count = static_cast<size_t>(std::max<int64_t>(IntegerArgument(args, "count", 0), 0));
  if (count == 0 || count > t.rows.size() - start) count = t.rows.size() - start;
  for (size_t i = start; i < start + count; ++i)
    out.push_back(
        {{"name", t.rows[i].name}, {"value", t.rows[i].value}, {"variablesReference", t.rows[i].reference}});
  return true;
}

}  // namespace zuv::debugger::dap
