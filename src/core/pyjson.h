// A JSON reader and writer with the semantics of Python's json.loads and
// json.dumps (default options), for configurations that the engines read as
// documents rather than through the lazy accessors.
//
// loads: NaN, Infinity and -Infinity accepted; the last duplicate key wins
// (keeping the first key's position); raw control characters in strings
// refused; trailing data refused; integers exact (big ones keep their
// digits); nesting deeper than 1,000 levels refused as a failure; a document
// whose values would take more memory than the size guard allows fails with
// MemoryError, as the interpreter would.
// Strings are held as UTF-8; a lone surrogate escape keeps its 3-byte form.
// dumps: ", " and ": " separators, non-ASCII as \uXXXX, floats as repr,
// NaN/Infinity/-Infinity for non-finite floats.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::pyjson {

enum class Kind { Null, Bool, Int, Float, String, Array, Object };

struct Value {
  Kind kind = Kind::Null;
  Value() = default;  // declared: clang with libstdc++ needs it to complete std::pair<std::string, Value>
  bool boolean = false;
  int64_t integer = 0;     // Int that fits 64 bits
  std::string big_digits;  // Int that does not: its decimal text (sign included)
  double number = 0.0;     // Float
  std::string text;        // String
  std::vector<Value> items;                            // Array
  std::vector<std::pair<std::string, Value>> members;  // Object, insertion order

  bool is_number() const { return kind == Kind::Int || kind == Kind::Float; }
  // The value as Python's float() would give it (Int or Float).
  double as_double() const;
  // Member lookup; null when absent.
  const Value* get(std::string_view key) const;
};

constexpr int kMaxDepth = 1000;

// Throws std::runtime_error with a message in Python's wording on failure.
Value loads(std::string_view text);
std::string dumps(const Value& v);

}  // namespace vorn::pyjson
