// The values that expressions produce and the execution state they read: every operation by
// kind and state, the error texts, far-apart variables, and what a state reserves.
#include "engine/values.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/runerrors.h"
#include "engine/semantics.h"
#include "tests/variable_states.h"

namespace zuv {
namespace {

using testing::state;
// ---- Values ------------------------------------------------------------------------------

TEST(Values, OperationsByKindAndState) {
  const uint64_t far = uint64_t{1} << 63;
  for (uint64_t v : {uint64_t{0}, uint64_t{7}, far, UINT64_MAX}) {
    SCOPED_TRACE(v);
    context ctx;
    const Val x = Val::Variable(v);
    EXPECT_FALSE(x.isAddr(ctx));
    EXPECT_FALSE(x.isValue(ctx));
    uint64_t p = 0;
    EXPECT_EQ(x.pointer(ctx, p), &ErrUnassignedVariable);
    EXPECT_EQ(state(ctx, v), "unassigned");  // following it marked nothing

    bool b = true;
    EXPECT_EQ(x.value(ctx, b), nullptr);
    EXPECT_FALSE(b);
    EXPECT_TRUE(x.isValue(ctx));
    EXPECT_FALSE(x.isAddr(ctx));
    EXPECT_EQ(x.pointer(ctx, p), &ErrAddressOfValue);

    context fresh;
    Val a;
    EXPECT_EQ(Val::Variable(v).addr(fresh, a), nullptr);
    EXPECT_EQ(a.kind, ValKind::addrVal);
    EXPECT_EQ(a.v, v);
    EXPECT_EQ(state(fresh, v), "bit 0");

    context address;
    address.mark(3);
    address.setAddress(v, 3);
    EXPECT_EQ(x.addr(address, a), &ErrAddressOfAddress);
    EXPECT_EQ(x.value(address, b), &ErrValueOfAddress);
    EXPECT_EQ(x.pointer(address, p), nullptr);
    EXPECT_EQ(p, 3u);
    EXPECT_TRUE(x.isAddr(address));
  }
}

TEST(Values, BitAndAddressValuesIgnoreTheState) {
  context ctx;
  Val out;
  uint64_t p = 0;
  bool b = false;
  EXPECT_EQ(Val::Bit(true).addr(ctx, out), &ErrAddressOfValue);
  EXPECT_EQ(Val::Bit(true).pointer(ctx, p), &ErrDereferenceValue);
  EXPECT_EQ(Val::Bit(true).value(ctx, b), nullptr);
  EXPECT_TRUE(b);
  EXPECT_EQ(Val::Address(9).addr(ctx, out), &ErrAddressOfAddress);
  EXPECT_EQ(Val::Address(9).value(ctx, b), &ErrValueOfAddress);
  EXPECT_EQ(Val::Address(9).pointer(ctx, p), nullptr);
  EXPECT_EQ(p, 9u);
  EXPECT_EQ(state(ctx, 9), "unassigned");
}

TEST(Values, ErrorTexts) {
  EXPECT_EQ(ErrNotLValue->Error(), "cannot assign to non-lvalue");
  EXPECT_EQ(ErrUnassignedVariable->Error(), "cannot read from unassigned variable");
  EXPECT_EQ(ErrAddressOfValue->Error(), "cannot take address of value");
  EXPECT_EQ(ErrAddressOfAddress->Error(), "cannot take address of address");
  EXPECT_EQ(ErrDereferenceValue->Error(), "cannot dereference value");
  EXPECT_EQ(ErrValueOfAddress->Error(), "cannot take value of address-of-bit variable");
}

TEST(Values, FarApartVariablesAreIndependentAndCheap) {
  context ctx;
  const uint64_t numbers[] = {0, uint64_t{1} << 32, (uint64_t{1} << 63) - 1, uint64_t{1} << 63, UINT64_MAX};
  for (uint64_t v : numbers) ctx.mark(v);
  ctx.setMemory(uint64_t{1} << 63, true);
  ctx.setAddress(12345678901234ull, 0);
  EXPECT_EQ(state(ctx, 0), "bit 0");
  EXPECT_EQ(state(ctx, uint64_t{1} << 63), "bit 1");
  EXPECT_EQ(state(ctx, (uint64_t{1} << 63) - 1), "bit 0");
  EXPECT_EQ(state(ctx, (uint64_t{1} << 63) + 1), "unassigned");
  EXPECT_EQ(state(ctx, 12345678901234ull), "address 0");
  EXPECT_EQ(state(ctx, 1), "unassigned");
  EXPECT_LT(ctx.footprint(), 8192u);
}

TEST(Values, BeyondTheLastAddressIsVariableZero) {
  context ctx;
  ctx.mark(UINT64_MAX);
  ctx.setAddress(5, UINT64_MAX);
  Val out;
  ASSERT_EQ(valueBeyond(ctx, Val::Variable(5), out), nullptr);
  EXPECT_EQ(out.kind, ValKind::varVal);
  EXPECT_EQ(out.v, 0u);
  ASSERT_EQ(valueBeyond(ctx, Val::Address(UINT64_MAX), out), nullptr);
  EXPECT_EQ(out.v, 0u);
}

// The address space the process has mapped, in bytes; read without allocating.
size_t mappedBytes() {
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 ? std::strtoull(text, nullptr, 10) * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A state reserves nothing up front, so that it can be made where a large reservation would be
// backed whole (the browser build's memory): under an address-space limit of 1 MiB above what
// the process has mapped, a state is made and takes the lowest and the highest variable of its
// pages, and one far beyond them.
TEST(Values, AStateReservesNothingUpFront) {
#if defined(ZUV_SANITIZED)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  const size_t before = mappedBytes();
  ASSERT_GT(before, 0u);
  rlimit tight = old;
  tight.rlim_cur = before + (size_t{1} << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  const uint64_t numbers[] = {0, (uint64_t{1} << 24) - 1, UINT64_MAX};
  bool refused = false;
  std::vector<std::string> states;
  try {
    context ctx;
    for (uint64_t v : numbers) {
      if (ctx.writeBit(v, true) == nullptr) states.push_back(state(ctx, v));
    }
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_FALSE(refused);
  EXPECT_EQ(states, std::vector<std::string>(3, "bit 1"));
}

}  // namespace
}  // namespace zuv
