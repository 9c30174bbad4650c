// The state of one variable in one byte: is it a bit variable, is it an address variable, and
// the bit of a bit variable. A variable starts unassigned (the byte 0) and becomes, once and
// for all, one of the other two; no byte has both kind bits.
//
// One byte per variable, rather than bits packed together, so that reading one variable never
// waits on a store to a neighbour; and the run loop tests a mark before it stores one.
#pragma once

#include <cstdint>

namespace zuv {

// A variable's state byte, as a type of its own: stores to it cannot alias anything else the
// run loop holds (as stores of a character type could), so nothing is reloaded after them.
enum class cell : uint8_t {};

// The bits of a state byte.
inline constexpr uint8_t kBitValue = 1;  // the bit of a bit variable
inline constexpr uint8_t kIsBit = 2;     // a bit variable
inline constexpr uint8_t kIsAddr = 4;    // an address variable

}  // namespace zuv
