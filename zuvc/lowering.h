// The lowering's working state, shared by its two files: lower.cc (statements and
// expressions) and routines.cc (calls, returns, frames, array routines, the program's start).
#pragma once

#include <deque>
#include <optional>
#include <unordered_map>

#include "zuvc/lower.h"

namespace nib {

// Something the code jumps into and comes back from: a function or an array's routine.
struct Routine {
  const Function* fn = nullptr;  // or null for an array's routine
  const Symbol* array = nullptr;
  int entry = -1, ret = -1;  // labels
  std::vector<int> sites;    // the label each call comes back to
  uint64_t retBase = 0;      // the return number's bits (made when the sites are known)
  int retBits = 0;
  uint64_t result = 0;  // the result's bits
  uint64_t index = 0;   // array routine: the index bits
  int indexBits = 0;
  // A recursive function's stack.
  uint64_t sp = 0, nx = 0;
  size_t frameBits = 0;  // the most any call saves, the return number's bits not counted
  int scope = -1;
};

// A placeholder line's meaning, expanded once every routine's call sites are known.
struct Holder {
  enum Kind { CallJump, Return, Push, Pop } kind;
  Routine* routine;  // the callee (CallJump), the function returning (Return), the caller (Push, Pop)
  int site = 0;
  std::vector<uint64_t> save;  // Push, Pop: the caller's bits that live across the call
};

class Lowering {
 public:
  Lowering(const Program& p, const LowerOptions& o);
  std::unique_ptr<Lowered> Run();

 private:
  friend class LiveWord;
  // ---- variables ----
  uint64_t NewBits(int n, bool cell = false);
  uint64_t NewAddress();
  uint64_t Base(const Symbol* s);
  uint64_t HiddenBit();
  Word ReadVar(uint64_t base, int width);
  void WriteVar(uint64_t base, Word w);
  void DropVar(uint64_t base, int width);
  bool Stable(Key k) const;

  // ---- control ----
  void Boundary(ZLine* extra, Node value = -1);
  void Jump(int label);
  void Place(int label);
  void Branch(Node cond, int ifZero, int ifOne);
  ZLine Make(ZLine::Kind k) const;
  void AddLine(ZLine l) { lines_.Add(std::move(l)); }
  int AddHolder(Holder::Kind k, Routine* r, int site, ZLine line, std::vector<uint64_t> save = {});

  // ---- statements and expressions (lower.cc) ----
  void Function(Routine& r);
  void Statement(const Stmt& s);
  void Cond(const Expr& e, int ifTrue, int ifFalse);
  Word Value(const Expr& e, int width);
  Word Natural(const Expr& e);  // at the expression's own width (64 for an untyped constant)
  Word BinaryValue(Op op, const Expr& a, const Expr& b, int width);
  Word Arith(Op op, Word a, Word b, const Expr* bExpr);
  Word CallValue(const Expr& e);
  Word CallFunction(const nib::Function* f, std::vector<Word> args);
  Word Builtin(const Expr& e);
  void PrintBit(Node b);
  void PrintWord(Word w);
  void PrintConst(uint64_t v, int bits);
  // Reads n bits of input into hidden bits, or into the n bits from variable `into` on.
  Word ReadBits(int n, std::optional<uint64_t> into = std::nullopt);
  // The value of an initialisation or assignment of a `width`-bit variable from `value`: input
  // read straight into the variable's own bits (`c = get();` needs no copy), or the value.
  Word ValueInto(const Expr& value, const Symbol* sym, int width);

  // ---- arrays (routines.cc) ----
  struct Element {
    const Symbol* array;
    bool fixed;
    uint64_t k;  // fixed index
    Word index;
  };
  Element Index(const Expr& e);
  void Reach(Element& el);  // the routine call that points the address variables at it
  Word Load(Element& el);
  void Store(Element& el, Word value);

  // ---- routines (routines.cc) ----
  Routine& RoutineOf(const nib::Function* f);
  Routine& ArrayRoutine(const Symbol* a);
  std::vector<ZLine> ExpandHolder(const ZLine& l);
  void EmitArrayRoutine(Routine& r);
  void EmitStart();
  void EmitFailure(int label, const std::string& message);
  std::vector<uint64_t> FrameBits(const Holder& h) const;

  const Program& prog_;
  LowerOptions opt_;
  std::unique_ptr<Lowered> out_;
  Lines& lines_;
  Net net_;

  uint64_t next_ = 0;                        // the next free variable number
  std::vector<char> kind_;                   // by variable: 'b' bit, 'c' array cell, 'a' address
  std::unordered_map<uint64_t, int> owner_;  // bit variables that belong to a function
  std::map<const Symbol*, uint64_t> base_;
  std::vector<uint64_t> scratch_;
  std::vector<uint64_t> pointers_;   // P0, P1, ...: the element's bits
  uint64_t walker_ = 0, spare_ = 0;  // the frame walker and a copy, address variables

  std::deque<Routine> routines_;
  std::map<const nib::Function*, Routine*> fnRoutine_;
  std::map<const Symbol*, Routine*> arrayRoutine_;
  std::vector<Routine*> todo_;
  std::vector<Holder> holders_;
  std::map<const nib::Function*, std::vector<uint64_t>> hidden_;  // per function, reused by statements
  size_t hiddenUsed_ = 0;

  Routine* cur_ = nullptr;  // the function being lowered
  Pos pos_;
  std::vector<Word*> live_;                 // values computed and still needed: kept across boundaries
  std::vector<const Symbol*> inScope_;      // the current function's parameters and visible locals
  std::vector<std::pair<int, int>> loops_;  // (continue, break) labels
  std::map<const Stmt*, std::pair<int, int>> loopLabels_;
  std::map<const Symbol*, Word> inlined_;  // parameters of a function written out in place
  bool indirectRead_ = false;              // the network reads array elements through address variables
  int indexError_ = -1, depthError_ = -1, entry_ = -1;
};

// Keeps a word's value across the boundaries met while it is alive.
class LiveWord {
 public:
  LiveWord(Lowering& l, Word& w) : l_(l) { l_.live_.push_back(&w); }
  ~LiveWord() { l_.live_.pop_back(); }

 private:
  Lowering& l_;
};

uint64_t WordMask(int w);

}  // namespace nib
