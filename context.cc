#include "context.h"

namespace zuv {

const error ErrNotLValue = NewError("cannot assign to non-lvalue");
const error ErrUnassignedVariable = NewError("cannot read from unassigned variable");
const error ErrAddressOfValue = NewError("cannot take address of value");
const error ErrAddressOfAddress = NewError("cannot take address of address");
const error ErrDereferenceValue = NewError("cannot dereference value");
const error ErrValueOfAddress = NewError("cannot take value of address-of-bit variable");

const context::block context::kEmpty{};

const context::block& context::findFar(uint64_t i) const {
  auto it = far_.find(i);
  return it == far_.end() ? kEmpty : it->second;
}

context::block& context::grow(uint64_t v) {
  const uint64_t i = v >> 6;
  if (v >= kDenseVariables) return far_[i];
  // Grow geometrically, so that a run that walks upwards through its variables pays
  // amortised constant time per block.
  size_t n = dense_.empty() ? 16 : dense_.size();
  while (n <= i) n *= 2;
  if (n > kDenseVariables / 64) n = kDenseVariables / 64;
  dense_.resize(n);
  return dense_[i];
}

uint64_t context::address(uint64_t v) const {
  if (v < denseAddresses_.size()) return denseAddresses_[v];
  auto it = farAddresses_.find(v);
  return it == farAddresses_.end() ? 0 : it->second;
}

void context::setAddress(uint64_t v, uint64_t a) {
  at(v).aVar |= uint64_t{1} << (v & 63);
  if (v < kDenseAddresses) {
    if (v >= denseAddresses_.size()) {
      size_t n = denseAddresses_.empty() ? 64 : denseAddresses_.size();
      while (n <= v) n *= 2;
      denseAddresses_.resize(n);
    }
    denseAddresses_[v] = a;
  } else {
    farAddresses_[v] = a;
  }
}

size_t context::footprint() const {
  // A hash map node holds the entry, a next pointer and the cached hash.
  return dense_.capacity() * sizeof(block) + far_.size() * (sizeof(block) + 3 * sizeof(void*)) +
         far_.bucket_count() * sizeof(void*) + denseAddresses_.capacity() * sizeof(uint64_t) +
         farAddresses_.size() * 5 * sizeof(void*) + farAddresses_.bucket_count() * sizeof(void*);
}

}  // namespace zuv
