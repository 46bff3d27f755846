// A library call as the binder takes it: built once by whoever reads the
// request (the library router, a batch item, a pipeline node) and handed to
// lib::dispatch, which reads nothing else.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"

namespace vorn::lib {

// Values standing for some of a call's arguments, decoded already from the
// argument's text (a resident dataset, an earlier pipeline node's result).
class ArgumentValues {
 public:
  // Sets value (of wire type type) for argument i and returns true, or
  // returns false and the argument's token is decoded. A value set is what
  // decoding the token would give.
  virtual bool fill(std::size_t i, const codec::WireType& type, void* value) = 0;
  // A value of exactly wire type type for argument i, read-only and alive
  // until the call returns, that a parameter not changed in place may read
  // instead of a copy of its own; or null.
  virtual const void* share(std::size_t i, const codec::WireType& type) = 0;
  // Whether argument i has a value here: such arguments are bound after the
  // others, so that a call the others' tokens refuse costs no decoding.
  virtual bool has(std::size_t i) const = 0;

 protected:
  ~ArgumentValues() = default;
};

// Takes a call's result value once it is written into the reply; it may
// move from value.
class ResultSink {
 public:
  virtual void take(const codec::WireType& type, void* value) = 0;

 protected:
  ~ResultSink() = default;
};

// Writes a call's result as a file in place of its text, where it takes
// one (a large list or matrix of numbers, say).
class ResultFiles {
 public:
  // The value of the reply's "result_file" for the result value (of wire
  // type type) written as a file; or empty, writing nothing, when the
  // result is left to its text. A refusal throws, leaving no file.
  virtual std::string write(const codec::WireType& type, const void* value) = 0;

 protected:
  ~ResultFiles() = default;
};

struct Call {
  std::string module;
  std::string function;
  std::vector<std::string_view> args;  // one token per argument
  ArgumentValues* values = nullptr;    // or none
  ResultSink* result = nullptr;        // or none
  ResultFiles* files = nullptr;        // or none: the result as text
  uint64_t enclosing_reply_bytes = 0;  // around the call's reply in one enclosing it (a batch's), at least
};

// Finds call.function in m (else function_not_registered), opens the call's
// budget, checks the argument count (invalid_arguments) and invokes.
std::string dispatch(const Module& m, const Call& call);

}  // namespace vorn::lib
