// The code of a whole program: the entry and the exits, the lines in increasing number with
// their branches, then the pauses of the first code, the cold stubs and the missing targets, and
// last the table of where each line begins.
#include <cstddef>
#include <cstring>

#include "tiers/native/lower.h"
#include "tiers/native/runtime.h"

namespace zuv::native {

// The code of the lines, in increasing number: the entry, the lines, then the cold stubs.
void generator::program() {
  const auto& lines = plan_.lines;
  const auto& flows = plan_.flows;
  const auto& fast = plan_.fast;
  lineStarts_.resize(lines.size());
  stubs_.reserve(lines.size());
  join_ = joins(flows, plan_.start);
  std::vector<bool>& join = join_;
  if (options_.controlled) {
    // A slice takes its budget a run of lines at a time (from a line the code can be entered
    // at, on as far as lines fall through to the next), and stops only where one begins: before
    // a line with a breakpoint, and after a READ or a PRINT, where the interrupt is asked for.
    // A run is at most kMaxRun lines, so that the end of a slice, which the loop takes where
    // the budget left is less than a run, is short.
    uint32_t run = 0;
    for (uint32_t i = 0; i < lines.size(); ++i) {
      if (options_.breakLines && (*options_.breakLines)[i]) join[i] = true;
      if (i + 1 < lines.size() && plan_.io[i]) join[i + 1] = true;
      if (options_.region && (!plan_.region[i] || (i > 0 && !plan_.region[i - 1]))) join[i] = true;
      run = join[i] ? 1 : run + 1;
      if (run > kMaxRun) {
        join[i] = true;
        run = 1;
      }
    }
  }
  rest_.assign(lines.size(), 1);
  for (uint32_t i = static_cast<uint32_t>(lines.size()); i-- > 1;)
    if (!join[i] && (flows[i - 1].to[0] == i || flows[i - 1].to[1] == i)) rest_[i - 1] = rest_[i] + 1;
  prologue();
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (getSize() > kMaxHotBytes) throw tooLarge{};  // so that compiling costs little too
    lineStarts_[i] = here();
    if (options_.region && !plan_.region[i]) {  // the loop's: the code stops before it
      cache_.clear();
      continue;
    }
    if (join[i]) cache_.clear();                // the line before stored what was dirty
    if (options_.counted && join[i]) count(i);  // the run that starts here
    // A slice may begin at any line: there, the registers take what this line expects from
    // memory, which has every variable's state then.
    if (options_.controlled && !cache_.empty()) {
      const uint32_t from = static_cast<uint32_t>(entryLoads_.size());
      entryLoads_.insert(entryLoads_.end(), cache_.begin(), cache_.end());
      entryPads_.push_back({i, from, static_cast<uint32_t>(entryLoads_.size()), 0});
    }
    const Stmt& s = *lines[i].second->stmt;
    // Only a line of logic gates reads nothing from memory but the variables it names.
    if (!fast[i] || !gateLine(s, walkStack_)) flushAll();
    if (fast[i] && s.kind != StmtKind::ReadStmt && s.kind != StmtKind::PrintStmt) {
      cold_ = static_cast<uint32_t>(stubs_.size());
      stubs_.push_back(
          {i, 0, static_cast<uint32_t>(reloads_.size()), 0, 0, static_cast<uint32_t>(flushes_.size())});
      for (const cachedVariable& c : cache_)
        if (c.dirty) flushes_.push_back(c);
      stubs_.back().flushEnd = static_cast<uint32_t>(flushes_.size());
      free_ = ((1u << kPoolSize) - 1) & ~cacheMask();
      pending_ = 0;
      chainsOfLine(i);
      try {
        statement(s);
      } catch (const deadEnd&) {
        cache_.clear();  // the line's code ends in its cold stub
      }
      reloads_.insert(reloads_.end(), cache_.begin(), cache_.end());
      stubs_.back().reloadEnd = static_cast<uint32_t>(reloads_.size());
      stubs_.back().back = here();
    } else {
      slowStatement(s, i);
      cache_.clear();  // a call takes the registers
    }
    // Where the code may go on elsewhere than the next line, or comes to it from elsewhere,
    // memory takes what is dirty.
    const lineFlow& f = flows[i];
    if (i + 1 == lines.size() || join[i + 1] || f.to[0] != i + 1 || f.to[1] != i + 1) flushAll();
    branch(f, i);
  }
  hotBytes_ = getSize();
  for (uint32_t k = 0; k < pauses_.size(); ++k) {
    // A backward jump of the first code counts down the stretch; at its end the run pauses.
    pauses_[k].start = here();
    sub(qword[kFrame + offsetof(frame, stretch)], 1);
    jumpIf(kNotZero, {place::line, pauses_[k].line});
    mov(qword[kFrame + offsetof(frame, resume)], pauses_[k].line);
    mov(eax, kPaused);
    jump({place::leave});
  }
  outOfLine();  // before the stubs: it may send more lines to theirs
  for (stub& st : stubs_) {
    if (!st.used) continue;
    st.start = here();
    for (uint32_t k = st.flushBegin; k < st.flushEnd; ++k) storeState(flushes_[k].var, flushes_[k].reg);
    loopLine(st.line);
    // The loop ran the line: the cache as the code after it expects, from memory.
    for (uint32_t k = st.reloadBegin; k < st.reloadEnd; ++k) loadState(reloads_[k].reg, reloads_[k].var);
    jump({place::to, st.back});
  }
  for (farPlaceCode& c : farPlaces_) {
    c.start = here();
    farPlace(c);
  }
  for (missingTarget& m : missing_) {
    m.start = here();
    mov(rdi, kFrame);
    mov(rsi, m.target);
    mov(edx, m.line);
    call(qword[kFrame + offsetof(frame, missing)]);
    jump({place::failed});
  }
  // Where each line begins, for entering the code at any line: offsets from the table.
  std::vector<uint32_t> entry = lineStarts_;
  for (entryPad& pad : entryPads_) {
    entry[pad.line] = here();
    for (uint32_t k = pad.from; k < pad.to; ++k) loadState(entryLoads_[k].reg, entryLoads_[k].var);
    jump({place::line, pad.line});
  }
  entries_ = here();
  for (const uint32_t l : entry) {
    const uint32_t offset = l - entries_;
    put(reinterpret_cast<const uint8_t*>(&offset), sizeof offset);
  }
  resolve();
}

