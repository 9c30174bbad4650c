// The errors a run can fail with that the language itself defines. Each is a single value, made
// once at start-up: compare a failure with them by identity, for example
// `failure->Err == zuv::ErrUnassignedVariable` for the ProgramError of a failed run.
#pragma once

#include <cstdint>
#include <string_view>

#include <zuv/errors/error.h>

namespace zuv {

// The six failures of a statement, which a ProgramError carries with the line's number.
extern const error ErrNotLValue;           // "cannot assign to non-lvalue"
extern const error ErrUnassignedVariable;  // "cannot read from unassigned variable"
extern const error ErrAddressOfValue;      // "cannot take address of value"
extern const error ErrAddressOfAddress;    // "cannot take address of address"
extern const error ErrDereferenceValue;    // "cannot dereference value"
extern const error ErrValueOfAddress;      // "cannot take value of address-of-bit variable"

// "zuv: program too large": the program's compiled form would exceed 2^32 - 1 instructions.
// A run of such a program fails with it before its first line (not inside a ProgramError).
extern const error ErrProgramTooLarge;

// A goto whose target names no line: "goto target N does not exist", which the ProgramError of
// the line whose goto it is carries.
error NewMissingTargetError(uint64_t target);

// "zuv: out of memory": the memory that a parse or a run needed was refused (Execution::Err()
// after such a run). Its text alone, for a front end that must report it without allocating.
inline constexpr std::string_view kOutOfMemoryText = "zuv: out of memory";
extern const error ErrOutOfMemory;

}  // namespace zuv
