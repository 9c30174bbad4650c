// Reading a source text one numbered line at a time, for the document analyses: the text is
// cut at every LINE keyword, and each piece is read and parsed on its own, with the token
// reader and the grammar that zuv parses with. A piece's parse fails where a parse of the whole
// text would, had it got that far, and the reading goes on past any failure, so that every
// other line keeps its analysis. Internal to analysis/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/scan.h"
#include "ast.h"
#include "errors/error.h"

namespace zuv::analysis::reading {

// A token of a piece: a keyword, or text the token reader failed on.
struct token {
  uint32_t begin, end;  // the first letter to just past the last character (absolute offsets)
  // For a failure: end is past the character that made it fail; `letters` is where the letters
  // of the unfinished keyword before that character end (begin when there are none).
  uint32_t letters;
  bool failed;
  Keyword keyword;  // when !failed
};

// One piece: the text before the first LINE (the prefix, which no line holds), or a LINE and
// everything up to the next LINE.
struct piece {
  bool isLine = false;
  std::vector<token> tokens;
  // The failure of its parse, or none; failedAt is the offset just past the last character
  // read when it happened (the token reader's counter).
  error failure;
  uint32_t failedAt = 0;
  // Whether the line was complete before its parse failed: the token after its statement is
  // what failed, and a parse of the whole text would have taken the line in before that.
  bool complete = false;
  // After a good parse: the line as the grammar built it.
  uint64_t number = 0;
  StmtPtr stmt;
  std::optional<uint64_t> goto0, goto1;
};

// Reads pieces from `from` on, which must be where a piece begins (the first letter of a LINE,
// or 0). The text must outlive the reader and stay as it is.
class reader {
 public:
  // With `parse` false, the pieces have their tokens only (no failure, no statement): for what
  // needs the keywords alone, such as the tokens an editor colours.
  reader(std::string_view text, uint32_t from, bool parse = true);
  ~reader();
  // The next piece, or false at the end of the text. `next` is then where the piece after it
  // begins (the first letter of its LINE).
  bool Next(piece& out, uint32_t& next);

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// The line that the piece at `from` holds, parsed again (for its statement); none when its
// parse fails.
bool ParseLineAt(std::string_view text, uint32_t from, piece& out);

}  // namespace zuv::analysis::reading
