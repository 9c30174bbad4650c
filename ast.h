// The syntax tree and the program table: the records the parser builds and the interpreter
// runs. A program is a table from line number to line; each line holds one statement and up
// to two jump targets, one for each value of the jump register.
//
// Records form closed families tagged by kind. Subtrees are owned through ExprPtr and StmtPtr,
// whose deleters free a tree with the walk of walk.h, so that destroying an expression nested a
// million levels deep takes no deeper stack than a flat one.
//
// A tree has no holes: a node constructor given a null operand throws std::invalid_argument
// (freeing the operands it was given), and AddLine refuses a null statement with an error.
// Records are not changed once built: their operands are read through accessors that give
// const references, and only the deleter takes a tree apart.
#pragma once

#include <zuv/bitio/interface.h>
#include <zuv/errors/error.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace zuv {

using bitio::BitReader;
using bitio::BitWriter;
using bitio::ByteSink;
using bitio::ByteSource;

// ---- Expressions -------------------------------------------------------------------------

enum class ExprKind : uint8_t { NandExpr, VarExpr, AddrExpr, NextExpr, StarExpr, BitExpr };

class Expr {
 public:
  const ExprKind kind;

  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

 protected:
  explicit Expr(ExprKind kind) : kind(kind) {}
  ~Expr() = default;  // records are deleted through ExprDeleter, which knows their kinds
};

struct ExprDeleter {
  void operator()(Expr* e) const noexcept;

 private:
  class unlinking;  // the stack of the walk that frees a tree (ast.cc)
};
using ExprPtr = std::unique_ptr<Expr, ExprDeleter>;

// e itself; throws std::invalid_argument "zuv: NODE has a null operand" when e is null.
[[noreturn]] void throwNullOperand(const char* node);
inline ExprPtr required(ExprPtr e, const char* node) {
  if (!e) [[unlikely]]
    throwNullOperand(node);
  return e;
}

// x NAND y
class NandExpr final : public Expr {
 public:
  NandExpr(ExprPtr left, ExprPtr right)
      : Expr(ExprKind::NandExpr),
        left_(required(std::move(left), "NandExpr")),
        right_(required(std::move(right), "NandExpr")) {}
  const Expr& Left() const { return *left_; }
  const Expr& Right() const { return *right_; }

 private:
  friend struct ExprDeleter;
  ExprPtr left_, right_;
};

// VARIABLE n
class VarExpr final : public Expr {
 public:
  explicit VarExpr(uint64_t number) : Expr(ExprKind::VarExpr), number_(number) {}
  uint64_t Number() const { return number_; }

 private:
  uint64_t number_;
};

// The prefix operators: one operand, X.
template <ExprKind Kind>
class PrefixExpr : public Expr {
 public:
  const Expr& X() const { return *x_; }

 protected:
  PrefixExpr(ExprPtr x, const char* node) : Expr(Kind), x_(required(std::move(x), node)) {}

 private:
  friend struct ExprDeleter;
  ExprPtr x_;
};

// THE ADDRESS OF x
class AddrExpr final : public PrefixExpr<ExprKind::AddrExpr> {
 public:
  explicit AddrExpr(ExprPtr x) : PrefixExpr(std::move(x), "AddrExpr") {}
};

// THE VALUE BEYOND x
class NextExpr final : public PrefixExpr<ExprKind::NextExpr> {
 public:
  explicit NextExpr(ExprPtr x) : PrefixExpr(std::move(x), "NextExpr") {}
};

// THE VALUE AT x
class StarExpr final : public PrefixExpr<ExprKind::StarExpr> {
 public:
  explicit StarExpr(ExprPtr x) : PrefixExpr(std::move(x), "StarExpr") {}
};

// ZERO or ONE as an operand
class BitExpr final : public Expr {
 public:
  explicit BitExpr(bool bit) : Expr(ExprKind::BitExpr), bit_(bit) {}
  bool Bit() const { return bit_; }

 private:
  bool bit_;
};

// The one operand of THE ADDRESS OF, THE VALUE BEYOND or THE VALUE AT (e must be one of them).
inline const Expr& OperandOf(const Expr& e) {
  switch (e.kind) {
    case ExprKind::AddrExpr: return static_cast<const AddrExpr&>(e).X();
    case ExprKind::NextExpr: return static_cast<const NextExpr&>(e).X();
    default: return static_cast<const StarExpr&>(e).X();
  }
}

template <class Kind, class... Args>
ExprPtr NewExpr(Args&&... args) {
  return ExprPtr(new Kind(std::forward<Args>(args)...));
}

// ---- Statements --------------------------------------------------------------------------

enum class StmtKind : uint8_t { AssignStmt, JumpRegisterStmt, PrintStmt, ReadStmt };

class Stmt {
 public:
  const StmtKind kind;

  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

 protected:
  explicit Stmt(StmtKind kind) : kind(kind) {}
  ~Stmt() = default;
};

