// Module optimization.robust: keyed right-hand-side scenarios, per-scenario
// sweeps of a linear programme, the min-max right-hand-side programme and
// chance-constraint rates of a fixed point. Every LP goes through lp_solve;
// no returned point is trusted before its rows and signs are re-checked.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/philox.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/lp/core.h"
#include "library/optimization/contract.h"
#include "numeric/descriptive.h"
#include "numeric/risk_measures.h"

namespace vorn::lib::optimization::robust {

struct ScenarioSet {
  int64_t status = 0;
  int64_t n_scenarios = 0;
  int64_t dimension = 0;
  int64_t distribution = 0;
  uint64_t seed = 0;
  uint64_t stream_id = 0;
  std::string generator = "philox4x64-10/v1";
  std::vector<double> values;
};
VORN_RECORD(ScenarioSet, status, n_scenarios, dimension, distribution, seed, stream_id, generator, values)

struct RobustScenarioResult {
  int64_t status = 0;
  int64_t n_scenarios = 0;
  int64_t scenarios_solved = 0;
  int64_t scenarios_failed = 0;
  int64_t first_failed_scenario = -1;
  int64_t first_failed_status = 0;
  bool bound_found = false;
  double worst_objective = 0.0;
  int64_t worst_scenario = -1;
  double best_objective = 0.0;
  int64_t best_scenario = -1;
  double mean_objective = 0.0;
  double confidence = 0.0;
  double tail_probability = 0.0;
  bool cvar_consistent = false;
  double cvar_objective = 0.0;
  int64_t objective_sense = 0;
  std::vector<double> scenario_objectives;
  std::vector<int64_t> scenario_statuses;
};
VORN_RECORD(RobustScenarioResult, status, n_scenarios, scenarios_solved, scenarios_failed, first_failed_scenario,
            first_failed_status, bound_found, worst_objective, worst_scenario, best_objective, best_scenario,
            mean_objective, confidence, tail_probability, cvar_consistent, cvar_objective, objective_sense,
            scenario_objectives, scenario_statuses)

struct RobustMinMaxResult {
  int64_t status = 0;
  int64_t n_scenarios = 0;
  int64_t m = 0;
  int64_t n = 0;
  bool solved = false;
  double objective = 0.0;
  bool verified = false;
  int64_t objective_sense = 0;
  int64_t lp_status = 0;
  int64_t lp_iterations = 0;
  int64_t conflicting_row = -1;
  bool scenarios_given = false;
  int64_t scenarios_tested = 0;
  int64_t scenarios_satisfied = 0;
  int64_t scenarios_violated = 0;
  double satisfied_fraction = 0.0;
  double max_violation = -1.0;
  int64_t violation_row = -1;
  int64_t violation_scenario = -1;
  std::vector<double> x;
  std::vector<double> robust_rhs;
  std::vector<double> row_duals;
  std::vector<int64_t> rhs_source_scenario;
};
VORN_RECORD(RobustMinMaxResult, status, n_scenarios, m, n, solved, objective, verified, objective_sense, lp_status,
            lp_iterations, conflicting_row, scenarios_given, scenarios_tested, scenarios_satisfied,
            scenarios_violated, satisfied_fraction, max_violation, violation_row, violation_scenario, x, robust_rhs,
            row_duals, rhs_source_scenario)

struct ChanceResult {
  int64_t status = 0;
  int64_t n_scenarios = 0;
  int64_t rows = 0;
  double level = 0.0;
  bool sampled = false;
  uint64_t seed = 0;
  uint64_t stream_id = 0;
  bool evaluated = false;
  bool point_nonnegative = false;
  double max_negativity = 0.0;
  bool all_rows_meet_level = false;
  bool joint_level_met = false;
  int64_t rows_below_level = 0;
  int64_t weakest_row = -1;
  double weakest_row_rate = 0.0;
  double joint_rate = 0.0;
  std::vector<double> row_rates;
  std::vector<int64_t> row_satisfied_counts;
  std::vector<bool> row_meets_level;
  std::vector<double> row_rate_std_errors;
};
VORN_RECORD(ChanceResult, status, n_scenarios, rows, level, sampled, seed, stream_id, evaluated, point_nonnegative,
            max_negativity, all_rows_meet_level, joint_level_met, rows_below_level, weakest_row, weakest_row_rate,
            joint_rate, row_rates, row_satisfied_counts, row_meets_level, row_rate_std_errors)

namespace {

using FL = std::vector<double>;
using IL = std::vector<int64_t>;

constexpr uint64_t kWorkUnits = uint64_t{1} << 23;    // scenario work units per call
constexpr int64_t kCellLimit = int64_t{1} << 24;       // scenario values per call
constexpr int64_t kMaxScenarios = int64_t{1} << 23;
constexpr int64_t kDimensionLimit = int64_t{1} << 26;
constexpr double kRelativeSlack = 0x1p-42;  // every row and sign tolerance
constexpr double kLevelSlack = 0x1p-49;     // counts against a level, CVaR bracket

using Wide = unsigned __int128;

inline bool finite(double v) { return std::isfinite(v); }

// The work units one call may spend (smaller only under fuzzing limits).
int64_t work_budget() { return static_cast<int64_t>(guard::work_budget(kWorkUnits)); }

bool scenario_count_ok(int64_t n, int64_t rows) {
  if (n < 1 || n > kMaxScenarios) return false;
  return rows < 1 || n <= kCellLimit / rows;
}

// The scenario's own vector, or the nominal one when no scenarios are given.
std::span<const double> scenario_vector(const FL& scenarios, const FL& nominal, int64_t s, int64_t d) {
  if (d <= 0) return {};
  if (scenarios.empty()) return std::span<const double>(nominal).first(static_cast<std::size_t>(d));
  return std::span<const double>(scenarios).subspan(static_cast<std::size_t>(s * d), static_cast<std::size_t>(d));
}

// a·x row by row; false on the first activity that is not finite.
bool row_activities(const FL& a, int64_t rows, int64_t cols, const FL& x, FL& out) {
  out.assign(static_cast<std::size_t>(rows > 0 ? rows : 0), 0.0);
  if (cols < 1) return true;
  FL row(static_cast<std::size_t>(cols));
  for (int64_t r = 0; r < rows; ++r) {
    const auto first = a.begin() + static_cast<std::ptrdiff_t>(r * cols);
    row.assign(first, first + static_cast<std::ptrdiff_t>(cols));
    const double v = numeric::vec_dot(row, x);
    if (!finite(v)) {
      out.clear();
      return false;
    }
    out[static_cast<std::size_t>(r)] = v;
  }
  return true;
}

// The largest -x_j beyond tol + |x_j| 2^-42; 0.0 when none.
double max_negativity(const FL& x, double tol) {
  double result = 0.0;
  for (double v : x) {
    const double t = (v != 0.0 && v == v) ? std::fabs(v) * kRelativeSlack : 0.0;
    if (tol + t < -v && result < -v) result = -v;
  }
  return result;
}

struct RowCheck {
  bool ok = true;
  int64_t row = -1;
  double violation = 0.0;
};

// The worst row beyond fma(max(|a|, |b|), 2^-42, tol); a non-finite value or
// an unknown sense stops the check.
RowCheck worst_row_violation(const FL& act, const IL& senses, double tol, std::span<const double> rhs,
                             int64_t rows) {
  RowCheck out;
  for (int64_t r = 0; r < rows; ++r) {
    const auto k = static_cast<std::size_t>(r);
    const double a = act[k], b = rhs[k];
    double t = rt::fma(std::fmax(std::fabs(a), std::fabs(b)), kRelativeSlack, tol);
    if (t < 0.0) t = 0.0;
    if (!finite(t) || !finite(a) || !finite(b)) return {false, r, -1.0};
    double v = 0.0;
    switch (senses[k]) {
      case 0:
        v = t < a - b ? a - b : 0.0;
        break;
      case 1:
        v = t < std::fabs(a - b) ? std::fabs(a - b) : 0.0;
        break;
      case 2:
        v = t < b - a ? b - a : 0.0;
        break;
      default:
        return {false, r, -1.0};
    }
    if (v > out.violation) {
      out.violation = v;
      out.row = r;
    }
  }
  return out;
}

uint64_t stream_number(const std::string& name) { return fnv::seeded_fnv1a64(name, 0) % 65527u + 8u; }

int64_t scenario_inputs_status(const FL& centers, const FL& scales, int64_t n) {
  const auto d = static_cast<int64_t>(centers.size());
  if (scales.size() != centers.size()) return 1;
  if (n < 1 || n > kMaxScenarios || d > kDimensionLimit || (d >= 1 && n > kCellLimit / d)) return 150;
  if (n * (d + 1) > work_budget()) return 170;
  for (double c : centers)
    if (!finite(c)) return 11;
  for (double s : scales)
    if (!finite(s) || s < 0.0) return 152;
  return 0;
}

constexpr double kTwoPi = 6.283185307179586;

ScenarioSet draw_scenarios(const FL& centers, const FL& scales, int64_t n, uint64_t seed, const std::string& stream,
                           int64_t distribution) {
  ScenarioSet out;
  out.distribution = distribution;
  out.seed = seed;
  out.stream_id = stream_number(stream);
  out.status = scenario_inputs_status(centers, scales, n);
  if (out.status != model_code::ok) return out;
  const auto d = static_cast<int64_t>(centers.size());
  // Six Ints, the generator's name and the values.
  guard::check_result_text(guard::least_record_text(
      11, 8,
      6 * guard::kLeastIntText + out.generator.size() + 2 +
          guard::least_list_text(static_cast<uint64_t>(n * d), guard::kLeastFloatText)));
  out.values.reserve(static_cast<std::size_t>(n * d));
  for (int64_t s = 0; s < n; ++s)
    for (int64_t i = 0; i < d; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const philox::Block w = philox::philox4x64_10(
          {0, (static_cast<uint64_t>(i) << 32) + out.stream_id, 0, 0}, seed, static_cast<uint64_t>(s));
      double v;
      if (distribution == 1) {
        const double u1 = static_cast<double>((w[0] >> 11) + 1) * 0x1p-53;
        const double u2 = philox::word_to_unit(w[1]);
        const double r = std::sqrt(-2.0 * rt::ln(u1));
        v = rt::fma(scales[k], std::cos(u2 * kTwoPi) * r, centers[k]);
      } else {
        const double u = philox::word_to_unit(w[2]);
        v = rt::fma(rt::fma(2.0, u, -1.0), scales[k], centers[k]);
      }
      if (!finite(v)) {
        out.status = model_code::non_finite_rhs;
        out.values.clear();
        return out;
      }
      out.values.push_back(v);
    }
  out.n_scenarios = n;
  out.dimension = d;
  return out;
}

}  // namespace

// ---- Status names -----------------------------------------------------------

// The name of a status code of the robust functions: 150 scenario shape rejected, 151 confidence level out of range,
// 152 invalid scenario dispersion, 153 a scenario LP did not solve, 154 found but only a bound on the robust value,
// 155 no point feasible in every scenario, 156 robust programme unbounded, 157 equality rhs differs across scenarios,
// 158 chance level not met, 159 solution failed scenario verification, 170 scenario sweep exceeds the work budget;
// otherwise as `optimization.linear.lp_status_name` (0 reads "optimal").
// Returns: the code's name as a string.
std::string robust_status_name(int64_t code) {
  const std::string_view name = status::name_of(status::robust::kCodes, status::robust::kNames, code);
  return name.empty() ? lp::lp_status_name(code) : std::string(name);
}

// ---- Scenario draws ---------------------------------------------------------

// Draws n_scenarios right-hand-side vectors with independent normal entries, entry i with mean[i] and standard
// deviation std_dev[i] (>= 0, status 152 otherwise), by Box-Muller on Philox4x64-10 words keyed by seed, with the
// stream number taken from a hash of the stream name; equal arguments give equal draws. The values are
// scenario-major: scenario s, entry i at s * len(mean) + i.
// Returns: a ScenarioSet record: status (0, 1 lengths differ, 150 count out of range, 152 negative deviation, 170
// over the work budget), n_scenarios, dimension, distribution (1 normal), seed, stream_id, generator
// ("philox4x64-10/v1") and values (empty on failure).
ScenarioSet scenario_rhs_normal(const FL& mean, const FL& std_dev, int64_t n_scenarios, uint64_t seed,
                                const std::string& stream) {
  return draw_scenarios(mean, std_dev, n_scenarios, seed, stream, 1);
}

// Draws n_scenarios right-hand-side vectors with independent uniform entries, entry i in [center[i] - half_width[i],
// center[i] + half_width[i]) (half_width >= 0, status 152 otherwise), from Philox4x64-10 words keyed by seed, with
// the stream number taken from a hash of the stream name; equal arguments give equal draws. The values are
// scenario-major: scenario s, entry i at s * len(center) + i.
// Returns: a ScenarioSet record: status (0, 1, 150, 152 or 170), n_scenarios, dimension, distribution (2 uniform),
// seed, stream_id, generator ("philox4x64-10/v1") and values (empty on failure).
ScenarioSet scenario_rhs_uniform(const FL& center, const FL& half_width, int64_t n_scenarios, uint64_t seed,
                                 const std::string& stream) {
  return draw_scenarios(center, half_width, n_scenarios, seed, stream, 2);
}

// ---- Scenario sweep ---------------------------------------------------------

// Solves one LP per scenario and summarises the optimal objectives: worst, best, mean and the CVaR at confidence (0 <
// confidence <= 1). The LP is min (or max) c.x + c0 subject to rows of the m x n matrix a (flat row-major) with
// senses 0 <=, 1 =, 2 >= against rhs, and x >= 0, solved by `optimization.linear.lp_solve`; each scenario replaces
// rhs by its own vector (rhs_scenarios is scenario-major, n_scenarios x m (scenario s, row i at s * m + i), as
// `optimization.robust.scenario_rhs_normal` draws them) and c by its own costs (cost_scenarios, n_scenarios x n,
// scenario-major); an empty list keeps the nominal one. Each solution is re-checked against its rows and x >= 0. The
// result bounds the robust value; it is not a single point good for every scenario.
// Returns: a RobustScenarioResult record: status (154 every scenario solved, which is a bound and not a robust
// solution; 153 some scenario's LP failed, 159 a solution failed its re-check, 150/151/170 refused; see
// `optimization.robust.robust_status_name`), n_scenarios, scenarios_solved, scenarios_failed, first_failed_scenario
// and first_failed_status, bound_found, worst_objective and worst_scenario, best_objective and best_scenario,
// mean_objective, confidence, tail_probability (1 - confidence), cvar_consistent, cvar_objective (mean objective over
// the worst 1 - confidence share of scenarios), objective_sense (1 maximize, -1 minimize), scenario_objectives and
// scenario_statuses (per scenario).
RobustScenarioResult robust_scenario_solve(const FL& c, double c0, const FL& a, int64_t m, int64_t n,
                                           const IL& senses, const FL& rhs, bool maximize, int64_t n_scenarios,
                                           const FL& rhs_scenarios, const FL& cost_scenarios, double confidence,
                                           int64_t max_iter, double feasibility_tol, double optimality_tol) {
  RobustScenarioResult out;
  out.n_scenarios = n_scenarios;
  out.confidence = confidence;
  out.tail_probability = 1.0 - confidence;
  if (!(confidence > 0.0 && confidence <= 1.0)) {
    out.status = robust_code::confidence_level_out_of_range;
    return out;
  }
  out.status = lp::lp_validate(c, c0, a, m, n, senses, rhs, max_iter, feasibility_tol, optimality_tol);
  if (out.status != model_code::ok) return out;
  const auto ns = static_cast<std::size_t>(n_scenarios);
  if (!scenario_count_ok(n_scenarios, m) ||
      (!rhs_scenarios.empty() && (m < 1 || rhs_scenarios.size() != ns * static_cast<std::size_t>(m))) ||
      (!cost_scenarios.empty() && (n < 1 || n_scenarios > kCellLimit / n ||
                                   cost_scenarios.size() != ns * static_cast<std::size_t>(n)))) {
    out.status = robust_code::scenario_shape_rejected;
    return out;
  }
  const int64_t u = n_scenarios * (m + 1);
  const Wide w = static_cast<Wide>(m + 1) * static_cast<Wide>(m + n + 1) + 16;
  const int64_t budget = work_budget();
  if (u > budget || static_cast<Wide>(n_scenarios) * w > static_cast<Wide>(budget - u)) {
    out.status = robust_code::scenario_sweep_exceeds_work_budget;
    return out;
  }
  for (double v : rhs_scenarios)
    if (!finite(v)) {
      out.status = model_code::non_finite_rhs;
      return out;
    }
  for (double v : cost_scenarios)
    if (!finite(v)) {
      out.status = model_code::non_finite_coefficient;
      return out;
    }

  FL objectives, act;
  IL statuses;
  objectives.reserve(ns);
  statuses.reserve(ns);
  int64_t failures = 0, verification_failures = 0;
  // Each scenario's solve is admitted by the LP core's own bounds; the sweep
  // pays for each scenario's check (its row activities) as it begins, so it
  // stops at the next scenario once the solves have spent the call's budget.
  const uint64_t check_steps = guard::saturating_product(static_cast<uint64_t>(m) + 1, static_cast<uint64_t>(n) + 1);
  for (int64_t s = 0; s < n_scenarios; ++s) {
    guard::charge(check_steps, guard::kOp);
    const std::span<const double> rhs_s = scenario_vector(rhs_scenarios, rhs, s, m);
    const std::span<const double> cost_s = scenario_vector(cost_scenarios, c, s, n);
    const lp::LPSolution sol = lp::lp_solve(
        lp::LPInput{cost_s, c0, a, m, n, senses, rhs_s, maximize, max_iter, feasibility_tol, optimality_tol});
    int64_t status = sol.status;
    if (status == model_code::ok) {
      if (!sol.ok || static_cast<int64_t>(sol.x.size()) != n)
        status = robust_code::solution_failed_scenario_verification;
      else if (!row_activities(a, m, n, sol.x, act))
        status = model_code::non_finite_value;
      else if (max_negativity(sol.x, feasibility_tol) > 0.0)
        status = robust_code::solution_failed_scenario_verification;
      else {
        const RowCheck rc = worst_row_violation(act, senses, feasibility_tol, rhs_s, m);
        status = (!rc.ok || rc.violation > 0.0) ? 159 : 0;
      }
    }
    statuses.push_back(status);
    if (status == model_code::ok) {
      objectives.push_back(sol.objective);
    } else {
      if (failures == 0) {
        out.first_failed_scenario = s;
        out.first_failed_status = status;
      }
      ++failures;
      if (status == robust_code::solution_failed_scenario_verification) ++verification_failures;
    }
  }

  if (failures > 0) {
    out.status = verification_failures == failures ? 159 : 153;
    out.scenarios_solved = n_scenarios - failures;
    out.scenarios_failed = failures;
    out.scenario_statuses = std::move(statuses);
    return out;
  }

  FL losses(objectives), gains(ns);
  if (maximize)
    for (double& l : losses) l = -l;
  std::size_t worst = 0, best = 0;
  for (std::size_t s = 1; s < ns; ++s) {
    if (losses[s] > losses[worst]) worst = s;
    if (losses[s] < losses[best]) best = s;
  }
  const double mean_loss = numeric::mean(losses);
  if (!finite(mean_loss)) {
    out.status = model_code::non_finite_value;
    return out;
  }
  for (std::size_t s = 0; s < ns; ++s) gains[s] = -losses[s];
  const double cvar = numeric::conditional_var(gains, confidence);
  bool consistent = false;
  if (finite(cvar)) {
    const double slack = static_cast<double>(n_scenarios) * kLevelSlack;
    const double lower = rt::fma(-slack, std::fmax(std::fabs(mean_loss), std::fabs(cvar)), mean_loss);
    const double upper = rt::fma(slack, std::fmax(std::fabs(losses[worst]), std::fabs(cvar)), losses[worst]);
    consistent = !(cvar < lower || cvar > upper);
  }
  out.status = robust_code::found_but_only_a_bound_on_the_robust_value;
  out.scenarios_solved = n_scenarios;
  out.bound_found = true;
  out.worst_objective = objectives[worst];
  out.worst_scenario = static_cast<int64_t>(worst);
  out.best_objective = objectives[best];
  out.best_scenario = static_cast<int64_t>(best);
  out.mean_objective = maximize ? -mean_loss : mean_loss;
  out.cvar_consistent = consistent;
  out.cvar_objective = consistent ? (maximize ? -cvar : cvar) : 0.0;
  out.objective_sense = maximize ? 1 : -1;
  out.scenario_objectives = std::move(objectives);
  out.scenario_statuses = std::move(statuses);
  return out;
}

// The per-scenario sweep of `optimization.robust.robust_scenario_solve` with objective offset 0.0, nominal costs, at
// most 1,000 pivots per LP and both tolerances 1e-9. The LP is min (or max) c.x + c0 subject to rows of the m x n
// matrix a (flat row-major) with senses 0 <=, 1 =, 2 >= against rhs, and x >= 0, solved by
// `optimization.linear.lp_solve`; rhs_scenarios is scenario-major, n_scenarios x m (scenario s, row i at s * m + i),
// as `optimization.robust.scenario_rhs_normal` draws them (empty for the nominal rhs).
// Returns: a RobustScenarioResult record: status (154 every scenario solved, which is a bound and not a robust
// solution; 153 some scenario's LP failed, 159 a solution failed its re-check, 150/151/170 refused; see
// `optimization.robust.robust_status_name`), n_scenarios, scenarios_solved, scenarios_failed, first_failed_scenario
// and first_failed_status, bound_found, worst_objective and worst_scenario, best_objective and best_scenario,
// mean_objective, confidence, tail_probability (1 - confidence), cvar_consistent, cvar_objective (mean objective over
// the worst 1 - confidence share of scenarios), objective_sense (1 maximize, -1 minimize), scenario_objectives and
// scenario_statuses (per scenario).
RobustScenarioResult robust_scenario_solve_default(const FL& c, const FL& a, int64_t m, int64_t n, const IL& senses,
                                                   const FL& rhs, bool maximize, int64_t n_scenarios,
                                                   const FL& rhs_scenarios, double confidence) {
  return robust_scenario_solve(c, 0.0, a, m, n, senses, rhs, maximize, n_scenarios, rhs_scenarios, {}, confidence,
                               1000, 1e-9, 1e-9);
}

// ---- Min-max right-hand side ------------------------------------------------

// Finds one point feasible in every right-hand-side scenario: each <= row takes its smallest scenario rhs and each >=
// row its largest, an equality row must have the same rhs in all (status 157 otherwise), and that single LP is solved
// and the point checked against every scenario. The LP is min (or max) c.x + c0 subject to rows of the m x n matrix a
// (flat row-major) with senses 0 <=, 1 =, 2 >= against rhs, and x >= 0, solved by `optimization.linear.lp_solve`;
// rhs_scenarios is scenario-major, n_scenarios x m (scenario s, row i at s * m + i), as
// `optimization.robust.scenario_rhs_normal` draws them (empty to use the nominal rhs alone).
// Returns: a RobustMinMaxResult record: status (0 solved and verified against every scenario, 155 no point feasible
// in every scenario, 156 unbounded, 157 an equality row's rhs differs across scenarios, 159 verification failed, or a
// validation or LP code), n_scenarios, m, n, solved, objective, verified, objective_sense (1 maximize, -1 minimize),
// lp_status, lp_iterations, conflicting_row, scenarios_given, scenarios_tested, scenarios_satisfied,
// scenarios_violated, satisfied_fraction, max_violation, violation_row, violation_scenario, x, robust_rhs, row_duals
// and rhs_source_scenario (per row, the scenario that set its robust rhs, -1 for the nominal rhs or an equality row).
RobustMinMaxResult robust_min_max_rhs(const FL& c, double c0, const FL& a, int64_t m, int64_t n, const IL& senses,
                                      const FL& rhs, bool maximize, int64_t n_scenarios, const FL& rhs_scenarios,
                                      int64_t max_iter, double feasibility_tol, double optimality_tol) {
  RobustMinMaxResult out;
  out.n_scenarios = n_scenarios;
  out.status = lp::lp_validate(c, c0, a, m, n, senses, rhs, max_iter, feasibility_tol, optimality_tol);
  if (out.status != model_code::ok) return out;
  const bool given = !rhs_scenarios.empty();
  if (!scenario_count_ok(n_scenarios, m) ||
      (given && (m < 1 || rhs_scenarios.size() != static_cast<std::size_t>(n_scenarios) *
                                                       static_cast<std::size_t>(m)))) {
    out.status = robust_code::scenario_shape_rejected;
    return out;
  }
  const int64_t tested = given ? n_scenarios : 1;
  const int64_t u = tested * (2 * m + 2);
  const int64_t w = (m + 1) * (m + n + 1) + 16;
  const int64_t budget = work_budget();
  if (u > budget || budget - u < w) {
    out.status = robust_code::scenario_sweep_exceeds_work_budget;
    return out;
  }
  for (double v : rhs_scenarios)
    if (!finite(v)) {
      out.status = model_code::non_finite_rhs;
      return out;
    }

  const auto rows = static_cast<std::size_t>(m);
  FL robust_rhs(rows);
  IL source(rows, -1);
  for (std::size_t i = 0; i < rows; ++i) {
    double lo = rhs[i], hi = rhs[i];
    int64_t lo_arg = -1, hi_arg = -1;
    if (given) {
      lo = hi = rhs_scenarios[i];
      lo_arg = hi_arg = 0;
      for (int64_t s = 1; s < n_scenarios; ++s) {
        const double v = rhs_scenarios[static_cast<std::size_t>(s) * rows + i];
        if (v < lo) {
          lo = v;
          lo_arg = s;
        }
        if (v > hi) {
          hi = v;
          hi_arg = s;
        }
      }
    }
    if (senses[i] == 0) {
      robust_rhs[i] = lo;
      source[i] = lo_arg;
    } else if (senses[i] == 2) {
      robust_rhs[i] = hi;
      source[i] = hi_arg;
    } else if (lo < hi) {
      out.status = robust_code::equality_rhs_differs_across_scenarios;
      out.m = m;
      out.n = n;
      out.scenarios_given = given;
      out.scenarios_tested = tested;
      out.conflicting_row = static_cast<int64_t>(i);
      return out;
    } else {
      robust_rhs[i] = lo;
    }
  }

  const lp::LPSolution sol = lp::lp_solve(c, c0, a, m, n, senses, robust_rhs, maximize, max_iter, feasibility_tol,
                                          optimality_tol);
  out.m = m;
  out.n = n;
  out.scenarios_given = given;
  out.scenarios_tested = tested;
  out.lp_iterations = sol.iterations;
  out.robust_rhs = std::move(robust_rhs);
  out.rhs_source_scenario = std::move(source);
  if (sol.status != model_code::ok || !sol.ok || static_cast<int64_t>(sol.x.size()) != n) {
    out.lp_status = sol.status;
    out.status = sol.status == lp_code::infeasible ? 155 : sol.status == lp_code::unbounded ? 156 : sol.status == model_code::ok ? 159 : sol.status;
    return out;
  }
  FL act;
  if (!row_activities(a, m, n, sol.x, act)) {
    out.status = model_code::non_finite_value;
    return out;
  }
  if (const double v = max_negativity(sol.x, feasibility_tol); v > 0.0) {
    out.status = robust_code::solution_failed_scenario_verification;
    out.max_violation = v;
    out.scenarios_violated = tested;
    return out;
  }
  int64_t violated = 0;
  bool check_failed = false, recorded = false;
  double worst = 0.0;
  for (int64_t s = 0; s < tested; ++s) {
    const RowCheck rc = worst_row_violation(act, senses, feasibility_tol,
                                            scenario_vector(rhs_scenarios, rhs, s, m), m);
    if (rc.ok && rc.violation == 0.0) continue;
    ++violated;
    if (!rc.ok) {
      check_failed = true;
      if (!recorded) {
        out.violation_row = rc.row;
        out.violation_scenario = given ? s : -1;
        recorded = true;
      }
    } else if (rc.violation > worst) {
      worst = rc.violation;
      out.violation_row = rc.row;
      out.violation_scenario = given ? s : -1;
      recorded = true;
    }
  }
  out.max_violation = check_failed ? -1.0 : worst;
  out.scenarios_violated = violated;
  out.scenarios_satisfied = tested - violated;
  out.satisfied_fraction = static_cast<double>(tested - violated) / static_cast<double>(tested);
  if (violated != 0 || check_failed || out.max_violation != 0.0 || !finite(sol.objective) ||
      out.satisfied_fraction != 1.0) {
    out.status = robust_code::solution_failed_scenario_verification;
    return out;
  }
  out.status = model_code::ok;
  out.solved = out.verified = true;
  out.objective = sol.objective;
  out.objective_sense = maximize ? 1 : -1;
  out.x = sol.x;
  out.row_duals = sol.duals;
  return out;
}

// The min-max right-hand-side programme of `optimization.robust.robust_min_max_rhs` with objective offset 0.0, at
// most 1,000 pivots and both tolerances 1e-9. The LP is min (or max) c.x + c0 subject to rows of the m x n matrix a
// (flat row-major) with senses 0 <=, 1 =, 2 >= against rhs, and x >= 0, solved by `optimization.linear.lp_solve`;
// rhs_scenarios is scenario-major, n_scenarios x m (scenario s, row i at s * m + i), as
// `optimization.robust.scenario_rhs_normal` draws them.
// Returns: a RobustMinMaxResult record: status (0 solved and verified against every scenario, 155 no point feasible
// in every scenario, 156 unbounded, 157 an equality row's rhs differs across scenarios, 159 verification failed, or a
// validation or LP code), n_scenarios, m, n, solved, objective, verified, objective_sense (1 maximize, -1 minimize),
// lp_status, lp_iterations, conflicting_row, scenarios_given, scenarios_tested, scenarios_satisfied,
// scenarios_violated, satisfied_fraction, max_violation, violation_row, violation_scenario, x, robust_rhs, row_duals
// and rhs_source_scenario (per row, the scenario that set its robust rhs, -1 for the nominal rhs or an equality row).
RobustMinMaxResult robust_min_max_rhs_default(const FL& c, const FL& a, int64_t m, int64_t n, const IL& senses,
                                              const FL& rhs, bool maximize, int64_t n_scenarios,
                                              const FL& rhs_scenarios) {
  return robust_min_max_rhs(c, 0.0, a, m, n, senses, rhs, maximize, n_scenarios, rhs_scenarios, 1000, 1e-9, 1e-9);
}

// ---- Chance rates -----------------------------------------------------------

namespace {

ChanceResult chance_rates(const FL& x, const FL& a, int64_t m, int64_t n, const IL& senses, const FL& scenarios,
                          int64_t n_scenarios, double level, double tol, ChanceResult out) {
  out.n_scenarios = n_scenarios;
  out.level = level;
  auto refuse = [&out](int64_t status) {
    out.status = status;
    return out;
  };
  if (m < 0 || n < 0 || m > kDimensionLimit || n > kDimensionLimit) return refuse(model_code::dense_shape_invalid);
  if (m == 0 || n == 0 ? !a.empty() : a.size() != static_cast<std::size_t>(m) * static_cast<std::size_t>(n))
    return refuse(model_code::dense_shape_invalid);
  if (x.size() != static_cast<std::size_t>(n)) return refuse(model_code::point_length_is_not_n_vars);
  if (senses.size() != static_cast<std::size_t>(m)) return refuse(model_code::parallel_arrays_length_mismatch);
  if (!(level > 0.0 && level <= 1.0)) return refuse(robust_code::confidence_level_out_of_range);
  if (!finite(tol) || tol < 0.0) return refuse(model_code::invalid_policy);
  if (!scenario_count_ok(n_scenarios, m)) return refuse(robust_code::scenario_shape_rejected);
  if (n_scenarios * (m + 1) > work_budget()) return refuse(robust_code::scenario_sweep_exceeds_work_budget);
  if (scenarios.size() != static_cast<std::size_t>(n_scenarios) * static_cast<std::size_t>(m)) return refuse(robust_code::scenario_shape_rejected);
  for (int64_t s : senses)
    if (s < 0 || s > 2) return refuse(model_code::unknown_constraint_sense);
  for (double v : x)
    if (!finite(v)) return refuse(model_code::non_finite_point);
  for (double v : a)
    if (!finite(v)) return refuse(model_code::non_finite_coefficient);
  for (double v : scenarios)
    if (!finite(v)) return refuse(model_code::non_finite_rhs);
  FL act;
  if (!row_activities(a, m, n, x, act)) return refuse(model_code::non_finite_value);
  // From here every row has a rate, a count, a flag and an error: those
  // lists, seven Ints, five flags and four Float64s at their least.
  const uint64_t rows_text = 2 * guard::least_list_text(static_cast<uint64_t>(m), guard::kLeastFloatText) +
                             guard::least_list_text(static_cast<uint64_t>(m), guard::kLeastIntText) +
                             guard::least_list_text(static_cast<uint64_t>(m), guard::kLeastFlagText);
  guard::check_result_text(guard::least_record_text(
      12, 20,
      rows_text + 7 * guard::kLeastIntText + 5 * guard::kLeastFlagText + 4 * guard::kLeastFloatText));

  const auto rows = static_cast<std::size_t>(m);
  const double neg = max_negativity(x, tol);
  const bool nonneg = !(neg > 0.0);
  IL counts(rows, 0);
  int64_t joint = 0;
  for (int64_t s = 0; s < n_scenarios; ++s) {
    bool ok = nonneg;
    const double* b = scenarios.data() + static_cast<std::size_t>(s) * rows;
    for (std::size_t i = 0; i < rows; ++i) {
      const double av = act[i], bv = b[i];
      const double t = rt::fma(std::fmax(std::fabs(av), std::fabs(bv)), kRelativeSlack, tol);
      bool holds = finite(t) && finite(av) && finite(bv);
      if (holds) {
        const double excess = senses[i] == 0 ? av - bv : senses[i] == 1 ? std::fabs(av - bv) : bv - av;
        holds = !(excess > t);
      }
      if (holds)
        ++counts[i];
      else
        ok = false;
    }
    if (ok) ++joint;
  }

  const double total = static_cast<double>(n_scenarios);
  const double target = rt::fma(std::fabs(level * total), -kLevelSlack, level * total);
  out.rows = m;
  out.evaluated = true;
  out.point_nonnegative = nonneg;
  out.max_negativity = neg;
  out.row_rates.resize(rows);
  out.row_rate_std_errors.resize(rows);
  out.row_meets_level.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const double rate = static_cast<double>(counts[i]) / total;
    out.row_rates[i] = rate;
    out.row_rate_std_errors[i] = std::sqrt(rate * (1.0 - rate) / total);
    const bool meets = static_cast<double>(counts[i]) >= target;
    out.row_meets_level[i] = meets;
    if (!meets) ++out.rows_below_level;
    if (out.weakest_row < 0 || rate < out.weakest_row_rate) {
      out.weakest_row = static_cast<int64_t>(i);
      out.weakest_row_rate = rate;
    }
  }
  out.row_satisfied_counts = std::move(counts);
  if (!nonneg)
    out.joint_rate = 0.0;
  else
    out.joint_rate = m == 0 ? 1.0 : static_cast<double>(joint) / total;
  out.joint_level_met = nonneg && (m == 0 || static_cast<double>(joint) >= target);
  out.all_rows_meet_level = out.rows_below_level == 0;
  out.status = (out.rows_below_level > 0 || !out.joint_level_met) ? 158 : 0;
  return out;
}

}  // namespace

