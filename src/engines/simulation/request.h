// The simulation request record that the engine router builds once for every
// engine request, and the reseeding that building it may do.
//
// Invariants: variables, variable_names, variable_kinds and the four
// parameter columns have variable_count entries; discrete_values and
// discrete_cumulative hold one entry per discrete or categorical variable,
// pairwise of equal length; objectives is never empty.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_index.h"
#include "core/members.h"
#include "engines/work_limits.h"

namespace vorn::engines::sim {

struct Variable {
  std::string name;
  int64_t kind = 4;
  double p0 = 0, p1 = 0, p2 = 0, p3 = 0;
  int64_t table_index = -1;  // kinds 13 and 26: position in discrete_values
};

struct CorrelationPair {
  int64_t index_a = 0;
  int64_t index_b = 0;
  double coefficient = 0;
};

// Lists of a request longer than these are not read: the request is marked
// oversized and every simulation and decision engine refuses it.
inline constexpr std::size_t kMaxVariables = 1'000'000;
inline constexpr std::size_t kMaxListValues = 10'000'000;

struct SimulationRequest {
  std::string engine_type = "monte_carlo";
  // A list past the bounds above was left unread; the reason names the
  // first such list's size and its bound.
  bool oversized = false;
  std::string oversized_reason;
  int64_t runs = default_runs();
  int64_t seed = -1;
  int64_t workers = 0;
  bool stream = false;
  int64_t checkpoint_every = 1000;
  double expected_value_weight = 0.6;
  double downside_risk_weight = 0.4;

  int64_t variable_count = 0;
  std::vector<Variable> variables;
  std::vector<std::vector<double>> discrete_values;
  std::vector<std::vector<double>> discrete_cumulative;
  std::vector<int64_t> variable_kinds;
  std::vector<double> variable_p0, variable_p1, variable_p2, variable_p3;
  std::vector<std::string> variable_names;

  int64_t correlation_count = 0;
  std::vector<CorrelationPair> correlations;

  // Counted as the request is read, for request_bytes: the values of every
  // list read (against kMaxListValues), the bytes of the names too long to
  // be kept inside their strings (each name is held twice), and the length
  // of the request's text, which the worker keeps while the engine runs.
  std::size_t list_values = 0;
  std::size_t name_heap_bytes = 0;
  std::size_t text_bytes = 0;

  std::string objective_function;
  int64_t objective_count = 1;
  std::vector<std::string> objectives{std::string()};

  bool has_time_series_config = false;
  bool has_decision_tree_config = false;
  bool has_importance_sampling_config = false;
  bool has_scenario_config = false;
  bool has_bootstrap_config = false;
  bool has_mcmc_config = false;

  std::string model = "gbm";
  double initial_value = 100;
  double drift = 0;
  double volatility = 0.2;
  double dt = 1.0 / 12.0;
  double ou_theta = 0.5;
  double ou_mu = 100;
  double autocorrelation = 0;
  std::string granularity = "month";
  std::vector<int64_t> horizons;
  std::vector<int64_t> pct_levels;

  std::string decision_tree_config;
  double target_threshold = -1e30;
  std::string tail_direction = "lower";
  std::string tilt_variable;
  double tilt_sigma = 0;
  std::string scenario_config;

  std::string statistic = "mean";
  std::vector<double> historical_data;
  int64_t historical_count = 0;
  std::vector<double> observed_data;
  int64_t observed_count = 0;
  int64_t burn_in = 1000;
  int64_t chains = 4;
  std::string likelihood = "normal";
};

// Every member is read as the type it is (core/members.h): absent or null
// takes its default, and a value of another type is refused as
// invalid_arguments, naming the member and the object it is in. Fails
// otherwise only when reading passes the call budget. A "seed" of 0 or more
// reseeds the process-wide random state once every member is read.
SimulationRequest parse_simulation_request(json::MemberIndex& request);
SimulationRequest parse_simulation_request(std::string_view request);
// The same without the reseeding, which apply_seed then does: the router
// reseeds only once the engine's own members are read too.
SimulationRequest read_simulation_request(json::MemberIndex& request);
void apply_seed(const SimulationRequest& request);

// Whether a configuration member's object text counts as given: "{}" (and
// anything shorter) is read as absent.
inline bool config_present(std::string_view object_text) { return object_text.size() >= 3; }

// The request's members the router reads for every engine: "type" (the
// worker's routing) and every member parse_simulation_request reads.
json::MemberNames router_members();

// Refuses (invalid_arguments, before anything is parsed or reseeded) a
// member parse_simulation_request does not read in an object of the request
// it reads: "scoring", each variable and correlation, and the time-series,
// importance-sampling, bootstrap and mcmc configurations. With draws (the
// engines that draw the top-level variables) it also refuses a variable's
// distribution name, or a params member, its kind does not know. Lists past
// their bound are not read, so not checked. names, when given, receives the
// variables' names in order. A distribution or name that is not a string is
// refused as parse_simulation_request refuses it.
void check_request_objects(json::MemberIndex& request, bool draws, std::vector<std::string>* names = nullptr);

// The values and cumulative lists of a discrete or categorical variable;
// empty spans for every other kind.
struct VariableLists {
  const std::vector<double>* values = nullptr;
  const std::vector<double>* cumulative = nullptr;
};
VariableLists lists_of(const SimulationRequest& req, const Variable& v);

// The bytes the request holds while an engine runs: its text and, parsed,
// its lists of variables, names, kinds, parameters, tables and correlations
// as allocated. Counted from the lists' sizes, without a pass over them.
double request_bytes(const SimulationRequest& req);

}  // namespace vorn::engines::sim
