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

// Whether the worker's environment holds a variable of that name (set to any text, even empty). A
// name holding NUL or '=' is never set; a name that is not valid UTF-8 is refused.
// Returns: true when the variable is set.
bool env_is_set(const std::string& name) { return lookup(name).has_value(); }

// Value of one of the worker's environment variables, read live on every call; of duplicate entries
// the last counts. A variable not set (or a name holding NUL or '=') answers the fallback ("" by
// default); one set to the empty text answers "". A name or value that is not valid UTF-8 is
// refused.
// Returns: the variable's text, or the fallback.
std::string env_get(const std::string& name, const std::string& fallback) {
  std::string v = raw_value(name);
  if (!v.empty() || env_is_set(name)) return v;
  return fallback;
}

// Environment variable read as an Int: after trimming, an optional sign and the leading decimal
// digits (wrapping, anything after them ignored). A variable not set or empty answers the fallback
// (0 by default); text without leading digits answers 0, not the fallback.
// Returns: the Int value.
int64_t env_get_int(const std::string& name, int64_t fallback) {
  const std::string v = raw_value(name);
  return v.empty() ? fallback : num::parse_int(v);
}

// Environment variable read as a Float64 by the number parser (leading number text after trimming).
// A variable not set or empty answers the fallback (0.0 by default); text without a number answers
// 0.0, not the fallback.
// Returns: the Float64 value.
double env_get_float(const std::string& name, double fallback) {
  const std::string v = raw_value(name);
  return v.empty() ? fallback : num::parse_float64(v);
}

// Environment variable read as a Bool after lower-casing A-Z (no trimming): true, 1 or yes give
// true; false, 0, no or the empty text give false; anything else answers the fallback (false by
// default), as does a variable not set.
// Returns: the Bool value.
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
