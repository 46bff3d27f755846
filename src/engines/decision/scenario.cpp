// Scenario engine: fixed outcomes of named scenarios, weighted by their
// (unnormalised) probabilities, then `runs` scenarios drawn by running sum.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/guard.h"
#include "core/random_state.h"
#include "core/work_meter.h"
#include "engines/decision/decision.h"
#include "engines/decision/pyvalue.h"
#include "engines/formula.h"
#include "engines/known_members.h"
#include "engines/simulation/output.h"
#include "core/rtmath.h"

namespace vorn::engines::decision {

namespace {

// The scenario a uniform draw u picks: the first whose running sum reaches u,
// else the last. The running maximum of the sums (NaN sums never reach u) is
// non-decreasing, so a binary search over it finds that first scenario even
// when negative probabilities make the sums fall.
struct ScenarioPicker {
  std::vector<double> reach;

  explicit ScenarioPicker(const std::vector<double>& probabilities) {
    double sum = 0.0, best = -std::numeric_limits<double>::infinity();
    reach.reserve(probabilities.size());
    for (double p : probabilities) {
      sum = sum + p;
      if (sum > best) best = sum;
      reach.push_back(best);
    }
  }

  std::size_t pick(double u) const {
    auto it = std::partition_point(reach.begin(), reach.end(), [u](double r) { return r < u; });
    return it == reach.end() ? reach.size() - 1 : static_cast<std::size_t>(it - reach.begin());
  }
};

}  // namespace

std::string run_scenario(const sim::SimulationRequest& r, LoadedConfig& loaded) {
  if (!r.has_scenario_config) return "{\"error\":\"scenario_config required for scenario engine\"}";
  Value config = loaded.take(r.scenario_config);
  auto in_config = [] { return "scenario_config"; };
  const Value* listed = py_member(config, "scenarios");
  Sequence scenarios(listed ? py_list(*listed, in_config, "scenarios") : empty_list());
  const int64_t n = scenarios.size();
  if (n == 0) return "{\"error\":\"scenario_config.scenarios required\"}";
  if (r.runs > max_runs()) return run_limit_error("runs", r.runs);
  // Each scenario object of the reply takes at least this many bytes.
  constexpr int64_t kMinScenarioBytes = 60;
  constexpr int64_t kMaxScenarios = static_cast<int64_t>(guard::kMaxReplyBytes) / kMinScenarioBytes;
  if (n > kMaxScenarios) return limit_error("scenario count", static_cast<double>(n), kMaxScenarios);

  const std::string obj = r.objectives.empty() ? std::string() : r.objectives[0];
  const std::size_t m = r.variables.size();
  formula::ParsedFormula objective;
  const bool objective_usable = m >= 1 && !obj.empty();
  if (objective_usable) objective = formula::parse_member_formula(obj, r.variable_names, "objective_function");

  std::vector<std::string> names;
  std::vector<double> probabilities, outcomes;
  std::vector<double> values(m);
  double expected_value = 0.0;
  Value scratch;
  for (int64_t i = 0; i < n; ++i) {
    const Value& s = py_object_element(scenarios.item(i, scratch), in_config, "scenarios", static_cast<std::size_t>(i));
    auto where = [&] { return element_place("scenario_config.scenarios", static_cast<std::size_t>(i)); };
    const Value* name = py_member(s, "name");
    names.push_back(name ? py_text(*name, where, "name") : "S" + std::to_string(i + 1));
    const Value* p = py_member(s, "probability");
    probabilities.push_back(p ? py_number(*p, where, "probability") : 1.0 / static_cast<double>(n));
    const Value* overrides = py_member(s, "variables");
    // Keys are looked up in it, which only a mapping allows.
    if (overrides && overrides->kind != pyjson::Kind::Object)
      throw std::runtime_error("TypeError: a scenario's variables must be a mapping");
    const Value* f = py_member(s, "objective_function");
    std::string formula_text = f ? py_text(*f, where, "objective_function") : obj;

    for (std::size_t j = 0; j < m; ++j) {
      const Value* o = overrides ? py_member(*overrides, r.variables[j].name) : nullptr;
      values[j] = o ? py_number(*o, [&] { return where() + ".variables"; }, r.variables[j].name) : r.variables[j].p0;
    }
    double outcome;
    if (!formula_text.empty() && formula_text != obj) {
      const formula::ParsedFormula own = formula::parse_member_formula(
          formula_text, r.variable_names,
          "scenario_config.scenarios[" + std::to_string(i) + "].objective_function");
      guard::charge(formula::eval_steps(own));
      outcome = formula::eval_formula(own, values);
    } else if (objective_usable) {
      guard::charge(formula::eval_steps(objective));
      outcome = formula::eval_formula(objective, values);
    } else {
      outcome = m == 0 ? 0.0 : values[0];
    }
    outcomes.push_back(outcome);
    expected_value = rt::fma(outcome, probabilities.back(), expected_value);
  }

  config = Value();  // every figure and name read from it is held apart now
  ScenarioPicker picker(probabilities);
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(r.runs));
  // A uniform and a binary search over the scenarios a run.
  const auto search = static_cast<uint64_t>(std::bit_width(static_cast<uint64_t>(n)));
  guard::charge(static_cast<uint64_t>(r.runs), guard::kFormula + search * guard::kOp);
  for (int64_t k = 0; k < r.runs; ++k) {
    samples.push_back(outcomes[picker.pick(random::random_uniform())]);
    guard::settle_paid(guard::kFormula + search * guard::kOp);
  }

  // Each scenario's name and four figures are written.
  guard::charge(names.size(), 4 * guard::kFormula);
  sim::JsonText frag;
  frag.raw("\"scenario_analysis\":{\"expected_value\":").num(expected_value).raw(",\"scenarios\":[");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) frag.raw(",");
    frag.raw("{\"name\":\"").escaped(names[i]).raw("\",\"probability\":").num(probabilities[i]);
    frag.raw(",\"outcome\":").num(outcomes[i]).raw(",\"contribution\":").num(probabilities[i] * outcomes[i]).raw("}");
  }
  frag.raw("]}");
  return sim::summarize_samples(samples, r.runs, {"0.7.0-vorn-scenario", "scenario", "scenario"},
                                r.expected_value_weight, r.downside_risk_weight, frag);
}

}  // namespace vorn::engines::decision
