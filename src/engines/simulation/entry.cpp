/*
 * Checks a request for the simulation and decision engines and then hands the parsed record to the
 * engine named. The check goes from the request's own members to the objects inside it and last to
 * the scenario, decision tree or compare configuration. That configuration is returned to the
 * caller, who passes it back by reference for the run, so both steps must get the same engine
 * name.
 */
#include "engines/simulation/entry.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "core/member_tables.h"
#include "engines/decision/decision.h"
#include "engines/engines.h"
#include "engines/known_members.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/request.h"

namespace vorn::engines {

namespace {

// The engines that draw the top-level variables, and so refuse one they
// cannot draw as asked; the others do not read them.
bool draws_variables(std::string_view engine) {
  // A name not listed here counts as not drawing, so a new engine that samples the variables needs
  // an entry here as well as a branch in run_simulation_engine.
  return engine == "monte_carlo" || engine == "lhs" || engine == "qmc_sobol" || engine == "sensitivity" ||
         engine == "importance_sampling" || engine == "scenario";
}

}  // namespace

decision::LoadedConfig check_simulation_request(std::string_view engine, json::MemberIndex& request) {
  const bool compare = engine == "compare";
  const json::MemberNames own = compare ? json::MemberNames(members::kCompare) : json::MemberNames();
  require_request_members(request.text(), engine, own, own);
  // Engaged for scenario alone; every other engine passes a null pointer to the object check.
  std::optional<std::vector<std::string>> names;
  if (engine == "scenario") names.emplace();
  sim::check_request_objects(request, draws_variables(engine), names ? &*names : nullptr);
  if (engine == "scenario") {
    // Their list past its bound is not read.
    if (json::array_length(request.get_array_text("variables")) > sim::kMaxVariables) names.reset();
    const std::string_view config = request.get_object_text("scenario_config");
    if (sim::config_present(config)) return decision::load_scenario_config(config, names);
  } else if (engine == "decision_tree") {
    const std::string_view config = request.get_object_text("decision_tree_config");
    if (sim::config_present(config)) return decision::load_decision_tree_config(config);
  } else if (compare) {
    return decision::load_compare_request(request.text());
  }
  // Reached with a default configuration by engines that have none, and by scenario or
  // decision_tree when config_present is false.
  return {};
}

std::string run_simulation_engine(std::string_view engine, const sim::SimulationRequest& r, std::string_view request,
                                  const EngineOptions& options, decision::LoadedConfig& config) {
  // Tested before the dispatch, so no engine starts on an oversized record.
  if (r.oversized) throw std::length_error(r.oversized_reason);
  if (engine == "lhs") return sim::run_lhs(r);
  if (engine == "qmc_sobol") return sim::run_qmc_sobol(r);
  if (engine == "sensitivity") return sim::run_sensitivity(r);
  if (engine == "importance_sampling") return sim::run_importance_sampling(r);
  if (engine == "bootstrap") return sim::run_bootstrap(r);
  if (engine == "mcmc") return sim::run_mcmc(r);
  if (engine == "time_series") return sim::run_time_series(r);
  if (engine == "scenario") return decision::run_scenario(r, config);
  if (engine == "decision_tree") return decision::run_decision_tree(r, config);
  if (engine == "compare") return decision::run_compare(r, request, config);
  // Any name not matched above, not just "monte_carlo", ends here.
  return sim::run_monte_carlo(r, options.stream_envelope ? sim::StreamReply::envelope : sim::StreamReply::empty);
}

}  // namespace vorn::engines
