// The history of a subject, held to a reference: random programs with loops run forward on the
// tree walker, which notes every write as it goes (the variable each assignment names, each
// variable a line marks, each READ and THE JUMP REGISTER EQUALS). Listings, the previous and
// the next write, asked at random times with small limits (so that snapshots, summaries, logs
// and the listing kept are all used and run out), must give exactly those writes, and leave the
// run where it stood.
#include "control/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitio/memory.h"
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "control/evaluate.h"
#include "control/origin.h"
#include "engine/context.h"
#include "engine/tree_walker.h"
#include "parsing.h"
#include "program_maker.h"
#include "streams.h"
#include "walk.h"

namespace zuv {

std::ostream& operator<<(std::ostream& os, const VariableState& v) {
  static const char* const kinds[] = {"unassigned", "bit ", "address "};
  os << kinds[v.kind];
  if (v.kind == VariableState::Bit) os << v.bit;
  if (v.kind == VariableState::Address) os << v.address;
  return os;
}

std::string show(const std::optional<Write>& w) {
  if (!w) return "none";
  std::ostringstream os;
  os << "write at " << w->time << " by line " << w->line << " kind " << int{w->kind} << ": " << w->before
     << " -> " << w->after << ", input " << w->input;
  return os.str();
}

void PrintTo(const Write& w, std::ostream* os) { *os << show(w); }

namespace {

using testing::memorySink;
using testing::memorySource;

// The subjects asked about: every variable the random programs name, some that THE VALUE
// BEYOND reaches, and the jump register.
std::vector<Subject> subjects() {
  std::vector<Subject> all{Subject::JumpRegister()};
  for (uint64_t v :
       {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{4}, uint64_t{5}, uint64_t{6},
        (uint64_t{1} << 63) - 1, uint64_t{1} << 63, uint64_t{1} << 40, (uint64_t{1} << 40) + 1})
    all.push_back(Subject::Variable(v));
  return all;
}

VariableState stateIn(const context& ctx, uint64_t v) {
  if (ctx.isAddrVar(v)) return {VariableState::Address, false, ctx.address(v)};
  if (ctx.isBitVar(v)) return {VariableState::Bit, ctx.memoryBit(v), 0};
  return {};
}

struct noted {
  Subject subject;
  Write write;
};

// A run forward alone on the tree walker, a line at a time, noting every write.
class forwardRun {
 public:
  forwardRun(const Program& p, const std::vector<uint8_t>& input)
      : p_(p), source_(input), in_(source_), out_(sink_), pc_(p.Start()) {
    ctx.marked = &marks_;
  }

  // Runs the next line; false when the run was over already.
  bool step() {
    if (over_) return false;
    const line* l = p_.Find(pc_);
    const uint64_t t = lines++;
    marks_.clear();
    // The variable an assignment names: its left side, run first as the statement runs it.
    std::optional<uint64_t> named;
    VariableState namedBefore;
    if (l->stmt->kind == StmtKind::AssignStmt) {
      Val left{};
      if (!evaluate(static_cast<const AssignStmt&>(*l->stmt).Left(), ctx, left) &&
          left.kind == ValKind::varVal) {
        named = left.v;
        const bool markedByLeft = std::find(marks_.begin(), marks_.end(), left.v) != marks_.end();
        namedBefore = markedByLeft ? VariableState{} : stateIn(ctx, left.v);
      }
    }
    const bool jumpBefore = ctx.jump;
    const error err = runStatement(*l->stmt, in_, out_, ctx);
    if (!err && named)
      writes.push_back(
          {Subject::Variable(*named), {t, pc_, Write::Assigned, namedBefore, stateIn(ctx, *named)}});
    for (uint64_t v : marks_)
      if (err || !named || v != *named)
        writes.push_back({Subject::Variable(v), {t, pc_, Write::Marked, {}, stateIn(ctx, v)}});
    const bool readsJump = l->stmt->kind == StmtKind::ReadStmt;
    if (!err && (readsJump || l->stmt->kind == StmtKind::JumpRegisterStmt))
      writes.push_back({Subject::JumpRegister(),
                        {t,
                         pc_,
                         readsJump ? Write::Read : Write::Assigned,
                         {VariableState::Bit, jumpBefore, 0},
                         {VariableState::Bit, ctx.jump, 0},
                         readsJump ? bitsRead_++ : 0}});
    const auto& target = ctx.jump ? l->goto1 : l->goto0;
    over_ = err || !target || !p_.Find(*target);
    if (!over_) pc_ = *target;
    return true;
  }

