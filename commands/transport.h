// Messages of the base protocol that the Language Server Protocol (zuvls) and the Debug Adapter
// Protocol (zuvdb --dap) share, over two file descriptors: a header of
// "Name: value" lines ended by an empty line, with the body's size in Content-Length, then
// the body (JSON). Nothing the peer sends can make the reader hold more than the limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuv::commands {

class Transport {
 public:
  static constexpr size_t kLimit = size_t{64} << 20;  // the largest body taken in

  Transport(int in, int out) : in_(in), out_(out) {}

  enum class Got {
    Message,   // body holds a whole body
    TooLarge,  // the header declared more than kLimit bytes; the body will be skipped
    // A header with a line that is no "Name: value" (the body it declared will be skipped), or
    // without a Content-Length, with one that is no number or with two that differ (what
    // comes before the next Content-Length will be skipped).
    BadHeader,
    End,  // the input ended (in a body cut short, too) or failed
  };
  Got Read(std::string& body);
  // Whether a byte of input is waiting, read already or readable without blocking.
  bool InputWaiting();
  // Writes one message; false when the output is gone.
  bool Write(std::string_view body);

 private:
  // The next byte, or -1 at the end of the input.
  int next();
  bool fill();

  int in_, out_;
  char buf_[65536];
  size_t pos_ = 0, end_ = 0;
  size_t skip_ = 0;      // bytes of a refused body still to come
  bool resync_ = false;  // a body of unknown size may come: read on to the next Content-Length
};

}  // namespace zuv::commands
