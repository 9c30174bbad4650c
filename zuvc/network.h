// The NAND network of one straight run of code. Reads of bit variables become leaves, every
// operation becomes NAND nodes (hash-consed, so an equal subexpression is one node, and folded,
// so constants and double negations disappear), and writes only record the node a variable
// should hold. Flush then turns the network into zuv lines: nodes used several times go into
// scratch variables once, the rest are written out inside the expression that uses them, and
// the stores come in an order that reads every variable before it is overwritten.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "zuvc/lines.h"

namespace nib {

using Node = int32_t;
constexpr Node kZero = 0, kOne = 1;

// What a network reads and writes: a bit variable, or the cell THE VALUE AT (or BEYOND) a
// pointer variable names.
using Key = uint64_t;
constexpr Key Direct(uint64_t v) { return v; }
constexpr Key Indirect(uint64_t ptr, bool beyond) { return (1ull << 63) | ptr << 1 | (beyond ? 1 : 0); }
constexpr bool IsIndirect(Key k) { return k >> 63; }

class Net {
 public:
  // scratch(i) is the number of the i-th scratch bit variable.
  explicit Net(std::function<uint64_t(int)> scratch);

  Node Nand(Node a, Node b);
  Node Not(Node a) { return Nand(a, kOne); }
  Node And(Node a, Node b) { return Not(Nand(a, b)); }
  Node Or(Node a, Node b) {
    const Node nb = Not(b);  // one order of making nodes (see Xor)
    return Nand(Not(a), nb);
  }
  Node Xor(Node a, Node b);
  Node Mux(Node c, Node a, Node b);  // c ? a : b
  static Node Const(bool b) { return b ? kOne : kZero; }

  Node Read(Key k);
  void Write(Key k, Node n);
  void Drop(Key k);  // the variable's value no longer matters: no store for it
  bool Dirty(Key k) const { return dirty_.count(k) > 0; }
  // The variable a leaf reads, if n is a leaf.
  bool LeafKey(Node n, Key* k) const;
  size_t Nands() const { return nands_; }  // NANDs written out so far

  // Ends the straight run: the stores, then `extra` if given, whose expression becomes the
  // value of `value` as it stands after the stores. Afterwards the network is empty.
  void Flush(Lines& out, Pos src, int scope, ZLine* extra = nullptr, Node value = -1);

 private:
  struct Data {
    enum Kind : uint8_t { Zero, One, Leaf, Nand } kind;
    Key key = 0;
    Node a = 0, b = 0;
  };
  bool IsNot(Node n, Node* x) const;
  void Reset();
  // Spells node n into e; leaves and nodes with a scratch variable stop the descent.
  int Build(Node n, ZExpr& e, bool after) const;

  std::function<uint64_t(int)> scratch_;
  std::vector<Data> nodes_;
  // The NAND of each pair of nodes made so far, by open addressing: a network is made and
  // emptied for every straight run, and a table of nodes would allocate for each NAND.
  class NandTable {
   public:
    Node Find(Node a, Node b, std::vector<Data>& nodes);  // makes the node if it is new
    void Clear();

   private:
    static uint64_t Mix(uint64_t k) {
      k ^= k >> 31;
      k *= 0x9E3779B97F4A7C15ull;
      return k ^ (k >> 29);
    }
    void Grow(const std::vector<Data>& nodes);
    std::vector<Node> slot_;  // node, or -1
    std::vector<uint32_t> filled_;
  };
  NandTable nands_of_;
  std::unordered_map<Key, Node> leaves_;
  std::unordered_map<Key, Node> cur_;
  std::unordered_map<Key, size_t> dirty_;  // key -> order of its first write
  std::vector<Key> dirtyOrder_;
  size_t nands_ = 0;

  // Flush's tables, kept between flushes to save allocations.
  std::vector<int> uses_, size_, depth_;
  std::vector<int64_t> temp_;  // node -> scratch variable, or -1
  std::vector<uint32_t> mark_;
  std::unordered_map<Key, uint64_t> subst_;  // leaves to read from a copy
  std::unordered_map<Node, Key> storedIn_;   // after the stores: node -> a key holding it
};

// Words: bits least significant first.
using Word = std::vector<Node>;

Word ConstWord(uint64_t v, int width);
// a + b + carry (widths equal); the carry out in *carryOut if asked.
Word AddWords(Net& n, const Word& a, const Word& b, Node carry = kZero, Node* carryOut = nullptr);
Word SubWords(Net& n, const Word& a, const Word& b);  // a - b
Node EqualWords(Net& n, const Word& a, const Word& b);
Node LessWords(Net& n, const Word& a, const Word& b);  // unsigned a < b
Word Resize(const Word& a, int width);                 // truncates or fills with 0

}  // namespace nib
