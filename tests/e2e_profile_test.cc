// End-to-end tests of the CPU profile that every run of the zuv command records in
// "cpu.pprof": complete after a normal end, emptied at every start, and never a reason for a
// run to end otherwise, whatever the file is or the profiler's environment says.
#include "tests/e2e.h"

namespace {

using namespace zuv::testing::e2e;

TEST_F(E2E, NormalEndCompletesTheProfile) {
  file("cpu.pprof", "left over from an earlier run");
  const Outcome o = runSource(printing("1"));
  ASSERT_EQ(o.status, 0) << o;
#if ZUV_PROFILER
  // Stopping the profiler writes the profile before the file is closed.
  EXPECT_GT(fs::file_size(path("cpu.pprof")), 0u);
#endif
}

TEST_F(E2E, UsageErrorEmptiesAnOldProfile) {
  file("cpu.pprof", "left over from an earlier run");
  const Outcome o = run({});
  EXPECT_EQ(o.status, 2) << o;
  EXPECT_EQ(fs::file_size(path("cpu.pprof")), 0u);
}

// ---- The profile file cannot be created ------------------------------------------------------

class ProfileNotCreatable : public E2E, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ProfileNotCreatable, StopsBeforeAnythingElse) {
  fs::create_directory(path("cpu.pprof"));  // fails for root as well
  file("prog.zuv", kEcho);
  ::mkfifo(path("fifo").c_str(), 0600);  // opening it would block
  const int in = memoryFile("\x80\x80");
  Child c = start(GetParam(), {.stdinFd = in});
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "zuv: open cpu.pprof: is a directory\n");  // no usage text either
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(offsetOf(in), 0);
  ::close(in);
}

