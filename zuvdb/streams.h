// The program's byte streams under zuvdb: files or the standard streams, one byte per system
// call as zuv moves them (a run takes no input byte before a READ needs it, and each output
// byte leaves as soon as it is complete), with copies kept for a session to show and replay.
#pragma once

#include <cstdint>
#include <string>

#include "bitio/interface.h"
#include "errors/error.h"

namespace zuv::debugger {

// Input from a file descriptor. Every byte read is kept, so that a run started over reads the
// same bytes again: first the kept ones, then on from the descriptor.
class InputStream final : public bitio::ByteSource {
 public:
  // name: the path that read errors show. keep: whether to keep the bytes for replays.
  InputStream(int fd, std::string name, bool keep) : fd_(fd), name_(std::move(name)), keep_(keep) {}
  error ReadByte(uint8_t& byte) override;

  void Rewind() { replayed_ = 0; }  // the next run starts at the first byte again
  const std::string& Kept() const { return kept_; }

 private:
  int fd_;  // -1: no input at all, every read is the end of input
  std::string name_;
  bool keep_;
  std::string kept_;
  size_t replayed_ = 0;
};

// Output to a file descriptor (or, with fd -1, nowhere), keeping a copy when asked to.
class OutputStream final : public bitio::ByteSink {
 public:
  OutputStream(int fd, bool keep) : fd_(fd), keep_(keep) {}
  error WriteByte(uint8_t byte) override;

  int Descriptor() const { return fd_; }
  void SetDescriptor(int fd) { fd_ = fd; }
  const std::string& Kept() const { return kept_; }
  void ClearKept() { kept_.clear(); }

 private:
  int fd_;
  bool keep_;
  std::string kept_;
};

// "short write": the byte sink refused a byte.
extern const error ErrShortWrite;

}  // namespace zuv::debugger
