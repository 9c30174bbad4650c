#include "tiers/native/tier.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "tiers/native/machine_code.h"

namespace zuv::native {

std::unique_ptr<machineCode> Generate(const programPlan& plan, const codeOptions& options, bool* tooBig) {
  auto m = std::make_unique<machineCode>(CurrentMemoryCalls());
  try {
    // Room for the usual size of code, so that the buffer seldom grows.
    const size_t firstSize = std::min<size_t>(4096 + plan.lines.size() * 96, size_t{4} << 20);
    m->gen = std::make_unique<generator>(&m->memory, firstSize, plan, options);
    m->gen->program();
    m->runStarts = m->gen->RunStarts();
    m->rests = m->gen->RunRests();
    if (options.controlled) {
      m->entryCached = m->gen->EntryCached();
      m->entryVariables = m->gen->EntryVariables();
    }
    m->gen->ready(Xbyak::CodeArray::PROTECT_RE);  // resolves the jumps; protects nothing itself
  } catch (const Xbyak::Error&) {
    return nullptr;  // the memory was refused
  } catch (const std::bad_alloc&) {
    return nullptr;  // or memory for making it: the loop runs the lines
  } catch (const tooLarge&) {
    if (tooBig) *tooBig = true;
    return nullptr;
  }
  if (!m->memory.seal(m->gen->getCode())) return nullptr;

  m->entry = m->gen->getCode<uint32_t (*)(frame*, uint32_t, uint32_t)>();
  return m;
}

code::~code() = default;

size_t code::Bytes() const { return machine_ ? machine_->gen->getSize() : 0; }

std::shared_ptr<const code> code::Compile(const Program& prog, const flatProgram& fp) {
  std::unique_ptr<programPlan> plan = MakePlan(prog, fp);
  std::shared_ptr<code> c(new code);
  c->nearStates_ = plan->nearStates;
  c->nearAddresses_ = plan->nearAddresses;
  for (size_t i = 0; i < plan->lines.size(); ++i) c->lineStarts_.push_back(fp.lineStarts[i].first);
  c->noBreaks_.assign(fp.code.size(), 0);
  c->pins_ = plan->statePins;
  c->pins_.insert(c->pins_.end(), plan->addressPins.begin(), plan->addressPins.end());
  bool tooBig = false;
  // Too many lines to fit, whatever they are, make no code for all of them at no cost of trying.
  if (prog.Size() <= kMaxHotBytes / kMinHotBytesPerLine)
    c->machine_ = Generate(*plan, codeOptions{}, &tooBig);
  if (!c->machine_ && (tooBig || prog.Size() > kMaxHotBytes / kMinHotBytesPerLine)) {
    // Code for the lines that can run more than once, where they fit; the others run once at
    // most, and the loop takes them.
    size_t cyclic = 0;
    for (const bool on : fp.facts.onCycle) cyclic += on;
    if (cyclic == 0 || cyclic > kMaxHotBytes / kMinHotBytesPerLine) return nullptr;
    plan->region = fp.facts.onCycle;
    c->regionStarts_.assign(fp.code.size(), 0);
    for (size_t i = 0; i < plan->region.size(); ++i)
      if (plan->region[i]) c->regionStarts_[fp.lineStarts[i].first] = 1;
    c->plan_ = std::move(plan);  // its code is made for the first run, as for slices
    return c;
  }
  if (!c->machine_) return nullptr;
  c->plan_ = std::move(plan);
  return c;
}

std::shared_ptr<const machineCode> code::withFacts(const context& ctx) const {
  std::vector<uint8_t> facts(nearStates_);
  const cell* states = ctx.nearStates();
  for (uint64_t v = 0; v < nearStates_; ++v) facts[v] = static_cast<uint8_t>(states[v]) & (kIsBit | kIsAddr);
  const std::lock_guard<std::mutex> hold(secondLock_);
  if (second_ && secondFacts_ == facts) return second_;
  codeOptions withFacts;
  withFacts.facts = facts.data();
  std::shared_ptr<const machineCode> m = Generate(*plan_, withFacts);
  if (!m) return nullptr;
  second_ = m;
  secondFacts_ = std::move(facts);
  return m;
}

// Enters mc at line with m's state and the jump register: what the code returns (runtime.h).
uint32_t code::enter(const machineCode& mc, machine& m, BitReader& in, BitWriter& out, runState& r, frame& f,
                     uint32_t line) const {
  context& ctx = m.ctx;
  r.m = &m;
  r.in = &in;
  r.out = &out;
  r.lineStarts = lineStarts_.data();
  r.noBreaks = noBreaks_.data();
  r.pinned = pins_.data();
  r.statePins = static_cast<uint32_t>(plan_->statePins.size());
  r.addressPins = static_cast<uint32_t>(plan_->addressPins.size());
  f.states = ctx.nearStates();
  f.addresses = ctx.nearAddresses();
  f.jump = &ctx.jump;
  f.run = &r;
  f.zeroStates = pagedStore<cell, 12>::zeroPage();
  f.zeroAddresses = pagedStore<uint64_t, 9>::zeroPage();
  f.refresh(true);
  return mc.entry(&f, line, ctx.jump);
}

error code::Run(machine& m, BitReader& in, BitWriter& out, uint64_t stretch) const {
  if (Regional()) {
    // A slice with nothing to stop for, the lines beyond the region in the loop.
    std::atomic<bool> never{false};
    control ctl;
    ctl.budget = UINT64_MAX;
    ctl.breakAt = noBreaks_.data();
    ctl.interrupt = &never;
    sliceRun run;
    return Slice(m, in, out, ctl, run);
  }
  runState r;
  frameStore store(pins_.size());
  frame& f = *store.get();
  f.stretch = stretch == 0 ? UINT64_MAX : stretch;
  uint32_t result = enter(*machine_, m, in, out, r, f, plan_->start);
  if (result == kPaused) {
    // After a first stretch, the kinds the variables have now hold for the rest of the run.
    const std::shared_ptr<const machineCode> second = nearStates_ ? withFacts(m.ctx) : nullptr;
    const uint32_t resume = static_cast<uint32_t>(f.resume);
    if (second) {
      result = second->entry(&f, resume, m.ctx.jump);
    } else {
      f.stretch = UINT64_MAX;
      result = machine_->entry(&f, resume, m.ctx.jump);
    }
  }
  if (result == kEnded) return nullptr;
  if (r.thrown) std::rethrow_exception(r.thrown);
  return std::move(r.err);
}

}  // namespace zuv::native
