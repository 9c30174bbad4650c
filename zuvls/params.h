// Reading the members of a message's parameters. What is missing or of the wrong type is
// answered in the server's own words (invalid params), never with the JSON library's text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/json_integer.h"
#include "zuvls/protocol.h"

namespace zuv::ls {

[[noreturn]] inline void BadParam(std::string_view key, std::string_view what) {
  throw RequestError{kInvalidParams, "invalid params: \"" + std::string(key) + "\" " + std::string(what)};
}

// The member `key` of an object (which may be any JSON value, as a client sent it).
inline const nlohmann::json& Member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object())
    throw RequestError{kInvalidParams,
                       "invalid params: an object with \"" + std::string(key) + "\" is expected"};
  const auto it = object.find(key);
  if (it == object.end()) BadParam(key, "is missing");
  return *it;
}

inline const nlohmann::json& ObjectMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& m = Member(object, key);
  if (!m.is_object()) BadParam(key, "must be an object");
  return m;
}

inline const std::string& StringMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& m = Member(object, key);
  if (!m.is_string()) BadParam(key, "must be a string");
  return m.get_ref<const std::string&>();
}

inline const nlohmann::json& ArrayMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& m = Member(object, key);
  if (!m.is_array()) BadParam(key, "must be an array");
  return m;
}

inline int64_t IntegerOf(const nlohmann::json& j, std::string_view key) {
  try {
    return commands::JsonInteger(j);
  } catch (const nlohmann::json::exception&) {
    BadParam(key, "must be an integer of at most 2^62");
  }
}

inline int64_t IntegerMember(const nlohmann::json& object, std::string_view key) {
  return IntegerOf(Member(object, key), key);
}

// The integer at `key`, or `otherwise` when the object has none.
inline int64_t IntegerMember(const nlohmann::json& object, std::string_view key, int64_t otherwise) {
  if (!object.is_object()) return otherwise;
  const auto it = object.find(key);
  return it == object.end() ? otherwise : IntegerOf(*it, key);
}

}  // namespace zuv::ls