uint32_t generator::offsetOf(destination d) const {
  switch (d.kind) {
    case place::line: return lineStarts_[d.index];
    case place::cold: return stubs_[d.index].start;
    case place::pause: return pauses_[d.index].start;
    case place::missing: return missing_[d.index].start;
    case place::ended: return ended_;
    case place::failed: return failed_;
    case place::leave: return leave_;
    case place::lineStub: return lineStub_;
    case place::farPlace: return farPlaces_[d.index].start;
    case place::later: return laterStarts_[d.index];
    case place::back: return laterBacks_[d.index];
    case place::entries: return entries_;
    case place::forward: return forwards_[d.index];
    case place::to: return d.index;
  }
  return 0;
}

// ---- Entry, exit, calls, flow

// The entry: (frame, line index, jump register), at the start of a line that begins with
// nothing in registers (the first line, or the target of a backward jump).
void generator::prologue() {
  for (const Reg64& r : {rbx, rbp, r12, r13, r14, r15}) push(r);
  sub(rsp, 8);  // the stack stays 16-byte aligned at calls
  mov(kFrame, rdi);
  mov(qword[kFrame + offsetof(frame, lineStack)], rsp);
  mov(kStates, qword[kFrame + offsetof(frame, states)]);
  mov(kAddresses, qword[kFrame + offsetof(frame, addresses)]);
  mov(kJump, edx);
  mov(esi, esi);
  db(0x48);  // lea rax, [rip + entries]
  db(0x8D);
  db(0x05);
  displacement({place::entries});
  movsxd(rsi, dword[rax + rsi * 4]);
  add(rax, rsi);
  jmp(rax);
  // The exits: 0 after a normal end, 1 after a failure, with the jump register stored.
  ended_ = here();
  mov(eax, kEnded);
  jump({place::leave});
  failed_ = here();
  mov(eax, 1);
  leave_ = here();
  mov(rcx, qword[kFrame + offsetof(frame, jump)]);
  mov(byte[rcx], kJump.cvt8());
  add(rsp, 8);
  for (const Reg64& r : {r15, r14, r13, r12, rbp, rbx}) pop(r);
  ret();
  // Line ecx runs the loop's way, called from the line's code: the jump register comes back in
  // r13d, or the run fails.
  lineStub_ = here();
  sub(rsp, 8);
  mov(rdi, kFrame);
  mov(esi, ecx);
  mov(edx, kJump);
  call(qword[kFrame + offsetof(frame, line)]);
  add(rsp, 8);
  cmp(eax, kFailed);
  const uint32_t fails = forwardLabel();
  jumpIf(kZero, fails);
  mov(kJump, eax);
  ret();
  define(fails);
  add(rsp, 8);  // the call's return address
  // The loop left the jump register in the state (a missing target fails after the statement).
  mov(rcx, qword[kFrame + offsetof(frame, jump)]);
  movzx(kJump, byte[rcx]);
  jump({place::failed});
}

