// For the fuzz targets of the language server and the debug adapter: a fuzz input as the byte
// stream of a session, in a file descriptor the server reads as its client's, and a check of
// what the server wrote back.
//
// An input that begins with "C" or "c" goes in as it is, headers and all (the transport's own
// framing is fuzzed then); any other is a list of bodies separated by NUL bytes (which JSON
// never holds outside a string), each framed with its own Content-Length, so that the fuzzer
// spends its time on the messages rather than on counting their bytes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/transport.h"

namespace zuv::testing {

inline std::string SessionBytes(std::string_view input) {
  if (!input.empty() && (input.front() == 'C' || input.front() == 'c')) return std::string(input);
  std::string out;
  for (;;) {
    const size_t nul = input.find('\0');
    const std::string_view body = input.substr(0, nul);
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    if (nul == std::string_view::npos) return out;
    input.remove_prefix(nul + 1);
  }
}

// A descriptor that reads `bytes` from their start, or that takes what is written to it.
inline int MemoryFd(std::string_view bytes = {}) {
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) std::abort();
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

// Every message the server wrote to fd must be framed right and hold a JSON object, and no
// error's message may be the JSON library's text (unless the client sent that text).
inline void CheckReplies(int fd, const char* server, std::string_view sent) {
  const bool sentLibraryText = sent.find("json.exception") != std::string_view::npos;
  if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  commands::Transport replies(fd, -1);
  std::string body;
  for (;;) {
    const commands::Transport::Got got = replies.Read(body);
    if (got == commands::Transport::Got::End) return;
    if (got != commands::Transport::Got::Message) {
      std::fprintf(stderr, "%s wrote a message with a bad header\n", server);
      std::abort();
    }
    const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      std::fprintf(stderr, "%s wrote a message that is no JSON object: %s\n", server, body.c_str());
      std::abort();
    }
    if (!sentLibraryText && body.find("json.exception") != std::string::npos) {
      std::fprintf(stderr, "%s answered in the JSON library's words: %s\n", server, body.c_str());
      std::abort();
    }
  }
}

}  // namespace zuv::testing
