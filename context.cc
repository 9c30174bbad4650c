/*
 * Holds the run-time error objects, whose addresses serve as fault values, and the slower paths of
 * the paged store: growing the page table, replacing the shared zero page on a first write, and
 * reaching the hash map for high numbers. The inline get and ref come here only when their page
 * lookup does not suffice.
 */
#include "context.h"

#include <algorithm>

namespace zuv {

const error ErrNotLValue = NewError("cannot assign to non-lvalue");
const error ErrUnassignedVariable = NewError("cannot read from unassigned variable");
const error ErrAddressOfValue = NewError("cannot take address of value");
const error ErrAddressOfAddress = NewError("cannot take address of address");
const error ErrDereferenceValue = NewError("cannot dereference value");
const error ErrValueOfAddress = NewError("cannot take value of address-of-bit variable");

template <class T, unsigned PageBits>
T* pagedStore<T, PageBits>::front(uint64_t count) {
  if (count == 0 || !owned_.empty() || front_) return nullptr;
  // Rounds up to whole pages: with 4096 entries a page, a count of 5000 gives 2.
  const uint64_t pages = (std::min(count, kDense) + kPageSize - 1) >> PageBits;
  if (pages_.size() < pages) pages_.resize(pages, zeros());
  front_ = std::make_unique<T[]>(pages * kPageSize);
  frontPages_ = pages;
  // The table points into the block, so get and ref see the same entries as the returned pointer.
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
  // References into an unordered_map survive rehashing, so the entry stays put as ref promises.
  if (i >= kDense) return far_[i];
  if (i >= limit_) {
    // Growing moves only the page pointers, not the pages, so earlier references stay valid.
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

// The member definitions above are visible only here, so another entry type or page size needs its
// own instantiation.
template class pagedStore<cell, 12>;
template class pagedStore<uint64_t, 9>;

}  // namespace zuv
