#include "engines/simulation/entry.h"

#include <stdexcept>

#include "core/error.h"

#include "engines/decision/decision.h"
#include "engines/engines.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/request.h"

namespace vorn::engines {

std::string run_simulation_engine(std::string_view engine, const sim::SimulationRequest& r, std::string_view request,
                                  const EngineOptions& options) {
  if (r.oversized) throw std::length_error(r.oversized_reason);
  // The engines that draw the top-level variables refuse one they cannot
  // draw as asked; the others do not read them.
  if (!r.unknown_name.empty() && (engine == "monte_carlo" || engine == "lhs" || engine == "qmc_sobol" ||
                                  engine == "sensitivity" || engine == "importance_sampling" || engine == "scenario"))
    refuse_invalid(r.unknown_name);
  if (engine == "lhs") return sim::run_lhs(r);
  if (engine == "qmc_sobol") return sim::run_qmc_sobol(r);
  if (engine == "sensitivity") return sim::run_sensitivity(r);
  if (engine == "importance_sampling") return sim::run_importance_sampling(r);
  if (engine == "bootstrap") return sim::run_bootstrap(r);
  if (engine == "mcmc") return sim::run_mcmc(r);
  if (engine == "time_series") return sim::run_time_series(r);
  if (engine == "scenario") return decision::run_scenario(r);
  if (engine == "decision_tree") return decision::run_decision_tree(r);
  if (engine == "compare") return decision::run_compare(r, request);
  return sim::run_monte_carlo(r, options.stream_envelope ? sim::StreamReply::envelope : sim::StreamReply::empty);
}

}  // namespace vorn::engines
