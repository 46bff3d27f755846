// The interpreter-level operations the decision engines apply to a loaded
// configuration: Python's get, subscript, len, float() and str() on values
// read by the shared Python-semantics JSON reader.
//
// Every operation that Python would refuse throws std::runtime_error with a
// message in the interpreter's manner ("KeyError: 'name'"); the engine
// router's callers answer such a throw as an engine failure. Texts that come
// out of str() are always valid UTF-8 (a lone surrogate is refused, as the
// interpreter refuses to encode one).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pyjson.h"

namespace vorn::engines::decision {

using pyjson::Value;

// Integers longer than this many digits are refused by the interpreter's
// int conversion, and so by loads.
inline constexpr std::size_t kMaxIntDigits = 4300;

// Strict UTF-8 decoding, then loads with its default options.
Value load_config(std::string_view text);

// A fresh empty list, the default of absent list members.
const Value& empty_list();

// mapping.get(key): nullptr when absent; throws when v is not a mapping.
const Value* py_get(const Value& v, std::string_view key);
// mapping.get(key, def).
const Value& py_get_or(const Value& v, std::string_view key, const Value& def);
// mapping[key]: throws when absent or when v is not a mapping.
const Value& py_subscript(const Value& v, std::string_view key);
// len(v): strings count code points.
int64_t py_len(const Value& v);

// A value taken as a sequence: len() on construction (which throws where
// Python's len does), then v[i]. A string's items are its code points, each
// built in the caller's scratch value; a mapping's items raise KeyError.
struct Sequence {
  const Value* value = nullptr;
  std::vector<std::size_t> offsets;  // strings: code point starts, then the end
  int64_t length = 0;

  explicit Sequence(const Value& v);
  int64_t size() const { return length; }
  // v[i]; an index at or past the end raises IndexError.
  const Value& item(int64_t i, Value& scratch) const;
};

// float(v): numbers, booleans and number text; overflowing integers refused.
double py_float(const Value& v);
// Python float() of a text.
double py_float_text(std::string_view s);
// str(v) and repr(v).
std::string py_str(const Value& v);
std::string py_repr(const Value& v);

// Typed reads of a configuration's members, by the rules the request's own
// members are read by (core/members.h): a member that is null is absent (as
// py_get: nullptr); a number is an int or a float (then float() of it),
// never a bool or a string of digits; a string is a str, a list a list, an
// object a mapping. A value of another type is refused as invalid_arguments
// naming the member and, where() not empty, the object it is in:
// "scenario_config.scenarios[1]: member 'probability': expected a number, got
// a string"; an element of a list member "...: member 'values': element 2:
// expected a Float64, got a string". where() is asked for only then.
const Value* py_member(const Value& object, std::string_view key);
[[noreturn]] void refuse_type(std::string_view where, std::string_view key, std::string_view expected,
                              const Value& got);
[[noreturn]] void refuse_element_type(std::string_view where, std::string_view key, std::size_t index,
                                      std::string_view expected, const Value& got);

template <class Where>
double py_number(const Value& v, Where&& where, std::string_view key) {
  if (!v.is_number()) refuse_type(where(), key, "a number", v);
  return py_float(v);
}
template <class Where>
std::string py_text(const Value& v, Where&& where, std::string_view key) {
  if (v.kind != pyjson::Kind::String) refuse_type(where(), key, "a string", v);
  return py_str(v);
}
template <class Where>
const Value& py_list(const Value& v, Where&& where, std::string_view key) {
  if (v.kind != pyjson::Kind::Array) refuse_type(where(), key, "a list", v);
  return v;
}
template <class Where>
double py_number_element(const Value& v, Where&& where, std::string_view key, std::size_t index) {
  if (!v.is_number()) refuse_element_type(where(), key, index, "a Float64", v);
  return py_float(v);
}
template <class Where>
const Value& py_object_element(const Value& v, Where&& where, std::string_view key, std::size_t index) {
  if (v.kind != pyjson::Kind::Object) refuse_element_type(where(), key, index, "an object", v);
  return v;
}

}  // namespace vorn::engines::decision
