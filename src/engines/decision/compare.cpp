// Compare engine: every scenario of the request is a model of its own,
// simulated for the same number of runs and summarised in its own envelope.
#include <utility>
#include <vector>

#include "core/guard.h"
#include "core/work_meter.h"

#include "engines/decision/decision.h"
#include "engines/decision/pyvalue.h"
#include "engines/decision/variables.h"
#include "engines/formula.h"
#include "engines/known_members.h"
#include "engines/simulation/output.h"

namespace vorn::engines::decision {

namespace {
// The limit is inclusive: a scenario name of exactly 1,048,576 bytes already triggers the extra
// check after its envelope is built.
constexpr std::size_t kLongNameBytes = std::size_t{1} << 20;
}  // namespace

// Each early return hands back an error reply and drops whatever was written so far, so a failure
// in the last scenario discards the results of the earlier ones.
std::string run_compare(const sim::SimulationRequest& r, std::string_view request, LoadedConfig& loaded) {
  Value config = loaded.take(request);
  auto in_request = [] { return ""; };
  const Value* listed = py_member(config, "scenarios");
  Sequence scenarios(listed ? py_list(*listed, in_request, "scenarios") : empty_list());
  const int64_t n = scenarios.size();
  if (n == 0) return "{\"error\":\"compare requires at least one scenario\"}";
  if (r.runs > max_runs()) return run_limit_error("runs", r.runs);
  const int64_t runs = r.runs;
  // Every envelope takes well over this many bytes, so more scenarios could
  // not fit one reply frame.
  constexpr int64_t kMinEnvelopeBytes = 1024;
  // Integer division rounds down, and a count equal to the limit still passes. A frame of 1 MiB,
  // for example, would allow 1,024 scenarios.
  constexpr int64_t kMaxScenarios = static_cast<int64_t>(guard::kMaxReplyBytes) / kMinEnvelopeBytes;
  if (n > kMaxScenarios) return limit_error("compare scenario count", static_cast<double>(n), kMaxScenarios);
  double work = 0.0;

  // The reply is written as the scenarios run: JsonText stops it at the frame.
  sim::JsonText reply;
  reply.raw("{\"_proto\":1,\"engine_version\":\"0.7.0-vorn-compare\",\"engine_type\":\"compare\",");
  reply.raw("\"simulation_model\":\"compare\",\"scenarios_run\":").integer(runs);
  reply.raw(",\"compare_results\":[");
  // Two scratch values are needed because the variable list being walked comes from the current
  // scenario, which must stay intact while its variables are read.
  Value scenario_scratch, variable_scratch;
  for (int64_t i = 0; i < n; ++i) {
    const Value& s = py_object_element(scenarios.item(i, scenario_scratch), in_request, "scenarios",
                                       static_cast<std::size_t>(i));
    auto here = [&] { return element_place("scenarios", static_cast<std::size_t>(i)); };
    const Value* name_value = py_member(s, "name");
    // The fallback applies only when the member is absent. It counts from 1 while error places use
    // the index from 0, so an unnamed scenarios[0] is reported as scenario_1.
    const std::string name = name_value ? py_text(*name_value, here, "name") : "scenario_" + std::to_string(i + 1);
    const Value* listed_variables = py_member(s, "variables");
    Sequence variables(listed_variables ? py_list(*listed_variables, here, "variables") : empty_list());
    const Value* objective_value = py_member(s, "objective_function");
    const std::string objective = objective_value ? py_text(*objective_value, here, "objective_function") : std::string();

    std::vector<EngineVariable> table;
    std::vector<std::string> names;
    for (int64_t j = 0; j < variables.size(); ++j) {
      const auto k = static_cast<std::size_t>(j);
      table.push_back(read_engine_variable(py_object_element(variables.item(j, variable_scratch), here, "variables", k),
                                           DistributionNames::compare, element_place(here() + ".variables", k)));
      // Names go in table order, so names[j], table[j] and values[j] all refer to the same
      // variable when the formula is evaluated.
      names.push_back(table.back().name);
    }
    // The total runs across scenarios, so a later one can exceed the limit after earlier ones were
    // simulated. With 10,000 runs, three variables add 40,000 and an empty list still adds 10,000.
    work += static_cast<double>(runs) * static_cast<double>(table.size() + 1);
    if (work > max_work_units())
      return limit_error("compare work (runs times variables)", work, max_work_units());
    const bool use_formula = !objective.empty() && !table.empty();
    formula::ParsedFormula parsed;
    if (use_formula)
      parsed = formula::parse_member_formula(objective, names,
                                             "scenarios[" + std::to_string(i) + "].objective_function");
    names.clear();

    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(runs));
    const uint64_t per_run = draws_steps(table) + (use_formula ? formula::eval_steps(parsed) : guard::kOp);
    // All runs are charged before the first draw, and the loop settles the same per_run after each
    // one. At 50 steps and 1,000 runs, 50,000 are charged and 50 settled per run, so both prices
    // must stay equal.
    guard::charge(static_cast<uint64_t>(runs), per_run);
    std::vector<double> values(table.size());
    for (int64_t k = 0; k < runs; ++k) {
      for (std::size_t j = 0; j < table.size(); ++j) values[j] = draw(table[j]);
      // Without a formula the outcome is the first variable's draw, or 0 when there are none; the
      // other variables are still drawn and paid for.
      double outcome = use_formula ? formula::eval_formula(parsed, values) : table.empty() ? 0.0 : values[0];
      samples.push_back(outcome);
      guard::settle_paid(per_run);
    }

    sim::JsonText frag;
    frag.raw("\"scenario_name\":\"").escaped(name).raw("\"");
    std::string envelope = sim::summarize_samples(samples, runs, {"0.7.0-vorn-compare", "compare", "compare"},
                                                  r.expected_value_weight, r.downside_risk_weight, frag);
    // One scenario without a JSON figure spoils the whole comparison.
    if (envelope == sim::kNonFiniteReply) return envelope;
    // A long name's copies were paid by no charge: the backstop looks after one.
    if (name.size() >= kLongNameBytes) guard::check_cpu_backstop_now();
    if (i > 0) reply.raw(",");
    reply.raw("{\"name\":\"").escaped(name).raw("\",\"envelope\":").raw(envelope).raw("}");
  }
  reply.raw("]}");
  // The string is a member of a local object, so without the explicit move the whole reply would
  // be copied.
  return std::move(reply.s);
}

}  // namespace vorn::engines::decision
