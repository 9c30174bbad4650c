// The program's streams in a session. Output goes to its destination as it is made (a file,
// or nowhere but the screen), and only its last bytes are kept, for the stops to show; input
// is read from its file again when the run starts over. A READ that must wait for input (a
// terminal, a pipe) waits where the interrupt key can stop it, before its line runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bitio/fd.h"
#include "bitio/interface.h"
#include "errors/error.h"

namespace zuv::debugger {

// The last bytes of a stream, and how many there were in all.
class Tail {
 public:
  static constexpr size_t kSize = 64;
  void Add(uint8_t b) {
    ring_[count_ % kSize] = b;
    ++count_;
  }
  uint64_t Count() const { return count_; }
  // The last min(n, kSize, Count()) bytes, oldest first.
  std::string Last(uint64_t n) const;
  void Clear() { count_ = 0; }

 private:
  uint8_t ring_[kSize] = {};
  uint64_t count_ = 0;
};

class SessionInput final : public bitio::ByteSource {
 public:
  SessionInput() = default;
  ~SessionInput();
  SessionInput(const SessionInput&) = delete;
  SessionInput& operator=(const SessionInput&) = delete;

  // Opens path for a new run (none: no input at all). The error is "open PATH: REASON".
  error Open(const std::string& path);
  error ReadByte(uint8_t& byte) override;

  // Whether a read may have to wait (the input is no regular file).
  bool MayWait() const { return mayWait_; }
  // Reads the next byte ahead, waiting until it comes or wakeFd is readable; false in the
  // second case, with nothing read. The byte (or the failure) is what the next ReadByte gives.
  bool Prefetch(int wakeFd);

  const Tail& Kept() const { return tail_; }

 private:
  int fd_ = -1;
  std::unique_ptr<bitio::FdSource> in_;
  bool mayWait_ = false;
  std::optional<uint8_t> ahead_;
  error aheadErr_;
  Tail tail_;
};

class SessionOutput final : public bitio::ByteSink {
 public:
  SessionOutput() = default;
  ~SessionOutput();
  SessionOutput(const SessionOutput&) = delete;
  SessionOutput& operator=(const SessionOutput&) = delete;

  // Creates (or empties) path for a new run; none: the bytes go nowhere but the tail.
  error Open(const std::string& path);
  error ReadyToClose();  // closes the file: "close PATH: REASON"
  error WriteByte(uint8_t byte) override;

  const Tail& Kept() const { return tail_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::unique_ptr<bitio::FdSink> out_;
  Tail tail_;
};

}  // namespace zuv::debugger
