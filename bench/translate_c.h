// A translator of zuv programs to C, for the benchmarks only: the yardstick that the run loop
// and the native tier are measured against. Every check of the language stays in the C text
// (each variable's kind is tested where the language tests it, and errors come in the same
// order), so that the C compiler may only optimise what the language lets it.
//
// The C keeps every variable's state byte and address in dense arrays of a fixed size, numbered
// from the lowest variable the program names, enough for the benchmarks' programs; a run that
// reaches a variable beyond them stops with an error of its own (kOutOfRange), which the
// benchmarks treat as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ast.h"

namespace zuv::bench {

// The C function the translation defines, and its results: 0 after a normal end (the output,
// its last byte completed with 0 bits, in out[0 .. *outLen)), else an error code, with the
// failing line in *line.
inline constexpr const char* kTranslatedEntry = "zuv_translated_run";
using translatedRun = int (*)(const uint8_t* in, size_t inLen, uint8_t* out, size_t outCap, size_t* outLen,
                              uint64_t* line);
inline constexpr int kOutOfRange = 99;

// The C text of prog, defining kTranslatedEntry.
std::string TranslateToC(const Program& prog);

// Compiles the C text with the C++ compiler that built zuv (as C, -O2) into a shared object and
// loads it: the entry, or a failure (nullptr, with the reason in `why`).
translatedRun CompileTranslation(const std::string& text, std::string& why);

}  // namespace zuv::bench
