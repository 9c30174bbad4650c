// The bit writer: packs bits 8 to a byte, the first in the most significant place, and sends
// each byte within the WriteBit that adds its eighth bit. A byte whose write failed is kept and
// sent again, first thing, by the next WriteBit.
#pragma once

#include <memory>

#include <zuv/bitio/interface.h>

namespace zuv::bitio {

class writer final : public BitWriter {
 public:
  explicit writer(ByteSink& bw) : bw(bw) {}
  error WriteBit(bool bit) override;

  ByteSink& bw;
  uint8_t bits = 0;   // the byte being built; its lowest bit is free, unless index is 8
  uint8_t index = 0;  // bits held; 8 means a finished byte still waiting to go out

 private:
  error write();  // the flush step: sends a finished byte
};

std::unique_ptr<BitWriter> NewWriter(ByteSink& bw);

}  // namespace zuv::bitio
