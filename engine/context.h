// The execution state of one run: the jump register and every variable's state.
//
// Every unsigned 64-bit number names a variable. A variable starts unassigned and becomes,
// once and for all, a bit variable (it holds one bit) or an address variable (it holds the
// number of a bit variable). Each variable's state is one byte (var_state.h), kept with the
// addresses of address variables in paged stores (paged_store.h), whose memory follows the
// variables a run touches. The one exception is small and bounded: the variables that a
// program's fused instructions name, all below kNear, are "near", made one block at the start
// of a run (at most 64 KiB of states and 32 KiB of addresses), so that those instructions
// reach them with one index.
//
// The values that expressions produce are in values.h, the steps that give each operator and
// statement its meaning in semantics.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "errors/error.h"
#include "engine/paged_store.h"
#include "engine/runerrors.h"
#include "engine/var_state.h"

namespace zuv {

// The result of a value operation: nullptr on success, else one of the six run-time errors (runerrors.h).
using fault = const error*;

// The two stores, made once in context.cc.
extern template class pagedStore<cell, 12>;
extern template class pagedStore<uint64_t, 9>;

class context {
 public:
  bool jump = false;  // the jump register

  // Where the run records, for observers and watches, the variables that it marks while they
  // are unassigned, and the variables that THE VALUE AT and THE VALUE BEYOND reach; none while
  // nobody asks. Marking is rare (once per variable), so a plain run pays only a test there.
  std::vector<uint64_t>* marked = nullptr;
  std::vector<uint64_t>* reached = nullptr;
  void noteMarked(uint64_t v) {
    if (marked) [[unlikely]]
      record(*marked, v);
  }
  void noteReached(uint64_t v) {
    if (reached) record(*reached, v);
  }
  // Out of line, so that the paths that note stay small where they are inlined.
  [[gnu::noinline]] static void record(std::vector<uint64_t>& list, uint64_t v);

  uint8_t state(uint64_t v) const { return static_cast<uint8_t>(states_.get(v)); }
  void setState(uint64_t v, uint8_t s) { states_.ref(v) = cell{s}; }

  bool isBitVar(uint64_t v) const { return state(v) & kIsBit; }
  bool isAddrVar(uint64_t v) const { return state(v) & kIsAddr; }
  bool memoryBit(uint64_t v) const { return state(v) & kBitValue; }
  // Makes v a bit variable (if it is not one already).
  void mark(uint64_t v) {
    if (state(v) & kIsBit) return;
    if (!(state(v) & kIsAddr)) noteMarked(v);
    setState(v, state(v) | kIsBit);
  }
  void setMemory(uint64_t v, bool b) { setState(v, static_cast<uint8_t>((state(v) & ~kBitValue) | b)); }

  // The address held by address variable v.
  uint64_t address(uint64_t v) const { return addresses_.get(v); }
  // Makes v an address variable holding a, or gives it a new address.
  [[gnu::always_inline]] void setAddress(uint64_t v, uint64_t a) {
    addresses_.ref(v) = a;
    if (state(v) != kIsAddr) setState(v, kIsAddr);
  }

  // The variables' stores as images (pagedStore::capture), for going back in a run. The jump
  // register is the caller's to keep.
  struct image {
    pagedStore<cell, 12>::image states;
    pagedStore<uint64_t, 9>::image addresses;
  };
  image capture(const image* previous, size_t& newBytes) const {
    return {states_.capture(previous ? &previous->states : nullptr, newBytes),
            addresses_.capture(previous ? &previous->addresses : nullptr, newBytes)};
  }
  // The near blocks stay where they are, so the run loop's view of them holds.
  void restore(const image& im) {
    states_.restore(im.states);
    addresses_.restore(im.addresses);
  }

  // The operations of a variable value that touch the stores. Marks are tested before they
  // are stored, so that reading a bit variable stores nothing.
  // The bit of v: marks v, unless v is an address variable, which fails.
  [[gnu::always_inline]] fault readBit(uint64_t v, bool& b) {
    const uint8_t s = state(v);
    if ((s >> 1) == 1) [[likely]] {  // a bit variable
      b = s & kBitValue;
      return nullptr;
    }
    if (s & kIsAddr) return &ErrValueOfAddress;
    setState(v, kIsBit);
    noteMarked(v);
    b = false;
    return nullptr;
  }
  // Assigns a bit to v: fails if v is an address variable, which cannot hold one.
  fault writeBit(uint64_t v, bool b) {
    cell& s = states_.ref(v);
    if (static_cast<uint8_t>(s) & kIsAddr) [[unlikely]]
      return &ErrDereferenceValue;
    s = cell{static_cast<uint8_t>(kIsBit | b)};
    return nullptr;
  }
  // THE ADDRESS OF v: marks v, unless v is an address variable, which fails.
  [[gnu::always_inline]] fault takeAddress(uint64_t v) {
    const uint8_t s = state(v);
    if (s & kIsBit) [[likely]]
      return nullptr;
    if (s & kIsAddr) return &ErrAddressOfAddress;
    setState(v, kIsBit);
    noteMarked(v);
    return nullptr;
  }
  // The address v holds, for following it: fails unless v is an address variable.
  fault pointerOf(uint64_t v, uint64_t& p) const {
    const uint8_t s = state(v);
    if (s & kIsAddr) [[likely]] {
      p = address(v);
      return nullptr;
    }
    return s & kIsBit ? &ErrAddressOfValue : &ErrUnassignedVariable;
  }

