// One-byte reads and writes on descriptors, with what they moved kept for the session.
#include "zuvdb/streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "commands/source.h"

namespace zuv::debugger {

const error ErrShortWrite = NewError("short write");

error InputStream::ReadByte(uint8_t& byte) {
  if (replayed_ < kept_.size()) {
    byte = static_cast<uint8_t>(kept_[replayed_++]);
    return nullptr;
  }
  if (fd_ < 0) return ErrEndOfInput;
  for (;;) {
    uint8_t b;
    const ssize_t n = ::read(fd_, &b, 1);
    if (n == 1) {
      byte = b;
      if (keep_) {
        kept_ += static_cast<char>(b);
        // Moves the replay position past the new byte; otherwise the next call would return this
        // same byte again from the kept ones.
        replayed_ = kept_.size();
      }
      return nullptr;
    }
    if (n == 0) return ErrEndOfInput;
    // Saved before AwaitReady, which may change errno; when that wait fails, this cause is the one
    // reported.
    const int cause = errno;
    if ((cause == EAGAIN || cause == EWOULDBLOCK) && commands::AwaitReady(fd_, POLLIN)) continue;
    if (cause != EINTR) return NewPathError("read", name_, cause);
  }
}

error OutputStream::WriteByte(uint8_t byte) {
  // A negative descriptor skips the loop, and the byte counts as written.
  while (fd_ >= 0) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && commands::AwaitReady(fd_, POLLOUT)) continue;
    return ErrShortWrite;
  }
  // Reached only after a successful write or without a descriptor, so a refused byte never enters
  // the copy.
  if (keep_) kept_ += static_cast<char>(byte);
  return nullptr;
}

}  // namespace zuv::debugger
