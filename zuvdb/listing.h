// The lines of one program as zuvdb shows them: numbered in a dense index, so that a tracer
// or a counter finds a line's row without hashing, with each line's short form. The source
// text is not kept: a line's text is read from the file when it is shown, so that a session
// holds no copy of a source, however large.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"

namespace zuv::debugger {

class Listing {
 public:
  struct row {
    uint64_t number;
    const line* l;
    std::string shortForm;  // the statement's short form
  };

  // path: the program's source file, read again for SourceText.
  Listing(const Program& prog, std::string path);

  const std::vector<row>& Rows() const { return rows_; }  // by line number
  // The row of line n, which must be a line of the program.
  size_t IndexOf(uint64_t n) const {
    if (!direct_.empty()) return direct_[n - lowest_];
    return findSorted(n);
  }
  // The row of line n, or Rows().size() when the program has no such line.
  size_t Find(uint64_t n) const;

  // The line's source text with each run of white space shown as one blank, and cut after
  // about kSourceTextLimit bytes; empty when the file cannot be read there.
  static constexpr size_t kSourceTextLimit = 240;
  std::string SourceText(size_t index) const;
  // The rows in the order of their place in the source.
  const std::vector<size_t>& SourceOrder() const { return sourceOrder_; }

 private:
  size_t findSorted(uint64_t n) const;

  std::string path_;
  std::vector<row> rows_;
  std::vector<uint32_t> direct_;  // row by n - lowest_, when the numbers are dense enough
  uint64_t lowest_ = 0;
  std::vector<size_t> sourceOrder_;
};

}  // namespace zuv::debugger
