// Running a program in one go (Program::Run and RunByte): on a fresh machine, through the tier
// where there is one for the program, else through the plain run loop.
#include "bitio/reader.h"
#include "bitio/writer.h"
#include "engine/program_forms.h"
#include "engine/run_loop.h"
#include "engine/tier.h"

namespace zuv {

error completeLastByte(BitWriter& out) {
  for (int i = 0; i < 7; ++i) {
    if (error err = out.WriteBit(false)) return err;
  }
  return nullptr;
}

error Program::Run(BitReader& in, BitWriter& out) const {
  if (Empty()) return nullptr;
  std::shared_ptr<const flatProgram> fp = programForms::flat(*this);
  if (fp->err) return fp->err;
  machine m(std::move(fp));
  // Generated code where there is some for the program; else the loop, with the same results.
  if (std::unique_ptr<tier> t = makeTier(*this, m); t && t->serves(nullptr))
    return t->run(m, in, out, nullptr);
  return runLoop<loopMode::plain>(m, in, out, nullptr);
}

error Program::RunByte(ByteSource& r, ByteSink& w) const {
  bitio::reader in(r);
  bitio::writer out(w);
  if (error err = Run(in, out)) return err;
  return completeLastByte(out);
}

}  // namespace zuv
