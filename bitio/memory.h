// Byte streams in memory: a source over bytes that the caller holds, a sink that collects what
// is written (bounded if asked), and streams that keep in memory what passes through them to
// another stream, for a front end that shows or replays a run's input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zuv/bitio/interface.h>

namespace zuv::bitio {

// Hands out the given bytes, which must outlive it, then ErrEndOfInput.
class MemorySource final : public ByteSource {
 public:
  MemorySource() = default;
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::string_view bytes)
      : bytes_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
  error ReadByte(uint8_t& b) override;

  size_t Position() const { return next_; }  // the bytes handed out so far

 private:
  std::span<const uint8_t> bytes_;
  size_t next_ = 0;
};

// Collects the bytes written in a buffer that grows. With a limit it holds at most that many:
// a write into a full buffer fails with ErrShortWrite and keeps nothing.
class MemorySink final : public ByteSink {
 public:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  explicit MemorySink(size_t limit = kNoLimit) : limit_(limit) {}
  error WriteByte(uint8_t b) override;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  void Clear() { bytes_.clear(); }  // makes room for `limit` bytes again

 private:
  std::vector<uint8_t> bytes_;
  size_t limit_;
};

// Counts the bytes written and keeps none: for runs whose output is not looked at, however long.
class CountingSink final : public ByteSink {
 public:
  error WriteByte(uint8_t) override {
    ++count_;
    return nullptr;
  }
  uint64_t Count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

// Reads from another source and keeps every byte it hands out, so that a run started over can
// read the same input again: after Rewind it hands out the kept bytes first, then reads on.
class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(ByteSource& from) : from_(from) {}
  error ReadByte(uint8_t& b) override;

  void Rewind() { replayed_ = 0; }
  std::string_view Kept() const { return kept_; }

 private:
  ByteSource& from_;
  std::string kept_;
  size_t replayed_ = 0;  // kept bytes handed out since the last Rewind
};

// Writes to another sink (or, with none, nowhere) and keeps a copy of every byte it took.
class RecordingSink final : public ByteSink {
 public:
  explicit RecordingSink(ByteSink* to = nullptr) : to_(to) {}
  error WriteByte(uint8_t b) override;

  std::string_view Kept() const { return kept_; }
  void ClearKept() { kept_.clear(); }

 private:
  ByteSink* to_;
  std::string kept_;
};

}  // namespace zuv::bitio
