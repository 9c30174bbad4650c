// A fuzz target over the debug adapter's message handling: any bytes as what a client sends
// (fuzz_messages.h says how they are framed), served in this process by the adapter itself as
// zuvdb --dap serves its standard input. Whatever comes, the adapter must neither crash nor
// hang, and every message it writes back must be framed and hold a JSON object.
//
// A launch names its program and input by path: the adapter runs in a folder that holds p.zuv
// (which loops), a.zuv, bad.zuv (which does not parse) and in. Since the input is a file, a
// request is always waiting: a continued run is never sliced here, only stepped.
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "fuzz_folder.h"
#include "fuzz_messages.h"
#include "zuvdb/dap/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zuv::testing::FuzzFolder folder({
      {"p.zuv",
       "LINE NUMBER ZERO CODE READ GOTO ONE\n"
       "LINE NUMBER ONE CODE VARIABLE ZERO EQUALS VARIABLE ZERO NAND ONE GOTO ONE ZERO\n"
       "LINE NUMBER ONE ZERO CODE PRINT ONE GOTO ONE ONE IF THE JUMP REGISTER IS ONE\n"
       "  GOTO ZERO IF THE JUMP REGISTER IS ZERO\n"
       "LINE NUMBER ONE ONE CODE VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ZERO GOTO ONE ZERO ZERO\n"
       "LINE NUMBER ONE ZERO ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE GOTO ONE\n"},
      {"a.zuv",
       "LINE NUMBER ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE ZERO\n"
       "LINE NUMBER ONE ZERO CODE THE VALUE BEYOND VARIABLE ZERO EQUALS ONE\n"
       "LINE NUMBER ONE ONE CODE PRINT ZERO\n"},
      {"bad.zuv", "LINE NUMBER ONE CODE PRINT TWO\n"},
      {"in", "zuv\n"},
  });
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (zuv::testing::FuzzFolder::MayLeave(input)) return -1;  // not kept in the corpus
  const int in = zuv::testing::MemoryFd(zuv::testing::SessionBytes(input));
  const int out = zuv::testing::MemoryFd();
  folder.Inside([&] { (void)zuv::debugger::dap::Serve(in, out); });
  zuv::testing::CheckReplies(out, "the debug adapter", input);
  ::close(in);
  ::close(out);
  return 0;
}
