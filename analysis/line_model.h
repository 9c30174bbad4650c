// What the tokens of one piece of a text (a numbered line, or the text before the first) say
// without a parse: its numerals with their roles, its goto clauses, its head and the tokens an
// editor colours. Internal to analysis/.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/document.h"
#include "analysis/reading.h"

namespace zuv::analysis::model {

struct pieceModel {
  std::vector<Numeral> numerals;  // line set to `line`
  std::vector<GotoClause> gotos;  // targets index into numerals, from `firstNumeral` on
  ProgramLine line;               // for a line: its spans (numeral and goto ranges left 0)
  uint32_t beyonds = 0;           // its THE VALUE BEYOND
};

// The model of a piece that ends where `end` is (the next piece's first letter, or the end of
// the text); `line` is its index among the lines, numerals are numbered from firstNumeral.
void ModelOf(const reading::piece& p, uint32_t end, uint32_t line, uint32_t firstNumeral, pieceModel& out);

// The tokens of a piece that an editor colours, in text order.
void TokensOf(std::string_view text, const reading::piece& p, std::vector<SemanticToken>& out);

// How the variables of a line that parses are used, by its statement: the use bits of its
// variable numerals, in text order.
void UsesOf(const Stmt& stmt, std::vector<Numeral>& numerals);

}  // namespace zuv::analysis::model
