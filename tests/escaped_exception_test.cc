// The commands' report of an exception that escapes: the words of libstdc++'s terminate
// handler, whichever C++ runtime zuv is built with.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "commands/standard_streams.h"

namespace zuv::commands {
namespace {

struct notAnException {};

TEST(EscapedExceptionReport, NamesTheTypeAndWhatItSays) {
  try {
    throw std::runtime_error("the sink broke");
  } catch (...) {
    EXPECT_EQ(EscapedExceptionReport(),
              "terminate called after throwing an instance of 'std::runtime_error'\n"
              "  what():  the sink broke\n");
  }
  try {
    throw notAnException{};
  } catch (...) {
    EXPECT_EQ(EscapedExceptionReport(),
              "terminate called after throwing an instance of 'zuv::commands::(anonymous "
              "namespace)::notAnException'\n");
  }
  EXPECT_EQ(EscapedExceptionReport(), "terminate called without an active exception\n");
}

}  // namespace
}  // namespace zuv::commands
