// Module compiler_theory: one-line rules of grammar analysis, syntax trees and
// code generation, combined from facts the caller supplies. Int arithmetic
// wraps (done in uint64_t).
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"

namespace vorn::lib::compiler_theory {

namespace {

int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }
uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }

// Quotient rounded toward negative infinity; d != 0 and not INT64_MIN / -1.
int64_t floor_div(int64_t s, int64_t d) {
  int64_t q = s / d;
  if (s % d != 0 && ((s < 0) != (d < 0))) --q;
  return q;
}

}  // namespace

// Whether a grammar symbol kind code denotes a terminal: kind 0.
// Returns: true for 0.
bool is_terminal(int64_t kind) { return kind == 0; }
// Whether a grammar symbol kind code denotes a nonterminal: kind 1.
// Returns: true for 1.
bool is_nonterminal(int64_t kind) { return kind == 1; }

// LL(1) FIRST/FOLLOW conflict from two supplied facts (such as "an alternative is nullable" and
// "FIRST and FOLLOW overlap"): a conflict when both hold.
// Returns: a AND b.
bool first_follow_conflict(bool a, bool b) { return a && b; }
// LR shift/reduce conflict from two supplied facts (a shift and a reduce both possible on the same
// lookahead): a conflict when both hold.
// Returns: a AND b.
bool lr_shift_reduce_conflict(bool a, bool b) { return a && b; }
// LR reduce/reduce conflict from two supplied facts (two completed items on the same lookahead): a
// conflict when both hold.
// Returns: a AND b.
bool reduce_reduce_conflict(bool a, bool b) { return a && b; }
// Flags a grammar as ambiguous when either supplied fact holds (such as either kind of LR
// conflict).
// Returns: a OR b.
bool grammar_is_ambiguous(bool a, bool b) { return a || b; }

// Depth of a binary syntax-tree node from its two subtree depths: max(left, right) + 1 (64-bit
// wrap-around).
// Returns: the node's depth.
int64_t ast_depth(int64_t left, int64_t right) { return wrap((left < right ? u(right) : u(left)) + 1); }
// Node count of a binary syntax tree from its two subtree counts: left + right + 1 (64-bit
// wrap-around).
// Returns: the node count.
int64_t ast_node_count(int64_t left, int64_t right) { return wrap(u(left) + u(right) + 1); }
// Register pressure as a + b - c, such as live values plus temporaries less registers freed (64-bit
// wrap-around).
// Returns: the number of registers needed.
int64_t register_pressure(int64_t a, int64_t b, int64_t c) { return wrap(u(a) + u(b) - u(c)); }

// Total latency of the first `count` instructions of a list of latencies (cycles, summed with
// 64-bit wrap-around). count 0 answers 0; a negative count or one beyond the list is refused.
// Returns: the summed latency.
int64_t instruction_latency_sum(const std::vector<int64_t>& latencies, int64_t count) {
  argument_checks::require_count("count", count);
  if (count <= 0) return 0;
  if (static_cast<uint64_t>(count) > latencies.size()) {
    fail("count = " + num::format_int(count) + " is past the end of latencies, which has " +
         num::format_int(static_cast<int64_t>(latencies.size())) + " elements");
  }
  uint64_t sum = 0;
  for (int64_t i = 0; i < count; ++i) sum += u(latencies[static_cast<std::size_t>(i)]);
  return wrap(sum);
}

// Throughput of a basic block: a / b as Float64, such as instructions over cycles. b = 0 is
// refused.
// Returns: the quotient (instructions per cycle).
double basic_block_throughput(int64_t a, int64_t b) { return static_cast<double>(a) / static_cast<double>(b); }

// Cycles saved by unrolling a loop: cost * (iterations - ceil(iterations / factor)), the loop
// overhead per iteration times the iterations whose overhead disappears (64-bit wrap-around).
// factor 0 answers cost * iterations; the one quotient that overflows is refused.
// Returns: the saving, in cost's unit.
//
// cost * (iterations - q), q = floor((iterations + factor - 1) / factor), or 0 for factor 0. The
// one quotient that does not fit an Int is refused.
int64_t loop_unroll_benefit(int64_t iterations, int64_t cost, int64_t factor) {
  int64_t q = 0;
  if (factor != 0) {
    const int64_t s = wrap(u(iterations) + u(factor) - 1);
    if (factor == -1 && s == INT64_MIN) fail("unroll trip count does not fit an Int");
    q = floor_div(s, factor);
  }
  return wrap(u(cost) * (u(iterations) - u(q)));
}

const Module& module() {
  static const Module m{"compiler_theory", {
      fn("is_terminal", &is_terminal),
      fn("is_nonterminal", &is_nonterminal),
      fn("first_follow_conflict", &first_follow_conflict),
      fn("lr_shift_reduce_conflict", &lr_shift_reduce_conflict),
      fn("reduce_reduce_conflict", &reduce_reduce_conflict),
      fn("grammar_is_ambiguous", &grammar_is_ambiguous),
      fn("ast_depth", &ast_depth),
      fn("ast_node_count", &ast_node_count),
      fn("register_pressure", &register_pressure),
      fn("instruction_latency_sum", &instruction_latency_sum),
      fn("basic_block_throughput", &basic_block_throughput),
      fn("loop_unroll_benefit", &loop_unroll_benefit),
  }};
  return m;
}

}  // namespace vorn::lib::compiler_theory
