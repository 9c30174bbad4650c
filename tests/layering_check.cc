// Holds the source tree to its layers (tests/layers.txt): reads the includes of every C++ file,
// and fails on an include from a lower layer to a higher one, from one folder to another of
// the same layer, of a file that does not exist, and on any include cycle. Each fault is one
// line: the file, what it includes, and why that is not allowed.
//   layering_check SOURCE_DIR LAYERS INSTALLED SOURCE ...
// INSTALLED SOURCE pairs are ZUV_PUBLIC_HEADERS: <zuv/INSTALLED> is the file SOURCE.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct layers {
  std::map<std::string, int> of;    // folder (first path component, "." for the root) -> layer
  std::map<int, bool> open;         // a layer whose folders may include each other
  std::set<std::string> generated;  // headers the build makes
  // Includes that break the layers until their owners move them: each must still exist.
  std::set<std::pair<std::string, std::string>> allowed;
};

layers readLayers(const fs::path& file, std::vector<std::string>& faults) {
  layers out;
  std::ifstream in(file);
  if (!in) faults.push_back(file.string() + ": cannot be read");
  std::string line;
  int layer = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "generated") {
      while (words >> word) out.generated.insert(word);
      continue;
    }
    if (word == "allow") {
      std::string file, included;
      words >> file >> included;
      out.allowed.emplace(file, included);
      continue;
    }
    ++layer;
    words.clear();
    words.str(line);
    while (words >> word) {
      // "a+b": folders of one layer that may include each other.
      for (size_t from = 0;;) {
        const size_t plus = word.find('+', from);
        out.of[word.substr(from, plus - from)] = layer;
        if (plus == std::string::npos) break;
        out.open[layer] = true;
        from = plus + 1;
      }
    }
  }
  return out;
}

// The folder that a file's layer is read from: its first path component, or "." at the root.
std::string folderOf(const std::string& file) {
  const size_t slash = file.find('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

bool isSource(const fs::path& p) {
  static const std::set<std::string> kinds = {".cc", ".h", ".hh", ".y", ".def", ".inc"};
  return kinds.count(p.extension().string()) != 0;
}

// The includes of a file that name zuv's own files: "x" and <zuv/x>, as written.
std::vector<std::pair<std::string, bool>> includesOf(const fs::path& file) {
  std::vector<std::pair<std::string, bool>> out;  // (name, public)
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos) continue;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end != std::string::npos) out.emplace_back(line.substr(i + 1, end - i - 1), false);
    } else if (line.compare(i, 5, "<zuv/") == 0) {
      const size_t end = line.find('>', i);
      if (end != std::string::npos) out.emplace_back(line.substr(i + 5, end - i - 5), true);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: layering_check SOURCE_DIR LAYERS [INSTALLED SOURCE]...\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::string> faults;
  const layers ls = readLayers(argv[2], faults);
  std::map<std::string, std::string> installed;
  for (int i = 3; i + 1 < argc; i += 2) installed[argv[i]] = argv[i + 1];

  // Every C++ file of a folder that has a layer, by its path from the root.
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      const std::string name = it->path().filename().string();
      if (name[0] == '.' || name == "node_modules" || rel.rfind("build", 0) == 0 ||
          (rel.find('/') == std::string::npos && !ls.of.count(rel)))
        it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && isSource(it->path()) && ls.of.count(folderOf(rel))) files.push_back(rel);
  }
  std::sort(files.begin(), files.end());
  const std::set<std::string> known(files.begin(), files.end());

  std::map<std::string, std::vector<std::string>> edges;
  std::set<std::pair<std::string, std::string>> seenAllowed;
  for (const std::string& file : files) {
    const std::string folder = folderOf(file);
    const int layer = ls.of.at(folder);
    const std::string dir = fs::path(file).parent_path().generic_string();
    for (const auto& [name, isPublic] : includesOf(root / file)) {
      std::string target;
      if (isPublic) {
        auto it = installed.find(name);
        if (it == installed.end()) {
          faults.push_back(file + ": includes <zuv/" + name + ">, which is no public header");
          continue;
        }
        target = it->second;
      } else if (known.count(name)) {
        target = name;  // from the root, as zuv's files include each other
      } else if (known.count(dir.empty() ? name : dir + "/" + name)) {
        target = dir.empty() ? name : dir + "/" + name;  // beside the file
      } else if (ls.generated.count(name)) {
        continue;
      } else {
        faults.push_back(file + ": includes \"" + name +
                         "\", which names no file from the root or beside it");
        continue;
      }
      edges[file].push_back(target);
      if (ls.allowed.count({file, target})) {
        seenAllowed.emplace(file, target);
        continue;
      }
      const std::string to = folderOf(target);
      const int toLayer = ls.of.at(to);
      if (toLayer > layer)
        faults.push_back(file + ": includes " + target + ", but " + folder + " (layer " +
                         std::to_string(layer) + ") is below " + to + " (layer " + std::to_string(toLayer) +
                         ")");
      else if (toLayer == layer && to != folder && !ls.open.count(layer))
        faults.push_back(file + ": includes " + target + ", but " + folder + " and " + to +
                         " are of one layer, and neither may use the other");
    }
  }

  for (const auto& [file, included] : ls.allowed)
    if (!seenAllowed.count({file, included}))
      faults.push_back("layers: " + file + " no longer includes " + included + ": take its allow line out");

  // Cycles, by a depth-first search with a stack of its own: one fault for each cycle found.
  std::map<std::string, int> mark;  // 0 unseen, 1 on the path, 2 done
  for (const std::string& start : files) {
    if (mark[start]) continue;
    std::vector<std::pair<std::string, size_t>> path{{start, 0}};
    mark[start] = 1;
    while (!path.empty()) {
      auto& [file, next] = path.back();
      const std::vector<std::string>& out = edges[file];
      if (next == out.size()) {
        mark[file] = 2;
        path.pop_back();
        continue;
      }
      const std::string target = out[next++];
      if (mark[target] == 1) {
        std::string cycle = target;
        auto from = std::find_if(path.begin(), path.end(), [&](const auto& f) { return f.first == target; });
        for (++from; from != path.end(); ++from) cycle += " -> " + from->first;
        faults.push_back("include cycle: " + cycle + " -> " + target);
      } else if (mark[target] == 0) {
        mark[target] = 1;
        path.emplace_back(target, 0);
      }
    }
  }

  for (const std::string& f : faults) std::printf("%s\n", f.c_str());
  if (!faults.empty()) return 1;
  std::printf("%zu files in %zu folders hold to their layers, with no include cycle\n", files.size(),
              ls.of.size());
  return 0;
}
