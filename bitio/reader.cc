#include "bitio/reader.h"

namespace zuv::bitio {

const error ErrDoubleUnread = NewError("bitio: UnreadBit called without a call to ReadBit");

error reader::ReadBit(bool& bit) {
  if (remain == 0) {
    uint8_t b = 0;
    if (error err = br.ReadByte(b)) {
      bit = false;  // the reader is unchanged, so the next call asks the source again
      return err;
    }
    remain = 8;
    bits = static_cast<uint16_t>(bits << 8 | b);
  }
  --remain;
  unread = false;
  bit = (bits >> remain) & 1;
  return nullptr;
}

error reader::UnreadBit() {
  if (unread) return ErrDoubleUnread;
  unread = true;
  ++remain;  // at most 8: the bit handed out again is still in the low byte of `bits`
  return nullptr;
}

std::unique_ptr<BitScanner> NewReader(ByteSource& br) { return std::make_unique<reader>(br); }

}  // namespace zuv::bitio
