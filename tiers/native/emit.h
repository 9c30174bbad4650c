// The assembler under the native tier's code generator (lower.h): places in the code and jumps
// to them, the registers, and the forms that lines use most, encoded here.
#pragma once

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/var_state.h"

namespace zuv::native {

using namespace Xbyak::util;
using Xbyak::Reg32;
using Xbyak::Reg64;
using Xbyak::Reg8;

// The registers. Pinned: the near states (rbx), the near addresses (rbp), the frame (r12) and
// the jump register (r13d). The rest hold a line's values; the fast code calls nothing, so every
// one of them is free for it.
inline const Reg64& kStates = rbx;
inline const Reg64& kAddresses = rbp;
inline const Reg64& kFrame = r12;
inline const Reg32& kJump = r13d;
constexpr int kPool[] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 14, 15};
constexpr int kPoolSize = sizeof kPool / sizeof kPool[0];

// A line's value while its code is made: what kind of value (known from the form of the
// expression alone) and where it is. A bit in a register is in the form of a state byte, 2 or 3
// for 0 or 1 (kIsBit | bit), and that form carries the line's assumptions along: an operand
// that was no bit variable clears kIsBit in every NAND it goes through, so one test of the
// result stands for all of them.
struct operand {
  enum kind_t : uint8_t { bit, address, variable } kind;
  bool constant = false;
  uint64_t c = 0;         // a constant's bit, address or variable number
  int reg = -1;           // otherwise, the index in kPool of the register that holds it
  bool borrowed = false;  // the register belongs to the cache: read it, never change it
  bool known = false;     // a bit: from bit variables only, so no test is needed
  bool atTarget = false;  // a variable: the one an address names, so a bit variable

  static operand Const(kind_t k, uint64_t c) { return {k, true, c, -1, false, true}; }
  static operand InReg(kind_t k, int r) { return {k, false, 0, r}; }
};

class emitter : public Xbyak::CodeGenerator {
 public:
  emitter(size_t firstSize, Xbyak::Allocator* memory) : CodeGenerator(firstSize, Xbyak::AutoGrow, memory) {}
  virtual ~emitter() = default;

 protected:
  // ---- Places in the code, and jumps to them
  //
  // Every jump is written with a 32-bit displacement and filled in once the code is complete,
  // from the places' offsets: a program's jumps cost a few bytes of bookkeeping each, with no
  // label objects.
  enum class place : uint8_t {
    line,
    cold,
    pause,
    missing,
    ended,
    failed,
    leave,
    lineStub,
    farPlace,
    entries,
    forward,
    to,
    later,
    back
  };
  struct destination {
    place kind;
    uint32_t index = 0;  // a line, stub, pause, missing target or forward label; for `to`, an offset
  };
  struct fixup {
    uint32_t at;  // the displacement, which counts from the end of its four bytes
    destination to;
  };
  enum condition : uint8_t { kBelow = 0x2, kAboveOrEqual = 0x3, kZero = 0x4, kNotZero = 0x5 };

  uint32_t here() const { return static_cast<uint32_t>(getSize()); }
  // Bytes of code, copied at once where the buffer has room (xbyak's db goes byte by byte).
  void put(const uint8_t* b, size_t n) {
    if (size_ + n > maxSize_) {
      db(b, n);  // the buffer grows
      return;
    }
    std::memcpy(top_ + size_, b, n);
    size_ += n;
  }
  // An instruction of `n` bytes that ends in a displacement to d.
  void displaced(uint8_t* b, size_t n, destination d) {
    fixups_.push_back({static_cast<uint32_t>(here() + n - 4), d});
    put(b, n);
  }
  void displacement(destination d) {
    uint8_t b[4] = {};
    displaced(b, 4, d);
  }
  void jump(destination d) {
    uint8_t b[5] = {0xE9};
    displaced(b, 5, d);
  }
  void jumpIf(condition c, destination d) {
    uint8_t b[6] = {0x0F, static_cast<uint8_t>(0x80 | c)};
    displaced(b, 6, d);
  }
  // A place later in the current line's code.
  uint32_t forwardLabel() {
    forwards_.push_back(0);
    return static_cast<uint32_t>(forwards_.size() - 1);
  }
  void jumpIf(condition c, uint32_t forward) { jumpIf(c, {place::forward, forward}); }
  void jumpTo(uint32_t forward) { jump({place::forward, forward}); }
  void define(uint32_t forward) { forwards_[forward] = here(); }
  // Where a destination is, as an offset in the code, once the code is complete.
  virtual uint32_t offsetOf(destination d) const = 0;
  void resolve() {
    uint8_t* code = const_cast<uint8_t*>(getCode());
    for (const fixup& f : fixups_) {
      const int32_t d = static_cast<int32_t>(offsetOf(f.to) - (f.at + 4));
      std::memcpy(code + f.at, &d, sizeof d);
    }
  }

  // ---- Registers

  static Reg64 r64(int i) { return Reg64(kPool[i]); }
  static Reg32 r32(int i) { return Reg32(kPool[i]); }
  static Reg8 r8(int i) { return Reg32(kPool[i]).cvt8(); }

  // ---- The forms that lines use most, encoded here: xbyak's general encoder would be most of
  // the cost of compiling them. `reg` is a pool index; a variable is a constant, near and
  // named by the program, or in a register, checked to be near.

