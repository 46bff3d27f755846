// Decision-tree engine: a flat list of weighted paths, each simulated for its
// share of the runs; per-path means combine into the expected value, and all
// outcomes pooled make the envelope.
#include <cmath>
#include <vector>

#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "engines/decision/decision.h"
#include "engines/decision/pyvalue.h"
#include "engines/decision/variables.h"
#include "engines/formula.h"
#include "engines/known_members.h"
#include "engines/simulation/output.h"
#include "core/rtmath.h"

namespace vorn::engines::decision {

namespace {

// Round-half-up share of the runs, fused; at least one run, also when the
// share is NaN or beyond the signed 64-bit range.
int64_t path_run_count(double q, int64_t runs) {
  double x = rt::fma(q, static_cast<double>(runs), 0.5);
  // The test is negated so that NaN, which fails both comparisons, also returns here, before a
  // cast that would be undefined for it. A share of 0.25 of 10 runs gives 2.5 + 0.5 = 3, while a
  // third of 100 runs gives 33.83 and truncates to 33.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 1;
  int64_t t = static_cast<int64_t>(x);
  return t < 1 ? 1 : t;
}

// What the reply needs of one path, owned apart from the configuration so that the tree can be
// released first. The probability is the normalized share, not the figure as configured.
struct PathSummary {
  std::string label;
  double probability = 0;
  int64_t runs = 0;
  double mean_outcome = 0;
};

}  // namespace

// Works in two passes over the paths: the first turns probabilities into run counts and checks
// them against the limits, the second reads each path's variables, simulates it and appends its
// outcomes to one pooled list. Limit breaches come back as error objects, while refusals of the
// configuration itself leave as exceptions.
std::string run_decision_tree(const sim::SimulationRequest& r, LoadedConfig& loaded) {
  if (!r.has_decision_tree_config) return "{\"error\":\"decision_tree_config required for decision_tree engine\"}";
  // Moves the tree out of loaded, or rethrows what refused reading it. The sequences and
  // references below point into this local, so it has to stay in place until the last path is
  // done.
  Value config = loaded.take(r.decision_tree_config);
  auto in_config = [] { return "decision_tree_config"; };
  const Value* listed = py_member(config, "paths");
  // An absent or null member reads as an empty list, so both end in the "is required" answer
  // below.
  Sequence paths(listed ? py_list(*listed, in_config, "paths") : empty_list());
  const int64_t n = paths.size();
  if (n == 0) return "{\"error\":\"decision_tree_config.paths is required\"}";
  if (r.runs > max_runs()) return run_limit_error("runs", r.runs);
  // Each path object of the reply takes at least this many bytes.
  constexpr int64_t kMinPathBytes = 80;
  constexpr int64_t kMaxPaths = static_cast<int64_t>(guard::kMaxReplyBytes) / kMinPathBytes;
  if (n > kMaxPaths) return limit_error("decision_tree path count", static_cast<double>(n), kMaxPaths);

  // Stands in for each absent or null probability: 0.25 apiece for four paths. It is not adjusted
  // to the others, so weights of 3 and none give 3 and 0.5, normalized by 3.5.
  const double default_probability = 1.0 / static_cast<double>(n);
  Value scratch;
  auto path_at = [&](int64_t i) -> const Value& {
    return py_object_element(paths.item(i, scratch), in_config, "paths", static_cast<std::size_t>(i));
  };
  auto place = [](int64_t i) { return element_place("decision_tree_config.paths", static_cast<std::size_t>(i)); };
  auto probability_of = [&](const Value& path, int64_t i) {
    const Value* p = py_member(path, "probability");
    return p ? py_number(*p, [&] { return place(i); }, "probability") : default_probability;
  };
  double total = 0.0;
  for (int64_t i = 0; i < n; ++i) total = total + probability_of(path_at(i), i);
  // With all probabilities zero, the shares stay 0 instead of dividing by zero, and each path
  // still gets one run. A NaN total passes this test and makes NaN shares, which also count as one
  // run.
  if (total <= 0.0) total = 1.0;

  // Run counts are known from the probabilities alone: refuse oversized ones
  // before any path is simulated.
  std::vector<int64_t> counts(static_cast<std::size_t>(n));
  int64_t pooled_total = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Probabilities act as weights: 3 and 1 over 1000 runs give 750 and 250.
    int64_t c = path_run_count(probability_of(path_at(i), i) / total, r.runs);
    if (c > max_runs()) return run_limit_error("decision_tree path run count", c);
    pooled_total += c;
    // Checked after each addition, so the sum goes past the limit by at most one path's count,
    // itself already within the limit.
    if (pooled_total > max_runs()) return run_limit_error("decision_tree total run count", pooled_total);
    counts[static_cast<std::size_t>(i)] = c;
  }

