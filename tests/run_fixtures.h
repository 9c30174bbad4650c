// Programs that the tests of run control share.
#pragma once

#include <string_view>

namespace zuv::testing {

// A loop over lines 0, 1 and 2 that never ends.
constexpr std::string_view kPrintLoop =
    "LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\n"
    "LINE NUMBER ONE CODE PRINT ZERO GOTO ONE ZERO\n"
    "LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS ONE GOTO ZERO\n";

}  // namespace zuv::testing