  // The operand [base + v * scale + 0] (base rbx for states, rbp for addresses) with `r` (a
  // machine register or an operation's digit) in the reg field: REX bits, then ModRM, SIB and
  // displacement appended to b.
  static uint8_t memoryOperand(uint8_t* b, size_t& n, int r, const operand& v, int base, int scale) {
    uint8_t rex = static_cast<uint8_t>((r >> 3) << 2);  // REX.R
    const uint8_t reg = static_cast<uint8_t>((r & 7) << 3);
    if (v.constant) {
      const uint64_t d = v.c << scale;
      if (d == 0 && base != 5) {  // rbp as a base always takes a displacement
        b[n++] = reg | static_cast<uint8_t>(base);
      } else if (d < 128) {
        b[n++] = 0x40 | reg | static_cast<uint8_t>(base);
        b[n++] = static_cast<uint8_t>(d);
      } else {
        b[n++] = 0x80 | reg | static_cast<uint8_t>(base);
        const uint32_t d32 = static_cast<uint32_t>(d);
        std::memcpy(b + n, &d32, sizeof d32);
        n += sizeof d32;
      }
      return rex;
    }
    const int index = kPool[v.reg];
    rex |= static_cast<uint8_t>((index >> 3) << 1);  // REX.X
    const uint8_t sib = static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | base);
    if (base == 5) {
      b[n++] = 0x40 | reg | 4;
      b[n++] = sib;
      b[n++] = 0;
    } else {
      b[n++] = reg | 4;
      b[n++] = sib;
    }
    return rex;
  }
  // The operation `op` between a register (its low byte if byteReg; a 64-bit one if wide) and
  // memory at v, then an immediate byte if imm >= 0. Pool index -1 stands for the operation's
  // own digit 0.
  void memoryForm(std::initializer_list<uint8_t> op, int reg, const operand& v, bool byteReg, int imm,
                  int base, int scale, bool wide) {
    const int r = reg < 0 ? 0 : kPool[reg];
    uint8_t m[8];
    size_t mn = 0;
    uint8_t rex = memoryOperand(m, mn, r, v, base, scale);
    if (wide) rex |= 8;  // REX.W
    uint8_t b[20];
    size_t n = 0;
    if (rex != 0 || (byteReg && r >= 4)) b[n++] = 0x40 | rex;  // with it, sil and dil, not dh and bh
    for (const uint8_t o : op) b[n++] = o;
    std::memcpy(b + n, m, mn);
    n += mn;
    if (imm >= 0) b[n++] = static_cast<uint8_t>(imm);
    put(b, n);
  }
  void stateForm(std::initializer_list<uint8_t> op, int reg, const operand& v, bool byteReg, int imm = -1) {
    memoryForm(op, reg, v, byteReg, imm, 3, 0, false);
  }
  static operand named(uint64_t v) { return operand::Const(operand::variable, v); }
  void loadState(int reg, const operand& v) { stateForm({0x0F, 0xB6}, reg, v, false); }  // movzx r32, byte
  void loadState(int reg, uint64_t v) { loadState(reg, named(v)); }
  void andState(int reg, uint64_t v) { stateForm({0x22}, reg, named(v), true); }   // and r8, byte
  void storeState(const operand& v, int reg) { stateForm({0x88}, reg, v, true); }  // mov byte, r8
  void storeState(uint64_t v, int reg) { storeState(named(v), reg); }
  void storeState(const operand& v, uint8_t imm) { stateForm({0xC6}, -1, v, false, imm); }
  void storeState(uint64_t v, uint8_t imm) { storeState(named(v), imm); }
  void testState(const operand& v, uint8_t imm) { stateForm({0xF6}, -1, v, false, imm); }
  void testState(uint64_t v, uint8_t imm) { testState(named(v), imm); }
  // mov r64, qword [kAddresses + v * 8]
  void loadAddress(int reg, const operand& v) { memoryForm({0x8B}, reg, v, false, -1, 5, 3, true); }
  // An operation of a 64-bit register with an immediate: add (digit 0) with a byte, cmp (digit
  // 7) with four bytes.
  void wideImmediate(int ext, int reg, uint32_t imm) {
    const int r = kPool[reg];
    uint8_t b[8] = {static_cast<uint8_t>(0x48 | (r >> 3)), static_cast<uint8_t>(ext == 0 ? 0x83 : 0x81),
                    static_cast<uint8_t>(0xC0 | ext << 3 | (r & 7))};
    size_t n = 3;
    if (ext == 0) {
      b[n++] = static_cast<uint8_t>(imm);
    } else {
      std::memcpy(b + n, &imm, sizeof imm);
      n += sizeof imm;
    }
    put(b, n);
  }
  // An operation of group `op` (digit `ext`) on a register with an immediate byte.
  void immediateForm(uint8_t op, int ext, int reg, uint8_t imm, bool byteReg) {
    const int r = kPool[reg];
    uint8_t b[4];
    size_t n = 0;
    if (r >= 8) {
      b[n++] = 0x41;  // REX.B
    } else if (byteReg && r >= 4) {
      b[n++] = 0x40;
    }
    b[n++] = op;
    b[n++] = static_cast<uint8_t>(0xC0 | ext << 3 | (r & 7));
    b[n++] = imm;
    put(b, n);
  }
  void flip(int reg) { immediateForm(0x83, 6, reg, 1, false); }                   // xor r32, 1
  void keepKind(int reg) { immediateForm(0x83, 4, reg, kIsBit, false); }          // and r32, kIsBit
  void testBit(int reg, uint8_t imm) { immediateForm(0xF6, 0, reg, imm, true); }  // test r8, imm

  std::vector<uint32_t> forwards_;  // offsets of forward labels
  std::vector<fixup> fixups_;
};

}  // namespace zuv::native
