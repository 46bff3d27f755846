// Module env: reads the worker's own environment variables by name, as text
// or converted with a caller-given default. Nothing is written or cached.
//
// The live process environment is scanned on every call. A name holding NUL
// or '=' names no variable; of duplicate entries the last one counts; a name
// or a value that is not valid UTF-8 fails the call.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/bind.h"
#include "core/numtext.h"
#include "core/utf8.h"

namespace vorn::lib::env {

namespace {

// The variable's value, or nullopt when it is not set.
std::optional<std::string_view> lookup(const std::string& name) {
  if (!utf8::valid(name)) fail("name is not valid UTF-8");
  if (name.find('\0') != std::string::npos || name.find('=') != std::string::npos) return std::nullopt;
  std::optional<std::string_view> found;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0)
      found = entry.substr(name.size() + 1);
  }
  return found;
}

// The value as text, "" when not set.
std::string raw_value(const std::string& name) {
  const std::optional<std::string_view> v = lookup(name);
  if (!v) return {};
  if (!utf8::valid(*v)) fail("value is not valid UTF-8");
  return std::string(*v);
}

}  // namespace

bool env_is_set(const std::string& name) { return lookup(name).has_value(); }

// A variable set to the empty text answers "", not the default.
std::string env_get(const std::string& name, const std::string& fallback) {
  std::string v = raw_value(name);
  if (!v.empty() || env_is_set(name)) return v;
  return fallback;
}

int64_t env_get_int(const std::string& name, int64_t fallback) {
  const std::string v = raw_value(name);
  return v.empty() ? fallback : num::parse_int(v);
}

double env_get_float(const std::string& name, double fallback) {
  const std::string v = raw_value(name);
  return v.empty() ? fallback : num::parse_float64(v);
}

// true / 1 / yes and false / 0 / no / "" after lower-casing A-Z; anything
// else (no trimming) gives the default.
bool env_get_bool(const std::string& name, bool fallback) {
  std::string v = raw_value(name);
  if (v.empty() && !env_is_set(name)) return fallback;
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (v == "true" || v == "1" || v == "yes") return true;
  if (v == "false" || v == "0" || v == "no" || v.empty()) return false;
  return fallback;
}

const Module& module() {
  static const Module m{"env", {
      fn("env_get", &env_get, std::string{}),
      fn("env_get_int", &env_get_int, int64_t{0}),
      fn("env_get_float", &env_get_float, 0.0),
      fn("env_get_bool", &env_get_bool, false),
      fn("env_is_set", &env_is_set),
  }};
  return m;
}

}  // namespace vorn::lib::env
