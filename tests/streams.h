// In-memory byte streams for tests: a source over given bytes and a sink that records what it
// is given and refuses the writes that a rule names.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "bitio/interface.h"

namespace zuv::testing {

// Hands out the given bytes, then ErrEndOfInput; counts the calls.
class memorySource final : public bitio::ByteSource {
 public:
  explicit memorySource(std::vector<uint8_t> data = {}) : data_(std::move(data)) {}
  explicit memorySource(std::string_view data) : data_(data.begin(), data.end()) {}
  error ReadByte(uint8_t& b) override {
    ++calls;
    if (next_ == data_.size()) return ErrEndOfInput;
    b = data_[next_++];
    return nullptr;
  }
  int calls = 0;

 private:
  std::vector<uint8_t> data_;
  size_t next_ = 0;
};

// Which writes a sink refuses, by their number (from 0, refused ones counted).
using refusal = std::function<bool(int call)>;
inline refusal refuseNone() {
  return [](int) { return false; };
}
inline refusal refuseFrom(int first) {
  return [first](int call) { return call >= first; };
}
inline refusal refuseCalls(std::vector<int> calls) {
  return [calls = std::move(calls)](int call) {
    for (int c : calls)
      if (c == call) return true;
    return false;
  };
}

// Records the bytes written; a refused write records nothing and fails with `refused`.
class memorySink final : public bitio::ByteSink {
 public:
  explicit memorySink(refusal refuses = refuseNone()) : refuses_(std::move(refuses)) {}
  error WriteByte(uint8_t b) override {
    if (refuses_(calls++)) return refused;
    written.push_back(b);
    return nullptr;
  }
  std::vector<uint8_t> written;
  int calls = 0;
  const error refused = NewError("refused");

 private:
  refusal refuses_;
};

}  // namespace zuv::testing
