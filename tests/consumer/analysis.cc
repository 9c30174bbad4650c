// Uses the analyses library (what editors show) from outside zuv: the warnings of a program
// that parses, with their places, and the canonical layout of its text.
#include <zuv/analysis/document.h>  // zuv::analysis::Document

#include <cstdio>
#include <string>
#include <vector>

int main() {
  // Line 1 goes to line 2, which is missing; line 1 is never reached from line 0. Both stand on
  // one text line, with white space inside a keyword.
  const zuv::analysis::Document doc(
      "LINE NUMBER ZERO CODE PRI NT ONE LINE NUMBER ONE CODE PRINT ZERO GOTO ONE ZERO");
  if (doc.ParseFailure()) return 1;
  for (const zuv::analysis::Diagnostic& d : doc.Diagnostics())
    std::printf("%u-%u: %s\n", d.span.begin, d.span.end, d.message.c_str());
  // The edits of the layout, applied from the last one back so that the earlier places hold.
  const std::vector<zuv::analysis::Edit> edits = doc.Format();
  std::string text = doc.Text();
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    text.replace(it->span.begin, it->span.end - it->span.begin, it->text);
  std::printf("%s", text.c_str());
  return 0;
}
