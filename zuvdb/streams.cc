// One-byte reads and writes on descriptors, with what they moved kept for the session.
#include "zuvdb/streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zuv::debugger {
namespace {

// Waits until fd is ready, for a descriptor that was left in non-blocking mode.
void awaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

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
        replayed_ = kept_.size();
      }
      return nullptr;
    }
    if (n == 0) return ErrEndOfInput;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      awaitReady(fd_, POLLIN);
    } else if (errno != EINTR) {
      return NewPathError("read", name_, errno);
    }
  }
}

error OutputStream::WriteByte(uint8_t byte) {
  while (fd_ >= 0) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      awaitReady(fd_, POLLOUT);
      continue;
    }
    return ErrShortWrite;
  }
  if (keep_) kept_ += static_cast<char>(byte);
  return nullptr;
}

}  // namespace zuv::debugger