// Measures how often a fixed point x satisfies each row over given right-hand-side scenarios: per row the share of
// scenarios where a_i.x meets its sense against that scenario's rhs (0 <=, 1 =, 2 >=, to feasibility_tol plus a
// relative 2^-42), and the joint share where every row holds and x >= 0, compared with level (0 < level <= 1). a is m
// x n flat row-major; rhs_scenarios is scenario-major, n_scenarios x m (scenario s, row i at s * m + i), as
// `optimization.robust.scenario_rhs_normal` draws them. No LP is solved.
// Returns: a ChanceResult record: status (0 every row and the joint rate meet level, 158 chance level not met, or a
// refusal code), n_scenarios, rows, level, sampled, seed, stream_id, evaluated, point_nonnegative, max_negativity,
// all_rows_meet_level, joint_level_met (every row at once), rows_below_level, weakest_row and weakest_row_rate,
// joint_rate, row_rates, row_satisfied_counts, row_meets_level and row_rate_std_errors (sqrt(rate (1 - rate) /
// n_scenarios)), per row.
ChanceResult robust_chance_rates(const FL& x, const FL& a, int64_t m, int64_t n, const IL& senses,
                                 const FL& rhs_scenarios, int64_t n_scenarios, double level, double feasibility_tol) {
  return chance_rates(x, a, m, n, senses, rhs_scenarios, n_scenarios, level, feasibility_tol, ChanceResult{});
}

