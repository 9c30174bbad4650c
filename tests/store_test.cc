// The stores under the execution state: how the page table grows, how far variables spread
// over the far map's slots, and what they cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "allocations.h"
#include "engine/context.h"
#include "engine/far_map.h"
#include "engine/paged_store.h"

namespace zuv {
namespace {

// Writing one entry in each of the pages below kDense, in increasing order, allocates each page
// once and grows the page table geometrically: a few allocations beyond the pages themselves,
// not one more for every page.
TEST(PagedStore, ThePageTableGrowsGeometrically) {
  if (!testing::Counted()) GTEST_SKIP() << "the sanitizers' allocator is not counted";
  using store = pagedStore<uint64_t, 9>;
  constexpr uint64_t pages = store::kDense / store::kPageSize;  // 32768
  store s;
  const uint64_t before = testing::Allocations();
  for (uint64_t p = 0; p < pages; ++p) s.ref(p * store::kPageSize) = p + 1;
  const uint64_t made = testing::Allocations() - before;
  EXPECT_GE(made, pages);
  EXPECT_LE(made, pages + 64);
  for (uint64_t p = 0; p < pages; ++p) ASSERT_EQ(s.get(p * store::kPageSize), p + 1);
}

// Numbers that are multiples of a power of two, or of the map's own size, land in many slots:
// about as many as numbers drawn at random would (a map of m slots that holds n keys gives
// them about m(1 - e^(-n/m)) distinct slots, here over 3/4 of n; half of n is asked for).
TEST(FarMap, MultiplesSpreadOverTheSlots) {
  constexpr uint64_t n = 4096;
  for (const uint64_t step : {uint64_t{1} << 24, uint64_t{1} << 32, uint64_t{1} << 40, uint64_t{1} << 52,
                              uint64_t{8192}, uint64_t{8192} * 3}) {
    farMap<uint64_t> m;
    for (uint64_t k = 1; k <= n; ++k) m.ref((k + 1) * step) = k;
    ASSERT_EQ(m.size(), n);
    ASSERT_EQ(m.capacity(), 8192u) << step;
    std::set<size_t> homes;
    for (uint64_t k = 1; k <= n; ++k) homes.insert(m.home((k + 1) * step));
    EXPECT_GE(homes.size(), n / 2) << "multiples of " << step;
    for (uint64_t k = 1; k <= n; ++k) ASSERT_EQ(m.get((k + 1) * step), k) << step;
    EXPECT_EQ(m.get(uint64_t{1} << 63 | 1), 0u);
  }
}

// A far bit variable costs at most 24 bytes: a slot of its 8-byte number and its state byte,
// in a map at least 3/8 full.
TEST(FarMap, AFarBitVariableCostsLittle) {
  context ctx;
  const size_t before = ctx.footprint();
  constexpr uint64_t n = 100000;
  for (uint64_t k = 0; k < n; ++k) ctx.mark((k + 1) << 32);
  const size_t bytes = ctx.footprint() - before;
  EXPECT_LE(bytes, 24 * n);
  for (uint64_t k = 0; k < n; ++k) ASSERT_TRUE(ctx.isBitVar((k + 1) << 32));
  EXPECT_FALSE(ctx.isBitVar((n + 1) << 32));
}

}  // namespace
}  // namespace zuv
