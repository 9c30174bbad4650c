// The run loop in its observed instantiation (runloop_impl.h), in a file of its own.
#include "runloop_impl.h"

namespace zuv {

template error runLoop<loopMode::observed>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
