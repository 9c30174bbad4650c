// Short text forms of a program's pieces, for front ends that show them (the debugger, the
// language server, the playground): a statement, where a line goes next, a variable's state.
//
// The short form reads like C over the language's values: v5 is variable 5, &x THE ADDRESS
// OF x, *x THE VALUE AT x, x[1] THE VALUE BEYOND x, jump the jump register; NAND stays a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <zuv/ast.h>
#include <zuv/execution.h>

namespace zuv {

// Short forms longer than this end in "..." instead: an expression may nest without limit.
inline constexpr size_t kShortFormLimit = 160;

// The statement in its short form, for example "v5 = v0 NAND *v1" or "PRINT 1".
std::string ShortForm(const Stmt& s);

// Where the line goes next, for example "-> 3", "-> 3 if jump=1", "-> end".
std::string TargetsForm(const line& l);

// A variable's name in the short form: "v5" for variable 5.
std::string VariableName(uint64_t v);
// The same written at p, which has room for 21 characters; returns the end.
char* PutVariableName(char* p, uint64_t v);

// A variable's state: "unassigned", "1", or "&v7" for an address variable holding 7.
std::string StateForm(const VariableState& v);

// The decimal writer of these forms, for front ends that write numbers beside them.
// Writes n in decimal at p, which has room for 20 characters; returns the end.
char* PutDecimal(char* p, uint64_t n);
// Appends n in decimal.
void AppendDecimal(std::string& out, uint64_t n);
// n in decimal.
std::string Decimal(uint64_t n);

}  // namespace zuv
