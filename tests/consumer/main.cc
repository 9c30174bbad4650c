// Runs a zuv program from a string, with its input and output in memory, then tells one of the
// language's run-time errors by identity.
#include <zuv/bitio/memory.h>  // zuv::bitio::MemorySource, MemorySink
#include <zuv/lex.h>           // zuv::ParseString, zuv::ParseError, and zuv::Program
#include <zuv/runerrors.h>     // zuv::ErrUnassignedVariable and the other run-time errors

#include <cstdio>
#include <string>
#include <string_view>

// Copies its input to its output, bit by bit: a READ puts each bit into the jump register, and
// the line it jumps to prints that bit. Line numbers are binary numerals.
constexpr std::string_view kCopy = R"(
LINE NUMBER ZERO CODE READ GOTO ONE IF THE JUMP REGISTER IS ZERO GOTO ONE ZERO IF THE JUMP REGISTER IS ONE
LINE NUMBER ONE CODE PRINT ZERO GOTO ZERO
LINE NUMBER ONE ZERO CODE PRINT ONE GOTO ZERO
)";

int main() {
  auto [copy, err] = zuv::ParseString(kCopy);
  if (err) {  // a zuv::ParseError: "zuv: on line L column C (offset O): CAUSE"
    std::fprintf(stderr, "%s\n", err->Error().c_str());
    return 2;
  }
  zuv::bitio::MemorySource in(std::string_view("ok\n"));
  zuv::bitio::MemorySink out;
  err = copy.RunByte(in, out);  // ends when the input does: a READ at its end fails with "EOF"
  const auto* failure = dynamic_cast<const zuv::ProgramError*>(err.get());
  if (!failure || failure->Err != zuv::ErrEndOfInput) return 1;
  std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), stdout);  // "ok\n"

  // A failed statement carries one of the language's error values, compared by identity.
  auto [reads, parseErr] = zuv::ParseString("LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ZERO");
  err = parseErr ? parseErr : reads.RunByte(in, out);
  failure = dynamic_cast<const zuv::ProgramError*>(err.get());
  if (!failure || failure->Err != zuv::ErrUnassignedVariable) return 1;
  std::printf("%s\n", err->Error().c_str());  // zuv: on line 0: cannot read from unassigned variable
  return 0;
}
