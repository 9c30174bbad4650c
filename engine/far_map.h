// The entries of a paged store (paged_store.h) at or above its dense limit: an open-addressing
// table keyed by variable number, with the keys and the entries in two arrays, so that a far
// variable costs its key and its entry and a slot's share of free room, and a lookup probes the
// keys alone. The key 0 marks a free slot: no far number is 0. Entries are never removed.
//
// The numbers come from the program, which may be made to collide: multiples of a power of two
// or of the table's size would all land in one slot under the number itself. A slot comes from
// a mixing hash of the number, seeded once per process, so that such numbers spread like any
// others and a program cannot aim at the slots.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>

namespace zuv {

// The process's seed of the far maps' hash, taken on first use.
inline uint64_t farSeed() {
  static const uint64_t seed = [] {
    uint64_t s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      s ^= (uint64_t{device()} << 32) ^ device();
    } catch (...) {  // no entropy device: the clock alone
    }
    return s;
  }();
  return seed;
}

template <class T>
class farMap {
 public:
  farMap() = default;
  farMap(const farMap&) = delete;
  farMap& operator=(const farMap&) = delete;

  // The entry of k (not 0), T{} if it was never written.
  T get(uint64_t k) const {
    if (size_ == 0) return T{};
    for (size_t i = home(k);; i = (i + 1) & mask_) {
      if (keys_[i] == k) return values_[i];
      if (keys_[i] == 0) return T{};
    }
  }
  // The entry of k (not 0), for writing: T{} if new. It stays where it is until another key
  // is added.
  T& ref(uint64_t k) {
    if (size_ != 0) {
      size_t i = home(k);
      for (; keys_[i] != 0; i = (i + 1) & mask_)
        if (keys_[i] == k) return values_[i];
      if (4 * (size_ + 1) <= 3 * (mask_ + 1)) return add(i, k);
    }
    grow();
    size_t i = home(k);
    while (keys_[i] != 0) i = (i + 1) & mask_;
    return add(i, k);
  }

  size_t size() const { return size_; }
  size_t footprint() const { return size_ == 0 ? 0 : (mask_ + 1) * (sizeof(uint64_t) + sizeof(T)); }
  // The slot where the search for k begins (for tests of the spread).
  size_t home(uint64_t k) const {
    k ^= seed_;
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return static_cast<size_t>(k) & mask_;
  }
  size_t capacity() const { return size_ == 0 ? 0 : mask_ + 1; }

  // For images of the store (going back in a run): every key written with its entry, in no
  // particular order; and every entry back to T{}, the keys staying, so that they read as
  // never written.
  template <class F>
  void forEach(F&& f) const {
    forEachIn(0, capacity(), f);
  }
  // The same for the slots from `first` to before `end` alone.
  template <class F>
  void forEachIn(size_t first, size_t end, F&& f) const {
    for (size_t i = first; i < end && i < capacity(); ++i)
      if (keys_[i] != 0) f(keys_[i], values_[i]);
  }
  void zero() { std::fill(values_.get(), values_.get() + capacity(), T{}); }

 private:
  T& add(size_t i, uint64_t k) {
    keys_[i] = k;
    ++size_;
    return values_[i];
  }
  // Doubles the table (the first one has 16 slots). What may fail, the allocations, comes
  // before anything changes.
  void grow() {
    const size_t slots = size_ == 0 ? 16 : 2 * (mask_ + 1);
    auto keys = std::make_unique<uint64_t[]>(slots);
    auto values = std::make_unique<T[]>(slots);
    std::swap(keys, keys_);
    std::swap(values, values_);
    const size_t old = size_ == 0 ? 0 : mask_ + 1;
    mask_ = slots - 1;
    for (size_t j = 0; j < old; ++j) {
      if (keys[j] == 0) continue;
      size_t i = home(keys[j]);
      while (keys_[i] != 0) i = (i + 1) & mask_;
      keys_[i] = keys[j];
      values_[i] = values[j];
    }
  }

  std::unique_ptr<uint64_t[]> keys_;  // 0: a free slot
  std::unique_ptr<T[]> values_;
  size_t mask_ = 0;  // the number of slots - 1, once there are slots
  size_t size_ = 0;
  uint64_t seed_ = farSeed();
};

}  // namespace zuv