  context ctx;
  std::vector<noted> writes;
  uint64_t lines = 0;

 private:
  const Program& p_;
  memorySource source_;
  memorySink sink_;
  bitio::reader in_;
  bitio::writer out_;
  std::vector<uint64_t> marks_;
  uint64_t pc_;
  uint64_t bitsRead_ = 0;  // by READs that took a bit
  bool over_ = false;
};

// Every write of a run of at most `most` lines.
struct referenceRun {
  std::vector<noted> writes;
  uint64_t lines = 0;

  std::vector<Write> of(Subject s, TimeSpan span) const {
    std::vector<Write> out;
    for (const noted& n : writes)
      if (n.subject == s && n.write.time >= span.from && n.write.time < span.to) out.push_back(n.write);
    return out;
  }
  std::optional<Write> latest(Subject s, uint64_t before) const {
    std::optional<Write> found;
    for (const Write& w : of(s, {0, before})) found = w;
    return found;
  }
};

referenceRun recordWrites(const Program& p, const std::vector<uint8_t>& input, uint64_t most) {
  forwardRun run(p, input);
  while (run.lines < most && run.step()) {
  }
  return {run.writes, run.lines};
}

// Small limits: snapshots every few lines, logs of a few lines that may not fit, and a listing
// kept only in part.
constexpr TimeTravelLimits kTight{size_t{1} << 20, 4, 3};
// kSmall's logs fit; kNoLogs's never do, so that every question runs the past again.
constexpr HistoryLimits kSmall{3, 4096, 7}, kNoLogs{5, 64, 11};

// A random program with loops, run forward alone and under time travel to the same line, with
// a history of it; runs of a few lines say little of snapshots and logs, so only those of
// `least` lines or more are taken.
struct randomPast {
  randomPast(uint32_t seed, uint64_t most)
      : text(testing::programMaker(seed, /*loops=*/true).program()),
        prog(testing::MustParse(text)),
        input(testing::RandomInput(seed)),
        ref(recordWrites(prog, input, most)),
        in(input) {}
  void go() {
    tt = std::make_unique<TimeTravel>(prog, in, out, kTight);
    while (!tt->Run().Done() && tt->Run().LinesExecuted() < ref.lines)
      tt->Continue(ref.lines - tt->Run().LinesExecuted());
    history = std::make_unique<History>(*tt, ref.lines % 2 ? kSmall : kNoLogs);
  }
  std::string text;
  Program prog;
  std::vector<uint8_t> input;
  referenceRun ref;
  memorySource in;
  memorySink out;
  std::unique_ptr<TimeTravel> tt;
  std::unique_ptr<History> history;
};

template <class Each>
void forRandomPasts(int count, uint64_t least, uint64_t most, Each&& each) {
  for (uint32_t seed = 1; count > 0; ++seed) {
    randomPast past(seed, most);
    if (past.ref.lines < least) continue;
    --count;
    past.go();
    ASSERT_EQ(past.tt->Run().LinesExecuted(), past.ref.lines) << past.text;
    each(seed, past);
  }
}

TEST(History, IsEveryWriteAForwardRunNotes) {
  const std::vector<Subject> all = subjects();
  forRandomPasts(200, 40, 300, [&](uint32_t seed, randomPast& past) {
    const std::string& text = past.text;
    const referenceRun& ref = past.ref;
    TimeTravel& tt = *past.tt;
    History& history = *past.history;
    std::mt19937 rng(seed);
    auto any = [&](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng); };
    for (int question = 0; question < 24; ++question) {
      const uint64_t now = any(0, ref.lines);
      tt.GoTo(now);
      const Subject s = all[any(0, all.size() - 1)];
      const std::string where = "seed " + std::to_string(seed) + ", question " + std::to_string(question) +
                                ", subject " + (s.jump ? "jump" : "v" + std::to_string(s.variable)) + "\n" +
                                text;
      const uint64_t t = any(0, ref.lines);
      switch (question % 3) {
        case 0: {  // a listing of a span, in pieces, perhaps cut short
          TimeSpan span{any(0, ref.lines), 0};
          span.to = any(span.from, ref.lines);
          const size_t most = any(0, 1) ? 0 : any(1, 4);
          HistoryScan scan(history, s, span, most);
          std::vector<Write> listed;
          while (!scan.Done()) {
            const auto batch = scan.More(any(0, 20));
            listed.insert(listed.end(), batch.begin(), batch.end());
            ASSERT_EQ(tt.Run().LinesExecuted(), now) << where;
          }
          std::vector<Write> expected = ref.of(s, span);
          const bool cut = most != 0 && expected.size() >= most;
          if (cut) expected.resize(most);
          EXPECT_EQ(listed, expected) << where << "listing " << span.from << " to " << span.to;
          EXPECT_EQ(scan.Full(), cut) << where;
          EXPECT_EQ(scan.ScannedTo(), cut ? expected.back().time + 1 : span.to) << where;
          break;
        }
        case 1: {
          EXPECT_EQ(show(history.Previous(s, t)), show(ref.latest(s, t))) << where << "previous before " << t;
          break;
        }
        case 2: {
          const std::vector<Write> later = ref.of(s, {t, ref.lines});
          const std::optional<Write> expected = later.empty() ? std::nullopt : std::optional(later.front());
          EXPECT_EQ(show(history.Next(s, t)), show(expected)) << where << "next from " << t;
          break;
        }
      }
      ASSERT_EQ(tt.Run().LinesExecuted(), now) << where << "the run stays where it stood";
      ASSERT_FALSE(history.Interrupted());
    }
  });
}

// ---- Origins ----------------------------------------------------------------------------

// An expression read again on the tree walker's state of its moment, recursively (the random
// programs nest a few levels): its value, and what it read, in the order the line read it.
Value readAgain(const Expr& e, const context& ctx, std::vector<OperandRead>& reads) {
  auto bitOf = [&](const Value& v) {
    if (v.kind != Value::Variable) return v.bit;
    const bool bit = ctx.isBitVar(v.number) && ctx.memoryBit(v.number);
    reads.push_back({OperandRead::Bit, v.number, bit});
    return bit;
  };
  switch (e.kind) {
    case ExprKind::BitExpr: {
      const bool b = static_cast<const BitExpr&>(e).Bit();
      reads.push_back({OperandRead::Literal, 0, b});
      return {Value::Bit, b, 0};
    }
    case ExprKind::VarExpr: return {Value::Variable, false, static_cast<const VarExpr&>(e).Number()};
    case ExprKind::NandExpr: {
      const auto& nand = static_cast<const NandExpr&>(e);
      const Value a = readAgain(nand.Left(), ctx, reads), b = readAgain(nand.Right(), ctx, reads);
      const bool x = bitOf(a), y = bitOf(b);
      return {Value::Bit, !(x && y), 0};
    }
    case ExprKind::AddrExpr: {
      const Value x = readAgain(OperandOf(e), ctx, reads);
      reads.push_back({OperandRead::AddressOf, x.number, false});
      return {Value::Address, false, x.number};
    }
    case ExprKind::StarExpr:
    case ExprKind::NextExpr: {
      const Value x = readAgain(OperandOf(e), ctx, reads);
      uint64_t p = x.number;
      if (x.kind == Value::Variable) {
        reads.push_back({OperandRead::Pointer, x.number, false});
        p = ctx.address(x.number);
      }
      return {Value::Variable, false, e.kind == ExprKind::NextExpr ? p + 1 : p};
    }
  }
  return {};
}

// The origin as the forward run's own writes and states give it, step by step as FindOrigin
// promises: breadth first, copies folded into one step, the limits kept.
Origin originFrom(const referenceRun& ref, const Program& prog, const std::vector<uint8_t>& input,
                  Subject subject, uint64_t at, const OriginLimits& limits) {
  Origin o;
  o.steps.push_back({});
  o.steps[0].subject = subject;
  o.steps[0].at = at;
  for (size_t i = 0; i < o.steps.size(); ++i) {
    if (o.steps[i].kind == OriginStep::Literal) continue;
    if (o.steps[i].depth > limits.depth || i >= limits.most) {
      o.steps[i].kind = OriginStep::NotFollowed;
      o.complete = false;
      continue;
    }
    auto add = [&](OriginStep::Role role, uint64_t t, OriginStep::Kind kind, Subject s, VariableState value) {
      OriginStep step;
      step.kind = kind;
      step.role = role;
      step.subject = s;
      step.value = value;
      step.at = t;
      step.parent = i;
      step.depth = o.steps[i].depth + 1;
      o.steps.push_back(step);
    };
    Subject held = o.steps[i].subject;
    uint64_t t = o.steps[i].at;
    for (;;) {
      const std::optional<Write> w = ref.latest(held, t);
      if (!w) {
        o.steps[i].kind = OriginStep::Unassigned;
        o.steps[i].source = held;
        break;
      }
      o.steps[i].writes.push_back({held, *w});
      if (w->kind == Write::Marked) break;
      if (w->kind == Write::Read) {
        o.steps[i].kind = OriginStep::Input;
        break;
      }
      const Stmt& st = *prog.Find(w->line)->stmt;
      const Expr& right = st.kind == StmtKind::AssignStmt ? static_cast<const AssignStmt&>(st).Right()
                                                          : static_cast<const JumpRegisterStmt&>(st).Right();
      forwardRun then(prog, input);
      while (then.lines < w->time) then.step();
      std::vector<OperandRead> reads;
      const Value v = readAgain(right, then.ctx, reads);
      const bool copy = v.kind == Value::Variable;
      for (const OperandRead& r : reads) {
        switch (r.use) {
          case OperandRead::Pointer:
            add(OriginStep::Pointer, w->time, OriginStep::Written, Subject::Variable(r.number), {});
            break;
          case OperandRead::Bit:
            add(OriginStep::Operand, w->time, OriginStep::Written, Subject::Variable(r.number), {});
            break;
          case OperandRead::Literal:
            add(reads.size() == 1 ? OriginStep::Value : OriginStep::Operand, w->time, OriginStep::Literal, {},
                {VariableState::Bit, r.bit, 0});
            break;
          case OperandRead::AddressOf:
            add(v.kind == Value::Address && &r == &reads.back() ? OriginStep::Value : OriginStep::Pointer,
                w->time, OriginStep::Literal, {}, {VariableState::Address, false, r.number});
            break;
        }
      }
      if (!copy) break;
      if (o.steps[i].writes.size() > limits.copies) {
        add(OriginStep::Value, w->time, OriginStep::Written, Subject::Variable(v.number), {});
        break;
      }
      held = Subject::Variable(v.number);
      t = w->time;
    }
    // The value is what the forward run's state held at the step's moment.
    OriginStep& step = o.steps[i];
    forwardRun then(prog, input);
    while (then.lines < step.at) then.step();
    step.value = step.subject.jump ? VariableState{VariableState::Bit, then.ctx.jump, 0}
                                   : stateIn(then.ctx, step.subject.variable);
  }
  return o;
}

std::string show(const Origin& o) {
  std::ostringstream os;
  for (const OriginStep& s : o.steps) {
    os << s.depth << " under " << s.parent << ": kind " << int{s.kind} << " role " << int{s.role} << " "
       << (s.subject.jump ? std::string("jump") : "v" + std::to_string(s.subject.variable)) << " = "
       << s.value << " at " << s.at;
    for (const auto& l : s.writes)  // an origin's writes leave their state before unknown
      os << " <- " << (l.subject.jump ? std::string("jump") : "v" + std::to_string(l.subject.variable))
         << " written at " << l.write.time << " by line " << l.write.line << " kind " << int{l.write.kind}
         << ": " << l.write.after << ", input " << l.write.input;
    if (s.kind == OriginStep::Unassigned)
      os << " never written: " << s.source.jump << "/" << s.source.variable;
    os << "\n";
  }
  os << (o.complete ? "complete" : "cut short") << "\n";
  return os.str();
}

TEST(Origin, IsWhatTheForwardRunsWritesAndStatesGive) {
  const std::vector<Subject> all = subjects();
  const OriginLimits limits[] = {{8, 256, 64}, {2, 6, 1}};
  forRandomPasts(120, 30, 200, [&](uint32_t seed, randomPast& past) {
    const std::string& text = past.text;
    const Program& prog = past.prog;
    const std::vector<uint8_t>& input = past.input;
    const referenceRun& ref = past.ref;
    TimeTravel& tt = *past.tt;
    History& history = *past.history;
    std::mt19937 rng(seed);
    auto any = [&](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng); };
    for (int question = 0; question < 6; ++question) {
      const uint64_t now = any(0, ref.lines);
      tt.GoTo(now);
      // Mostly a subject written before the moment, whose origin has steps to it.
      const uint64_t at = any(0, ref.lines);
      std::vector<Subject> written;
      for (const noted& n : ref.writes)
        if (n.write.time < at) written.push_back(n.subject);
      const Subject s = written.empty() || question == 5 ? all[any(0, all.size() - 1)]
                                                         : written[any(0, written.size() - 1)];
      const OriginLimits& l = limits[question % 2];
      const std::string got = show(FindOrigin(history, s, at, l));
      EXPECT_EQ(got, show(originFrom(ref, prog, input, s, at, l))) << "seed " << seed << ", at " << at << "\n"
                                                                   << text;
      ASSERT_EQ(tt.Run().LinesExecuted(), now) << "the run stays where it stood";
    }
  });
}

