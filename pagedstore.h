// The paged store under the execution state (context.h): a table from variable number to a
// fixed-size entry, every entry zero until written, whose memory follows the numbers a run
// touches rather than the largest one it names.
//
// Low numbers, the common case, live in pages of a page table that grows as entries are first
// written; a page that was never written reads through one shared page of zeros. Higher
// numbers go to a hash map. Nothing relies on the operating system backing a large
// reservation lazily, so this holds on every platform.
//
// Ownership: every page is owned by a member that frees it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zuv {

// A table from variable number to T, every entry T{} until written: numbers below kDense in
// pages of 2^PageBits entries, reached through a page table, the others in a hash map.
template <class T, unsigned PageBits>
class pagedStore {
 public:
  static constexpr uint64_t kDense = uint64_t{1} << 24;
  static constexpr uint64_t kPageSize = uint64_t{1} << PageBits;

  pagedStore() = default;
  pagedStore(const pagedStore&) = delete;
  pagedStore& operator=(const pagedStore&) = delete;

  T get(uint64_t i) const {
    if (i < limit_) [[likely]]
      return pages_[i >> PageBits][i & (kPageSize - 1)];
    return getFar(i);
  }
  // The entry of i, for writing; it stays where it is for the life of the store.
  T& ref(uint64_t i) {
    if (i < limit_) [[likely]] {
      T* page = pages_[i >> PageBits];
      if (page != zeros()) [[likely]]
        return page[i & (kPageSize - 1)];
    }
    return refSlow(i);
  }
  // Makes entries 0 to count - 1 (at most kDense) one block, in pages of the table, and gives
  // it; on a store that has no pages yet.
  T* front(uint64_t count);
  size_t footprint() const;

 private:
  static T* zeros() {
    alignas(64) static const T none[kPageSize] = {};
    return const_cast<T*>(none);  // never written: ref allocates a page first
  }
  [[gnu::noinline]] T getFar(uint64_t i) const;
  [[gnu::noinline]] T& refSlow(uint64_t i);

  std::vector<T*> pages_;  // zeros() where no page was written
  std::vector<std::unique_ptr<T[]>> owned_;
  std::unique_ptr<T[]> front_;  // the first pages as one block, if front made them
  uint64_t frontPages_ = 0;
  uint64_t limit_ = 0;  // pages_.size() << PageBits
  std::unordered_map<uint64_t, T> far_;
};

// The members out of line, instantiated once for each store the execution state keeps
// (context.cc).

template <class T, unsigned PageBits>
T* pagedStore<T, PageBits>::front(uint64_t count) {
  if (count == 0 || !owned_.empty() || front_) return nullptr;
  const uint64_t pages = (std::min(count, kDense) + kPageSize - 1) >> PageBits;
  if (pages_.size() < pages) pages_.resize(pages, zeros());
  front_ = std::make_unique<T[]>(pages * kPageSize);
  frontPages_ = pages;
  for (uint64_t k = 0; k < pages; ++k) pages_[k] = front_.get() + k * kPageSize;
  limit_ = pages_.size() << PageBits;
  return front_.get();
}

template <class T, unsigned PageBits>
T pagedStore<T, PageBits>::getFar(uint64_t i) const {
  if (i < kDense) return T{};  // beyond the pages written so far
  auto it = far_.find(i);
  return it == far_.end() ? T{} : it->second;
}

template <class T, unsigned PageBits>
T& pagedStore<T, PageBits>::refSlow(uint64_t i) {
  if (i >= kDense) return far_[i];
  if (i >= limit_) {
    pages_.resize((i >> PageBits) + 1, zeros());
    limit_ = pages_.size() << PageBits;
  }
  T*& page = pages_[i >> PageBits];
  if (page == zeros()) {
    owned_.reserve(owned_.size() + 1);  // so that the page, once made, has its owner
    owned_.push_back(std::make_unique<T[]>(kPageSize));
    page = owned_.back().get();
  }
  return page[i & (kPageSize - 1)];
}

template <class T, unsigned PageBits>
size_t pagedStore<T, PageBits>::footprint() const {
  // A hash map node holds the entry, a next pointer and the cached hash.
  return (owned_.size() + frontPages_) * kPageSize * sizeof(T) + pages_.capacity() * sizeof(T*) +
         owned_.capacity() * sizeof(owned_[0]) + far_.size() * (2 * sizeof(uint64_t) + 2 * sizeof(void*)) +
         far_.bucket_count() * sizeof(void*);
}

}  // namespace zuv
