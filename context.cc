#include "context.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <vector>

namespace zuv {

const error ErrNotLValue = NewError("cannot assign to non-lvalue");
const error ErrUnassignedVariable = NewError("cannot read from unassigned variable");
const error ErrAddressOfValue = NewError("cannot take address of value");
const error ErrAddressOfAddress = NewError("cannot take address of address");
const error ErrDereferenceValue = NewError("cannot dereference value");
const error ErrValueOfAddress = NewError("cannot take value of address-of-bit variable");

namespace {

constexpr size_t kDenseBytes = context::kDenseVariables / 64 * sizeof(context::block);
constexpr size_t kAddressBytes = context::kDenseAddresses * sizeof(uint64_t);

// Anonymous pages read as zeros and take memory only once written.
void* reserveZeros(size_t bytes) {
  void* p =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

size_t residentBytes(const void* region, size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (::mincore(const_cast<void*>(region), bytes, resident.data()) != 0) return bytes;
  size_t pages = 0;
  for (unsigned char r : resident) pages += r & 1;
  return pages * page;
}

}  // namespace

// Each region is owned from the moment it is reserved: if the second reservation throws, the
// first is unmapped by its member's destructor.
context::context()
    : dense_(static_cast<block*>(reserveZeros(kDenseBytes))),
      denseAddresses_(static_cast<uint64_t*>(reserveZeros(kAddressBytes))) {}

void context::releaseZeros(void* p, size_t bytes) noexcept { ::munmap(p, bytes); }

const context::block& context::findFar(uint64_t i) const {
  static const block none;
  auto it = far_.find(i);
  return it == far_.end() ? none : it->second;
}

context::block& context::atFar(uint64_t i) { return far_[i]; }

void context::setFarAddress(uint64_t v, uint64_t a) { farAddresses_[v] = a; }

uint64_t context::farAddress(uint64_t v) const {
  auto it = farAddresses_.find(v);
  return it == farAddresses_.end() ? 0 : it->second;
}

size_t context::footprint() const {
  // A hash map node holds the entry, a next pointer and the cached hash.
  return residentBytes(dense_.get(), kDenseBytes) + residentBytes(denseAddresses_.get(), kAddressBytes) +
         far_.size() * (sizeof(block) + 3 * sizeof(void*)) + far_.bucket_count() * sizeof(void*) +
         farAddresses_.size() * 5 * sizeof(void*) + farAddresses_.bucket_count() * sizeof(void*);
}

}  // namespace zuv
