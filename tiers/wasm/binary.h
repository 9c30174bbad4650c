// A small writer of WebAssembly binary code: LEB128 numbers, opcodes and the framing of
// sections, enough for the modules that the tier generates (lower.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuv::wasm {

// The opcodes the tier uses.
enum op : uint8_t {
  opBlock = 0x02,
  opLoop = 0x03,
  opIf = 0x04,
  opElse = 0x05,
  opEnd = 0x0B,
  opBr = 0x0C,
  opBrIf = 0x0D,
  opBrTable = 0x0E,
  opLocalGet = 0x20,
  opLocalSet = 0x21,
  opLocalTee = 0x22,
  opI32Load = 0x28,
  opI64Load = 0x29,
  opI32Load8U = 0x2D,
  opI32Store = 0x36,
  opI32Store8 = 0x3A,
  opI32Const = 0x41,
  opI64Const = 0x42,
  opI32GeU = 0x4F,
  opI32Eqz = 0x45,
  opI32LtU = 0x49,
  opI32Sub = 0x6B,
  opI32And = 0x71,
  opI32Or = 0x72,
  opI32Xor = 0x73,
  opI32Add = 0x6A,
  opI64LtU = 0x54,
  opI64GeU = 0x5A,
  opI32Ne = 0x47,
  opI32Shl = 0x74,
  opI32ShrU = 0x76,
  opI64Store = 0x37,
  opI64Add = 0x7C,
  opI32WrapI64 = 0xA7,
  opI64ExtendI32U = 0xAD,
};
inline constexpr uint8_t kVoid = 0x40;  // the block type of a block without results
inline constexpr uint8_t kI32 = 0x7F;

// Bytes in order, with the two LEB128 forms.
struct bytes {
  std::vector<uint8_t> b;

  void byte(uint8_t x) { b.push_back(x); }
  void u(uint64_t x) {
    do {
      uint8_t c = x & 0x7F;
      x >>= 7;
      if (x) c |= 0x80;
      b.push_back(c);
    } while (x);
  }
  void s(int64_t x) {
    for (;;) {
      const uint8_t c = x & 0x7F;
      x >>= 7;  // arithmetic
      if ((x == 0 && !(c & 0x40)) || (x == -1 && (c & 0x40))) {
        b.push_back(c);
        return;
      }
      b.push_back(c | 0x80);
    }
  }
  void append(const bytes& o) { b.insert(b.end(), o.b.begin(), o.b.end()); }
  size_t size() const { return b.size(); }

  // Instructions with their immediates.
  void i32(int32_t v) {
    byte(opI32Const);
    s(v);
  }
  void get(uint32_t local) {
    byte(opLocalGet);
    u(local);
  }
  void set(uint32_t local) {
    byte(opLocalSet);
    u(local);
  }
  void tee(uint32_t local) {
    byte(opLocalTee);
    u(local);
  }
  void br(uint32_t depth) {
    byte(opBr);
    u(depth);
  }
  // A load or store at a constant address: the address in the offset, from base 0.
  void memory(uint8_t opcode, uint32_t align, uint32_t address) {
    i32(0);
    memoryAt(opcode, align, address);
  }
  // The same with the base already pushed (a store pushes its value after it).
  void memoryAt(uint8_t opcode, uint32_t align, uint32_t offset) {
    byte(opcode);
    u(align);
    u(offset);
  }
};

// A section: its id, then its contents with their size in front.
inline void section(bytes& module, uint8_t id, const bytes& contents) {
  module.byte(id);
  module.u(contents.size());
  module.append(contents);
}

}  // namespace zuv::wasm
