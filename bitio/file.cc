/*
 * Opens files by path and moves their bytes through FdSource and FdSink, which only borrow the
 * descriptor that the classes here close. On the input side a slot for one result stands before
 * the file: Prefetch fills it with a byte or an error, and ReadByte empties it before reading on.
 * Opening an input clears that slot.
 */
#include "bitio/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zuv::bitio {

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

error FileSource::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_.reset();
  ahead_.reset();
  aheadErr_ = nullptr;
  mayWait_ = false;
  if (path.empty()) return nullptr;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return NewPathError("open", path, errno);
  struct stat st;
  mayWait_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
  in_ = std::make_unique<FdSource>(fd_, path);
  return nullptr;
}

error FileSource::ReadByte(uint8_t& byte) {
  if (ahead_ || aheadErr_) {
    error err = aheadErr_;
    aheadErr_ = nullptr;
    if (!err) byte = *ahead_;
    ahead_.reset();
    return err;
  }
  if (!in_) return ErrEndOfInput;
  return in_->ReadByte(byte);
}

bool FileSource::Prefetch(int wakeFd) {
  // A full slot is left alone, so calling twice before a ReadByte loses no byte.
  if (ahead_ || aheadErr_ || !in_) return true;
  if (mayWait_ && wakeFd >= 0) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
      if (::poll(p, 2, -1) >= 0) break;
      if (errno != EINTR) break;  // the read below reports what is wrong
    }
    // Tested before the input, so the wake wins when both are ready and the input byte stays
    // unread.
    if (p[1].revents & POLLIN) {
      char drained[64];
      // wakeFd must be non-blocking: the loop ends only when a read returns no bytes.
      while (::read(wakeFd, drained, sizeof drained) > 0) {
      }
      return false;
    }
  }
  uint8_t b = 0;
  aheadErr_ = in_->ReadByte(b);
  if (!aheadErr_) ahead_ = b;
  return true;
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

error FileSink::Open(const std::string& path) {
  written_ = 0;
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return NewPathError("open", path, errno);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = path;
  out_ = std::make_unique<FdSink>(fd_, path);
  return nullptr;
}

error FileSink::Close() {
  if (fd_ < 0) return nullptr;
  const int fd = fd_;
  // Forgotten before the close, so that the destructor can't close the same number again, even
  // after a failure.
  fd_ = -1;
  out_.reset();
  if (::close(fd) != 0 && errno != EINTR) return NewPathError("close", path_, errno);
  return nullptr;
}

error FileSink::WriteByte(uint8_t byte) {
  if (out_) {
    if (error err = out_->WriteByte(byte)) return err;
  }
  ++written_;
  return nullptr;
}

}  // namespace zuv::bitio
