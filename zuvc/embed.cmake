# Writes OUTPUT, a C++ file that holds the text of each Nib module in LIBRARY_DIR (*.nib) for
# nib::LibraryModule, under the name "std/FILE".
file(GLOB modules RELATIVE ${LIBRARY_DIR} ${LIBRARY_DIR}/*.nib)
list(SORT modules)
set(body "")
foreach(m ${modules})
  file(READ ${LIBRARY_DIR}/${m} text HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," text "${text}")
  string(APPEND body "  {\"std/${m}\", {${text} 0}},\n")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from zuvc/lib by zuvc/embed.cmake.
#include <map>
#include <string>
#include <vector>

#include \"zuvc/library.h\"

namespace nib {

const std::string_view* LibraryModule(const std::string& name) {
  static const std::map<std::string, std::vector<char>> texts{
${body}  };
  static std::map<std::string, std::string_view> views;
  auto t = texts.find(name);
  if (t == texts.end()) return nullptr;
  auto [v, added] = views.emplace(name, std::string_view(t->second.data(), t->second.size() - 1));
  return &v->second;
}

}  // namespace nib
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
