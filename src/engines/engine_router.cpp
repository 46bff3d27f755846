#include "engines/engine_router.h"

#include "core/codec.h"
#include "core/json_text.h"

namespace vorn::engines {

namespace {

using EngineFn = std::string (*)(std::string_view request, std::string_view engine_type);

// Engines that have not been built into this worker answer a plain error.
std::string not_built(std::string_view, std::string_view engine) {
  return "{\"error\":\"engine '" + codec::json_escape(engine) + "' is not built in this worker yet\"}";
}

struct Route {
  std::string_view name;
  EngineFn run;
};

// Tested in this order; anything else is monte_carlo.
constexpr Route kRoutes[] = {
    {"field_map", not_built},         {"column_rank", not_built},     {"column_profile", not_built},
    {"column_match", not_built},      {"join_detect", not_built},     {"relation_detect", not_built},
    {"repo_classifier", not_built},   {"string_similarity", not_built}, {"importance_sampling", not_built},
    {"compare", not_built},           {"decision_tree", not_built},   {"time_series", not_built},
    {"scenario", not_built},          {"bootstrap", not_built},       {"sensitivity", not_built},
    {"mcmc", not_built},              {"lhs", not_built},             {"qmc_sobol", not_built},
};

}  // namespace

std::string route_engine_request(std::string_view request) {
  std::string engine_type = json::get_string(request, "engine_type");
  if (engine_type.empty()) engine_type = "monte_carlo";
  for (const auto& r : kRoutes)
    if (r.name == engine_type) return r.run(request, r.name);
  return not_built(request, "monte_carlo");
}

}  // namespace vorn::engines
