#include "text/charsource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/utf8.h"

namespace zuv {

error FileStream::Read(char* buf, size_t cap, size_t& got) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, cap);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return nullptr;
    }
    if (errno != EINTR) {  // a profiler's signal may interrupt the read: just repeat it
      got = 0;
      return NewPathError("read", path_, errno);
    }
  }
}

error StringStream::Read(char* buf, size_t cap, size_t& got) {
  got = text_.size() < cap ? text_.size() : cap;
  std::memcpy(buf, text_.data(), got);
  text_.remove_prefix(got);
  return nullptr;
}

// Moves the unread bytes to the front and reads until a whole character is buffered (4 bytes
// always hold one) or the stream has ended.
void BufferedCharReader::fill() {
  if (pos_ > 0) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!done_ && end_ < 4) {
    size_t got = 0;
    error err = in_.Read(buf_ + end_, kBufferSize - end_, got);
    end_ += got;
    if (err) {
      err_ = err;
      done_ = true;
    } else if (got == 0) {
      err_ = ErrEndOfInput;
      done_ = true;
    }
  }
}

error BufferedCharReader::ReadChar(int32_t& ch, int64_t& size) {
  if (end_ - pos_ < 4 && !done_) fill();
  if (pos_ == end_) return err_;
  const auto* p = reinterpret_cast<const unsigned char*>(buf_ + pos_);
  if (*p < 0x80) {  // ASCII, nearly every byte of a zuv source
    ch = *p;
    size = 1;
    ++pos_;
    return nullptr;
  }
  utf8::decoded d = utf8::Decode(p, end_ - pos_);
  ch = static_cast<int32_t>(d.ch);
  size = d.size;
  pos_ += static_cast<size_t>(d.size);
  return nullptr;
}

}  // namespace zuv
