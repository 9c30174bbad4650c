#include "zuvls/text_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace zuv::ls {

TextLines::TextLines(std::string_view text, Encoding encoding) : text_(text), encoding_(encoding) {
  scan(0, UINT32_MAX);
}

namespace {

// Whether the bytes [p, end) are all ASCII, eight at a time.
bool allAscii(const char* p, const char* end) {
  uint64_t high = 0;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080u) == 0;
}

}  // namespace

void TextLines::scan(uint32_t from, uint32_t to) {
  // Line by line: the next line feed by memchr, then a carriage return before it, if any.
  const char* const base = text_.data();
  const char* const end = base + text_.size();
  const char* start = base + from;
  for (;;) {
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
    const char* stop = feed ? feed : end;
    const char* ret = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(stop - start)));
    const char* brk = ret ? ret : feed;
    if (!brk) break;
    starts_.push_back(static_cast<uint32_t>(start - base));
    ends_.push_back(static_cast<uint32_t>(brk - base));
    ascii_.push_back(allAscii(start, brk));
    start = brk + (*brk == '\r' && brk + 1 < end && brk[1] == '\n' ? 2 : 1);
    if (static_cast<uint32_t>(start - base) == to) return;  // the next line is known already
  }
  starts_.push_back(static_cast<uint32_t>(start - base));
  ends_.push_back(static_cast<uint32_t>(text_.size()));
  ascii_.push_back(allAscii(start, end));
}

void TextLines::Replaced(std::string_view text, uint32_t begin, uint32_t oldEnd, uint32_t newEnd) {
  // Lines from the one before the edit (whose break may join a line feed put after it) to the
  // first that starts after the edit are read again; the ones after keep their shape and move.
  const auto line = [&](uint32_t offset) {
    return static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() -
                                 1);
  };
  const uint32_t first = line(begin) > 0 ? line(begin) - 1 : 0;
  const uint32_t next = line(oldEnd) + 1;  // the first line left as it is, if any
  const auto delta = static_cast<uint32_t>(int64_t{newEnd} - int64_t{oldEnd});  // modulo 2^32
  const uint32_t count = LineCount();
  for (uint32_t i = next; i < count; ++i) {
    starts_[i] += delta;
    ends_[i] += delta;
  }
  // The lines read again are read after the end and then put in the place of the old ones, so
  // that the lines after them move once, and only when their number changes.
  const uint32_t from = starts_[first];
  text_ = text;
  scan(from, next < count ? starts_[next] : UINT32_MAX);
  const auto splice = [&](auto& v) {
    using diff = std::ptrdiff_t;
    const diff read = static_cast<diff>(v.size() - count), old = static_cast<diff>(next - first);
    const auto at = v.begin() + static_cast<diff>(first);
    if (read <= old) {
      std::move(v.end() - read, v.end(), at);
      v.erase(at + read, at + old);
      v.resize(v.size() - static_cast<size_t>(read));
    } else {
      std::move(v.end() - read, v.end() - read + old, at);  // as many as there were
      const auto rest = v.erase(v.end() - read, v.end() - read + old);
      std::rotate(at + old, rest, v.end());  // the others after them
    }
  };
  splice(starts_);
  splice(ends_);
  splice(ascii_);
}

namespace {

// The code units of the character at p (n bytes available), and its size in bytes.
struct unit {
  uint32_t units, bytes;
};
unit characterAt(const unsigned char* p, size_t n, Encoding encoding) {
  const utf8::decoded d = utf8::Decode(p, n);
  const uint32_t bytes = static_cast<uint32_t>(d.size);
  if (encoding == Encoding::Utf8) return {bytes, bytes};
  return {d.ch >= 0x10000 && !d.invalid() ? 2u : 1u, bytes};
}

}  // namespace

Position TextLines::At(uint32_t offset) const {
  uint32_t line = 0;
  return At(offset, line);
}

Position TextLines::At(uint32_t offset, uint32_t& line) const {
  // From the line of the place before, when this one is on it or the next.
  const auto count = static_cast<uint32_t>(starts_.size());
  if (line >= count || starts_[line] > offset) {
    line =
        static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1);
  } else if (line + 1 < count && starts_[line + 1] <= offset) {
    line = static_cast<uint32_t>(std::upper_bound(starts_.begin() + line + 1, starts_.end(), offset) -
                                 starts_.begin() - 1);
  }
  const uint32_t start = starts_[line];
  offset = std::min(offset, ends_[line]);
  if (ascii_[line] || encoding_ == Encoding::Utf8) return {line, offset - start};
  uint32_t column = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  for (uint32_t i = start; i < offset;) {
    const unit u = characterAt(p + i, ends_[line] - i, encoding_);
    column += u.units;
    i += u.bytes;
  }
  return {line, column};
}

std::optional<uint32_t> TextLines::Offset(Position pos) const {
  if (pos.line >= starts_.size()) return std::nullopt;
  const uint32_t start = starts_[pos.line], end = ends_[pos.line];
  if (ascii_[pos.line]) return std::min(start + pos.character, end);
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  uint32_t column = 0, i = start;
  while (i < end) {
    const unit u = characterAt(p + i, end - i, encoding_);
    if (column + u.units > pos.character) break;
    column += u.units;
    i += u.bytes;
  }
  return i;
}

}  // namespace zuv::ls
