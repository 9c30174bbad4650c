// The run loop in its plain and controlled instantiations (run_loop_body.h).
#include "engine/run_loop_body.h"

namespace zuv {

template error runLoop<loopMode::plain>(machine&, BitReader&, BitWriter&, control*);
template error runLoop<loopMode::controlled>(machine&, BitReader&, BitWriter&, control*);

}  // namespace zuv
