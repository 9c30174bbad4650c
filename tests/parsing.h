// Parsing zuv source text in tests: the table of a text that must parse, and an error's
// message ("" for none).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex.h"

namespace zuv::testing {

inline Program MustParse(std::string_view text) {
  auto [prog, err] = ParseString(text);
  EXPECT_EQ(err, nullptr) << err->Error();
  return prog;
}

inline std::string Message(const error& err) { return err ? err->Error() : ""; }

}  // namespace zuv::testing