  std::vector<double> pooled;
  pooled.reserve(static_cast<std::size_t>(pooled_total));
  std::vector<PathSummary> summaries;
  double work = 0.0;
  Value variable_scratch;
  for (int64_t i = 0; i < n; ++i) {
    const Value& path = path_at(i);
    auto here = [&] { return place(i); };
    const Value* label = py_member(path, "label");
    PathSummary summary;
    summary.label = label ? py_text(*label, here, "label") : "path_" + std::to_string(i);
    summary.probability = probability_of(path, i) / total;
    summary.runs = counts[static_cast<std::size_t>(i)];

    const Value* listed_variables = py_member(path, "variables");
    Sequence variables(listed_variables ? py_list(*listed_variables, here, "variables") : empty_list());
    // The table and the names grow in step: position j in both is the variable whose draw lands in
    // values[j], which is how the parsed formula finds its inputs.
    std::vector<EngineVariable> table;
    std::vector<std::string> names;
    for (int64_t j = 0; j < variables.size(); ++j) {
      const auto k = static_cast<std::size_t>(j);
      table.push_back(read_engine_variable(py_object_element(variables.item(j, variable_scratch), here, "variables", k),
                                           DistributionNames::decision_tree, element_place(here() + ".variables", k)));
      names.push_back(table.back().name);
    }
    const Value* objective_value = py_member(path, "objective_function");
    const std::string objective = objective_value ? py_text(*objective_value, here, "objective_function") : std::string();
    // Without a formula or without variables, a run's outcome is the first variable's draw, or 0.0
    // when the path has none.
    const bool use_formula = !objective.empty() && !table.empty();
    formula::ParsedFormula parsed;
    if (use_formula)
      parsed = formula::parse_member_formula(
          objective, names, "decision_tree_config.paths[" + std::to_string(i) + "].objective_function");

    // Accumulates over the paths, so many modest ones can reach the limit together. A path of 1000
    // runs with 3 variables adds 4000.
    work += static_cast<double>(summary.runs) * static_cast<double>(table.size() + 1);
    if (work > max_work_units())
      return limit_error("decision_tree work (runs times variables)", work, max_work_units());

    // The path's outcomes are the tail of the pooled list; its mean is their
    // sum in run order over the run count.
    const uint64_t per_run = draws_steps(table) + (use_formula ? formula::eval_steps(parsed) : guard::kOp);
    // The whole path is charged before its first draw, with the same per-run figure that the loop
    // settles run by run.
    guard::charge(static_cast<uint64_t>(summary.runs), per_run);
    const std::size_t first = pooled.size();
    std::vector<double> values(table.size());
    for (int64_t k = 0; k < summary.runs; ++k) {
      // Each variable is drawn on each run in table order, even where the outcome takes just
      // values[0].
      for (std::size_t j = 0; j < table.size(); ++j) values[j] = draw(table[j]);
      pooled.push_back(use_formula ? formula::eval_formula(parsed, values) : table.empty() ? 0.0 : values[0]);
      guard::settle_paid(per_run);
    }
    double sum = 0.0;
    for (std::size_t k = first; k < pooled.size(); ++k) sum = sum + pooled[k];
    // The divisor is at least 1, since path_run_count returns no smaller count.
    summary.mean_outcome = sum / static_cast<double>(summary.runs);
    summaries.push_back(std::move(summary));
  }

  // Frees the tree before the reply is built. From here on paths must not be indexed, as its items
  // are gone; n was copied earlier.
  config = Value();  // every figure and name read from it is held apart now
  double expected_value = 0.0;
  // Means of 10 and 20 with shares 0.75 and 0.25 give 12.5.
  for (const PathSummary& s : summaries) expected_value = rt::fma(s.mean_outcome, s.probability, expected_value);

  // Each path's label and figures are written.
  guard::charge(summaries.size(), 4 * guard::kFormula);
  sim::JsonText frag;
  frag.raw("\"decision_tree_result\":{\"n_paths\":").integer(n);
  frag.raw(",\"expected_value\":").num(expected_value).raw(",\"paths\":[");
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const PathSummary& s = summaries[i];
    if (i) frag.raw(",");
    frag.raw("{\"path\":\"").escaped(s.label).raw("\",\"probability\":").num(s.probability);
    frag.raw(",\"runs\":").integer(s.runs).raw(",\"mean_outcome\":").num(s.mean_outcome);
    // A plain rounded product, whereas the expected value is accumulated with fused steps, so the
    // contributions may differ from it in the last digits when added up.
    frag.raw(",\"expected_contribution\":").num(s.mean_outcome * s.probability).raw("}");
  }
  frag.raw("]}");
  // The runs actually made, which rounding can move away from the requested number: three equal
  // paths over 100 runs make 99.
  const int64_t scenarios_run = static_cast<int64_t>(pooled.size());
  return sim::summarize_samples(pooled, scenarios_run, {"0.7.0-vorn-decision-tree", "decision_tree", "decision_tree"},
                                r.expected_value_weight, r.downside_risk_weight, frag);
}

}  // namespace vorn::engines::decision
