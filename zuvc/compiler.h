// zuvc's library: a Nib source in, a zuv program, its source map and the diagnostics out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zuvc/evaluate.h"
#include "zuvc/lower.h"
#include "zuvc/syntax.h"

namespace nib {

struct CompileOptions {
  std::vector<std::string> includeDirs;
  int stackDepth = 128;
  bool warningsAsErrors = false;
};

struct Compilation {
  Sources sources;
  std::unique_ptr<Program> program;  // null after a syntax error; not compiled after any error
  std::unique_ptr<Lowered> lowered;
  std::string zuv;         // the program's text
  int generatedFile = -1;  // the source of the generated routines, if any
  int Errors() const;
  // Every diagnostic but those of the generated routines, formatted.
  std::string Report() const;
  bool ok() const { return lowered != nullptr; }
};

// Compiles the source `text` of the file `path` (imports are found from it).
std::unique_ptr<Compilation> Compile(const std::string& path, const std::string& text,
                                     const CompileOptions& o);

// The source of the routines that multiplication, division and decimal printing use, for the
// (kind, width) pairs given: 'm' multiply, 'd' divide, 'p' print_dec.
std::string Routines(const std::vector<std::pair<char, int>>& needs);

// The source map of a compilation (format in docs/zuvc.md).
std::string SourceMap(const Compilation& c, const std::string& programName);

}  // namespace nib
