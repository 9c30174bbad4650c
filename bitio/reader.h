// The bit reader: bits of a byte source, most significant first, one byte fetched per 8 bits
// at the moment the first of them is asked for.
#pragma once

#include <memory>

#include <zuv/bitio/interface.h>

namespace zuv::bitio {

// "bitio: UnreadBit called without a call to ReadBit"
extern const error ErrDoubleUnread;

class reader final : public BitScanner {
 public:
  explicit reader(ByteSource& br) : br(br) {}
  error ReadBit(bool& bit) override;
  error UnreadBit() override;

  ByteSource& br;
  uint16_t bits = 0;   // the last two bytes read, the most recent in the low 8 bits
  uint8_t remain = 0;  // bits of the most recent byte not handed out yet
  bool unread = true;  // UnreadBit is refused while set
};

std::unique_ptr<BitScanner> NewReader(ByteSource& br);

}  // namespace zuv::bitio