// Measures the chance-constraint rates of a fixed point x as `optimization.robust.robust_chance_rates`, over
// n_scenarios right-hand sides drawn as `optimization.robust.scenario_rhs_normal` draws them (mean and std_dev per
// row, the Philox stream keyed by seed and named by stream; equal arguments give equal rates). a is m x n flat
// row-major with senses 0 <=, 1 =, 2 >=; len(mean) must be m.
// Returns: a ChanceResult record: status (0 every row and the joint rate meet level, 158 chance level not met, or a
// refusal code), n_scenarios, rows, level, sampled, seed, stream_id, evaluated, point_nonnegative, max_negativity,
// all_rows_meet_level, joint_level_met (every row at once), rows_below_level, weakest_row and weakest_row_rate,
// joint_rate, row_rates, row_satisfied_counts, row_meets_level and row_rate_std_errors (sqrt(rate (1 - rate) /
// n_scenarios)), per row (sampled true, with the seed and stream_id used).
ChanceResult robust_chance_normal(const FL& x, const FL& a, int64_t m, int64_t n, const IL& senses, const FL& mean,
                                  const FL& std_dev, int64_t n_scenarios, uint64_t seed, const std::string& stream,
                                  double level, double feasibility_tol) {
  ChanceResult out;
  out.n_scenarios = n_scenarios;
  out.level = level;
  out.sampled = true;
  out.seed = seed;
  out.stream_id = stream_number(stream);
  const Wide work = static_cast<Wide>(n_scenarios) * (2 * static_cast<Wide>(mean.size()) + 2);
  if (n_scenarios >= 1 && work > static_cast<Wide>(work_budget())) {
    out.status = robust_code::scenario_sweep_exceeds_work_budget;
    return out;
  }
  const ScenarioSet set = scenario_rhs_normal(mean, std_dev, n_scenarios, seed, stream);
  if (set.status != model_code::ok) {
    out.status = set.status;
    return out;
  }
  if (m != set.dimension) {
    out.status = model_code::parallel_arrays_length_mismatch;
    return out;
  }
  return chance_rates(x, a, m, n, senses, set.values, n_scenarios, level, feasibility_tol, out);
}

const Module& module() {
  static const Module mod{"optimization.robust",
                          {
                              fn("robust_status_name", &robust_status_name),
                              fn("scenario_rhs_normal", &scenario_rhs_normal),
                              fn("scenario_rhs_uniform", &scenario_rhs_uniform),
                              fn("robust_scenario_solve", &robust_scenario_solve),
                              fn("robust_scenario_solve_default", &robust_scenario_solve_default),
                              fn("robust_min_max_rhs", &robust_min_max_rhs),
                              fn("robust_min_max_rhs_default", &robust_min_max_rhs_default),
                              fn("robust_chance_rates", &robust_chance_rates),
                              fn("robust_chance_normal", &robust_chance_normal),
                          }};
  return mod;
}

}  // namespace vorn::lib::optimization::robust
