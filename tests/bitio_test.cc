// The bit reader and writer over in-memory byte streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitio/reader.h"
#include "bitio/writer.h"
#include "streams.h"

namespace zuv::bitio {
namespace {

using bytes = testing::memorySource;
using sink = testing::memorySink;

// A script of reader steps: 'r' reads a bit, 'u' unreads. Each step's expected result is a
// bit ('0', '1'), 'E' for the source's end, 'D' for ErrDoubleUnread, or '.' for success.
struct readerCase {
  const char* name;
  std::vector<uint8_t> input;
  std::string steps;
  // One character per step, in the order of the steps; the two strings are compared whole.
  std::string want;
  int byteCalls;  // how many times the reader asked the source for a byte
};

// Plays each script against a fresh source and reader, so neither buffered bits nor the count of
// source calls carries over from one case to the next.
TEST(BitReader, Steps) {
  const readerCase cases[] = {
      {"msb first, then end of input", {0xA5, 0x01}, std::string(16, 'r') + "r", "1010010100000001E", 3},
      {"unread after end gives the last bit again", {0x01}, "rrrrrrrrruur", "00000001E.D1", 2},
      {"read unread read takes one byte", {0x80}, "rur", "1.1", 1},
      {"unread after the eighth bit", {0x01, 0x80}, "rrrrrrrrur", "00000001.1", 1},
      {"the byte after an unread eighth bit", {0x01, 0x80}, "rrrrrrrrurr", "00000001.11", 2},
      {"a new reader refuses unread", {0xFF}, "ur", "D1", 1},
      {"unread twice in a row", {0xFF}, "ruu", "1.D", 1},
      {"empty source, every read asks again", {}, "rrr", "EEE", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes source(c.input);
    reader r(source);
    std::string got;
    for (char step : c.steps) {
      if (step == 'r') {
        // Starts as true so that the check at the end of input proves ReadBit set it to false,
        // rather than left it alone.
        bool bit = true;
        error err = r.ReadBit(bit);
        if (err == ErrEndOfInput) {
          EXPECT_FALSE(bit);
          got += 'E';
        } else {
          ASSERT_EQ(err, nullptr);
          got += bit ? '1' : '0';
        }
      } else {
        error err = r.UnreadBit();
        // An unexpected error becomes '?', which no case wants, so it shows up in the comparison
        // of the whole script.
        got += err == ErrDoubleUnread ? 'D' : err ? '?' : '.';
      }
    }
    EXPECT_EQ(got, c.want);
    // Requests that find the end count too: 17 reads of a two-byte input make 3 calls, two for
    // bytes and one for the end.
    EXPECT_EQ(source.calls, c.byteCalls);
  }
}

TEST(BitReader, DoubleUnreadMessage) {
  EXPECT_EQ(ErrDoubleUnread->Error(), "bitio: UnreadBit called without a call to ReadBit");
}

TEST(BitWriter, PacksMostSignificantFirst) {
  struct writerCase {
    const char* name;
    std::string bits;
    // Complete bytes only: of the ten bits 1010000000, the first eight give 0xA0 and the last two
    // are not sent.
    std::vector<uint8_t> want;
  };
  const writerCase cases[] = {
      {"1 0 1 and seven zeros", "1010000000", {0xA0}},  {"seven bits send nothing", "1111111", {}},
      {"eight bits send one byte", "01000001", {0x41}}, {"nine bits", "010000011", {0x41}},
      {"two bytes", "0100000110000000", {0x41, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink out;
    writer w(out);
    for (char b : c.bits) ASSERT_EQ(w.WriteBit(b == '1'), nullptr);
    EXPECT_EQ(out.written, c.want);
  }
}

TEST(BitWriter, SendsTheByteDuringItsEighthBit) {
  sink out;
  writer w(out);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(w.WriteBit(true), nullptr);
  EXPECT_EQ(out.calls, 0);
  ASSERT_EQ(w.WriteBit(true), nullptr);
  EXPECT_EQ(out.written, std::vector<uint8_t>{0xFF});
}

TEST(BitWriter, RetriesAByteWhoseWriteFailed) {
  // Refuses the first two writes, counted from 0; the third goes through.
  sink out(testing::refuseCalls({0, 1}));
  writer w(out);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(w.WriteBit(i % 2 == 0), nullptr);  // 1010101
  EXPECT_EQ(w.WriteBit(false), out.refused);  // completes 0xAA, whose write fails
  // Index 8 means a full byte is still held, waiting to be sent.
  EXPECT_EQ(w.index, 8);
  EXPECT_EQ(w.WriteBit(true), out.refused);  // tried again first, fails again: bit not taken
  EXPECT_EQ(w.index, 8);
  EXPECT_EQ(w.WriteBit(true), nullptr);  // sent; this bit starts the next byte
  // Seven zeros after the accepted 1 complete 10000000, which is 0x80.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(w.WriteBit(false), nullptr);
  EXPECT_EQ(out.written, (std::vector<uint8_t>{0xAA, 0x80}));
  // Two refused attempts at 0xAA, its successful write, then 0x80.
  EXPECT_EQ(out.calls, 4);
}

TEST(Factories, StartEmpty) {
  bytes source({0x80});
  auto r = NewReader(source);
  // The refused unread must leave the reader as it was: the next read still gives the top bit of
  // 0x80.
  EXPECT_EQ(r->UnreadBit(), ErrDoubleUnread);
  bool bit = false;
  EXPECT_EQ(r->ReadBit(bit), nullptr);
  EXPECT_TRUE(bit);

  sink out;
  auto w = NewWriter(out);
  // Only the last bit is 1, and it lands in the lowest place: 0x01.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(w->WriteBit(i == 7), nullptr);
  EXPECT_EQ(out.written, std::vector<uint8_t>{0x01});
}

}  // namespace
}  // namespace zuv::bitio