// An origin as indented text: each step's subject, value, role and writes, latest first.
std::string render(const Origin& o) {
  static const char* const kinds[] = {
      "", "input", "", "unassigned", "before the history", "not followed", "interrupted"};
  static const char* const roles[] = {"", "operand ", "pointer "};
  auto name = [](Subject s) { return s.jump ? std::string("jump") : "v" + std::to_string(s.variable); };
  auto value = [](const VariableState& v) {
    return v.kind == VariableState::Address ? "&v" + std::to_string(v.address)
           : v.kind == VariableState::Bit   ? std::to_string(v.bit)
                                            : std::string("unassigned");
  };
  // Depth first, as a front end shows it.
  std::vector<std::vector<size_t>> under(o.steps.size());
  for (size_t i = 1; i < o.steps.size(); ++i) under[o.steps[i].parent].push_back(i);
  std::string out;
  std::vector<size_t> todo{0};
  while (!todo.empty()) {
    const OriginStep& s = o.steps[todo.back()];
    const size_t i = todo.back();
    todo.pop_back();
    out += std::string(2 * s.depth, ' ') + roles[s.role];
    if (s.kind == OriginStep::Literal) {
      out += value(s.value);
    } else if (s.kind == OriginStep::NotFollowed || s.kind == OriginStep::Interrupted) {
      out += name(s.subject);  // its value is not known
    } else {
      out += name(s.subject) + " = " + value(s.value);
    }
    if (*kinds[s.kind]) out += std::string(" ") + kinds[s.kind];
    for (const OriginStep::link& l : s.writes)
      out += (&l == &s.writes.front() ? ": " : " <- ") +
             (l.subject == s.subject ? "" : name(l.subject) + " ") + "line " + std::to_string(l.write.line) +
             " at " + std::to_string(l.write.time);
    if (s.kind == OriginStep::Input) out += ", bit " + std::to_string(s.writes.back().write.input);
    out += "\n";
    for (auto it = under[i].rbegin(); it != under[i].rend(); ++it) todo.push_back(*it);
  }
  return out;
}

