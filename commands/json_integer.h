// An integer that a client sent in a JSON message (a line, a column, an id, a version). JSON
// has one kind of number: 1e300 and 2.5 are numbers too, and converting them to an integer
// type is undefined behaviour, as is adding 1 to the largest integer. So a number must be an
// integer of at most 2^62 in size; anything else throws nlohmann's own type error, which the
// servers answer as bad arguments like any other.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace zuv::commands {

inline int64_t JsonInteger(const nlohmann::json& j) {
  constexpr int64_t kLargest = int64_t{1} << 62;
  if (j.is_number_unsigned() && j.get<uint64_t>() <= uint64_t{kLargest}) return j.get<int64_t>();
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    const int64_t n = j.get<int64_t>();
    if (n >= -kLargest && n <= kLargest) return n;
  }
  throw nlohmann::json::type_error::create(302, "an integer of at most 2^62 is expected, not " + j.dump(),
                                           &j);
}

// The integer at key, or `otherwise` when the object has none.
inline int64_t JsonInteger(const nlohmann::json& object, const char* key, int64_t otherwise) {
  const auto it = object.find(key);
  return it == object.end() ? otherwise : JsonInteger(*it);
}

}  // namespace zuv::commands
