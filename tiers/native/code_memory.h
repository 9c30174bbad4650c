// Memory for the native code: whole pages, mapped read-write while the code is written and then
// made read-execute, never both at once, through calls that a test may replace (tier.h).
#pragma once

#include <unistd.h>
#include <xbyak/xbyak.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tiers/native/tier.h"

namespace zuv::native {

// The calls that give memory for code now (the system's own, or a test's).
const memoryCalls* CurrentMemoryCalls();

// Gives the assembler whole pages, read-write; the code is sealed once it is complete.
class pageAllocator final : public Xbyak::Allocator {
 public:
  explicit pageAllocator(const memoryCalls* calls) : calls_(calls) {}
  ~pageAllocator() override {
    for (const auto& [p, bytes] : blocks_) calls_->unmap(p, bytes);
  }
  uint8_t* alloc(size_t size) override {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t bytes = (size + page - 1) / page * page;
    void* p = calls_->map(bytes);
    if (p == nullptr) return nullptr;  // the assembler throws, and the tier is not used
    blocks_.emplace_back(p, bytes);
    return static_cast<uint8_t*>(p);
  }
  void free(uint8_t* p) override {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [p](const auto& b) { return b.first == p; });
    if (it == blocks_.end()) return;
    calls_->unmap(it->first, it->second);
    blocks_.erase(it);
  }
  bool useProtect() const override { return false; }
  // Makes the block that holds the code read-execute.
  bool seal(const uint8_t* code) {
    for (const auto& [p, bytes] : blocks_)
      if (p == code) return calls_->seal(p, bytes);
    return false;
  }

 private:
  const memoryCalls* calls_;
  std::vector<std::pair<void*, size_t>> blocks_;
};

}  // namespace zuv::native
