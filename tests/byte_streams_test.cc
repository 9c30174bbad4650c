// The library's byte streams: over memory, recording what passes, and over descriptors
// (pipes left non-blocking, reads and writes that fail).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ast.h"
#include "bitio/fd.h"
#include "bitio/memory.h"
#include "numerals.h"
#include "parsing.h"

namespace zuv::bitio {
namespace {

std::string drain(ByteSource& in, error& end) {
  std::string got;
  uint8_t b;
  while (!(end = in.ReadByte(b))) got += static_cast<char>(b);
  return got;
}

TEST(MemorySource, HandsOutItsBytesThenEnds) {
  const std::vector<uint8_t> bytes{0x00, 0xFF, 0x7A};
  MemorySource in{std::span<const uint8_t>(bytes)};
  error end;
  EXPECT_EQ(drain(in, end), std::string("\x00\xff\x7a", 3));
  EXPECT_EQ(end, ErrEndOfInput);
  EXPECT_EQ(in.Position(), 3u);
  uint8_t b;
  EXPECT_EQ(in.ReadByte(b), ErrEndOfInput);  // and stays at its end

  MemorySource text(std::string_view("zuv"));
  EXPECT_EQ(drain(text, end), "zuv");
  MemorySource none;
  EXPECT_EQ(none.ReadByte(b), ErrEndOfInput);
}

TEST(MemorySink, GrowsOrStopsAtItsLimit) {
  MemorySink unbounded;
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(unbounded.WriteByte(static_cast<uint8_t>(i)), nullptr);
  EXPECT_EQ(unbounded.Bytes().size(), 100000u);

  MemorySink bounded(2);
  EXPECT_EQ(bounded.WriteByte('a'), nullptr);
  EXPECT_EQ(bounded.WriteByte('b'), nullptr);
  EXPECT_EQ(bounded.WriteByte('c'), ErrShortWrite);  // refused, and nothing kept
  EXPECT_EQ(bounded.Text(), "ab");
  bounded.Clear();
  EXPECT_EQ(bounded.WriteByte('d'), nullptr);
  EXPECT_EQ(bounded.Text(), "d");

  MemorySink none(0);
  EXPECT_EQ(none.WriteByte('x'), ErrShortWrite);
}

TEST(MemorySink, AFullOneFailsTheRunOnThePrintThatCompletesTheByte) {
  // Two bytes of 1 bits; the sink holds one.
  std::string text;
  for (uint64_t i = 0; i < 16; ++i)
    text += "LINE NUMBER " + testing::Numeral(i) + " CODE PRINT ONE" +
            (i < 15 ? " GOTO " + testing::Numeral(i + 1) : "") + "\n";
  const Program prog = testing::MustParse(text);
  MemorySource in;
  MemorySink out(1);
  const error err = prog.RunByte(in, out);
  const auto* failure = dynamic_cast<const ProgramError*>(err.get());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Err, ErrShortWrite);
  EXPECT_EQ(failure->Line, 15u);
  EXPECT_EQ(err->Error(), "zuv: on line 15: short write");
  EXPECT_EQ(out.Bytes(), std::vector<uint8_t>{0xFF});
}

TEST(RecordingStreams, ReplayTheInputAndKeepTheOutput) {
  MemorySource file(std::string_view("abc"));
  RecordingSource in(file);
  uint8_t b;
  ASSERT_EQ(in.ReadByte(b), nullptr);
  ASSERT_EQ(in.ReadByte(b), nullptr);
  EXPECT_EQ(in.Kept(), "ab");
  in.Rewind();  // the kept bytes again, then on from the source
  error end;
  EXPECT_EQ(drain(in, end), "abc");
  EXPECT_EQ(end, ErrEndOfInput);
  EXPECT_EQ(in.Kept(), "abc");

  MemorySink target(1);
  RecordingSink out(&target);
  EXPECT_EQ(out.WriteByte('x'), nullptr);
  EXPECT_EQ(out.WriteByte('y'), ErrShortWrite);  // what the target refused is not kept
  EXPECT_EQ(out.Kept(), "x");
  out.ClearKept();
  EXPECT_EQ(out.Kept(), "");

  RecordingSink nowhere;
  EXPECT_EQ(nowhere.WriteByte('z'), nullptr);
  EXPECT_EQ(nowhere.Kept(), "z");
}

// A pipe whose ends are closed at the end of the test.
struct pipeEnds {
  int read = -1, write = -1;
  explicit pipeEnds(int flags = 0) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | flags), 0);
    read = fds[0];
    write = fds[1];
  }
  void closeWrite() {
    ::close(write);
    write = -1;
  }
  ~pipeEnds() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

