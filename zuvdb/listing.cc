// The program's lines for display: short forms built once, and a row index by line number.
#include "zuvdb/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "control/describe.h"

namespace zuv::debugger {

Listing::Listing(const Program& prog, std::string path) : path_(std::move(path)) {
  rows_.reserve(prog.Size());
  for (const auto& [n, l] : prog.Lines()) rows_.push_back({n, &l, ShortForm(*l.stmt)});
  std::sort(rows_.begin(), rows_.end(), [](const row& a, const row& b) { return a.number < b.number; });
  if (!rows_.empty()) {
    // A direct table when it is at most a few times the number of lines.
    const uint64_t span = rows_.back().number - rows_.front().number;
    if (span < 4 * rows_.size() + 1024) {
      lowest_ = rows_.front().number;
      direct_.assign(span + 1, 0);
      for (size_t i = 0; i < rows_.size(); ++i) direct_[rows_[i].number - lowest_] = static_cast<uint32_t>(i);
    }
  }
  sourceOrder_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) sourceOrder_[i] = i;
  std::stable_sort(sourceOrder_.begin(), sourceOrder_.end(),
                   [&](size_t a, size_t b) { return rows_[a].l->where.offset < rows_[b].l->where.offset; });
}

size_t Listing::findSorted(uint64_t n) const {
  auto it =
      std::lower_bound(rows_.begin(), rows_.end(), n, [](const row& r, uint64_t v) { return r.number < v; });
  return static_cast<size_t>(it - rows_.begin());
}

size_t Listing::Find(uint64_t n) const {
  const size_t i = findSorted(n);
  return i < rows_.size() && rows_[i].number == n ? i : rows_.size();
}

std::string Listing::SourceText(size_t index) const {
  const SourceSpan& w = rows_[index].l->where;
  if (w.length <= 0 || w.offset < 0) return "";
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  bool blank = false;
  char buf[4096];
  auto offset = static_cast<uint64_t>(w.offset);
  auto left = static_cast<uint64_t>(w.length);
  while (left > 0) {
    const ssize_t got = ::pread(fd, buf, std::min<uint64_t>(sizeof buf, left), static_cast<off_t>(offset));
    if (got <= 0) break;
    offset += static_cast<uint64_t>(got);
    left -= static_cast<uint64_t>(got);
    for (char c : std::string_view(buf, static_cast<size_t>(got))) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        blank = true;
        continue;
      }
      // A line may be as long as its expression is deep: past the limit it ends in "...", cut
      // before a byte that continues a UTF-8 sequence.
      if (out.size() >= kSourceTextLimit && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ::close(fd);
        return out + "...";
      }
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += c;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace zuv::debugger
