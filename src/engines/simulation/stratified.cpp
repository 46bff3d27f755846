// Latin hypercube and Sobol engines: variables take quantiles of stratified
// or low-discrepancy points; kinds without a quantile are drawn by the
// ordinary sampler after their point has been consumed.
#include <cmath>

#include "core/random_state.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/output.h"

namespace vorn::engines::sim {

namespace {

// Maps a point u to a value of variable v. Kinds that drawn_not_stratified picks out ignore u and
// go to the sampler, with empty list spans when the variable has no lists; cumulative is read only
// when values is set. The other kinds depend on u alone.
double value_at(const SimulationRequest& r, const Variable& v, double u) {
  if (drawn_not_stratified(v.kind)) {
    VariableLists l = lists_of(r, v);
    std::span<const double> vals, cum;
    if (l.values) vals = *l.values, cum = *l.cumulative;
    return sample_distribution(v.kind, vals, cum, v.p0, v.p1, v.p2, v.p3);
  }
  return inverse_cdf(v.kind, u, v.p0, v.p1, v.p2);
}

// One dimension's recurrence: s is its length, a packs the coefficient bits of the inner terms
// with the highest bit for the nearest term, and m holds the s starting numbers. Entries of m past
// s are zero and never read.
struct SobolRow {
  int s;
  uint32_t a;
  uint32_t m[5];
};
// Rows for dimensions 1 to 7; dimension 0 has none because its direction numbers are single bits.
constexpr SobolRow kSobolRows[7] = {
    {1, 0, {1}},          {2, 1, {1, 1}},       {3, 1, {1, 1, 1}},        {3, 2, {1, 1, 3}},
    {4, 1, {1, 1, 3, 3}}, {4, 4, {1, 1, 5, 5}}, {5, 2, {1, 1, 5, 5, 17}},
};

}  // namespace

std::string run_lhs(const SimulationRequest& r) {
  const int64_t n = r.runs;
  const std::size_t vc = r.variables.size();
  // The permutations, the outcomes and the sort's scratch.
  check_alloc(static_cast<double>(n) * (static_cast<double>(vc) + 1.0 + kSortScratch), sizeof(int64_t));
  check_work(static_cast<double>(n) * (2.0 * static_cast<double>(vc) + 1.0));
  Objective obj = parse_objective(r, 0);
  // A shuffle step per variable and run, then each run's uniforms, quantiles
  // (or draws) and outcome.
  guard::charge(vc, static_cast<uint64_t>(n), guard::kFormula);
  // The same figure is charged for all runs here and settled after each run below, so the two uses
  // have to stay equal.
  const uint64_t per_run = draws_steps(r) + vc * guard::kFormula + outcome_steps(obj);
  guard::charge(static_cast<uint64_t>(n), per_run);

  std::vector<std::vector<int64_t>> perms(vc);
  for (auto& perm : perms) {
    perm.resize(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) perm[static_cast<std::size_t>(i)] = i;
    guard::PaidPasses paid(guard::kFormula);
    // Fisher-Yates from the top: position i swaps with some j in 0..i, which keeps the list a
    // permutation. The clamp holds j in range even if the scaled uniform reaches i + 1.
    for (int64_t i = n - 1; i >= 1; --i) {
      double u = random::random_uniform();
      int64_t j = static_cast<int64_t>(u * static_cast<double>(i + 1));
      if (j > i) j = i;
      std::swap(perm[static_cast<std::size_t>(i)], perm[static_cast<std::size_t>(j)]);
      paid.pass();
    }
  }

  std::vector<double> outcomes;
  outcomes.reserve(static_cast<std::size_t>(n));
  std::vector<double> values(vc);
  for (int64_t run = 0; run < n; ++run) {
    for (std::size_t v = 0; v < vc; ++v) {
      double u = random::random_uniform();
      // The permutation entry picks one of n equal strata and u the place inside it, so across the
      // runs each variable visits every stratum once. With n = 4, entry 2 and u = 0.5 the point is
      // 0.625, inside [0.5, 0.75).
      double point = (static_cast<double>(perms[v][static_cast<std::size_t>(run)]) + u) / static_cast<double>(n);
      values[v] = value_at(r, r.variables[v], point);
    }
    outcomes.push_back(outcome(obj, values));
    guard::settle_paid(per_run);
  }
  return summarize_samples(outcomes, n, {"0.7.0-vorn-lhs", "lhs", "lhs"}, r.expected_value_weight,
                           r.downside_risk_weight, JsonText{});
}

std::string run_qmc_sobol(const SimulationRequest& r) {
  const int64_t n = r.runs;
  const std::size_t vc = r.variables.size();
  // Besides the outcomes and the sort's scratch, three entries per variable: state, point and
  // values.
  check_alloc(static_cast<double>(n) * (1.0 + kSortScratch) + 3.0 * static_cast<double>(vc), sizeof(double));
  check_work(static_cast<double>(n) * (static_cast<double>(vc) + 1.0));
  Objective obj = parse_objective(r, 0);
  // Each run's sequence point, quantiles (or draws) and outcome.
  const uint64_t per_run = draws_steps(r) + vc * guard::kFormula + outcome_steps(obj);
  guard::charge(static_cast<uint64_t>(n), per_run);

  // The table has eight dimensions. The lower limit of 1 only matters with no variables, where the
  // loops over vc do nothing.
  const std::size_t dims = vc < 1 ? 1 : (vc > 8 ? 8 : vc);
  uint64_t dir[8][32];
  for (int k = 0; k < 32; ++k) dir[0][k] = uint64_t{1} << (31 - k);
  for (std::size_t d = 1; d < dims; ++d) {
    const SobolRow& row = kSobolRows[d - 1];
    // Starting numbers are shifted so that column k has its lowest possible bit at 31 - k. Each
    // m[k] is below 2^(k+1), so the results fit in 32 bits.
    for (int k = 0; k < row.s; ++k) dir[d][k] = uint64_t{row.m[k]} << (31 - k);
    for (int k = row.s; k < 32; ++k) {
      // Each later column combines the one s back, that column shifted right by s, and the inner
      // columns whose bit in a is set. For the row with s = 3 and a = 1, only j = 2 adds a term.
      // Columns must be filled in ascending k.
      uint64_t x = dir[d][k - row.s] ^ (dir[d][k - row.s] >> row.s);
      for (int j = 1; j < row.s; ++j)
        if ((row.a >> (row.s - 1 - j)) & 1u) x ^= dir[d][k - j];
      dir[d][k] = x;
    }
  }

  std::vector<uint64_t> state(vc, 0);
  std::vector<double> point(vc), values(vc), outcomes;
  outcomes.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    // c counts the trailing one bits of i, which is the column that changes in Gray code order, so
    // each step needs a single XOR per dimension. In dimension 0, runs 0, 1 and 2 use columns 0, 1
    // and 0 and give 0.5, 0.75 and 0.25; the all-zero point is never produced.
    int c = 0;
    for (uint64_t bits = static_cast<uint64_t>(i); bits & 1u; bits >>= 1) ++c;
    for (std::size_t d = 0; d < vc; ++d) {
      std::size_t dim = d < dims ? d : 0;
      // dir has 32 columns; an index ending in 32 or more one bits would read past them and takes
      // a plain uniform instead.
      if (c < 32) {
        state[d] ^= dir[dim][c];
        point[d] = static_cast<double>(state[d]) * 0x1p-32;
      } else {
        point[d] = random::random_uniform();
      }
    }
    for (std::size_t v = 0; v < vc; ++v) {
      // From the ninth variable on, the quantile point is an ordinary uniform rather than a
      // sequence point.
      double u = v < dims ? point[v] : random::random_uniform();
      values[v] = value_at(r, r.variables[v], u);
    }
    outcomes.push_back(outcome(obj, values));
    guard::settle_paid(per_run);
  }
  return summarize_samples(outcomes, n, {"0.7.0-vorn-qmc-sobol", "qmc_sobol", "qmc_sobol"}, r.expected_value_weight,
                           r.downside_risk_weight, JsonText{});
}

}  // namespace vorn::engines::sim
