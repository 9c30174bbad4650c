// A folder of a few files for a fuzz target whose input names files by path (a program, its
// input, a command file): the target runs in it and passes over inputs that could name a path
// outside it, so that a fuzzer neither reads the machine's files nor waits on a device.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuv::testing {

class FuzzFolder {
 public:
  using File = std::pair<const char*, std::string_view>;  // name and contents

  explicit FuzzFolder(std::initializer_list<File> files) {
    std::string pattern = "/tmp/zuv-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) std::abort();
    for (const auto& [name, text] : files) {
      names_.push_back(name);
      const int fd = ::openat(fd_, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
      ::close(fd);
    }
  }
  ~FuzzFolder() {
    for (const char* name : names_) ::unlinkat(fd_, name, 0);
    ::close(fd_);
    ::rmdir(path_.c_str());
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  // Runs f with the folder as the current one. (A crash inside leaves its artifact there
  // unless libFuzzer's -artifact_prefix is an absolute path.)
  template <class F>
  void Inside(F f) const {
    const int was = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (was < 0 || ::fchdir(fd_) != 0) std::abort();
    f();
    if (::fchdir(was) != 0) std::abort();
    ::close(was);
  }

  // Whether text could name a file outside the folder: it holds a slash, also as a JSON escape.
  static bool MayLeave(std::string_view text) {
    for (std::string_view slash : {"/", "\\u002f", "\\u002F"})
      if (text.find(slash) != std::string_view::npos) return true;
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<const char*> names_;
};

}  // namespace zuv::testing