// A small program whose origins show each kind of step: copies folded into one step, a NAND's
// operands, a pointer followed, a literal, an address, an unassigned operand and an input bit.
TEST(Origin, ShowsCopiesOperandsPointersLiteralsAndInput) {
  const Program prog = testing::MustParse(
      "LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE\n"
      "LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO\n"
      "LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS THE VALUE AT VARIABLE ZERO NAND VARIABLE ONE ONE "
      "GOTO ONE ONE\n"
      "LINE NUMBER ONE ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO "
      "GOTO ONE ZERO ZERO\n"
      "LINE NUMBER ONE ZERO ZERO CODE VARIABLE ONE ZERO ZERO EQUALS VARIABLE ONE ZERO GOTO ONE ZERO ONE\n"
      "LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ZERO ONE EQUALS VARIABLE ONE ZERO ZERO GOTO ONE ONE ZERO\n"
      "LINE NUMBER ONE ONE ZERO CODE READ GOTO ONE ONE ONE\n"
      "LINE NUMBER ONE ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ZERO ONE\n");
  const std::string v5 =
      "line 5 at 5 <- v4 line 4 at 4 <- v2 line 2 at 2\n"
      "  pointer v0 = &v1: line 0 at 0\n"
      "    &v1\n"
      "  operand v1 = 1: line 1 at 1\n"
      "    1\n"
      "  operand v3 = unassigned unassigned\n";
  const struct {
    Subject subject;
    uint64_t at;
    size_t depth;
    std::string origin;
  } cases[] = {
      {Subject::Variable(5), 8, 8, "v5 = 1: " + v5},
      {Subject::JumpRegister(), 8, 8, "jump = 1: line 7 at 7 <- v5 " + v5},
      {Subject::JumpRegister(), 7, 8, "jump = 1 input: line 6 at 6, bit 0\n"},
      {Subject::JumpRegister(), 6, 8, "jump = 0 unassigned\n"},
      {Subject::Variable(0), 8, 8,
       "v0 = &v2: line 3 at 3\n  pointer v0 = &v1: line 0 at 0\n    &v1\n  &v2\n"},
      {Subject::Variable(3), 8, 8, "v3 = 0: line 2 at 2\n"},
      {Subject::Variable(9), 8, 8, "v9 = unassigned unassigned\n"},
      {Subject::Variable(5), 8, 0,
       "v5 = 1: line 5 at 5 <- v4 line 4 at 4 <- v2 line 2 at 2\n"
       "  pointer v0 not followed\n"
       "  operand v1 not followed\n"
       "  operand v3 not followed\n"},
  };
  bitio::MemorySource in(std::string_view("\x80"));
  bitio::MemorySink out;
  TimeTravel tt(prog, in, out);
  tt.Continue();
  History history(tt);
  for (const auto& c : cases) {
    const Origin o = FindOrigin(history, c.subject, c.at, {c.depth, 256, 64});
    EXPECT_EQ(render(o), c.origin) << c.subject.variable << " at " << c.at << " to depth " << c.depth;
    EXPECT_EQ(o.complete, c.depth > 0);
  }
}