INSTANTIATE_TEST_SUITE_P(Driver, ProfileNotCreatable,
                         ::testing::Values(std::vector<std::string>{"prog.zuv"},
                                           std::vector<std::string>{"fifo"}, std::vector<std::string>{},
                                           std::vector<std::string>{"nosuch.zuv"}),
                         [](const auto& info) {
                           std::string name = info.param.empty() ? "NoArgument" : info.param[0];
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// ---- A profile that cannot be written ----------------------------------------------------------

struct ProfileLimitCase {
  const char* name;
  rlim_t fileSize;  // bytes; every profile is larger
};

void PrintTo(const ProfileLimitCase& c, std::ostream* os) { *os << c.name; }

class ProfileCutShort : public E2E, public ::testing::WithParamInterface<ProfileLimitCase> {};

// The profile stops growing at the file size limit, before it is complete or part-way through
// a write: the run that ended normally still ends with status 0 and nothing on standard error.
TEST_P(ProfileCutShort, LeavesTheRunsEndAlone) {
  file("prog.zuv", printing("1"));
  const Outcome o = run({"prog.zuv"}, {.fileSize = GetParam().fileSize});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.err, "");
#if ZUV_PROFILER
  EXPECT_EQ(fs::file_size(path("cpu.pprof")), GetParam().fileSize) << "what was written before stays";
#endif
}

INSTANTIATE_TEST_SUITE_P(Driver, ProfileCutShort,
                         ::testing::Values(ProfileLimitCase{"Nothing", 0}, ProfileLimitCase{"OneByte", 1},
                                           ProfileLimitCase{"InTheHeader", 20},
                                           ProfileLimitCase{"InTheMaps", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Something else than a file in the place of the profile: the run ends as it would otherwise.
TEST_F(E2E, ProfileInPlaceOfAFile) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } places[] = {
      {"a full device", [](const fs::path& p) { fs::create_symlink("/dev/full", p); }},
      // A FIFO that nobody reads holds nothing up.
      {"a FIFO nobody reads", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  file("prog.zuv", printing("1"));
  for (const auto& place : places) {
    fs::remove(path("cpu.pprof"));
    place.make(path("cpu.pprof"));
    Child c = start({"prog.zuv"});
    const Outcome o = finish(c);
    EXPECT_EQ(o.status, 0) << place.name;
    EXPECT_EQ(o.out, "\x80") << place.name;
    EXPECT_EQ(o.err, "") << place.name;
  }
}

// A profile file that the user may write but not read is emptied and written like any other.
TEST_F(E2E, ProfileInAWriteOnlyFile) {
  file("cpu.pprof", "left over from an earlier run");
  fs::permissions(path("cpu.pprof"), fs::perms::owner_write);
  file("prog.zuv", printing("1"));
  const Outcome o = run({"prog.zuv"}, {.filePermissionsHold = true});
  if (o.status == kNoNamespace) GTEST_SKIP() << "the capabilities of root cannot be dropped here";
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.err, "");
#if ZUV_PROFILER
  EXPECT_GT(fs::file_size(path("cpu.pprof")), 0u);
  EXPECT_EQ(read("cpu.pprof").find("left over"), std::string::npos);
#else
  EXPECT_EQ(fs::file_size(path("cpu.pprof")), 0u);
#endif
  // A file it may read but not write is still refused.
  fs::permissions(path("cpu.pprof"), fs::perms::owner_read);
  const Outcome refused = run({"prog.zuv"}, {.filePermissionsHold = true});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "zuv: open cpu.pprof: permission denied\n");
}

// Whoever reads a FIFO in the place of the profile file receives the profile.
TEST_F(E2E, ProfileThroughAFifo) {
  ASSERT_EQ(::mkfifo(path("cpu.pprof").c_str(), 0600), 0);
  const int reader = ::open(path("cpu.pprof").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  file("prog.zuv", printing("1"));
  Child c = start({"prog.zuv"});
  const Outcome o = finish(c);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\x80");
  EXPECT_EQ(o.err, "");
#if ZUV_PROFILER
  EXPECT_FALSE(readFor(reader, 1, kDeadline).empty());
#endif
  ::close(reader);
}

// ---- The profiler takes no configuration -----------------------------------------------------

struct EnvCase {
  const char* name;
  std::vector<std::string> env;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class ProfilerEnvironment : public E2E, public ::testing::WithParamInterface<EnvCase> {};

// The variables that the profiler library reads change nothing: no text on standard error, the
// profile where it always is.
TEST_P(ProfilerEnvironment, IsIgnored) {
  file("prog.zuv", printing("1"));
  const Outcome normal = run({"prog.zuv"}, {.env = GetParam().env});
  EXPECT_EQ(normal.status, 0);
  EXPECT_EQ(normal.out, "\x80");
  EXPECT_EQ(normal.err, "");
#if ZUV_PROFILER
  EXPECT_GT(fs::file_size(path("cpu.pprof")), 0u);
#endif
  EXPECT_FALSE(fs::exists(path("elsewhere.prof")));
  const Outcome wrong = run({}, {.env = GetParam().env});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, usage());
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ProfilerEnvironment,
    ::testing::Values(
        EnvCase{"StacktraceMethodVerbose", {"TCMALLOC_STACKTRACE_METHOD_VERBOSE=1"}},
        EnvCase{"UnknownStacktraceMethod", {"TCMALLOC_STACKTRACE_METHOD=bogus"}},
        EnvCase{"ChosenStacktraceMethod",
                {"TCMALLOC_STACKTRACE_METHOD=generic_fp", "TCMALLOC_STACKTRACE_METHOD_VERBOSE=1"}},
        EnvCase{"Verbose", {"PERFTOOLS_VERBOSE=10"}},
        EnvCase{"ProfileElsewhere",
                {"CPUPROFILE=elsewhere.prof", "CPUPROFILE_FREQUENCY=1000", "CPUPROFILE_REALTIME=1",
                 "CPUPROFILESIGNAL=12"}},
        EnvCase{"UnopenableProfile", {"CPUPROFILE=/nonexistent/x.prof"}},
        EnvCase{"PerThreadTimers",
                {"CPUPROFILE_PER_THREAD_TIMERS=1", "CPUPROFILE_TIMER_SIGNAL=40", "PERFTOOLS_VERBOSE=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
