// Reading a request's arguments.
#include "zuvdb/dap/arguments.h"

#include "commands/json_integer.h"

namespace zuv::debugger::dap {
namespace {

using json = nlohmann::json;

// Reads one typed member at a time out of a request's JSON and turns a misfit into a badArgument
// whose text names the key. The public functions look the member up through member or required,
// then convert it with text or integer; the IntegerAtLeast forms add a lower bound. A member that
// is null counts as absent: the forms with a default return it, the others throw.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) throw badArgument{"arguments must be an object"};
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const json& required(const json& object, const char* key) {
  const json* m = member(object, key);
  if (!m) throw badArgument{std::string("\"") + key + "\" is missing"};
  return *m;
}

std::string text(const json& j, const char* key) {
  if (!j.is_string()) throw badArgument{std::string("\"") + key + "\" must be a string"};
  return j.get<std::string>();
}

// A JSON exception from JsonInteger is caught so that the client reads the key and the value it
// sent instead.
int64_t integer(const json& j, const char* key) {
  try {
    return commands::JsonInteger(j);
  } catch (const json::exception&) {
    throw badArgument{std::string("\"") + key + "\" must be an integer of at most 2^62, not " + j.dump()};
  }
}

int64_t atLeast(int64_t n, const char* key, int64_t least) {
  if (n < least)
    throw badArgument{std::string("\"") + key + "\" must be at least " + std::to_string(least) + ", not " +
                      std::to_string(n)};
  return n;
}

}  // namespace

std::string StringArgument(const json& object, const char* key) { return text(required(object, key), key); }

std::string StringArgument(const json& object, const char* key, const std::string& otherwise) {
  const json* m = member(object, key);
  return m ? text(*m, key) : otherwise;
}

int64_t IntegerArgument(const json& object, const char* key) { return integer(required(object, key), key); }

int64_t IntegerArgument(const json& object, const char* key, int64_t otherwise) {
  const json* m = member(object, key);
  return m ? integer(*m, key) : otherwise;
}

int64_t IntegerAtLeast(const json& object, const char* key, int64_t least) {
  return atLeast(IntegerArgument(object, key), key, least);
}

int64_t IntegerAtLeast(const json& object, const char* key, int64_t least, int64_t otherwise) {
  // The default goes through the same bound: least 1 with otherwise 0 throws even when the key is
  // absent, so callers must pass a default of at least least.
  return atLeast(IntegerArgument(object, key, otherwise), key, least);
}

bool BoolArgument(const json& object, const char* key, bool otherwise) {
  const json* m = member(object, key);
  if (!m) return otherwise;
  if (!m->is_boolean()) throw badArgument{std::string("\"") + key + "\" must be true or false"};
  return m->get<bool>();
}

}  // namespace zuv::debugger::dap
