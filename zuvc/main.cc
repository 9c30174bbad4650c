// zuvc, the Nib compiler: `zuvc FILE.nib [-o NAME.zuv]`. Writes the zuv program and its source
// map (NAME.zuv.map); reports errors as compilers do and exits 1 when there were any.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands/standard_streams.h"
#include "zuvc/compiler.h"

namespace {

// Appends to `text` chunk by chunk, so a failure can leave part of the input there; `why` is set
// on each false return.
bool ReadAll(const std::string& path, std::string& text, std::string& why) {
  std::istream* from = &std::cin;
  std::ifstream in;
  if (path != "-") {
    std::error_code ec;
    // Opening a directory for reading can succeed on Linux and fail only at the first read, so it
    // is turned away here. With `ec` the test doesn't throw: a missing path gives false and open()
    // reports it.
    if (std::filesystem::is_directory(path, ec)) {
      why = std::strerror(EISDIR);
      return false;
    }
    in.open(path, std::ios::binary);
    if (!in) {
      why = std::strerror(errno);
      return false;
    }
    from = &in;
  }
  char chunk[1 << 16];
  while (*from) {
    from->read(chunk, sizeof chunk);
    // The last read usually comes up short and sets eofbit and failbit, which ends the loop, yet
    // its bytes count: 70000 bytes arrive as 65536 and then 4464.
    text.append(chunk, static_cast<size_t>(from->gcount()));
    // Checked per chunk, so an endless input stops at most one chunk past the limit.
    if (text.size() > nib::kMostSourceBytes) {
      why = nib::kTooLargeSource;
      return false;
    }
  }
  // Reaching the end sets failbit too, so only badbit tells a real read error.
  if (from->bad()) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

// Whether two paths name one file (so that writing the one would overwrite the other).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // An output that doesn't exist yet sets `ec` and gives false, so a first compile goes ahead.
  return a != "-" && b != "-" && std::filesystem::equivalent(a, b, ec);
}

bool WriteAll(const std::string& path, const std::string& text, std::string& why) {
  if (path == "-") {
    std::cout << text;
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  // Buffered bytes may reach the disk only at close, so close comes before the last test; the
  // destructor would lose a full disk's error.
  if (out) out.close();
  if (!out) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zuv::commands::HoldStandardDescriptors();
  CLI::App app{"zuvc: compiles a Nib program to a zuv program", "zuvc"};
  std::string input, output;
  nib::CompileOptions options;
  bool noMap = false, stats = false;
  app.add_option("FILE", input, "the Nib source (- for standard input)")->required();
  app.add_option("-o,--output", output,
                 "the zuv program to write (- for standard output); default: FILE with .zuv");
  app.add_option("-I,--include", options.includeDirs, "a folder to look for imported modules in");
  app.add_option("--stack-depth", options.stackDepth, "frames of each recursive function's stack")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_flag("--no-map", noMap, "write no source map");
  app.add_flag("--stats", stats, "print the program's size (lines, NANDs) on standard error");
  app.add_flag("--Werror", options.warningsAsErrors, "treat warnings as errors");
  app.set_version_flag("--version", std::string("zuvc ") + ZUV_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A usage error is status 2, as in zuv's other commands; 1 is for errors in the program.
    const int status = app.exit(e);
    // --help and --version also arrive here as a ParseError, with status 0.
    return status == 0 ? 0 : 2;
  }

  std::string text, why;
  if (!ReadAll(input, text, why)) {
    std::cerr << "zuvc: error: cannot read " << input << ": " << why << "\n";
    return 1;
  }
  if (output.empty()) {
    if (input == "-") {
      output = "-";
    } else {
      output = input;
      // `a.nib` gives `a.zuv`, `a.txt` gives `a.txt.zuv`, and a file called just `.nib` keeps its
      // name and gives `.nib.zuv`.
      if (output.size() > 4 && output.ends_with(".nib")) output.resize(output.size() - 4);
      output += ".zuv";
    }
  }
  for (const std::string& written : {output, output + ".map"}) {
    if (!SameFile(input, written)) continue;
    std::cerr << "zuvc: error: the output " << written << " is the source itself\n";
    return 1;
  }
  auto c = nib::Compile(input == "-" ? "<stdin>" : input, text, options);
  std::cerr << c->Report();
  // Returning before the first write leaves an earlier output as it was when the compile fails.
  if (!c->ok()) return 1;
  if (!WriteAll(output, c->zuv, why)) {
    std::cerr << "zuvc: error: cannot write " << output << ": " << why << "\n";
    return 1;
  }
  if (!noMap && output != "-") {
    // With no slash, npos + 1 wraps to 0 and the whole name is kept; `out/a.zuv` gives `a.zuv`.
    std::string name = output.substr(output.find_last_of('/') + 1);
    if (!WriteAll(output + ".map", nib::SourceMap(*c, name), why)) {
      std::cerr << "zuvc: error: cannot write " << output << ".map: " << why << "\n";
      return 1;
    }
  }
  if (stats)
    std::cerr << "zuvc: " << c->lowered->lines.Kept().size() << " lines, " << c->lowered->nands << " NANDs\n";
  return 0;
}
