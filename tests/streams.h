// Byte streams for tests: the library's memory streams, with the calls counted and with writes
// refused by a rule, so that a test can check when bytes move and what a failed write does.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "bitio/memory.h"

namespace zuv::testing {

// Hands out the given bytes, then ErrEndOfInput; counts the calls.
class memorySource final : public bitio::ByteSource {
 public:
  explicit memorySource(std::vector<uint8_t> data = {}) : data_(std::move(data)), in_(data_) {}
  explicit memorySource(std::string_view data)
      : memorySource(std::vector<uint8_t>(data.begin(), data.end())) {}
  memorySource(const memorySource&) = delete;  // in_ reads data_
  error ReadByte(uint8_t& b) override {
    ++calls;
    return in_.ReadByte(b);
  }
  int calls = 0;

 private:
  std::vector<uint8_t> data_;
  bitio::MemorySource in_;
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
  memorySink(const memorySink&) = delete;  // written refers to out_
  error WriteByte(uint8_t b) override {
    if (refuses_(calls++)) return refused;
    return out_.WriteByte(b);
  }

 private:
  bitio::MemorySink out_;

 public:
  const std::vector<uint8_t>& written = out_.Bytes();
  int calls = 0;
  const error refused = NewError("refused");

 private:
  refusal refuses_;
};

}  // namespace zuv::testing