void generator::loopLine(uint32_t i) {
  uint8_t b[10] = {0xB9};  // mov ecx, i; call lineStub
  std::memcpy(b + 1, &i, sizeof i);
  b[5] = 0xE8;
  displaced(b, 10, {place::lineStub});
}

// The code out of line, each piece as its line's: what it writes may add more.
void generator::outOfLine() {
  emittingLater_ = true;
  for (uint32_t k = 0; k < later_.size(); ++k) {
    laterStarts_[k] = here();
    cold_ = later_[k].stub;
    pushed_ = later_[k].depth;
    const std::function<void(uint32_t)> emit = later_[k].emit;  // later_ may grow meanwhile
    emit(k);
  }
  emittingLater_ = false;
}

void generator::slowStatement(const Stmt& s, uint32_t line) {
  switch (s.kind) {
    case StmtKind::PrintStmt:
      mov(rdi, kFrame);
      mov(esi, static_cast<const PrintStmt&>(s).Bit() ? 1 : 0);
      mov(edx, line);
      call(qword[kFrame + offsetof(frame, print)]);
      test(eax, eax);
      jumpIf(kNotZero, {place::failed});
      break;
    case StmtKind::ReadStmt:
      mov(rdi, kFrame);
      mov(esi, line);
      call(qword[kFrame + offsetof(frame, read)]);
      cmp(eax, kFailed);
      jumpIf(kZero, {place::failed});
      mov(kJump, eax);
      break;
    default: loopLine(line); break;
  }
}

emitter::destination generator::target(uint32_t to, uint32_t line, const std::optional<uint64_t>& named) {
  if (to == lineFlow::kEnd) return {place::ended};
  if (to == lineFlow::kMissing) {
    missing_.push_back({line, *named});
    return {place::missing, static_cast<uint32_t>(missing_.size() - 1)};
  }
  if (facts_ || to > line) return {place::line, to};
  pauses_.push_back({to});
  return {place::pause, static_cast<uint32_t>(pauses_.size() - 1)};
}

std::vector<uint32_t> generator::EntryCached() const {
  std::vector<uint32_t> at(plan_.lines.size() + 1, 0);
  for (const entryPad& pad : entryPads_) at[pad.line + 1] = pad.to - pad.from;
  for (size_t i = 1; i < at.size(); ++i) at[i] += at[i - 1];
  return at;
}

std::vector<uint64_t> generator::EntryVariables() const {
  std::vector<uint64_t> vars;
  for (const cachedVariable& c : entryLoads_) vars.push_back(c.var);  // pads in line order
  return vars;
}

bool generator::plainEdge(uint32_t i, uint32_t to) const {
  return to == i + 1 && (!options_.controlled || (!join_[to] && !plan_.io[i]));
}

// One more of counted code's counters (code::sliceRun), where no register holds anything yet:
// mov rax, [frame + counts]; inc qword [rax + 8 * k].
void generator::count(uint32_t k) {
  mov(rax, qword[kFrame + offsetof(frame, counts)]);
  uint8_t b[8] = {0x48, 0xFF, 0x80};
  const uint32_t d = 8 * k;
  std::memcpy(b + 3, &d, sizeof d);
  put(b, 7);
}

