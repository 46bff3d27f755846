// Module petri_net: enabling, firing, deadlock, boundedness, coverability,
// incidence and siphon questions about place/transition nets, answered from
// the counts each call passes (no net is stored).
//
// Int sums wrap modulo 2^64 as 64-bit two's complement. The list variants
// read positions 0 .. n - 1 only as far as they get (an enabling test ends
// at the first place that lacks tokens); a position they reach that a list
// lacks fails the call.
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"

namespace vorn::lib::petri_net {

using intops::wrap_add;
using intops::wrap_sub;
using IntList = std::vector<int64_t>;

// Tests whether a transition of a two-place net is enabled: each place holds at least the tokens
// the transition takes from it (m0 >= pre0 and m1 >= pre1).
// Returns: true when the transition may fire.
bool is_transition_enabled_2p(int64_t m0, int64_t m1, int64_t pre0, int64_t pre1) { return m0 >= pre0 && m1 >= pre1; }

// Total tokens of a two-place net after firing one transition: m0 + m1 - (pre0 + pre1) + (post0 +
// post1), with no enabling check; Int arithmetic wraps modulo 2^64.
// Returns: the token total after firing.
int64_t fire_transition_2p(int64_t m0, int64_t m1, int64_t pre0, int64_t pre1, int64_t post0, int64_t post1) {
  return wrap_add(wrap_sub(wrap_add(m0, m1), wrap_add(pre0, pre1)), wrap_add(post0, post1));
}

// Total tokens of a three-place marking, m0 + m1 + m2 (wrapping modulo 2^64).
// Returns: the token total.
int64_t token_count_3p(int64_t m0, int64_t m1, int64_t m2) { return wrap_add(wrap_add(m0, m1), m2); }

// Tests whether a two-place net with one transition is dead: the transition is not enabled (m0 <
// pre0 or m1 < pre1).
// Returns: true when no transition can fire.
bool is_deadlocked_1t_2p(int64_t m0, int64_t m1, int64_t pre0, int64_t pre1) { return m0 < pre0 || m1 < pre1; }

// Tests whether a two-place net with two transitions a and b is dead: neither is enabled by the
// marking (m0, m1).
// Returns: true when neither transition can fire.
bool is_deadlocked_2t_2p(int64_t m0, int64_t m1, int64_t pre_a0, int64_t pre_a1, int64_t pre_b0, int64_t pre_b1) {
  return (m0 < pre_a0 || m1 < pre_a1) && (m0 < pre_b0 || m1 < pre_b1);
}

// Tokens of one place after a firing, m - pre + post (wrapping modulo 2^64), without an enabling
// check.
// A negative marking m is refused with the generic failure.
// Returns: the place's new token count.
int64_t reachable_from_firing(int64_t m, int64_t pre, int64_t post) {
  argument_checks::require_count("m", m);
  return wrap_add(wrap_sub(m, pre), post);
}

// Tests a place's token count against a bound (tokens <= bound).
// A negative token count is refused with the generic failure.
// Returns: true when the place is within its bound.
bool place_bounded(int64_t tokens, int64_t bound) {
  argument_checks::require_count("tokens", tokens);
  return tokens <= bound;
}

// Firing ratio of a transition, a / b as a Float64 (firings over opportunities, say). A b of 0 is
// refused.
// Returns: a / b.
double is_live_transition(int64_t a, int64_t b) {
  if (b == 0) fail("opportunities b must not be zero");
  return static_cast<double>(a) / static_cast<double>(b);
}

// Tests whether a place's tokens cover a target count (tokens >= target).
// A negative token count is refused with the generic failure.
// Returns: true when the target is covered.
bool coverability_check(int64_t tokens, int64_t target) {
  argument_checks::require_count("tokens", tokens);
  return tokens >= target;
}

// Entry of the incidence matrix for a place and transition, post - pre (wrapping modulo 2^64).
// Returns: the net change in the place's tokens when the transition fires.
int64_t incidence_value(int64_t post, int64_t pre) { return wrap_sub(post, pre); }

// Tests whether a siphon over three places is empty: every place marked as a member (in0, in1, in2)
// holds no tokens (at most 0). An empty member set is empty.
// Returns: true when every member place is unmarked.
bool siphon_empty_3p(int64_t m0, int64_t m1, int64_t m2, bool in0, bool in1, bool in2) {
  return (!in0 || m0 <= 0) && (!in1 || m1 <= 0) && (!in2 || m2 <= 0);
}

namespace {

// list[i] of a list that must hold a value for each of the n places.
int64_t at(const IntList& list, const char* name, int64_t i, int64_t n) {
  if (static_cast<uint64_t>(i) >= list.size()) {
    fail(std::string(name) + " has " + std::to_string(list.size()) + " values, fewer than the n = " +
         num::format_int(n) + " places");
  }
  return list[static_cast<std::size_t>(i)];
}

}  // namespace

// Tests whether a transition is enabled in an n-place net: marking[i] >= pre[i] for i in 0..n-1,
// stopping at the first place that falls short. A list shorter than the places reached fails the
// call with the generic failure, and so does a negative n; n = 0 answers true.
// Returns: true when the transition may fire.
bool is_transition_enabled_list(const IntList& marking, const IntList& pre, int64_t n) {
  argument_checks::require_count("n", n);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t tokens = at(marking, "marking", i, n);
    if (tokens < at(pre, "pre", i, n)) return false;
  }
  return true;
}

// Total tokens of an n-place net after firing one transition: the sum over i in 0..n-1 of
// marking[i] + post[i] - pre[i] (wrapping modulo 2^64), without an enabling check. A list shorter
// than n fails the call with the generic failure, and so does a negative n; n = 0 answers 0.
// Returns: the token total after firing.
int64_t fire_transition_list(const IntList& marking, const IntList& pre, const IntList& post, int64_t n) {
  argument_checks::require_count("n", n);
  int64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t tokens = at(marking, "marking", i, n);
    const int64_t consumed = at(pre, "pre", i, n);
    const int64_t produced = at(post, "post", i, n);
    sum = wrap_sub(wrap_add(wrap_add(sum, tokens), produced), consumed);
  }
  return sum;
}

const Module& module() {
  static const Module m{"petri_net", {
      fn("is_transition_enabled_2p", &is_transition_enabled_2p),
      fn("fire_transition_2p", &fire_transition_2p),
      fn("token_count_3p", &token_count_3p),
      fn("is_deadlocked_1t_2p", &is_deadlocked_1t_2p),
      fn("is_deadlocked_2t_2p", &is_deadlocked_2t_2p),
      fn("reachable_from_firing", &reachable_from_firing),
      fn("place_bounded", &place_bounded),
      fn("is_live_transition", &is_live_transition),
      fn("coverability_check", &coverability_check),
      fn("incidence_value", &incidence_value),
      fn("siphon_empty_3p", &siphon_empty_3p),
      fn("is_transition_enabled_list", &is_transition_enabled_list),
      fn("fire_transition_list", &fire_transition_list),
  }};
  return m;
}

}  // namespace vorn::lib::petri_net
