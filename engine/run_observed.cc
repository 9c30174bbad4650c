// The run loop in its observed instantiation (run_loop_impl.h), in a file of its own.
#include "engine/run_loop_impl.h"

namespace zuv {

template error runLoop<loopMode::observed>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
