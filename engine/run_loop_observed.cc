// The run loop in its observed instantiation (run_loop_body.h), in a file of its own.
#include "engine/run_loop_body.h"

namespace zuv {

template error runLoop<loopMode::counted>(machine&, BitReader&, BitWriter&, control*);
template error runLoop<loopMode::observed>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
