// The modules that come with zuvc, compiled into it so that `import "std/NAME.nib";` works
// wherever the compiler is installed. Their sources live in zuvc/lib/.
#pragma once

#include <string>
#include <string_view>

namespace nib {

// The text of the built-in module `name` ("std/text.nib"), or null when there is none.
const std::string_view* LibraryModule(const std::string& name);

}  // namespace nib