TEST(FdStreams, MoveOneByteAtATime) {
  pipeEnds p;
  FdSink out(p.write, "/dev/stdout");
  ASSERT_EQ(out.WriteByte('h'), nullptr);
  ASSERT_EQ(out.WriteByte('i'), nullptr);
  p.closeWrite();
  FdSource in(p.read, "/dev/stdin");
  uint8_t b;
  ASSERT_EQ(in.ReadByte(b), nullptr);
  EXPECT_EQ(b, 'h');
  // One byte per read: the other byte is still in the pipe.
  char rest[4];
  EXPECT_EQ(::read(p.read, rest, sizeof rest), 1);
  EXPECT_EQ(in.ReadByte(b), ErrEndOfInput);
}

TEST(FdStreams, WaitOnANonBlockingDescriptor) {
  // A reader that finds nothing yet waits for the byte instead of failing with EAGAIN...
  pipeEnds input(O_NONBLOCK);
  std::thread writer([&] {
    pollfd wait{input.read, POLLIN, 0};
    ::poll(&wait, 1, 50);  // most often the read below is waiting by now
    ASSERT_EQ(::write(input.write, "z", 1), 1);
  });
  FdSource in(input.read, "in");
  uint8_t b = 0;
  EXPECT_EQ(in.ReadByte(b), nullptr);
  EXPECT_EQ(b, 'z');
  writer.join();

  // ... and a writer into a full pipe waits until there is room.
  pipeEnds output(O_NONBLOCK);
  std::vector<char> filler(1 << 16);
  while (::write(output.write, filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  std::thread reader([&] {
    pollfd wait{output.read, POLLIN, 0};
    ::poll(&wait, 1, 50);
    while (::read(output.read, filler.data(), filler.size()) > 0) {
    }
  });
  FdSink out(output.write, "out");
  EXPECT_EQ(out.WriteByte('y'), nullptr);
  reader.join();
}

TEST(FdStreams, RepeatACallThatASignalInterrupted) {
  // A handler installed without SA_RESTART: a read blocked when the signal comes fails with
  // EINTR, and the source must read again rather than report it.
  struct sigaction interrupt {
  }, before{};
  interrupt.sa_handler = [](int) {};
  sigemptyset(&interrupt.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &before), 0);
  pipeEnds p;
  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    pollfd wait{p.read, POLLIN, 0};
    ::poll(&wait, 1, 50);  // most often the read below is blocked by now
    ::pthread_kill(reader, SIGUSR1);
    ::poll(&wait, 1, 50);
    ASSERT_EQ(::write(p.write, "k", 1), 1);
  });
  FdSource in(p.read, "in");
  uint8_t b = 0;
  EXPECT_EQ(in.ReadByte(b), nullptr);
  EXPECT_EQ(b, 'k');
  writer.join();
  ::sigaction(SIGUSR1, &before, nullptr);
}

TEST(FdStreams, FailuresReadAsTheCommandWordsThem) {
  pipeEnds p;
  FdSource wrongEnd(p.write, "/dev/stdin");  // a pipe's write end cannot be read
  uint8_t b;
  const error err = wrongEnd.ReadByte(b);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "read /dev/stdin: bad file descriptor");

  FdSink readEnd(p.read, "/dev/stdout");
  EXPECT_EQ(readEnd.WriteByte('x'), ErrShortWrite);
  EXPECT_EQ(ErrShortWrite->Error(), "short write");
}

}  // namespace
}  // namespace zuv::bitio
