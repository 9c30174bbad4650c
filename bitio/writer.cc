#include "bitio/writer.h"

namespace zuv::bitio {

const error ErrShortWrite = NewError("short write");

error writer::write() {
  if (index != 8) return nullptr;
  if (error err = bw.WriteByte(bits)) return err;
  index = 0;
  bits = 0;
  return nullptr;
}

error writer::WriteBit(bool bit) {
  if (error err = write()) return err;  // a byte left over from a failed write goes first
  if (bit) bits |= 1;
  ++index;
  if (error err = write()) return err;  // the bit is taken; the finished byte stays waiting
  bits = static_cast<uint8_t>(bits << 1);
  return nullptr;
}

std::unique_ptr<BitWriter> NewWriter(ByteSink& bw) { return std::make_unique<writer>(bw); }

}  // namespace zuv::bitio
