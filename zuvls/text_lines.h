// An editor's lines and columns over a document's bytes. The protocol ends a line at a line
// feed, a carriage return or both together, and counts columns in UTF-16 code units unless
// the client and server agree on UTF-8 bytes; the analyses count in bytes from the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zuv::ls {

enum class Encoding { Utf8, Utf16 };

struct Position {
  uint32_t line = 0, character = 0;
};

class TextLines {
 public:
  TextLines(std::string_view text, Encoding encoding);

  uint32_t LineCount() const { return static_cast<uint32_t>(starts_.size()); }
  // The position of a byte offset (at most the text's size).
  Position At(uint32_t offset) const;
  // The same, for places in increasing order: `line` is the line of the one before (0 at
  // first), and becomes this one's.
  Position At(uint32_t offset, uint32_t& line) const;
  // The offset of a position: none for a line past the last one; a column past the end of
  // its line stands for the line's end, as the protocol wants, and a column inside a
  // character for that character's start.
  std::optional<uint32_t> Offset(Position p) const;
  // The offset where the line ends (before its line break).
  uint32_t LineEnd(uint32_t line) const { return ends_[line]; }

  // After the bytes [begin, oldEnd) of the text became [begin, newEnd) of text: reads only the
  // lines around the edit again, so that an edit of a large document costs little.
  void Replaced(std::string_view text, uint32_t begin, uint32_t oldEnd, uint32_t newEnd);

 private:
  // Finds the lines that start at from, up to the one that starts at to (which it leaves
  // out), or to the end of the text.
  void scan(uint32_t from, uint32_t to);

  std::string_view text_;
  Encoding encoding_;
  std::vector<uint32_t> starts_, ends_;  // of each line, its break excluded
  std::vector<uint8_t> ascii_;           // a line of ASCII only: columns are bytes
};

}  // namespace zuv::ls
