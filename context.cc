#include "context.h"

namespace zuv {

const error ErrNotLValue = NewError("cannot assign to non-lvalue");
const error ErrUnassignedVariable = NewError("cannot read from unassigned variable");
const error ErrAddressOfValue = NewError("cannot take address of value");
const error ErrAddressOfAddress = NewError("cannot take address of address");
const error ErrDereferenceValue = NewError("cannot dereference value");
const error ErrValueOfAddress = NewError("cannot take value of address-of-bit variable");

template <class T, unsigned PageBits>
void pagedStore<T, PageBits>::reach(uint64_t i) {
  if (i < limit_ || i >= kDense) return;
  pages_.resize((i >> PageBits) + 1, zeros());
  limit_ = pages_.size() << PageBits;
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
  reach(i);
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
  return owned_.size() * kPageSize * sizeof(T) + pages_.capacity() * sizeof(T*) +
         owned_.capacity() * sizeof(owned_[0]) + far_.size() * (2 * sizeof(uint64_t) + 2 * sizeof(void*)) +
         far_.bucket_count() * sizeof(void*);
}

template class pagedStore<cell, 12>;
template class pagedStore<uint64_t, 9>;

}  // namespace zuv
