// A fuzz target over the language server's reader of JSON with long strings: for any text and
// any threshold of a long string, it must give exactly what nlohmann's reader gives, a
// discarded value included. The first byte of the input picks the threshold (1 to 16 bytes, so
// that the fuzzer's short strings take the fast path), the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "zuvls/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t longString = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const nlohmann::json want = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json got = zuv::ls::ReadJson(text, longString);
  if (want.is_discarded() != got.is_discarded() || (!want.is_discarded() && want != got)) {
    std::fprintf(stderr, "the JSON reader differs from nlohmann's on a threshold of %zu\n", longString);
    std::abort();
  }
  return 0;
}