// A change before the first line (a debugger's set var at the start) starts the history at
// time 0 too, but from a state that the run did not begin with: a value set there was not
// "never written", and a line that reads it later read what was set.
TEST(Origin, OfAValueSetBeforeTheFirstLineIsBeforeTheHistory) {
  const Program prog = testing::MustParse(
      "LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ONE ONE NAND ONE GOTO ONE\n"
      "LINE NUMBER ONE CODE PRINT ONE\n");
  bitio::MemorySource in;
  bitio::MemorySink out;
  TimeTravel tt(prog, in, out);
  ASSERT_EQ(tt.Run().SetVariable(3, {VariableState::Bit, true, 0}), nullptr);
  tt.Changed();
  ASSERT_EQ(tt.HistoryStart(), 0u);
  tt.Continue();
  History history(tt);
  EXPECT_EQ(render(FindOrigin(history, Subject::Variable(3), 2)), "v3 = 1 before the history\n");
  EXPECT_EQ(render(FindOrigin(history, Subject::Variable(1), 2)),
            "v1 = 0: line 0 at 0\n  operand 1\n  operand v3 = 1 before the history\n");
}

// A copy of a variable that the copying line reads while unassigned, making it a bit 0 (which
// it may when the variable it assigns is a bit variable): the value is the copy's, and its
// source was never written, though the history starts at a change.
TEST(Origin, OfACopyOfAVariableReadWhileUnassigned) {
  const Program prog =
      testing::MustParse("LINE NUMBER ZERO CODE VARIABLE ONE ONE EQUALS VARIABLE ONE ZERO\n");
  bitio::MemorySource in;
  bitio::MemorySink out;
  TimeTravel tt(prog, in, out);
  ASSERT_EQ(tt.Run().SetVariable(3, {VariableState::Bit, true, 0}), nullptr);
  tt.Changed();
  tt.Continue();
  ASSERT_EQ(tt.Run().Variable(3), (VariableState{VariableState::Bit, false, 0}));
  History history(tt);
  const Origin o = FindOrigin(history, Subject::Variable(3), 1);
  EXPECT_EQ(render(o), "v3 = 0 unassigned: line 0 at 0\n");
  EXPECT_EQ(o.steps.front().source, Subject::Variable(2));
}

}  // namespace
}  // namespace zuv
