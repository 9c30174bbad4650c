// The character input of a parse: a CharSource delivers a source text one Unicode character
// at a time. BufferedCharReader decodes UTF-8 from a file or from memory through a 4096-byte
// buffer; each byte that begins no valid sequence is delivered as U+FFFD of size 1, and a
// byte-order mark is an ordinary character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zuv/errors/error.h>

namespace zuv {

class CharSource {
 public:
  virtual ~CharSource() = default;
  // The next character and its size in bytes (1 to 4); ErrEndOfInput at the end of the text,
  // or the read failure. On an error `ch` and `size` mean nothing.
  virtual error ReadChar(int32_t& ch, int64_t& size) = 0;
};

// Where a BufferedCharReader gets its bytes.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to `cap` bytes into `buf`, sets `got` to the number read; 0 only at the end.
  virtual error Read(char* buf, size_t cap, size_t& got) = 0;
};

// An open file descriptor, read with read(2). A failure reads "read PATH: reason".
class FileStream final : public ByteStream {
 public:
  FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  error Read(char* buf, size_t cap, size_t& got) override;

 private:
  int fd_;
  std::string path_;
};

// Text held in memory, which must outlive the stream.
class StringStream final : public ByteStream {
 public:
  explicit StringStream(std::string_view text) : text_(text) {}
  error Read(char* buf, size_t cap, size_t& got) override;

 private:
  std::string_view text_;
};

class BufferedCharReader final : public CharSource {
 public:
  static constexpr size_t kBufferSize = 4096;
  explicit BufferedCharReader(ByteStream& in) : in_(in) {}
  error ReadChar(int32_t& ch, int64_t& size) override;

  // The bytes read ahead and not yet delivered, for a caller that takes ASCII characters
  // straight from the buffer (each byte below 0x80 is a whole character) and then calls
  // Skip with the number it took. Empty until ReadChar has filled the buffer.
  const unsigned char* AheadBegin() const { return reinterpret_cast<const unsigned char*>(buf_) + pos_; }
  const unsigned char* AheadEnd() const { return reinterpret_cast<const unsigned char*>(buf_) + end_; }
  void Skip(size_t n) { pos_ += n; }

 private:
  void fill();

  ByteStream& in_;
  char buf_[kBufferSize];
  size_t pos_ = 0, end_ = 0;
  error err_;  // what ended the stream (ErrEndOfInput or a read failure), once seen
  bool done_ = false;
};

}  // namespace zuv
