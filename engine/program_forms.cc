/*
 * Makes a table's flat form and tier code on first use, hands out shared pointers to them, and
 * drops both once a line is added.
 */
#include "engine/program_forms.h"

namespace zuv {

Program::forms* Program::newForms() { return new forms; }
void Program::formsDeleter::operator()(forms* f) const noexcept { delete f; }

void Program::outdate(forms& f) noexcept {
  // A table is filled before it runs: only a later addition pays for the lock.
  if (!f.any.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> hold(f.lock);
  // Runs under way hold their own shared pointer, so the old form outlives this reset.
  f.flat.reset();
  f.code.reset();
  f.codeTried = false;
  f.any.store(false, std::memory_order_release);
}

std::shared_ptr<const flatProgram> programForms::flat(const Program& p) {
  if (!p.table_) return nullptr;
  Program::forms& f = *p.table_->made;
  const std::lock_guard<std::mutex> hold(f.lock);
  if (!f.flat) {
    f.flat = std::make_shared<const flatProgram>(compile(p));
    f.any.store(true, std::memory_order_release);
  }
  return f.flat;
}

std::shared_ptr<const tierCode> programForms::code(
    const Program& p, const flatProgram& fp, const std::function<std::shared_ptr<const tierCode>()>& make) {
  if (!p.table_) return nullptr;
  Program::forms& f = *p.table_->made;
  const std::lock_guard<std::mutex> hold(f.lock);
  if (f.flat.get() != &fp) return nullptr;
  // A null result also counts as tried, so later runs do not ask again; if make throws, the next
  // call does.
  if (!f.codeTried) {
    // make runs under the lock, so it must not call flat or code for this table.
    f.code = make();
    f.codeTried = true;
    f.any.store(true, std::memory_order_release);
  }
  return f.code;
}

}  // namespace zuv
