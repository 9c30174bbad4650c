// What the parts of the server share of the protocol: the error codes of JSON-RPC and of the
// Language Server Protocol, and the failure of a request.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zuv::ls {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestFailed = -32803;

// Thrown by a handler: the request is answered with this error.
struct RequestError {
  int code;
  std::string message;
};

// A message as it goes out: compact, with bytes that are no UTF-8 replaced.
inline std::string Dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zuv::ls
