// The interfaces of the bit streams: bytes in and out below, single bits above.
// Within a byte the most significant bit comes first, in both directions.
#pragma once

#include <cstdint>

#include <zuv/errors/error.h>

namespace zuv::bitio {

// A stream of bytes to read: ReadByte gives the next byte, or ErrEndOfInput at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual error ReadByte(uint8_t& b) = 0;
};

// A stream of bytes to write: WriteByte fails when the byte was not written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual error WriteByte(uint8_t b) = 0;
};

// "short write": the error of a byte sink that did not take the byte, when nothing more
// particular is known (a full memory sink, a descriptor that took no byte).
extern const error ErrShortWrite;

class BitReader {
 public:
  virtual ~BitReader() = default;
  // The next bit (true for 1). On an error the bit is 0 and means nothing.
  virtual error ReadBit(bool& bit) = 0;
};

class BitScanner : public BitReader {
 public:
  // Puts the last bit read back, so that the next ReadBit gives it again.
  virtual error UnreadBit() = 0;
};

class BitWriter {
 public:
  virtual ~BitWriter() = default;
  virtual error WriteBit(bool bit) = 0;
};

}  // namespace zuv::bitio
