/*
 * Serves and collects bytes in memory; the recording streams keep a byte only after the stream
 * behind them, if any, has handled it.
 */
#include "bitio/memory.h"

namespace zuv::bitio {

error MemorySource::ReadByte(uint8_t& b) {
  if (next_ == bytes_.size()) return ErrEndOfInput;
  b = bytes_[next_++];
  return nullptr;
}

error MemorySink::WriteByte(uint8_t b) {
  if (bytes_.size() >= limit_) return ErrShortWrite;
  bytes_.push_back(b);
  return nullptr;
}

error RecordingSource::ReadByte(uint8_t& b) {
  if (replayed_ < kept_.size()) {
    b = static_cast<uint8_t>(kept_[replayed_++]);
    return nullptr;
  }
  if (error err = from_.ReadByte(b)) return err;
  kept_ += static_cast<char>(b);
  // With 3 bytes kept and rewound, three calls replay, the fourth fetches and sets this to 4.
  replayed_ = kept_.size();
  return nullptr;
}

error RecordingSink::WriteByte(uint8_t b) {
  if (to_)
    if (error err = to_->WriteByte(b)) return err;
  kept_ += static_cast<char>(b);
  return nullptr;
}

}  // namespace zuv::bitio
