// Module formal_logic: two-valued connectives, four inference rules and the
// table tests over the sixteen two-place connectives.
//
// A connective code is its truth table: bit 0 holds the value at (p, q) =
// (true, true), bit 1 at (true, false), bit 2 at (false, true), bit 3 at
// (false, false). A code outside 0..15 names no connective and is refused
// (invalid_arguments): read as false on every row it would pass as a
// contradiction.
#include <cstdint>
#include <string>

#include "core/bind.h"

namespace vorn::lib::formal_logic {

namespace {

bool connective(int64_t code, bool p, bool q) {
  if (code < 0 || code > 15) return false;
  const int row = (p ? 0 : 2) + (q ? 0 : 1);
  return ((code >> row) & 1) != 0;
}

// Whether the connective takes `value` on all four rows.
bool constant_table(const char* function, int64_t code, bool value) {
  if (code < 0 || code > 15)
    refuse_invalid(std::string("formal_logic.") + function + ": unknown connective code " + std::to_string(code) +
                   " for code (argument 1); known: 0 to 15, the truth table's bits (bit 0 at (T, T), bit 1 (T, F), "
                   "bit 2 (F, T), bit 3 (F, F))");
  for (bool p : {false, true})
    for (bool q : {false, true})
      if (connective(code, p, q) != value) return false;
  return true;
}

}  // namespace

// Logical conjunction (AND) of two truth values; as a two-place connective its truth-table code is
// 1 (see `formal_logic.is_tautology_2var`).
// Returns: true only when both a and b are true.
bool truth_and(bool a, bool b) { return a && b; }
// Inclusive disjunction (OR) of two truth values; truth-table code 7.
// Returns: true when a or b or both are true.
bool truth_or(bool a, bool b) { return a || b; }
// Negation (NOT) of one truth value.
// Returns: the opposite of a.
bool truth_not(bool a) { return !a; }
// Material implication a -> b, false only when a is true and b false (so a false premise implies
// anything); truth-table code 13.
// Returns: !a || b.
bool truth_implies(bool a, bool b) { return !a || b; }
// Biconditional a <-> b (logical equivalence); truth-table code 9.
// Returns: true when a and b have the same value.
bool truth_iff(bool a, bool b) { return a == b; }
// Exclusive or, the negation of the biconditional; truth-table code 6.
// Returns: true when exactly one of a and b is true.
bool truth_xor(bool a, bool b) { return a != b; }
// Negated conjunction (NAND, the Sheffer stroke); truth-table code 14.
// Returns: false only when both a and b are true.
bool truth_nand(bool a, bool b) { return !(a && b); }
// Negated disjunction (NOR, Peirce's arrow); truth-table code 8.
// Returns: true only when both a and b are false.
bool truth_nor(bool a, bool b) { return !(a || b); }

// Whether modus ponens may fire (from p and p -> q infer q): both premises must hold.
// Returns: p && p_implies_q.
bool modus_ponens(bool p, bool p_implies_q) { return p && p_implies_q; }
// Whether modus tollens may fire (from p -> q and not q infer not p): both premises must hold.
// Returns: p_implies_q && not_q.
bool modus_tollens(bool p_implies_q, bool not_q) { return p_implies_q && not_q; }
// Whether the hypothetical syllogism may fire (from p -> q and q -> r infer p -> r): both premises
// must hold.
// Returns: p_implies_q && q_implies_r.
bool hypothetical_syllogism(bool p_implies_q, bool q_implies_r) { return p_implies_q && q_implies_r; }
// Whether the disjunctive syllogism may fire (from p or q and not p infer q): both premises must
// hold.
// Returns: p_or_q && not_p.
bool disjunctive_syllogism(bool p_or_q, bool not_p) { return p_or_q && not_p; }

// Whether a two-place connective, given by its truth-table code, is true on all four rows. Bit 0 of
// the code is the value at (p, q) = (T, T), bit 1 at (T, F), bit 2 at (F, T), bit 3 at (F, F); a
// code outside 0..15 is refused (invalid_arguments).
// Returns: true only for code 15.
bool is_tautology_2var(int64_t code) { return constant_table("is_tautology_2var", code, true); }
// Whether a two-place connective, given by its truth-table code (bit 0 the value at (T, T), bit 1
// (T, F), bit 2 (F, T), bit 3 (F, F)), is false on all four rows. A code outside 0..15 is refused
// (invalid_arguments) rather than counted as false everywhere.
// Returns: true only for code 0.
bool is_contradiction_2var(int64_t code) { return constant_table("is_contradiction_2var", code, false); }

const Module& module() {
  static const Module m{"formal_logic", {
      fn("truth_and", &truth_and),
      fn("truth_or", &truth_or),
      fn("truth_not", &truth_not),
      fn("truth_implies", &truth_implies),
      fn("truth_iff", &truth_iff),
      fn("truth_xor", &truth_xor),
      fn("truth_nand", &truth_nand),
      fn("truth_nor", &truth_nor),
      fn("modus_ponens", &modus_ponens),
      fn("modus_tollens", &modus_tollens),
      fn("hypothetical_syllogism", &hypothetical_syllogism),
      fn("disjunctive_syllogism", &disjunctive_syllogism),
      fn("is_tautology_2var", &is_tautology_2var),
      fn("is_contradiction_2var", &is_contradiction_2var),
  }};
  return m;
}

}  // namespace vorn::lib::formal_logic
