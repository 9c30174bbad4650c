// The source map that zuvc writes beside a program it compiled (NAME.zuv.map): which source
// statement each zuv line was made for, and which zuv variables hold each source variable. One
// reader for every tool that shows a compiled program at its source's level: the debugger, the
// debug adapter, the language server and the playground. The format is in docs/zuvc.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

struct SourceMap {
  struct Line {
    uint64_t zuv = 0;    // the zuv line number
    int file = 0;        // index into sources
    int line = 0;        // from 1
    int column = 0;      // from 1
    int scope = -1;      // index into scopes
    bool start = false;  // code of the statement can be entered here
  };
  struct Var {
    uint64_t first = 0;  // the zuv variable of bit 0
    int width = 0;
    uint64_t length = 0;  // elements of an array; 0 for a word
    std::string scope;    // the function, empty for a global
    std::string name;
    int file = 0, line = 0, column = 0;
  };

  std::string program;
  std::vector<std::string> sources;  // paths as written, relative to the map's folder
  std::vector<std::string> scopes;
  std::vector<Line> lines;  // by increasing zuv line
  std::vector<Var> vars;

  // The statement zuv line n belongs to, or null for a line of no statement.
  const Line* At(uint64_t n) const;
  // The zuv lines where a stop at source line `line` of file `file` belongs: the entries of
  // its statements.
  std::vector<uint64_t> Entries(int file, int line) const;
  // The source file named by its path as in the map, or by its last component; -1 for none.
  int File(std::string_view name) const;
  // A variable by name as code of `scope` sees it: a local of that function, else a global.
  const Var* Find(std::string_view name, std::string_view scope) const;
};

// Reads a map's text; on failure false, with what is wrong (and its line) in err.
bool ParseSourceMap(std::string_view text, SourceMap& out, std::string& err);

// The map beside the program at programPath (programPath + ".map"): nullopt when there is no
// such file; err says why when the file is there but cannot be read or is no map.
std::optional<SourceMap> ReadSourceMapFor(const std::string& programPath, std::string& err);

// The value of a word whose bits are given least significant first.
uint64_t WordValue(const std::vector<bool>& bits);

}  // namespace zuv
