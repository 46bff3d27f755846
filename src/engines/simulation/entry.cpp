#include "engines/simulation/entry.h"

#include <optional>

#include "engines/decision/decision.h"
#include "engines/engines.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/request.h"

namespace vorn::engines {

namespace {

// The record of the request being routed: parsed once by
// prepare_engine_request, read by the engine the router then picks.
struct Prepared {
  std::string text;
  sim::SimulationRequest request;
};
std::optional<Prepared>& prepared() {
  static std::optional<Prepared> p;
  return p;
}

bool& stream_envelope_reply() {
  static bool on = false;
  return on;
}

}  // namespace

void set_stream_envelope_reply(bool on) { stream_envelope_reply() = on; }

std::string prepare_engine_request(std::string_view request) {
  auto& p = prepared();
  p.reset();
  sim::SimulationRequest r = sim::parse_simulation_request(request);
  std::string engine_type = r.engine_type;
  p = Prepared{std::string(request), std::move(r)};
  return engine_type;
}

std::string run_simulation_engine(std::string_view engine, std::string_view request) {
  auto& p = prepared();
  // A caller that did not prepare this very text gets it parsed now (which
  // applies its seed, as preparing would have).
  if (!p || p->text != request) prepare_engine_request(request);
  struct Release {
    std::optional<Prepared>& p;
    ~Release() { p.reset(); }
  } release{p};
  const sim::SimulationRequest& r = p->request;

  if (engine == "lhs") return sim::run_lhs(r);
  if (engine == "qmc_sobol") return sim::run_qmc_sobol(r);
  if (engine == "sensitivity") return sim::run_sensitivity(r);
  if (engine == "importance_sampling") return sim::run_importance_sampling(r);
  if (engine == "bootstrap") return sim::run_bootstrap(r);
  if (engine == "mcmc") return sim::run_mcmc(r);
  if (engine == "time_series") return sim::run_time_series(r);
  if (engine == "scenario") return decision::run_scenario(r);
  if (engine == "decision_tree") return decision::run_decision_tree(r);
  if (engine == "compare") {
    sim::SimulationRequest with_text = r;
    with_text.objective_function = std::string(request);
    return decision::run_compare(with_text);
  }
  return sim::run_monte_carlo(r, stream_envelope_reply() ? sim::StreamReply::envelope : sim::StreamReply::empty);
}

}  // namespace vorn::engines
