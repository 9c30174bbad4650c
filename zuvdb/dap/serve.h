// zuvdb --dap: a debug adapter that editors (VS Code, Neovim's nvim-dap, ...) drive over the
// Debug Adapter Protocol, on the language library's run control and time travel.
#pragma once

namespace zuv::debugger::dap {

// Serves one debug session: requests from `in`, responses and events to `out`. Returns the
// exit status: 0 after a disconnect or the end of the input, 1 when the input could not be
// followed (a message too large or a header that never ends).
int Serve(int in, int out);

}  // namespace zuv::debugger::dap