  // The variables below kNear that the fused logic gates of a program name are near: the run
  // loop makes the first of them one block (nearVariables, as many as the gates need), which
  // they then read and write with one index, testing neither page nor reach.
  static constexpr uint64_t kNear = uint64_t{1} << 16;
  static constexpr uint64_t kNearPointers = uint64_t{1} << 12;  // 32 KiB of addresses at most
  // The first nearPointers of them (at most nearVariables) also keep their addresses in one block:
  // the pointers that the program follows by name.
  void makeNear(uint64_t nearVariables, uint64_t nearPointers) {
    near_ = states_.front(nearVariables);
    nearAddresses_ = addresses_.front(nearPointers);
    nearPointers_ = nearAddresses_ ? nearPointers : 0;
  }

  // The near variables' state bytes, none before makeNear: for code generated for the run
  // (tiers/wasm/), which reads and writes them in place.
  cell* nearStates() { return near_; }
  uint64_t* nearAddresses() { return nearAddresses_; }
  uint64_t nearPointers() const { return nearPointers_; }
  const pagedStore<cell, 12>& states() const { return states_; }
  const pagedStore<uint64_t, 9>& addresses() const { return addresses_; }
  // Where variable v's state byte and its address lie, made if need be, for code that keeps
  // them (the native tier's pins): the place holds as long as pagedStore::ref says.
  cell* stateCell(uint64_t v) { return &states_.ref(v); }
  uint64_t* addressCell(uint64_t v) { return &addresses_.ref(v); }

  // pointerOf for a variable that the program names (a pointer it follows): one index for a near
  // one.
  fault pointerOfNamed(uint64_t v, uint64_t& p) const {
    if (v < nearPointers_) [[likely]] {
      const uint8_t s = static_cast<uint8_t>(near_[v]);
      if (s & kIsAddr) [[likely]] {
        p = nearAddresses_[v];
        return nullptr;
      }
      return s & kIsBit ? &ErrAddressOfValue : &ErrUnassignedVariable;
    }
    return pointerOf(v, p);
  }

  // readBit and writeBit for a near variable. Without address variables, which a program that
  // never takes an address cannot make, neither needs to test for one.
  template <bool Addresses>
  [[gnu::always_inline]] fault readBitNear(uint64_t v, bool& b) {
    const uint8_t s = static_cast<uint8_t>(near_[v]);
    if ((s >> 1) == 1) [[likely]] {
      b = s & kBitValue;
      return nullptr;
    }
    if (Addresses && (s & kIsAddr)) return &ErrValueOfAddress;
    near_[v] = cell{kIsBit};
    noteMarked(v);
    b = false;
    return nullptr;
  }
  template <bool Addresses>
  fault writeBitNear(uint64_t v, bool b) {
    if (Addresses && (static_cast<uint8_t>(near_[v]) & kIsAddr)) [[unlikely]]
      return &ErrDereferenceValue;
    near_[v] = cell{static_cast<uint8_t>(kIsBit | b)};
    return nullptr;
  }

  // The near blocks themselves, for the native tier (null until makeNear made them).
  cell* nearStates() const { return near_; }
  uint64_t* nearAddresses() const { return nearAddresses_; }

  // The memory the stores actually occupy, in bytes: pages, page tables and far-map slots.
  size_t footprint() const { return states_.footprint() + addresses_.footprint(); }

 private:
  pagedStore<cell, 12> states_;        // 4 KiB pages
  cell* near_ = nullptr;               // the near variables' states, within states_
  uint64_t* nearAddresses_ = nullptr;  // the near pointers' addresses, within addresses_
  uint64_t nearPointers_ = 0;
  pagedStore<uint64_t, 9> addresses_;  // 4 KiB pages
};

}  // namespace zuv
