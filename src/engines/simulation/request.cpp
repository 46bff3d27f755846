#include "engines/simulation/request.h"

#include "core/error.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/simulation/distributions.h"
#include "engines/size_reason.h"

namespace vorn::engines::sim {

namespace {

bool is_objective_space(unsigned char c) { return c == 32 || (c >= 9 && c <= 13) || (c >= 28 && c <= 30); }

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_objective_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_objective_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string string_or(std::string_view t, std::string_view key, std::string_view def) {
  std::string s = json::get_string(t, key);
  return s.empty() ? std::string(def) : s;
}

std::string string_or(json::MemberIndex& t, std::string_view key, std::string_view def) {
  std::string s = t.get_string(key);
  return s.empty() ? std::string(def) : s;
}

// The items of an array text in order, as json::split_array lists them,
// without holding the list.
template <class F>
void for_each_item(std::string_view t, F&& f) {
  const std::size_t n = t.size();
  std::size_t p = json::skip_ws(t, 0);
  if (p >= n || t[p] != '[') return;
  ++p;
  while (true) {
    p = json::skip_ws(t, p);
    if (p >= n || t[p] == ']') return;
    const std::size_t e = json::skip_value(t, p);
    f(t.substr(p, e - p));
    p = json::skip_ws(t, e);
    if (p < n && t[p] == ',') ++p;
    if (p >= n) return;
  }
}

// Values of every list read so far, against kMaxListValues: true (and the
// request marked) once a list of n more would pass it. Reading pays for
// each value as it begins.
void mark_oversized(SimulationRequest& req, double count, std::string_view unit, std::size_t bound) {
  if (!req.oversized)
    req.oversized_reason =
        size_reason("simulation request lists too large", count, unit, static_cast<double>(bound));
  req.oversized = true;
}

bool over_list_bound(SimulationRequest& req, std::size_t& held, std::size_t n) {
  if (n > kMaxListValues - held) {
    mark_oversized(req, static_cast<double>(held) + static_cast<double>(n), "list values", kMaxListValues);
    return true;
  }
  held += n;
  guard::charge(n, guard::kFormula);
  return false;
}

// The values and running probability sums of a discrete or categorical variable.
void add_table(SimulationRequest& req, Variable& v, std::string_view params, std::size_t& held) {
  std::string_view probs = json::get_array_text(params, "probabilities");
  std::string_view listed = json::get_array_text(params, "values");
  if (over_list_bound(req, held, 2 * json::array_length(probs) + (v.kind == kDiscrete ? json::array_length(listed) : 0)))
    return;
  std::vector<double> p, values, cumulative;
  for_each_item(probs, [&](std::string_view item) { p.push_back(num::parse_float64(item)); });
  if (v.kind == kDiscrete) {
    for_each_item(listed, [&](std::string_view item) { values.push_back(num::parse_float64(item)); });
  } else {
    for (std::size_t j = 0; j < p.size(); ++j) values.push_back(static_cast<double>(j));
  }
  double sum = 0.0;
  for (std::size_t j = 0; j < values.size(); ++j) {
    sum = sum + (j < p.size() ? p[j] : 0.0);
    cumulative.push_back(sum);
  }
  v.table_index = static_cast<int64_t>(req.discrete_values.size());
  req.discrete_values.push_back(std::move(values));
  req.discrete_cumulative.push_back(std::move(cumulative));
}

// Calls f(key) for each key of an object text, raw bytes between the quotes.
template <class F>
void for_each_key(std::string_view t, F&& f) {
  const std::size_t n = t.size();
  std::size_t p = json::skip_ws(t, 0);
  if (p >= n || t[p] != '{') return;
  ++p;
  while (true) {
    p = json::skip_ws(t, p);
    if (p >= n || t[p] != '"') return;
    const std::size_t e = json::skip_value(t, p);
    f(t.substr(p + 1, e - p >= 2 ? e - p - 2 : 0));
    p = json::skip_ws(t, e);
    if (p >= n || t[p] != ':') return;
    p = json::skip_value(t, p + 1);
    p = json::skip_ws(t, p);
    if (p < n && t[p] == ',') ++p;
    if (p >= n) return;
  }
}

// Refuses variable `index` when it cannot be drawn as asked: a distribution
// name that no kind has, or a parameter its kind does not read.
void check_drawable(std::size_t index, std::string_view item) {
  const std::string distribution = json::get_string(item, "distribution");
  const KindEntry& entry = kind_entry(distribution);
  // "constant", or no distribution, names the constant kind.
  if (!distribution.empty() && entry.kind == kConstant && distribution != "constant") {
    std::string known;
    for (const KindEntry& e : kind_table()) known.append(known.empty() ? "" : ", ").append(e.name);
    refuse_invalid(
        unknown_distribution_message(element_place("variables", index), distribution, known + ", constant"));
  }
  for_each_key(json::get_object_text(item, "params"), [&](std::string_view key) {
    if (!reads_parameter(entry, key))
      refuse_invalid(unknown_parameter_message(element_place("variables", index), distribution, entry, key));
  });
}

std::vector<double> float_list(SimulationRequest& req, std::size_t& held, std::string_view arr) {
  std::vector<double> out;
  const std::size_t n = json::array_length(arr);
  if (over_list_bound(req, held, n)) return out;
  out.reserve(n);
  for_each_item(arr, [&](std::string_view item) { out.push_back(num::parse_float64(item)); });
  return out;
}

std::vector<int64_t> int_list(SimulationRequest& req, std::size_t& held, std::string_view arr) {
  std::vector<int64_t> out;
  const std::size_t n = json::array_length(arr);
  if (over_list_bound(req, held, n)) return out;
  out.reserve(n);
  for_each_item(arr, [&](std::string_view item) { out.push_back(num::parse_int(item)); });
  return out;
}

}  // namespace

VariableLists lists_of(const SimulationRequest& req, const Variable& v) {
  VariableLists l;
  if ((v.kind == kDiscrete || v.kind == kCategorical) && v.table_index >= 0 &&
      static_cast<std::size_t>(v.table_index) < req.discrete_values.size()) {
    l.values = &req.discrete_values[static_cast<std::size_t>(v.table_index)];
    l.cumulative = &req.discrete_cumulative[static_cast<std::size_t>(v.table_index)];
  }
  return l;
}

const std::size_t kLocalName = std::string().capacity();

SimulationRequest parse_simulation_request(json::MemberIndex& t) {
  const std::string_view text = t.text();
  SimulationRequest r;
  r.text_bytes = text.size();
  r.engine_type = string_or(t, "engine_type", "monte_carlo");
  r.runs = t.get_int("runs", default_runs());
  if (r.runs < 2) r.runs = 1;

  std::size_t sp = t.find("seed");
  if (sp != json::npos && sp < text.size() && text[sp] != 'n') {
    r.seed = t.get_int("seed", -1);
    if (r.seed >= 0) random::reseed_random_state(r.seed);
  }

  r.workers = t.get_int("workers", 0);
  std::size_t st = t.find("stream");
  r.stream = st != json::npos && st < text.size() && text[st] == 't';
  r.checkpoint_every = t.get_int("checkpoint_every", 1000);
  if (r.checkpoint_every < 101) r.checkpoint_every = 100;

  std::string_view scoring = t.get_object_text("scoring");
  r.expected_value_weight = json::get_float(scoring, "expected_value", 0.6);
  r.downside_risk_weight = json::get_float(scoring, "downside_risk", 0.4);

  std::size_t held = 0;
  std::string_view vars_text = t.get_array_text("variables");
  std::vector<std::string_view> vars;
  if (const std::size_t n = json::array_length(vars_text); n > kMaxVariables)
    mark_oversized(r, static_cast<double>(n), "variables", kMaxVariables);
  else
    vars = json::split_array(vars_text);
  r.variable_count = static_cast<int64_t>(vars.size());
  // A variable's members are found and read, and its record built.
  guard::charge(vars.size(), guard::kScattered);
  // Allocated once, to their length.
  r.variables.reserve(vars.size());
  r.variable_names.reserve(vars.size());
  r.variable_kinds.reserve(vars.size());
  for (auto* column : {&r.variable_p0, &r.variable_p1, &r.variable_p2, &r.variable_p3}) column->reserve(vars.size());
  for (std::string_view item : vars) {
    Variable v;
    v.name = json::get_string(item, "name");
    const std::string distribution = json::get_string(item, "distribution");
    const KindEntry& entry = kind_entry(distribution);
    v.kind = entry.kind;
    std::string_view params = json::get_object_text(item, "params");
    double* slots[4] = {&v.p0, &v.p1, &v.p2, &v.p3};
    for (int k = 0; k < 4; ++k)
      if (!entry.slots[k].member.empty()) *slots[k] = json::get_float(params, entry.slots[k].member, entry.slots[k].def);
    if (v.kind == kDiscrete || v.kind == kCategorical) add_table(r, v, params, held);
    // A name longer than a string keeps inside itself is allocated, in the
    // variable and again, to its length, in variable_names.
    if (v.name.size() > kLocalName) r.name_heap_bytes += v.name.capacity() + v.name.size() + 2;
    r.variable_names.push_back(v.name);
    r.variable_kinds.push_back(v.kind);
    r.variable_p0.push_back(v.p0);
    r.variable_p1.push_back(v.p1);
    r.variable_p2.push_back(v.p2);
    r.variable_p3.push_back(v.p3);
    r.variables.push_back(std::move(v));
  }

  std::string_view corr_text = t.get_array_text("correlations");
  std::vector<std::string_view> corr;
  if (const std::size_t n = json::array_length(corr_text); n > kMaxVariables)
    mark_oversized(r, static_cast<double>(n), "correlations", kMaxVariables);
  else
    corr = json::split_array(corr_text);
  r.correlation_count = static_cast<int64_t>(corr.size());
  // Each pair is read and both names looked up among the variables.
  guard::charge(corr.size(), guard::kScattered + 2 * r.variable_names.size() * guard::kOp);
  for (std::string_view item : corr) {
    std::vector<std::string_view> names = json::split_array(json::get_array_text(item, "variables"));
    if (names.size() < 2) continue;
    std::string a = json::unquote_json_string(names[0]);
    std::string b = json::unquote_json_string(names[1]);
    int64_t ia = -1, ib = -1;
    for (std::size_t k = 0; k < r.variable_names.size(); ++k) {
      if (r.variable_names[k] == a) ia = static_cast<int64_t>(k);
      if (r.variable_names[k] == b) ib = static_cast<int64_t>(k);
    }
    if (ia >= 0 && ib >= 0) r.correlations.push_back({ia, ib, json::get_float(item, "coefficient", 0.0)});
  }

  r.objective_function = t.get_string("objective_function");
  r.objectives.clear();
  std::string_view obj = r.objective_function;
  while (true) {
    std::size_t bar = obj.find('|');
    r.objectives.push_back(trimmed(obj.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    obj.remove_prefix(bar + 1);
  }
  r.objective_count = static_cast<int64_t>(r.objectives.size());

  auto config = [&](std::string_view key, bool& flag) {
    std::string_view c = t.get_object_text(key);
    flag = config_present(c);
    return c;
  };

  std::string_view ts = config("time_series_config", r.has_time_series_config);
  if (r.has_time_series_config) {
    r.model = string_or(ts, "model", "gbm");
    r.initial_value = json::get_float(ts, "initial_value", 100);
    r.drift = json::get_float(ts, "drift", 0);
    r.volatility = json::get_float(ts, "volatility", 0.2);
    r.dt = json::get_float(ts, "dt", 1.0 / 12.0);
    r.ou_theta = json::get_float(ts, "ou_theta", 0.5);
    r.ou_mu = json::get_float(ts, "ou_mu", r.initial_value);
    r.autocorrelation = json::get_float(ts, "autocorrelation", 0);
    r.granularity = string_or(ts, "granularity", "month");
    r.horizons = int_list(r, held, json::get_array_text(ts, "horizons"));
    if (r.horizons.empty()) r.horizons = {1};
    r.pct_levels = int_list(r, held, json::get_array_text(ts, "pct_levels"));
    if (r.pct_levels.empty()) r.pct_levels = {5, 10, 25, 50, 75, 90, 95};
  }

  std::string_view dt = config("decision_tree_config", r.has_decision_tree_config);
  r.decision_tree_config = std::string(dt);

  std::string_view is = config("importance_sampling_config", r.has_importance_sampling_config);
  if (r.has_importance_sampling_config) {
    r.target_threshold = json::get_float(is, "target_threshold", -1e30);
    r.tail_direction = string_or(is, "tail_direction", "lower");
    r.tilt_variable = json::get_string(is, "tilt_variable");
    r.tilt_sigma = json::get_float(is, "tilt_sigma", 0);
  }

  std::string_view sc = config("scenario_config", r.has_scenario_config);
  r.scenario_config = std::string(sc);

  std::string_view bs = config("bootstrap_config", r.has_bootstrap_config);
  if (r.has_bootstrap_config) {
    r.statistic = string_or(bs, "statistic", "mean");
    r.historical_data = float_list(r, held, json::get_array_text(bs, "historical_data"));
    r.historical_count = static_cast<int64_t>(r.historical_data.size());
  }

  std::string_view mc = config("mcmc_config", r.has_mcmc_config);
  if (r.has_mcmc_config) {
    r.burn_in = json::get_int(mc, "burn_in", 1000);
    r.chains = json::get_int(mc, "chains", 4);
    r.likelihood = string_or(mc, "likelihood", "normal");
    r.observed_data = float_list(r, held, json::get_array_text(mc, "observed_data"));
    r.observed_count = static_cast<int64_t>(r.observed_data.size());
  }
  r.list_values = held;
  return r;
}

namespace {

// What parse_simulation_request reads of the request and of each object in it.
constexpr std::string_view kRouterMembers[] = {
    "type", "engine_type", "runs", "seed", "workers", "stream", "checkpoint_every", "scoring", "variables",
    "correlations", "objective_function", "time_series_config", "decision_tree_config",
    "importance_sampling_config", "scenario_config", "bootstrap_config", "mcmc_config"};
constexpr std::string_view kScoringMembers[] = {"expected_value", "downside_risk"};
constexpr std::string_view kVariableMembers[] = {"name", "distribution", "params"};
constexpr std::string_view kCorrelationMembers[] = {"variables", "coefficient"};
constexpr std::string_view kTimeSeriesMembers[] = {"model",      "initial_value", "drift",    "volatility",
                                                   "dt",         "ou_theta",      "ou_mu",    "autocorrelation",
                                                   "granularity", "horizons",     "pct_levels"};
constexpr std::string_view kImportanceSamplingMembers[] = {"target_threshold", "tail_direction", "tilt_variable",
                                                           "tilt_sigma"};
constexpr std::string_view kBootstrapMembers[] = {"statistic", "historical_data"};
constexpr std::string_view kMcmcMembers[] = {"burn_in", "chains", "likelihood", "observed_data"};

struct ConfigMembers {
  std::string_view key;
  json::MemberNames members;
};
constexpr ConfigMembers kConfigMembers[] = {{"time_series_config", kTimeSeriesMembers},
                                            {"importance_sampling_config", kImportanceSamplingMembers},
                                            {"bootstrap_config", kBootstrapMembers},
                                            {"mcmc_config", kMcmcMembers}};

// The elements of a list the reader reads (at most kMaxVariables), each
// with its place.
template <class F>
void for_each_listed(std::string_view list, F&& f) {
  if (json::array_length(list) > kMaxVariables) return;
  std::size_t i = 0;
  json::for_each_element(list, [&](std::string_view item) {
    f(i++, item);
    return true;
  });
}

}  // namespace

json::MemberNames router_members() { return kRouterMembers; }

void check_request_objects(json::MemberIndex& t, bool draws, std::vector<std::string>* names) {
  json::require_known_members(t.get_object_text("scoring"), "scoring", kScoringMembers);
  for_each_listed(t.get_array_text("variables"), [&](std::size_t i, std::string_view item) {
    // Its members walked, then (drawn) its distribution's.
    guard::charge(draws ? 2 : 1, guard::kFormula);
    require_known(item, [&] { return element_place("variables", i); }, kVariableMembers);
    if (draws) check_drawable(i, item);
    if (names) names->push_back(json::get_string(item, "name"));
  });
  for_each_listed(t.get_array_text("correlations"), [&](std::size_t i, std::string_view item) {
    guard::charge(guard::kFormula);
    require_known(item, [&] { return element_place("correlations", i); }, kCorrelationMembers);
  });
  for (const ConfigMembers& c : kConfigMembers) json::require_known_members(t.get_object_text(c.key), c.key, c.members);
}

double request_bytes(const SimulationRequest& req) {
  auto bytes = [](const auto& list) {
    return static_cast<double>(list.capacity()) * static_cast<double>(sizeof(list[0]));
  };
  // Each table is two lists of doubles.
  const double tables = bytes(req.discrete_values) + bytes(req.discrete_cumulative) +
                        static_cast<double>(req.list_values) * sizeof(double);
  return bytes(req.variables) + bytes(req.variable_names) + bytes(req.variable_kinds) + bytes(req.variable_p0) +
         bytes(req.variable_p1) + bytes(req.variable_p2) + bytes(req.variable_p3) + bytes(req.correlations) +
         static_cast<double>(req.name_heap_bytes) + tables + static_cast<double>(req.text_bytes);
}

SimulationRequest parse_simulation_request(std::string_view request) {
  json::MemberIndex members(request);
  return parse_simulation_request(members);
}

}  // namespace vorn::engines::sim
