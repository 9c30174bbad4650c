// Byte streams over open file descriptors, one byte per read(2) or write(2) call and nothing
// buffered between calls: a run takes no input byte before a READ needs its first bit, and
// each output byte leaves as soon as its eighth bit is printed. Descriptors left in
// non-blocking mode are waited on; calls interrupted by a signal are repeated. Neither stream
// closes its descriptor.
#pragma once

#include <string>
#include <utility>

#include <zuv/bitio/interface.h>

namespace zuv::bitio {

// Waits until fd is ready for events (POLLIN, POLLOUT), for a descriptor in non-blocking mode;
// false when waiting itself fails.
bool AwaitReady(int fd, short events);

// Reads from fd. At its end: ErrEndOfInput; a failure reads "read NAME: REASON".
class FdSource final : public ByteSource {
 public:
  FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  error ReadByte(uint8_t& b) override;
  int Fd() const { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// Writes to fd. A byte that fd does not take fails with ErrShortWrite ("short write").
class FdSink final : public ByteSink {
 public:
  FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  error WriteByte(uint8_t b) override;
  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

}  // namespace zuv::bitio
