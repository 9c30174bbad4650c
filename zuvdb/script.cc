// Reading a script's lines through a buffer of its own, each bounded.
#include "zuvdb/script.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zuv::debugger {

// Hands out one line per call from a descriptor read in blocks, joining the pieces of a line that
// spans blocks. End of input, a failed read or an overlong line sets over_, after which each call
// gives End.
ScriptReader::Got ScriptReader::Next(std::string& line) {
  line.clear();
  if (over_) return Got::End;
  for (;;) {
    if (pos_ == end_) {
      const ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        errno_ = errno;
        over_ = true;
        return Got::Failed;
      }
      if (n == 0) {
        over_ = true;
        if (line.empty()) return Got::End;
        ++number_;
        return Got::Line;
      }
      pos_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const char* start = buf_ + pos_;
    const void* feed = std::memchr(start, '\n', end_ - pos_);
    const size_t take = feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) : end_ - pos_;
    if (line.size() + take > kLineLimit) {
      // One byte past the limit is kept: with 65530 bytes held and 100 more found, 7 are appended,
      // making 65537.
      line.append(start, kLineLimit + 1 - line.size());
      ++number_;
      over_ = true;
      return Got::TooLong;
    }
    line.append(start, take);
    pos_ += take;
    if (feed) {
      ++pos_;
      ++number_;
      return Got::Line;
    }
  }
}

}  // namespace zuv::debugger
