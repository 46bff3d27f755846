#include "engines/simulation/entry.h"

#include "core/json_text.h"
#include "engines/engines.h"

namespace vorn::engines {

std::string prepare_engine_request(std::string_view request) {
  std::string engine_type = json::get_string(request, "engine_type");
  return engine_type.empty() ? std::string("monte_carlo") : engine_type;
}

std::string run_simulation_engine(std::string_view engine, std::string_view) { return engine_not_built(engine); }

}  // namespace vorn::engines
