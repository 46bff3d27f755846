// Module boolean_algebra: connectives, two-variable truth tables chosen by an
// operation code, and evaluation of DNF and CNF formulas under an
// assignment.
//
// Operation codes: 0 and, 1 or, 2 xor, 3 implication, 4 equivalence; any
// other code is refused. Literals: k > 0 is variable k, k < 0 its
// negation (variable k is assignment[k - 1]); 0 and variables past the
// assignment are false literals in either polarity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"

namespace vorn::lib::boolean_algebra {

using Formula = std::vector<std::vector<int64_t>>;

namespace {

bool apply(int64_t code, bool a, bool b) {
  switch (code) {
    case 0: return a && b;
    case 1: return a || b;
    case 2: return a != b;
    case 3: return !a || b;
    case 4: return a == b;
    default: return false;
  }
}

// An unknown code would answer the all-false table of no operation asked for, so it is refused.
void check_code(const char* function, int64_t code) {
  if (code < 0 || code > 4)
    refuse_invalid(std::string("boolean_algebra.") + function + ": unknown operation code " + std::to_string(code) +
                   " for code (argument 1); known: 0 and, 1 or, 2 xor, 3 implication, 4 equivalence");
}

std::vector<std::vector<bool>> table(int64_t code) {
  std::vector<std::vector<bool>> rows;
  for (bool a : {false, true})
    for (bool b : {false, true}) rows.push_back({a, b, apply(code, a, b)});
  return rows;
}

bool literal(const std::vector<bool>& assignment, int64_t k) {
  if (k == 0) return false;
  // -(k + 1) rather than -k - 1: INT64_MIN has no positive counterpart.
  const uint64_t index = k > 0 ? static_cast<uint64_t>(k - 1) : static_cast<uint64_t>(-(k + 1));
  if (index >= assignment.size()) return false;
  const bool v = assignment[index];
  return k > 0 ? v : !v;
}

}  // namespace

// Logical conjunction.
// Returns: a AND b.
bool bool_and(bool a, bool b) { return a && b; }
// Logical disjunction (inclusive).
// Returns: a OR b.
bool bool_or(bool a, bool b) { return a || b; }
// Logical negation.
// Returns: NOT a.
bool bool_not(bool a) { return !a; }
// Exclusive or: true when exactly one operand is true.
// Returns: a XOR b.
bool bool_xor(bool a, bool b) { return a != b; }
// Material implication a -> b: false only when a is true and b false.
// Returns: (NOT a) OR b.
bool bool_implies(bool a, bool b) { return !a || b; }
// Equivalence (biconditional): true when both operands are equal.
// Returns: a == b.
bool bool_iff(bool a, bool b) { return a == b; }

// Truth table of a two-variable operation chosen by code: 0 and, 1 or, 2 xor, 3 implication, 4
// equivalence. Any other code is refused as unknown (invalid_arguments), not answered as the
// constant false.
// Returns: four rows [a, b, result] for (a, b) = (false, false), (false, true), (true, false),
// (true, true), in that order.
std::vector<std::vector<bool>> truth_table_2(int64_t code) {
  check_code("truth_table_2", code);
  return table(code);
}

// Whether the two-variable operation with this code (as in `boolean_algebra.truth_table_2`) is true
// on all four rows; none of the five operations is. An unknown code is refused.
// Returns: true for a tautology (so always false for the defined codes).
bool is_tautology_2var(int64_t code) {
  check_code("is_tautology_2var", code);
  for (const auto& row : table(code))
    if (!row[2]) return false;
  return true;
}

// Number of the four assignments of two variables that make the coded operation (as in
// `boolean_algebra.truth_table_2`) true: 1 for and, 3 for or and implication, 2 for xor and
// equivalence. An unknown code is refused, not counted as 0.
// Returns: the count, 1 to 3.
int64_t count_satisfying_2var(int64_t code) {
  check_code("count_satisfying_2var", code);
  int64_t n = 0;
  for (const auto& row : table(code)) n += row[2] ? 1 : 0;
  return n;
}

// Evaluates a formula in disjunctive normal form under an assignment: true when some term has all
// its literals true. A literal k > 0 is variable k (assignment[k - 1], 1-based), k < 0 its
// negation; 0 and variables past the assignment are false in either polarity. No terms gives false;
// an empty term is true.
// Returns: the formula's value.
bool eval_dnf(const std::vector<bool>& assignment, const Formula& terms) {
  for (const auto& term : terms) {
    bool all = true;
    for (int64_t k : term)
      if (!literal(assignment, k)) {
        all = false;
        break;
      }
    if (all) return true;
  }
  return false;
}

// Evaluates a formula in conjunctive normal form under an assignment: true when every clause has a
// true literal. Literals as in `boolean_algebra.eval_dnf` (1-based, negative for negation, 0 and
// unknown variables false). No clauses gives true; an empty clause is false.
// Returns: the formula's value.
bool eval_cnf(const std::vector<bool>& assignment, const Formula& clauses) {
  for (const auto& clause : clauses) {
    bool any = false;
    for (int64_t k : clause)
      if (literal(assignment, k)) {
        any = true;
        break;
      }
    if (!any) return false;
  }
  return true;
}

// Strict majority of a list of votes: more true than false. A tie or an empty list gives false.
// Returns: true when more than half the votes are true.
bool majority_vote(const std::vector<bool>& votes) {
  std::size_t yes = 0;
  for (bool v : votes) yes += v ? 1 : 0;
  return 2 * yes > votes.size();
}

// Parity of a list of bits: true when an odd number of them are true (an empty list gives false).
// Returns: the XOR of all the bits.
bool parity(const std::vector<bool>& bits) {
  bool p = false;
  for (bool v : bits) p = p != v;
  return p;
}

const Module& module() {
  static const Module m{"boolean_algebra", {
      fn("bool_and", &bool_and),
      fn("bool_or", &bool_or),
      fn("bool_not", &bool_not),
      fn("bool_xor", &bool_xor),
      fn("bool_implies", &bool_implies),
      fn("bool_iff", &bool_iff),
      fn("truth_table_2", &truth_table_2),
      fn("eval_dnf", &eval_dnf),
      fn("eval_cnf", &eval_cnf),
      fn("is_tautology_2var", &is_tautology_2var),
      fn("count_satisfying_2var", &count_satisfying_2var),
      fn("majority_vote", &majority_vote),
      fn("parity", &parity),
  }};
  return m;
}

}  // namespace vorn::lib::boolean_algebra