struct StmtDeleter {
  void operator()(Stmt* s) const noexcept;
};
using StmtPtr = std::unique_ptr<Stmt, StmtDeleter>;

// x EQUALS y
class AssignStmt final : public Stmt {
 public:
  AssignStmt(ExprPtr left, ExprPtr right)
      : Stmt(StmtKind::AssignStmt),
        left_(required(std::move(left), "AssignStmt")),
        right_(required(std::move(right), "AssignStmt")) {}
  const Expr& Left() const { return *left_; }
  const Expr& Right() const { return *right_; }

 private:
  ExprPtr left_, right_;
};

// THE JUMP REGISTER EQUALS x
class JumpRegisterStmt final : public Stmt {
 public:
  explicit JumpRegisterStmt(ExprPtr right)
      : Stmt(StmtKind::JumpRegisterStmt), right_(required(std::move(right), "JumpRegisterStmt")) {}
  const Expr& Right() const { return *right_; }

 private:
  ExprPtr right_;
};

// PRINT ZERO or PRINT ONE
class PrintStmt final : public Stmt {
 public:
  explicit PrintStmt(bool bit) : Stmt(StmtKind::PrintStmt), bit_(bit) {}
  bool Bit() const { return bit_; }

 private:
  bool bit_;
};

// READ: the next input bit goes to the jump register.
class ReadStmt final : public Stmt {
 public:
  ReadStmt() : Stmt(StmtKind::ReadStmt) {}
};

template <class Kind, class... Args>
StmtPtr NewStmt(Args&&... args) {
  return StmtPtr(new Kind(std::forward<Args>(args)...));
}

// ---- The program table -------------------------------------------------------------------

// Where a line stands in its source text: from the first letter of its LINE keyword to the
// end of its last keyword. A line that was not parsed from a text has length 0.
struct SourceSpan {
  int64_t line = 0;    // the source line of that first letter, from 1
  int64_t column = 0;  // its column, in characters from 1
  int64_t offset = 0;  // its byte offset
  int64_t length = 0;  // the bytes of the line's text

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// One numbered line. An absent target ends the run when the jump register selects it.
struct line {
  StmtPtr stmt;
  std::optional<uint64_t> goto0;  // taken when the jump register holds 0
  std::optional<uint64_t> goto1;  // taken when it holds 1
  SourceSpan where;               // for front ends that show the line; running ignores it
};

// A handle to one program table: copies share the table. A default handle refers to no table
// and reads as an empty one.
class Program {
 public:
  // In increasing line number. An ordered tree needs no hash of the line numbers, which a
  // source text could choose to collide.
  using Table = std::map<uint64_t, line>;

  Program() = default;
  static Program New();  // a handle to a new, empty table

  // Adds line n; fails, leaving the table unchanged, with "zuv: duplicate line number N" when
  // the table has a line n already and with "zuv: line N has no statement" when stmt is null.
  // A handle to no table gets a new table first.
  // `where` is the line's place in its source text, if it has one.
  error AddLine(uint64_t n, StmtPtr stmt, std::optional<uint64_t> goto0, std::optional<uint64_t> goto1,
                SourceSpan where = {});

  bool HasTable() const { return table_ != nullptr; }
  bool Empty() const { return !table_ || table_->lines.empty(); }
  size_t Size() const { return table_ ? table_->lines.size() : 0; }
  const line* Find(uint64_t n) const;
  const Table& Lines() const;

  // The line where a run begins: the lowest line number, or 0 for an empty table.
  uint64_t Start() const;
  // Runs the program from Start() until a line has no target for the jump register (no error)
  // or a statement fails (a ProgramError). A target naming no line is such a failure too.
  error Run(BitReader& in, BitWriter& out) const;
  // Runs over bytes, then writes seven 0 bits to complete a partly filled last byte.
  error RunByte(ByteSource& r, ByteSink& w) const;

 private:
  // What is made from the table to run it (its flat form, a tier's code), kept with the table
  // until a line is added; opaque here (engine/program_forms.h), reached through programForms.
  friend class programForms;
  struct forms;
  struct formsDeleter {
    void operator()(forms* f) const noexcept;
  };
  static forms* newForms();
  static void outdate(forms& f) noexcept;  // a line was added

  struct shared {
    shared() : made(newForms()) {}
    Table lines;
    std::unique_ptr<forms, formsDeleter> made;
  };
  std::shared_ptr<shared> table_;
};

// "zuv: duplicate line number N": what AddLine gives for a number the table has already (and
// the editors' analyses, which find such a line without a table).
error NewDuplicateLineError(uint64_t n);

// A run that failed on a line: "zuv: on line N: <the statement's error>".
class ProgramError final : public ErrorValue {
 public:
  ProgramError(error err, uint64_t line) : Err(std::move(err)), Line(line) {}
  std::string Error() const override;

  error Err;
  uint64_t Line;
};

}  // namespace zuv
