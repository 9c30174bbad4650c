// Command lines as a script gives them (-x FILE, source FILE, a pipe on standard input): one
// command a line, each at most kLineLimit bytes, so that no file, however long its lines (a
// device that never ends one), makes zuvdb hold more than that.
#pragma once

#include <cstddef>
#include <string>

namespace zuv::debugger {

class ScriptReader {
 public:
  static constexpr size_t kLineLimit = 65536;  // bytes of one command line, its line feed aside

  // Reads fd, which stays the caller's; name is what complaints call it.
  ScriptReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  enum class Got {
    Line,     // a line, without its line feed (the last one may have none)
    TooLong,  // a line longer than kLineLimit: `line` holds its first bytes; nothing more is read
    End,      // the end of the script
    Failed,   // a read failed: Errno() says why
  };
  Got Next(std::string& line);

  const std::string& Name() const { return name_; }
  size_t LineNumber() const { return number_; }  // of the line Next gave last, from 1
  int Errno() const { return errno_; }

 private:
  int fd_;
  std::string name_;
  char buf_[4096];
  size_t pos_ = 0, end_ = 0;
  size_t number_ = 0;
  int errno_ = 0;
  bool over_ = false;
};

}  // namespace zuv::debugger
