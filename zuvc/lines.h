// The generated program before it becomes text: zuv lines with symbolic targets, the passes
// over them (placeholder expansion, jump threading, merging of equal lines, removal of lines
// that cannot run) and their numbering and spelling in zuv's keywords.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zuvc/syntax.h"

namespace nib {

// A zuv expression as a small tree: nodes in a vector, children before parents, root last.
struct ZNode {
  enum Kind : uint8_t { Zero, One, Var, At, Beyond, AddrOf, AddrOfBeyond, Nand } kind;
  uint64_t var = 0;  // Var, At, Beyond, AddrOf, AddrOfBeyond: the variable (a pointer for At/Beyond)
  int left = -1, right = -1;
  bool operator==(const ZNode&) const = default;
};
using ZExpr = std::vector<ZNode>;

constexpr int kNext = -2;  // the line after this one
constexpr int kHalt = -1;  // no target: the run ends
// In an expansion: line k of the lines the expander gives.
constexpr int Group(int k) { return -100 - k; }

struct ZLine {
  enum Kind : uint8_t {
    Assign,        // VARIABLE dst EQUALS expr
    AssignAt,      // THE VALUE AT VARIABLE dst EQUALS expr
    AssignBeyond,  // THE VALUE BEYOND VARIABLE dst EQUALS expr
    SetJump,       // THE JUMP REGISTER EQUALS expr
    Print,         // PRINT bit
    Read,          // READ
    Fail,          // ONE EQUALS ZERO: stops the run with an error
    Nop,           // only a jump; spelt as an assignment where it must stay
    Placeholder,   // expanded before numbering (call, return, frame push and pop)
  } kind;
  uint64_t dst = 0;
  bool bit = false;
  ZExpr expr;
  int t0 = kNext, t1 = kNext;  // label ids for jump register 0 and 1
  int holder = -1;             // Placeholder: its index in the expander's table
  Pos src;                     // the statement it was made for
  int scope = -1;              // the function it belongs to (source map), -1 for none
};

class Lines {
 public:
  int NewLabel();
  // The label names the next line added.
  void Place(int label);
  int Add(ZLine line);  // returns its index
  ZLine& Back() { return lines_.back(); }
  size_t Size() const { return lines_.size(); }
  // Labels pointing at nothing yet (placed after the last line) are given a Nop.
  void Close();

  // Replaces each placeholder by the lines `expand` gives; `expand` may make labels and must
  // give at least one line; the last inherits nothing, its own targets stand.
  void Expand(const std::function<std::vector<ZLine>(const ZLine&, Lines&)>& expand);

  // Jump threading, merging of equal lines and removal of lines that cannot run, from `entry`.
  void Optimise(int entryLabel, uint64_t junk);

  // Spells the lines kept by Optimise, numbered from 0 with the entry first; a Nop that
  // must stay (a jump to itself) assigns 0 to `junk`.
  std::string Text(uint64_t junk);
  const std::vector<ZLine>& All() const { return lines_; }
  std::vector<ZLine>& Mutable() { return lines_; }
  const std::vector<int>& Kept() const { return order_; }  // line indices, in number order

 private:
  int Resolve(int label) const { return label < 0 ? label : labelAt_[label]; }
  std::vector<ZLine> lines_;
  std::vector<int> labelAt_;   // label -> line index
  std::vector<int> unplaced_;  // labels waiting for the next line
  std::vector<int> order_;
  std::vector<int64_t> numberOf_;
};

// Spells n in ZERO and ONE, most significant first.
std::string Numeral(uint64_t n);
// Appends the spelling of an expression tree.
void SpellExpr(const ZExpr& e, std::string& out);

}  // namespace nib
