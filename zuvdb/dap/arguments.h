// The arguments of a request, read with the adapter's own words for what is wrong with them:
// a client sees "\"line\" must be an integer", never the JSON library's text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace zuv::debugger::dap {

// What is wrong with a request's arguments; the adapter answers with it as a failure.
struct badArgument {
  std::string what;
};

// The member `key` of an object (a request's arguments, or one of their parts); the ones with
// `otherwise` give it when the member is absent (or null).
std::string StringArgument(const nlohmann::json& object, const char* key);
std::string StringArgument(const nlohmann::json& object, const char* key, const std::string& otherwise);
int64_t IntegerArgument(const nlohmann::json& object, const char* key);
int64_t IntegerArgument(const nlohmann::json& object, const char* key, int64_t otherwise);
// The same, refusing a number below `least` (a negative time or a count of 0).
int64_t IntegerAtLeast(const nlohmann::json& object, const char* key, int64_t least);
int64_t IntegerAtLeast(const nlohmann::json& object, const char* key, int64_t least, int64_t otherwise);
bool BoolArgument(const nlohmann::json& object, const char* key, bool otherwise);

}  // namespace zuv::debugger::dap
