/*
 * Moves one byte per call, retrying the system call until the byte moves, the input ends or a
 * failure stands, with one shared poll loop that sleeps while a non-blocking descriptor isn't
 * ready.
 */
#include "bitio/fd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zuv::bitio {

bool AwaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

error FdSource::ReadByte(uint8_t& b) {
  for (;;) {
    uint8_t byte;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) {
      b = byte;
      return nullptr;
    }
    if (n == 0) return ErrEndOfInput;
    // Saved at once, because the poll inside AwaitReady may overwrite errno before the error is
    // built from it.
    const int failure = errno;
    if (failure == EINTR) continue;  // an interrupted read moved no byte: repeat it
    if ((failure == EAGAIN || failure == EWOULDBLOCK) && AwaitReady(fd_, POLLIN)) continue;
    return NewPathError("read", name_, failure);
  }
}

error FdSink::WriteByte(uint8_t b) {
  for (;;) {
    const ssize_t n = ::write(fd_, &b, 1);
    if (n == 1) return nullptr;
    if (n < 0 && errno == EINTR) continue;  // interrupted before the byte moved
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(fd_, POLLOUT)) continue;
    return ErrShortWrite;  // no byte was written
  }
}

}  // namespace zuv::bitio
