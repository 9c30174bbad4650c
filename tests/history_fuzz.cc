// A fuzz target over the history and the origin of values: any program, its input, and then
// questions of three bytes each, asked of a run under time travel with small limits (snapshots
// every few lines, logs that may not fit, an input budget that moves the history's start): go
// on, go to a time, the previous and the next write of a subject, a listing of a span in
// pieces, an origin, and a change of a variable or of the jump register (after which the
// history starts again). Whatever comes, nothing may crash or hang, each question leaves the
// run where it stood, and each answer holds to the states that the time travel itself gives:
// a write found stands between the states before and after it, on its line; no write is
// missed between two that follow each other; a listing is the chain of next writes; a READ
// took the input bit it names; and an origin's root holds the value the subject held then.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitio/memory.h"
#include "control/history.h"
#include "control/origin.h"
#include "control/timetravel.h"
#include "lex.h"

namespace {

using namespace zuv;

[[noreturn]] void wrong(const std::string& what) {
  std::fprintf(stderr, "history: %s\n", what.c_str());
  std::abort();
}

constexpr uint64_t kMostLines = 3000;  // of the whole run, so that every input ends soon

class questions {
 public:
  questions(const Program& prog, std::string_view input, uint8_t options)
      : input_(input),
        in_(input),
        tt_(prog, in_, out_,
            TimeTravelLimits{size_t{1} << 20, 2 + size_t{options} % 5, 1 + uint64_t{options} / 5 % 7,
                             options & 0x80 ? 3 : size_t{64} << 10}),
        history_(tt_, HistoryLimits{1 + size_t{options} % 3, options & 0x40 ? size_t{96} : size_t{4096},
                                    1 + uint64_t{options} / 3 % 11}) {}

  void Ask(uint8_t kind, uint8_t a, uint8_t b) {
    const Subject s = a % 11 == 10 ? Subject::JumpRegister() : Subject::Variable(a % 11);
    const uint64_t start = tt_.HistoryStart(), frontier = tt_.Frontier();
    const uint64_t t = start + (frontier > start ? (uint64_t{a} << 8 | b) % (frontier - start + 1) : 0);
    const uint64_t now = tt_.Run().LinesExecuted();
    switch (kind % 7) {
      case 0: {
        if (frontier >= kMostLines) break;
        tt_.Continue(1 + uint64_t{b} * 3);
        return;  // the run moved on
      }
      case 1: tt_.GoTo(t); return;
      case 2: {
        const std::optional<Write> w = history_.Previous(s, t);
        stays(now, "Previous");
        if (w) {
          if (w->time >= t) wrong("a previous write at or after the time asked");
          check(s, *w, now);
          const std::optional<Write> after = history_.Next(s, w->time + 1);
          if (after && after->time < t) wrong("a write missed between a previous one and the time asked");
        } else if (state(s, start) != state(s, t)) {
          wrong("no previous write, though the state changed since the history's start");
        }
        break;
      }
      case 3: {
        const std::optional<Write> w = history_.Next(s, t);
        stays(now, "Next");
        if (w) {
          if (w->time < t) wrong("a next write before the time asked");
          check(s, *w, now);
          if (history_.Previous(s, w->time + 1) != w)
            wrong("the next write is not the previous of the time after it");
        } else if (state(s, t) != state(s, tt_.Frontier())) {
          wrong("no next write, though the state changes before the frontier");
        }
        break;
      }
      case 4: {
        const uint64_t to = std::min(t + b % 64, frontier);
        HistoryScan scan(history_, s, {t, to}, b % 4);
        std::vector<Write> listed;
        for (int piece = 0; !scan.Done() && piece < 10000; ++piece) {
          const auto batch = scan.More(b % 9);
          listed.insert(listed.end(), batch.begin(), batch.end());
          stays(now, "a listing's piece");
        }
        if (!scan.Done()) wrong("a listing that does not end");
        const uint64_t end = std::min(to, tt_.Frontier());
        uint64_t from = t;
        size_t i = 0;
        for (std::optional<Write> w; (w = history_.Next(s, from)) && w->time < end; from = w->time + 1, ++i) {
          if (b % 4 != 0 && i == b % 4) break;
          if (i >= listed.size() || listed[i] != *w) wrong("a listing that is not the chain of next writes");
        }
        if (i != listed.size()) wrong("a listing with writes the next writes do not give");
        break;
      }
      case 5: {
        OriginLimits limits;
        limits.depth = b % 6;
        limits.most = 1 + a % 40;
        limits.copies = 1 + b % 5;
        const Origin o = FindOrigin(history_, s, t, limits);
        stays(now, "FindOrigin");
        checkOrigin(s, t, o);
        break;
      }
      case 6: {
        error err = s.jump ? tt_.Run().SetJump(b & 1)
                           : tt_.Run().SetVariable(s.variable, {VariableState::Bit, bool(b & 1), 0});
        if (!err) {
          tt_.Changed();
          if (tt_.HistoryStart() != now) wrong("a change that does not start the history again");
        }
        return;
      }
    }
    tt_.GoTo(now);
  }

