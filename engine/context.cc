/*
 * Holds the run-time errors, which context's operations report by address, so that failing
 * allocates nothing, and the single instantiation of the two stores.
 */
#include "engine/context.h"

namespace zuv {

const error ErrNotLValue = NewError("cannot assign to non-lvalue");
const error ErrUnassignedVariable = NewError("cannot read from unassigned variable");
// Following a bit variable as a pointer gives this error; following an unassigned one gives
// ErrUnassignedVariable.
const error ErrAddressOfValue = NewError("cannot take address of value");
const error ErrAddressOfAddress = NewError("cannot take address of address");
const error ErrDereferenceValue = NewError("cannot dereference value");
const error ErrValueOfAddress = NewError("cannot take value of address-of-bit variable");
// Made before any run, so that running out of memory can be told without allocating.
const error ErrOutOfMemory = NewError(std::string(kOutOfMemoryText));

error NewMissingTargetError(uint64_t target) {
  return NewError("goto target " + std::to_string(target) + " does not exist");
}

// Both stores use 4 KiB pages: 2^12 one-byte states here, 2^9 eight-byte addresses below.
template class pagedStore<cell, 12>;
template class pagedStore<uint64_t, 9>;

void context::record(std::vector<uint64_t>& list, uint64_t v) { list.push_back(v); }

}  // namespace zuv
