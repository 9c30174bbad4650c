// The paged store under the execution state (context.h): a table from variable number to a
// fixed-size entry, every entry zero until written, whose memory follows the numbers a run
// touches rather than the largest one it names.
//
// Low numbers, the common case, live in pages of a page table that grows as entries are first
// written; a page that was never written reads through one shared page of zeros. Higher
// numbers go to a hash table of their own (far_map.h). Nothing relies on the operating system
// backing a large reservation lazily, so this holds on every platform.
//
// Ownership: the page table owns the pages written one by one, and front_ the block of the
// first pages, if front made one; the destructor frees the former.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/far_map.h"

namespace zuv {

// A table from variable number to T, every entry T{} until written: numbers below kDense in
// pages of 2^PageBits entries, reached through a page table, the others in a far map.
template <class T, unsigned PageBits>
class pagedStore {
 public:
  static constexpr uint64_t kDense = uint64_t{1} << 24;
  static constexpr uint64_t kPageSize = uint64_t{1} << PageBits;

  pagedStore() = default;
  ~pagedStore();
  pagedStore(const pagedStore&) = delete;
  pagedStore& operator=(const pagedStore&) = delete;

  [[gnu::always_inline]] T get(uint64_t i) const {
    if (i < limit_) [[likely]]
      return pages_[i >> PageBits][i & (kPageSize - 1)];
    return getFar(i);
  }
  // The entry of i, for writing. Below kDense it stays where it is for the life of the store;
  // a far one, until another far entry is added (which changes farSlots()).
  [[gnu::always_inline]] T& ref(uint64_t i) {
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
  // The page table and how far it reaches (entries below limit() are in pages, which may be
  // the shared page of zeros), for code generated for a run, which reads the table in place.
  T* const* pageTable() const { return pages_.data(); }
  uint64_t limit() const { return limit_; }
  // The page that every page of the table not yet written is: it must not be written.
  static const T* zeroPage() { return zeros(); }
  size_t farSlots() const { return far_.capacity(); }

  // A copy of the store, for going back in a run: each page without its trailing T{} entries,
  // shared with the previous image wherever the page has not changed since (a run that touches
  // few pages between two images costs little more than those pages).
  // The far entries go the same way, in pieces by ranges of kFarPiece slots of the far map,
  // shared where the map had the same size and the piece did not change.
  static constexpr size_t kFarPiece = 1024;
  using farPiece = std::vector<std::pair<uint64_t, T>>;
  struct image {
    std::vector<std::shared_ptr<const std::vector<T>>> pages;  // by page; null: all T{}
    std::vector<std::shared_ptr<const farPiece>> far;          // by piece; null: all T{}
    size_t farSlots = 0;                                       // the far map's size then
    size_t bytes() const;                                      // all it stands for, shared or not
    size_t ownBytes() const;  // what goes when it goes: what no other image shares
  };
  // newBytes grows by the bytes that the image holds and previous does not.
  image capture(const image* previous, size_t& newBytes) const;
  // Makes the store hold what im holds; entries it had beyond im become T{} again. Pages stay
  // where they are, so a view of the front block holds.
  void restore(const image& im);

 private:
  static T* zeros() {
    alignas(64) static const T none[kPageSize] = {};
    return const_cast<T*>(none);  // never written: ref allocates a page first
  }
  [[gnu::noinline]] T getFar(uint64_t i) const;
  [[gnu::noinline]] T& refSlow(uint64_t i);

  std::vector<T*> pages_;       // zeros() where no page was written
  std::unique_ptr<T[]> front_;  // the first pages as one block, if front made them
  uint64_t frontPages_ = 0;
  uint64_t ownPages_ = 0;  // the pages written one by one, beyond the front block
  uint64_t limit_ = 0;     // pages_.size() << PageBits
  farMap<T> far_;
};

// The members out of line, instantiated once for each store the execution state keeps
// (context.cc).

template <class T, unsigned PageBits>
pagedStore<T, PageBits>::~pagedStore() {
  for (size_t k = frontPages_; k < pages_.size(); ++k)
    if (pages_[k] != zeros()) delete[] pages_[k];
}

template <class T, unsigned PageBits>
T* pagedStore<T, PageBits>::front(uint64_t count) {
  if (count == 0 || ownPages_ != 0 || front_) return nullptr;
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
  return far_.get(i);
}

template <class T, unsigned PageBits>
T& pagedStore<T, PageBits>::refSlow(uint64_t i) {
  if (i >= kDense) return far_.ref(i);
  if (i >= limit_) {
    pages_.resize((i >> PageBits) + 1, zeros());
    limit_ = pages_.size() << PageBits;
  }
  T*& page = pages_[i >> PageBits];
  if (page == zeros()) {  // the page table, which grows geometrically, is its owner at once
    page = new T[kPageSize]();
    ++ownPages_;
  }
  return page[i & (kPageSize - 1)];
}

template <class T, unsigned PageBits>
size_t pagedStore<T, PageBits>::footprint() const {
  return (ownPages_ + frontPages_) * kPageSize * sizeof(T) + pages_.capacity() * sizeof(T*) +
         far_.footprint();
}

namespace detail {
// A page image's bytes (or a far piece's): its entries and what a shared vector costs beside
// them.
template <class E>
size_t pageBytes(const std::vector<E>& page) {
  return page.size() * sizeof(E) + sizeof(page) + 2 * sizeof(void*) + 16;
}

// The bytes of shared pieces: all of them, or only those that no one else holds.
template <class Pieces>
size_t piecesBytes(const Pieces& pieces, bool ownOnly) {
  size_t n = pieces.capacity() * sizeof(pieces[0]);
  for (const auto& piece : pieces)
    if (piece && (!ownOnly || piece.use_count() == 1)) n += pageBytes(*piece);
  return n;
}
}  // namespace detail

template <class T, unsigned PageBits>
size_t pagedStore<T, PageBits>::image::bytes() const {
  return detail::piecesBytes(pages, false) + detail::piecesBytes(far, false);
}

template <class T, unsigned PageBits>
size_t pagedStore<T, PageBits>::image::ownBytes() const {
  return detail::piecesBytes(pages, true) + detail::piecesBytes(far, true);
}

template <class T, unsigned PageBits>
typename pagedStore<T, PageBits>::image pagedStore<T, PageBits>::capture(const image* previous,
                                                                         size_t& newBytes) const {
  image im;
  size_t used = pages_.size();  // pages of zeros at the end need no entry
  while (used > 0 && pages_[used - 1] == zeros()) --used;
  im.pages.resize(used);
  for (size_t k = 0; k < used; ++k) {
    const T* page = pages_[k];
    if (page == zeros()) continue;
    size_t n = kPageSize;
    while (n > 0 && page[n - 1] == T{}) --n;
    if (n == 0) continue;
    if (previous && k < previous->pages.size()) {
      const auto& before = previous->pages[k];
      if (before && before->size() == n && std::equal(page, page + n, before->begin())) {
        im.pages[k] = before;
        continue;
      }
    }
    auto copy = std::make_shared<const std::vector<T>>(page, page + n);
    newBytes += detail::pageBytes(*copy);
    im.pages[k] = std::move(copy);
  }
  im.farSlots = far_.capacity();
  im.far.resize((im.farSlots + kFarPiece - 1) / kFarPiece);
  const bool sameFar = previous && previous->farSlots == im.farSlots;
  farPiece piece;
  for (size_t k = 0; k < im.far.size(); ++k) {
    piece.clear();
    far_.forEachIn(k * kFarPiece, (k + 1) * kFarPiece, [&](uint64_t i, const T& value) {
      if (value != T{}) piece.emplace_back(i, value);
    });
    if (piece.empty()) continue;
    if (sameFar && previous->far[k] && *previous->far[k] == piece) {
      im.far[k] = previous->far[k];
      continue;
    }
    auto copy = std::make_shared<const farPiece>(piece);
    newBytes += detail::pageBytes(*copy);
    im.far[k] = std::move(copy);
  }
  newBytes += im.pages.capacity() * sizeof(im.pages[0]) + im.far.capacity() * sizeof(im.far[0]);
  return im;
}

template <class T, unsigned PageBits>
void pagedStore<T, PageBits>::restore(const image& im) {
  const size_t count = std::max(pages_.size(), im.pages.size());
  for (size_t k = 0; k < count; ++k) {
    const std::vector<T>* from = k < im.pages.size() ? im.pages[k].get() : nullptr;
    if (from) {
      T* page = &ref(static_cast<uint64_t>(k) << PageBits);  // makes the page if need be
      std::copy(from->begin(), from->end(), page);
      std::fill(page + from->size(), page + kPageSize, T{});
    } else if (k < pages_.size() && pages_[k] != zeros()) {
      std::fill(pages_[k], pages_[k] + kPageSize, T{});
    }
  }
  far_.zero();
  for (const auto& piece : im.far)
    if (piece)
      for (const auto& [i, value] : *piece) far_.ref(i) = value;
}

}  // namespace zuv