  void Begin(uint64_t lines) { tt_.Continue(lines); }

 private:
  // The subject's state after `at` lines, as the time travel gives it.
  VariableState state(Subject s, uint64_t at) {
    tt_.GoTo(at);
    if (tt_.Run().LinesExecuted() != at) wrong("GoTo within the known past does not get there");
    return s.jump ? VariableState{VariableState::Bit, tt_.Run().Jump(), 0} : tt_.Run().Variable(s.variable);
  }

  void stays(uint64_t now, const char* what) {
    if (tt_.Run().LinesExecuted() != now) wrong(std::string(what) + " moved the run");
  }

  void check(Subject s, const Write& w, uint64_t now) {
    if (w.time < tt_.HistoryStart() || w.time >= tt_.Frontier()) wrong("a write outside the known past");
    if (state(s, w.time) != w.before) wrong("a write whose state before is not the state then");
    if (tt_.Run().CurrentLine() != w.line) wrong("a write by a line that does not run then");
    const uint64_t readBefore = tt_.Run().BytesRead();
    if (state(s, w.time + 1) != w.after) wrong("a write whose state after is not the state then");
    if (w.kind == Write::Read) {
      if (!s.jump) wrong("a READ into a variable");
      const uint64_t byte = w.input / 8;
      if (byte >= tt_.Run().BytesRead() || byte + 1 < readBefore || byte >= input_.size())
        wrong("a READ of an input bit that was not read then");
      if (bool(static_cast<uint8_t>(input_[byte]) >> (7 - w.input % 8) & 1) != w.after.bit)
        wrong("a READ whose bit is not the input's");
    }
    tt_.GoTo(now);
  }

  void checkOrigin(Subject s, uint64_t at, const Origin& o) {
    if (o.steps.empty()) wrong("an origin of no step");
    bool complete = true;
    for (size_t i = 0; i < o.steps.size(); ++i) {
      const OriginStep& step = o.steps[i];
      complete &= step.kind != OriginStep::NotFollowed && step.kind != OriginStep::Interrupted;
      if (i > 0 && (step.parent >= i || step.depth != o.steps[step.parent].depth + 1 ||
                    step.at > o.steps[step.parent].at))
        wrong("an origin's step out of order");
      if (!step.writes.empty() && step.writes.front().write.after != step.value)
        wrong("an origin's step whose value is not its last write's");
      for (size_t k = 0; k < step.writes.size(); ++k)
        if (step.writes[k].write.time >= (k == 0 ? step.at : step.writes[k - 1].write.time))
          wrong("an origin's writes not latest first before the moment");
      if (step.kind == OriginStep::Input &&
          (step.writes.empty() || step.writes.back().write.kind != Write::Read))
        wrong("an origin's input step whose last write is no READ");
    }
    if (complete != o.complete) wrong("an origin's completeness");
    const OriginStep& root = o.steps.front();
    if (root.subject != s || root.at != at || root.depth != 0) wrong("an origin's root");
    if (root.kind != OriginStep::NotFollowed && root.kind != OriginStep::Interrupted &&
        state(s, at) != root.value)
      wrong("an origin's root that does not hold the subject's value");
  }

  std::string_view input_;
  bitio::MemorySource in_;
  bitio::MemorySink out_;
  TimeTravel tt_;
  History history_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (rest.empty()) return 0;
  const uint8_t options = static_cast<uint8_t>(rest.front());
  rest.remove_prefix(1);
  const size_t endText = rest.find('\0');
  const std::string_view text = rest.substr(0, endText);
  rest.remove_prefix(endText == std::string_view::npos ? rest.size() : endText + 1);
  const size_t endInput = rest.find('\0');
  const std::string_view input = rest.substr(0, endInput);
  rest.remove_prefix(endInput == std::string_view::npos ? rest.size() : endInput + 1);

  auto [prog, err] = ParseString(text);
  if (err) return 0;
  questions q(prog, input, options);
  q.Begin(1 + options % 200);
  for (size_t op = 0; op + 2 < rest.size() && op / 3 < 48; op += 3)
    q.Ask(static_cast<uint8_t>(rest[op]), static_cast<uint8_t>(rest[op + 1]),
          static_cast<uint8_t>(rest[op + 2]));
  return 0;
}
