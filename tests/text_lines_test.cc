// The language server's lines and columns: an edit of a large document reads only the lines
// around it again; on random texts and edits that must give what reading the whole new text
// gives, in both encodings.
#include "zuvls/text_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zuv::ls {
namespace {

void expectSame(const TextLines& got, const TextLines& want, const std::string& text) {
  ASSERT_EQ(got.LineCount(), want.LineCount());
  for (uint32_t l = 0; l < want.LineCount(); ++l) {
    EXPECT_EQ(got.LineEnd(l), want.LineEnd(l)) << l;
    EXPECT_EQ(got.Offset({l, 0}), want.Offset({l, 0})) << l;
    EXPECT_EQ(got.Offset({l, 3}), want.Offset({l, 3})) << l;
  }
  for (uint32_t o = 0; o <= text.size(); ++o) {
    const Position a = got.At(o), b = want.At(o);
    EXPECT_EQ(a.line, b.line) << o;
    EXPECT_EQ(a.character, b.character) << o;
  }
}

TEST(TextLines, EditsReadAgainOnlyAroundThemAsAWholeReadingWould) {
  // Line breaks of all three kinds, and characters of one, two and four bytes (two UTF-16 units).
  const std::string pieces[] = {"a", "b", "\n", "\r", "\r\n", "\xc3\xa9", "\xf0\x9d\x92\xb5", "\xe3\x80\x80"};
  std::mt19937 random(17);
  auto some = [&](int most) {
    std::string out;
    for (int n = std::uniform_int_distribution<int>(0, most)(random); n > 0; --n)
      out += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
    return out;
  };
  for (Encoding encoding : {Encoding::Utf16, Encoding::Utf8}) {
    for (int round = 0; round < 200; ++round) {
      std::string text = some(30);
      TextLines lines(text, encoding);
      for (int edit = 0; edit < 10; ++edit) {
        // Edits at byte offsets, as a client's positions become after conversion; the pieces
        // keep characters whole only where they are cut between pieces, which is enough for
        // the lines, which are made of bytes.
        const auto begin =
            std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(text.size()))(random);
        const auto end =
            std::uniform_int_distribution<uint32_t>(begin, static_cast<uint32_t>(text.size()))(random);
        const std::string put = some(6);
        text.replace(begin, end - begin, put);
        lines.Replaced(text, begin, end, begin + static_cast<uint32_t>(put.size()));
        expectSame(lines, TextLines(text, encoding), text);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace zuv::ls
