#include "engines/engine_router.h"

#include "core/error.h"
#include "core/reply.h"
#include "core/work_meter.h"

#include "engines/engines.h"
#include "engines/simulation/entry.h"

namespace vorn::engines {

namespace {

struct ProfilingRoute {
  std::string_view name;
  std::string (*run)(std::string_view request);
};

constexpr ProfilingRoute kProfiling[] = {
    {"field_map", run_field_map},           {"column_rank", run_column_rank},
    {"column_profile", run_column_profile}, {"column_match", run_column_match},
    {"join_detect", run_join_detect},       {"relation_detect", run_relation_detect},
    {"repo_classifier", run_repo_classifier}, {"string_similarity", run_string_similarity},
};

// The other engines, in the order they are tested; no name (or an empty
// one) runs monte_carlo.
constexpr std::string_view kSimulation[] = {"importance_sampling", "compare", "decision_tree", "time_series",
                                            "scenario", "bootstrap", "sensitivity", "mcmc", "lhs", "qmc_sobol"};

}  // namespace

bool is_engine_name(std::string_view name) {
  if (name == "monte_carlo") return true;
  for (const auto& r : kProfiling)
    if (r.name == name) return true;
  for (std::string_view n : kSimulation)
    if (n == name) return true;
  return false;
}

std::string engine_names() {
  std::string s = "monte_carlo";
  for (std::string_view n : kSimulation) s.append(", ").append(n);
  for (const auto& r : kProfiling) s.append(", ").append(r.name);
  return s;
}

namespace {

std::string route(json::MemberIndex& members, const EngineOptions& options) {
  guard::CallScope call;
  // A misspelt engine is refused before anything is read or reseeded.
  if (const std::string named = members.get_string("engine_type"); !named.empty() && !is_engine_name(named))
    refuse_invalid("unknown engine_type '" + reply::quoted_text(named) + "'; known: " + engine_names());
  // Parsing happens for every request first: it may reseed the process-wide
  // random state even when a profiling engine is named.
  const sim::SimulationRequest parsed = sim::parse_simulation_request(members);
  guard::check_cpu_backstop_now();
  const std::string_view request = members.text();
  std::string reply = [&] {
    for (const auto& r : kProfiling)
      if (r.name == parsed.engine_type) return r.run(request);
    for (std::string_view name : kSimulation)
      if (name == parsed.engine_type) return run_simulation_engine(name, parsed, request, options);
    return run_simulation_engine("monte_carlo", parsed, request, options);  // no engine_type
  }();
  // Work paid at once, or run on threads that settle only as they end, may
  // end past the backstop: refused then too.
  guard::check_cpu_backstop_now();
  return reply;
}

}  // namespace

// A reply stopped at the frame, and a name or formula refused, are answered
// here, so that input mode and direct callers see the same refusal as the
// socket.
std::string route_engine_request(json::MemberIndex& members, const EngineOptions& options) {
  try {
    return route(members, options);
  } catch (const guard::ReplyTooLarge& e) {
    return reply::too_large_short_error(e.size);
  } catch (const InvalidArgument& e) {
    return reply::error_envelope("invalid_arguments", e.what());
  }
}

std::string route_engine_request(std::string_view request, const EngineOptions& options) {
  json::MemberIndex members(request);
  return route_engine_request(members, options);
}

}  // namespace vorn::engines