emitter::destination generator::edge(uint32_t i, uint32_t to, const std::optional<uint64_t>& named) {
  if (!options_.controlled || to == lineFlow::kMissing || plainEdge(i, to)) return target(to, i, named);
  if (to == lineFlow::kEnd) {
    // The slice ends with the run, which this line ended.
    return {place::later, later([this, i](uint32_t) {
              mov(dword[kFrame + offsetof(frame, lastLine)], i);
              jump({place::ended});
            })};
  }
  const bool back = to <= i, poll = back || plan_.io[i];
  const bool breaks =
      (options_.breakLines && (*options_.breakLines)[to]) || (options_.region && !plan_.region[to]);
  return {place::later, later([this, i, to, back, poll, breaks](uint32_t) {
            if (poll) {  // a cycle of lines, or input and output, asks for the interrupt
              mov(rax, qword[kFrame + offsetof(frame, interrupt)]);
              cmp(byte[rax], 0);
              jumpIf(kNotZero, stopBefore(i, to, 0));
            }
            if (breaks) {
              jump(stopBefore(i, to, 0));
              return;
            }
            if (back && !facts_) {  // code made without facts pauses after its stretch
              sub(qword[kFrame + offsetof(frame, stretch)], 1);
              const uint32_t on = forwardLabel();
              jumpIf(kNotZero, on);
              mov(dword[kFrame + offsetof(frame, lastLine)], i);
              mov(qword[kFrame + offsetof(frame, resume)], to);
              mov(eax, kPaused);
              jump({place::leave});
              define(on);
            }
            // The run that begins there takes its budget, and gives back what the run left here
            // had taken for its lines after this one; or the slice stops before it.
            const int64_t net = static_cast<int64_t>(rest_[to]) - (static_cast<int64_t>(rest_[i]) - 1);
            if (net > 0) {
              sub(qword[kFrame + offsetof(frame, budget)], static_cast<uint32_t>(net));
              jumpIf(kBelow, stopBefore(i, to, static_cast<uint32_t>(net)));
            } else if (net < 0) {
              add(qword[kFrame + offsetof(frame, budget)], static_cast<uint32_t>(-net));
            }
            // The run left here counted lines after this one that did not run.
            if (options_.counted && rest_[i] > 1) count(static_cast<uint32_t>(plan_.lines.size()) + i);
            jump({place::line, to});
          })};
}

emitter::destination generator::stopBefore(uint32_t i, uint32_t to, uint32_t undoBudget) {
  return {place::later, later([this, i, to, undoBudget](uint32_t) {
            if (undoBudget) add(qword[kFrame + offsetof(frame, budget)], undoBudget);
            mov(dword[kFrame + offsetof(frame, lastLine)], i);
            mov(qword[kFrame + offsetof(frame, resume)], to);
            mov(eax, kStopped);
            jump({place::leave});
          })};
}

// After the statement: to the line its targets name, falling through to the next line.
void generator::branch(const lineFlow& f, uint32_t i) {
  const line& l = *f.source;
  if (options_.controlled) {
    if (l.goto0 == l.goto1) {
      if (!plainEdge(i, f.to[0])) jump(edge(i, f.to[0], l.goto0));
      return;
    }
    test(kJump, kJump);
    jumpIf(kNotZero, edge(i, f.to[1], l.goto1));
    if (!plainEdge(i, f.to[0])) jump(edge(i, f.to[0], l.goto0));
    return;
  }
  const bool zeroNext = f.to[0] == i + 1, oneNext = f.to[1] == i + 1;
  if (l.goto0 == l.goto1) {
    if (!zeroNext) jump(target(f.to[0], i, l.goto0));
    return;
  }
  test(kJump, kJump);
  if (oneNext) {
    jumpIf(kZero, target(f.to[0], i, l.goto0));
  } else if (zeroNext) {
    jumpIf(kNotZero, target(f.to[1], i, l.goto1));
  } else {
    jumpIf(kNotZero, target(f.to[1], i, l.goto1));
    jump(target(f.to[0], i, l.goto0));
  }
}

}  // namespace zuv::native
