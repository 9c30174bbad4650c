// What the playground's debugger asks of the module, as JSON text for api.js: the state of a
// paused run, how often each line ran, and what the language knows of a program's text (its
// lines, numerals and variables, from the library's analyses). Numbers of the language travel
// as decimal strings, since they go past 2^53; places in the text are byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zuv/origin.h>

#include "session.h"

namespace zuv::analysis {
class Document;
}

namespace zuv::web {

// The text of the last answer; the functions below return its size.
const std::string& Answer();

// { line, jump, bytesRead, time, historyStart, frontier, variables: [{ variable, kind, value }] }
// for the variables that the program names, in increasing order.
size_t StateAnswer(const Session& s);

// A subject as the page names it: a variable number in decimal, or "jump".
std::optional<Subject> SubjectOf(std::string_view text);
// A write as { time, line, kind, before, after, statement, input? }, or null.
size_t WriteAnswer(const Session& s, const std::optional<Write>& w);
// The writes a listing found by its last piece: { writes: [...], done, full, scannedTo, count }.
size_t ListingAnswer(const Session& s, std::span<const Write> writes, const HistoryScan* listing);
// { complete, steps: [{ kind, role, subject, value, at, writes, source?, parent, depth }] }
size_t OriginAnswer(const Session& s, const Origin& o);
// { refused: why } for a question the run cannot answer.
size_t RefusalAnswer(std::string_view why);
// { "line": count } for every line that ran.
size_t LineCountsAnswer(const Session& s);
// { lines: [{ number, offset, length, statement, goto0, goto1 }],
//   numerals: [{ from, to, value, kind: 'line' | 'goto' | 'variable' }], variables: [...] }
size_t AnalysisAnswer(std::string_view text);

// The variables that a text names (VARIABLE n), in increasing order, each once.
std::vector<uint64_t> NamedVariables(const analysis::Document& doc);

// The decimal numbers in text, separated by anything else; numbers past 2^64 - 1 are left out.
std::vector<uint64_t> DecimalList(std::string_view text);

}  // namespace zuv::web
