// The run loop in its plain and controlled instantiations (run_loop_impl.h), and the runs of a
// program in one go.
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engine/run_loop_impl.h"
#if ZUV_NATIVE
#include "tiers/native/tier.h"
#endif

namespace zuv {

template error runLoop<loopMode::plain>(machine&, BitReader&, BitWriter&, control*);
template error runLoop<loopMode::controlled>(machine&, BitReader&, BitWriter&, control*);

error completeLastByte(BitWriter& out) {
  for (int i = 0; i < 7; ++i) {
    if (error err = out.WriteBit(false)) return err;
  }
  return nullptr;
}

error Program::Run(BitReader& in, BitWriter& out) const {
  if (Empty()) return nullptr;
  std::shared_ptr<const flatProgram> fp = flat();
  if (fp->err) return fp->err;
#if ZUV_NATIVE
  // Native code where the system gives memory for it; else the loop, with the same results.
  if (std::shared_ptr<const native::code> code = nativeCode()) {
    context ctx;
    code->Prepare(ctx);
    return code->Run(ctx, in, out);
  }
#endif
  machine m(std::move(fp));
  return runLoop<loopMode::plain>(m, in, out, nullptr);
}

error Program::RunByte(ByteSource& r, ByteSink& w) const {
  bitio::reader in(r);
  bitio::writer out(w);
  if (error err = Run(in, out)) return err;
  return completeLastByte(out);
}

}  // namespace zuv
