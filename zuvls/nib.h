// The language server's side for Nib documents (.nib), which zuvc compiles: their diagnostics
// come from the compiler, and a few requests are answered from its output (nib.cc).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "zuvls/documents.h"

namespace zuv::ls {

bool IsNibDocument(const std::string& uri);
void ForgetNibDocument(const std::string& uri);
// The compiler's errors and warnings as the protocol's diagnostics.
nlohmann::json NibDiagnostics(OpenDocument& d);
// The answer to a request on a Nib document (hover, definition, completion; empty for others).
nlohmann::json NibRequest(const std::string& method, const nlohmann::json& params, OpenDocument& d);

}  // namespace zuv::ls
