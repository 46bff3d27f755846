/*
 * Turns the JSON text of a simulation request into one SimulationRequest record, and can check its
 * objects for unknown members beforehand. The reader goes through the members in a fixed order,
 * because later ones lean on earlier ones: correlations and the tilted variable are looked up
 * among the variables already read. One running count of list values is shared by the tables and
 * configuration lists, and passing a bound marks the record oversized instead of refusing it, so a
 * caller has to look at that mark. Reseeding is a separate last step, and the finished record owns
 * its strings rather than pointing into the request text.
 */
#include "engines/simulation/request.h"

#include <algorithm>

#include "core/error.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/simulation/distributions.h"
#include "engines/size_reason.h"

namespace vorn::engines::sim {

namespace {

// The character codes stripped around an objective: space, 9 to 13, and 28 to 30. The argument is
// unsigned so that bytes above 127 do not turn negative in the range tests.
bool is_objective_space(unsigned char c) { return c == 32 || (c >= 9 && c <= 13) || (c >= 28 && c <= 30); }

// Narrows the range [b, e) from both ends, then copies what is left. For blank text the first loop
// brings b up to e, the second stops at once, and the result is empty.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_objective_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_objective_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// An empty string counts as absent, so "granularity": "" gives the default just as a missing
// member does. This overload reads from an object's text, the next one from the indexed request.
std::string string_or(std::string_view t, std::string_view key, std::string_view def) {
  std::string s = json::string_member(t, key);
  return s.empty() ? std::string(def) : s;
}

std::string string_or(json::MemberIndex& t, std::string_view key, std::string_view def) {
  std::string s = json::string_member(t, key);
  return s.empty() ? std::string(def) : s;
}

// The names a configuration member chooses among; any other is refused, so
// that a misspelt one never runs as the default.
constexpr std::string_view kModels[] = {"gbm", "arithmetic", "abm", "ou", "compound"};
constexpr std::string_view kTailDirections[] = {"lower", "upper"};
constexpr std::string_view kStatistics[] = {"mean", "median", "std", "sum", "min", "max", "sharpe", "range"};
constexpr std::string_view kLikelihoods[] = {"normal", "lognormal"};

// The member of config (def when absent or empty), refused unless one of
// known.
std::string chosen_name(std::string_view config, std::string_view member, std::string_view def,
                        json::MemberNames known, std::string_view noun, std::string_view nouns) {
  // The default goes through the same check as a given name, so it has to be one of known itself.
  std::string s = string_or(config, member, def);
  if (std::find(known.begin(), known.end(), s) == known.end())
    refuse_invalid("member '" + std::string(member) + "': unknown " + std::string(noun) + " '" +
                   reply::quoted_text(s) + "'" + json::known_names_note(s, known, nouns));
  return s;
}

// The items of an array text in order, as json::split_array lists them,
// without holding the list.
template <class F>
void for_each_item(std::string_view t, F&& f) {
  // The items passed on are slices of t, not copies: "[1, [2,3]]" gives "1" and then "[2,3]". Text
  // that does not open with a bracket gives no items.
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
  // Only the first list past a bound sets the reason; later ones leave it as it stands.
  if (!req.oversized)
    req.oversized_reason =
        size_reason("simulation request lists too large", count, unit, static_cast<double>(bound));
  req.oversized = true;
}

// The test subtracts rather than adds, so a huge n cannot wrap around, and held never passes
// kMaxListValues, so the difference cannot either. With held at 9,999,990 a list of 10 fits and
// one of 11 does not. A list turned away leaves held unchanged, so a shorter one after it may
// still be read.
bool over_list_bound(SimulationRequest& req, std::size_t& held, std::size_t n) {
  if (n > kMaxListValues - held) {
    mark_oversized(req, static_cast<double>(held) + static_cast<double>(n), "list values", kMaxListValues);
    return true;
  }
  held += n;
  // Charged before the caller reads any element, so a list beyond the work budget stops here
  // rather than halfway through.
  guard::charge(n, guard::kFormula);
  return false;
}

// The Float64 elements of a list member, in order.
template <class F>
void for_each_float(std::string_view list, std::string_view key, F&& f) {
  // The running index goes with each element so that a refusal can tell which one was wrong.
  std::size_t i = 0;
  for_each_item(list, [&](std::string_view item) { f(json::float64_element(item, key, i++)); });
}

// The values and running probability sums of a discrete or categorical
// variable; its params are read in the params object named where.
template <class Where>
void add_table(SimulationRequest& req, Variable& v, std::string_view params, std::size_t& held, Where&& where) {
  // When the lists pass the bound this returns with table_index still -1 and nothing added, and
  // lists_of then gives null pointers for the variable.
  read_in(where, [&] {
    std::string_view probs = json::array_member(params, "probabilities");
    std::string_view listed = v.kind == kDiscrete ? json::array_member(params, "values") : std::string_view();
    // Counted before anything is stored: a discrete variable with 3 probabilities and 3 values
    // counts 9, a categorical one with 3 probabilities counts 6.
    if (over_list_bound(req, held, 2 * json::array_length(probs) + json::array_length(listed))) return;
    std::vector<double> p, values, cumulative;
    for_each_float(probs, "probabilities", [&](double x) { p.push_back(x); });
    if (v.kind == kDiscrete) {
      for_each_float(listed, "values", [&](double x) { values.push_back(x); });
    } else {
      // A categorical variable has no listed values, so its outcomes are the positions 0, 1, 2 and
      // so on, one for each probability.
      for (std::size_t j = 0; j < p.size(); ++j) values.push_back(static_cast<double>(j));
    }
    double sum = 0.0;
    // The values set the length, which keeps both lists equal. A value without a probability adds
    // 0, and probabilities beyond the last value are left out: values 10, 20, 30 with
    // probabilities 0.2, 0.5 give sums 0.2, 0.7, 0.7. The sums are not scaled to end at 1.
    for (std::size_t j = 0; j < values.size(); ++j) {
      sum = sum + (j < p.size() ? p[j] : 0.0);
      cumulative.push_back(sum);
    }
    // Taken before the push, so it is the position the new entry is about to get. Both lists are
    // pushed together, which lets one index serve the two.
    v.table_index = static_cast<int64_t>(req.discrete_values.size());
    req.discrete_values.push_back(std::move(values));
    req.discrete_cumulative.push_back(std::move(cumulative));
  });
}

// Calls f(key) for each key of an object text, raw bytes between the quotes.
template <class F>
void for_each_key(std::string_view t, F&& f) {
  // Walks key, colon, value, and ends quietly at the first thing that does not fit that pattern.
  // Values are skipped whole, so keys of nested objects are not reported.
  const std::size_t n = t.size();
  std::size_t p = json::skip_ws(t, 0);
  if (p >= n || t[p] != '{') return;
  ++p;
  while (true) {
    p = json::skip_ws(t, p);
    if (p >= n || t[p] != '"') return;
    const std::size_t e = json::skip_value(t, p);
    // Drops the two quotes: a key of 6 bytes with its quotes gives the 4 between them. The length
    // test keeps the unsigned subtraction from wrapping on a cut-off key. Escapes stay undecoded.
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
  const std::string distribution = read_in([&] { return element_place("variables", index); },
                                           [&] { return json::string_member(item, "distribution"); });
  // An unknown name comes back as the constant kind, so that kind under any name other than
  // "constant" or none is how a misspelling shows.
  const KindEntry& entry = kind_entry(distribution);
  // "constant", or no distribution, names the constant kind.
  if (!distribution.empty() && entry.kind == kConstant && distribution != "constant") {
    std::vector<std::string_view> known;
    for (const KindEntry& e : kind_table()) known.push_back(e.name);
    known.push_back("constant");
    refuse_invalid(unknown_distribution_message(element_place("variables", index), distribution, known));
  }
  // Runs after the name check, so an unknown parameter is reported against a distribution that is
  // known to exist.
  for_each_key(json::get_object_text(item, "params"), [&](std::string_view key) {
    if (!reads_parameter(entry, key))
      refuse_invalid(unknown_parameter_message(element_place("variables", index), distribution, entry, key));
  });
}

// The list member key of a configuration, each element read strictly.
std::vector<double> float_list(SimulationRequest& req, std::size_t& held, std::string_view config, std::string_view key) {
  std::vector<double> out;
  const std::string_view arr = json::array_member(config, key);
  const std::size_t n = json::array_length(arr);
  // An empty result can mean an absent list, an empty one or one past the bound; only
  // req.oversized tells the last apart.
  if (over_list_bound(req, held, n)) return out;
  out.reserve(n);
  for_each_float(arr, key, [&](double x) { out.push_back(x); });
  return out;
}

std::vector<int64_t> int_list(SimulationRequest& req, std::size_t& held, std::string_view config, std::string_view key) {
  std::vector<int64_t> out;
  const std::string_view arr = json::array_member(config, key);
  const std::size_t n = json::array_length(arr);
  if (over_list_bound(req, held, n)) return out;
  out.reserve(n);
  std::size_t i = 0;
  for_each_item(arr, [&](std::string_view item) { out.push_back(json::int_element(item, key, i++)); });
  return out;
}

}  // namespace

// The pointers lead into req, so they hold only while req lives and its table vectors do not grow.
// The index is tested against discrete_values alone, since both vectors gain their entries
// together.
VariableLists lists_of(const SimulationRequest& req, const Variable& v) {
  VariableLists l;
  if ((v.kind == kDiscrete || v.kind == kCategorical) && v.table_index >= 0 &&
      static_cast<std::size_t>(v.table_index) < req.discrete_values.size()) {
    l.values = &req.discrete_values[static_cast<std::size_t>(v.table_index)];
    l.cumulative = &req.discrete_cumulative[static_cast<std::size_t>(v.table_index)];
  }
  return l;
}

// The capacity of an empty string is the length it can hold without allocating; it differs between
// standard libraries, so it is measured here.
const std::size_t kLocalName = std::string().capacity();

// Leaves the random state alone, so a request refused partway has changed nothing outside the
// record being built.
SimulationRequest read_simulation_request(json::MemberIndex& t) {
  const std::string_view text = t.text();
  SimulationRequest r;
  r.text_bytes = text.size();
  r.engine_type = string_or(t, "engine_type", "monte_carlo");
  r.runs = json::int_member(t, "runs", default_runs());
  // One run is the least: 0, 1 and negative numbers all become 1.
  if (r.runs < 2) r.runs = 1;
  r.seed = json::int_member(t, "seed", -1);
  r.workers = json::int_member(t, "workers", 0);
  r.stream = json::bool_member(t, "stream", false);
  r.checkpoint_every = json::int_member(t, "checkpoint_every", 1000);
  // A floor of 100: 50 becomes 100, while 101 is kept.
  if (r.checkpoint_every < 101) r.checkpoint_every = 100;

  std::string_view scoring = json::object_member(t, "scoring");
  read_in([] { return "scoring"; }, [&] {
    r.expected_value_weight = json::float_member(scoring, "expected_value", 0.6);
    r.downside_risk_weight = json::float_member(scoring, "downside_risk", 0.4);
  });

  // Shared by every table and configuration list below, so the bound applies to their total, and
  // the order of reading decides which list passes it first.
  std::size_t held = 0;
  std::string_view vars_text = json::array_member(t, "variables");
  std::vector<std::string_view> vars;
  if (const std::size_t n = json::array_length(vars_text); n > kMaxVariables)
    mark_oversized(r, static_cast<double>(n), "variables", kMaxVariables);
  else
    vars = json::split_array(vars_text);
  // A list past the bound leaves vars empty, so the count is 0 and the loop below does not run.
  r.variable_count = static_cast<int64_t>(vars.size());
  // A variable's members are found and read, and its record built.
  guard::charge(vars.size(), guard::kScattered);
  // Allocated once, to their length.
  r.variables.reserve(vars.size());
  r.variable_names.reserve(vars.size());
  r.variable_kinds.reserve(vars.size());
  for (auto* column : {&r.variable_p0, &r.variable_p1, &r.variable_p2, &r.variable_p3}) column->reserve(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const std::string_view item = json::object_element(vars[i], "variables", i);
    auto where = [&] { return element_place("variables", i); };
    auto params_where = [&] { return where() + ".params"; };
    Variable v;
    std::string distribution;
    std::string_view params;
    read_in(where, [&] {
      v.name = json::string_member(item, "name");
      distribution = json::string_member(item, "distribution");
      params = json::object_member(item, "params");
    });
    const KindEntry& entry = kind_entry(distribution);
    v.kind = entry.kind;
    // The kind's entry says which parameter goes to which of p0 to p3. A slot without a member
    // name is skipped and keeps its 0.
    double* slots[4] = {&v.p0, &v.p1, &v.p2, &v.p3};
    read_in(params_where, [&] {
      for (int k = 0; k < 4; ++k)
        if (!entry.slots[k].member.empty())
          *slots[k] = json::float_member(params, entry.slots[k].member, entry.slots[k].def);
    });
    if (v.kind == kDiscrete || v.kind == kCategorical) add_table(r, v, params, held, params_where);
    // A name longer than a string keeps inside itself is allocated, in the
    // variable and again, to its length, in variable_names.
    if (v.name.size() > kLocalName) r.name_heap_bytes += v.name.capacity() + v.name.size() + 2;
    // Entry i of every column must describe variable i, so the pushes stay together, with no way
    // out of the loop between them.
    r.variable_names.push_back(v.name);
    r.variable_kinds.push_back(v.kind);
    r.variable_p0.push_back(v.p0);
    r.variable_p1.push_back(v.p1);
    r.variable_p2.push_back(v.p2);
    r.variable_p3.push_back(v.p3);
    // Moved last, because the lines above still read the variable's name and numbers.
    r.variables.push_back(std::move(v));
  }

  std::string_view corr_text = json::array_member(t, "correlations");
  std::vector<std::string_view> corr;
  if (const std::size_t n = json::array_length(corr_text); n > kMaxVariables)
    mark_oversized(r, static_cast<double>(n), "correlations", kMaxVariables);
  else
    corr = json::split_array(corr_text);
  // Counts the pairs as listed. Pairs skipped below are still included, so r.correlations may be
  // shorter.
  r.correlation_count = static_cast<int64_t>(corr.size());
  // Each pair is read and both names looked up among the variables.
  guard::charge(corr.size(), guard::kScattered + 2 * r.variable_names.size() * guard::kOp);
  for (std::size_t i = 0; i < corr.size(); ++i) {
    const std::string_view item = json::object_element(corr[i], "correlations", i);
    std::vector<std::string_view> names;
    double coefficient = 0.0;
    // Only the first two names are read.
    read_in([&] { return element_place("correlations", i); }, [&] {
      names = json::split_array(json::array_member(item, "variables"));
      if (names.size() > 2) names.resize(2);
      // The result is dropped: the call is there for its check that the name is a string. The text
      // is unquoted further down.
      for (std::size_t k = 0; k < names.size(); ++k) json::string_element(names[k], "variables", k);
      coefficient = json::float_member(item, "coefficient", 0.0);
    });
    if (names.size() < 2) continue;
    std::string a = json::unquote_json_string(names[0]);
    std::string b = json::unquote_json_string(names[1]);
    int64_t ia = -1, ib = -1;
    // The search does not stop at a match, so a repeated name stands for its last variable: with
    // names x, y, x the name x gives index 2. A name that matches none leaves -1, and the pair is
    // then not stored.
    for (std::size_t k = 0; k < r.variable_names.size(); ++k) {
      if (r.variable_names[k] == a) ia = static_cast<int64_t>(k);
      if (r.variable_names[k] == b) ib = static_cast<int64_t>(k);
    }
    if (ia >= 0 && ib >= 0) r.correlations.push_back({ia, ib, coefficient});
  }

  r.objective_function = json::string_member(t, "objective_function");
  // The record starts with one empty objective, which would otherwise stay in front of those split
  // off here.
  r.objectives.clear();
  std::string_view obj = r.objective_function;
  // Splits at each bar and trims the parts: "a | b" gives "a" and "b", and "a|" gives "a" and an
  // empty one. Empty text still gives one empty objective, so the list is never empty.
  while (true) {
    std::size_t bar = obj.find('|');
    r.objectives.push_back(trimmed(obj.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    obj.remove_prefix(bar + 1);
  }
  r.objective_count = static_cast<int64_t>(r.objectives.size());

  // The member's type is checked even when its object turns out to count as absent.
  auto config = [&](std::string_view key, bool& flag) {
    std::string_view c = json::object_member(t, key);
    flag = config_present(c);
    return c;
  };

  std::string_view ts = config("time_series_config", r.has_time_series_config);
  if (r.has_time_series_config) {
    read_in([] { return "time_series_config"; }, [&] {
      r.model = chosen_name(ts, "model", "gbm", kModels, "model", "models");
      r.initial_value = json::float_member(ts, "initial_value", 100);
      r.drift = json::float_member(ts, "drift", 0);
      r.volatility = json::float_member(ts, "volatility", 0.2);
      r.dt = json::float_member(ts, "dt", 1.0 / 12.0);
      r.ou_theta = json::float_member(ts, "ou_theta", 0.5);
      // Defaults to the initial value just read, so it must come after it: with initial_value 250
      // and no ou_mu, this is 250.
      r.ou_mu = json::float_member(ts, "ou_mu", r.initial_value);
      r.autocorrelation = json::float_member(ts, "autocorrelation", 0);
      r.granularity = string_or(ts, "granularity", "month");
      r.horizons = int_list(r, held, ts, "horizons");
      // Also applies when the list was past the bound, so the default does not mean that the
      // request left it out.
      if (r.horizons.empty()) r.horizons = {1};
      r.pct_levels = int_list(r, held, ts, "pct_levels");
      if (r.pct_levels.empty()) r.pct_levels = {5, 10, 25, 50, 75, 90, 95};
    });
  }

  std::string_view dt = config("decision_tree_config", r.has_decision_tree_config);
  // Copied as text and not parsed here; the scenario configuration further down is handled the
  // same way.
  r.decision_tree_config = std::string(dt);

  std::string_view is = config("importance_sampling_config", r.has_importance_sampling_config);
  if (r.has_importance_sampling_config) {
    read_in([] { return "importance_sampling_config"; }, [&] {
      r.target_threshold = json::float_member(is, "target_threshold", -1e30);
      r.tail_direction =
          chosen_name(is, "tail_direction", "lower", kTailDirections, "tail direction", "tail directions");
      r.tilt_variable = json::string_member(is, "tilt_variable");
      // The variable tilted is a normal one named here: a name that is none
      // is refused rather than the widest normal tilted in its place.
      if (r.engine_type == "importance_sampling" && !r.tilt_variable.empty() && !r.oversized) {
        // Needs the variables to be read already. Oversized requests are passed over because their
        // variables may be unread, and a correct name would then be refused. The views stay valid
        // since r.variables no longer grows.
        std::vector<std::string_view> normals;
        for (const Variable& v : r.variables)
          if (v.kind == kNormal) normals.push_back(v.name);
        if (std::find(normals.begin(), normals.end(), r.tilt_variable) == normals.end())
          refuse_invalid("member 'tilt_variable': unknown normal variable '" + reply::quoted_text(r.tilt_variable) +
                         "'" + json::known_names_note(r.tilt_variable, normals, "normal variables"));
      }
      r.tilt_sigma = json::float_member(is, "tilt_sigma", 0);
    });
  }

  std::string_view sc = config("scenario_config", r.has_scenario_config);
  r.scenario_config = std::string(sc);

  std::string_view bs = config("bootstrap_config", r.has_bootstrap_config);
  if (r.has_bootstrap_config) {
    read_in([] { return "bootstrap_config"; }, [&] {
      r.statistic = chosen_name(bs, "statistic", "mean", kStatistics, "statistic", "statistics");
      r.historical_data = float_list(r, held, bs, "historical_data");
      // Counts what was read, so it is 0 when the list passed the bound.
      r.historical_count = static_cast<int64_t>(r.historical_data.size());
    });
  }

  std::string_view mc = config("mcmc_config", r.has_mcmc_config);
  if (r.has_mcmc_config) {
    read_in([] { return "mcmc_config"; }, [&] {
      r.burn_in = json::int_member(mc, "burn_in", 1000);
      r.chains = json::int_member(mc, "chains", 4);
      r.likelihood = chosen_name(mc, "likelihood", "normal", kLikelihoods, "likelihood", "likelihoods");
      r.observed_data = float_list(r, held, mc, "observed_data");
      r.observed_count = static_cast<int64_t>(r.observed_data.size());
    });
  }
  r.list_values = held;
  return r;
}

// A negative seed, which is also the default, leaves the random state as it is; 0 is a real seed.
void apply_seed(const SimulationRequest& r) {
  if (r.seed >= 0) random::reseed_random_state(r.seed);
}

// Seeds only after the whole request has been read, so a refusal on the way leaves the random
// sequence undisturbed.
SimulationRequest parse_simulation_request(json::MemberIndex& t) {
  SimulationRequest r = read_simulation_request(t);
  apply_seed(r);
  return r;
}

namespace {

// The configurations parse_simulation_request reads, each with its members.
struct ConfigMembers {
  std::string_view key;
  json::MemberNames members;
};
// The decision-tree and scenario configurations are not listed, since the reader only copies their
// text and does not look at their members.
constexpr ConfigMembers kConfigMembers[] = {{"time_series_config", members::kTimeSeriesConfig},
                                            {"importance_sampling_config", members::kImportanceSamplingConfig},
                                            {"bootstrap_config", members::kBootstrapConfig},
                                            {"mcmc_config", members::kMcmcConfig}};

// The elements of a list the reader reads (at most kMaxVariables), each
// with its place.
template <class F>
void for_each_listed(std::string_view list, F&& f) {
  // Uses the same bound as the reader, so a list left unread there is not walked here either.
  if (json::array_length(list) > kMaxVariables) return;
  std::size_t i = 0;
  json::for_each_element(list, [&](std::string_view item) {
    f(i++, item);
    return true;
  });
}

}  // namespace

json::MemberNames router_members() { return members::kEngineRouter; }

// Only looks and refuses: it builds no record and does not touch the random state. The order of
// the checks decides which refusal comes first when several things are wrong.
void check_request_objects(json::MemberIndex& t, bool draws, std::vector<std::string>* names) {
  json::require_known_members(t.get_object_text("scoring"), "scoring", members::kScoring);
  for_each_listed(t.get_array_text("variables"), [&](std::size_t i, std::string_view item) {
    // Its members walked, then (drawn) its distribution's.
    guard::charge(draws ? 2 : 1, guard::kFormula);
    require_known(item, [&] { return element_place("variables", i); }, members::kVariable);
    if (draws) check_drawable(i, item);
    // One name is added for each variable, unnamed ones included, so positions in names match
    // those in the list. A refusal partway leaves the names gathered so far.
    if (names)
      names->push_back(read_in([&] { return element_place("variables", i); }, [&] { return json::string_member(item, "name"); }));
  });
  for_each_listed(t.get_array_text("correlations"), [&](std::size_t i, std::string_view item) {
    guard::charge(guard::kFormula);
    require_known(item, [&] { return element_place("correlations", i); }, members::kCorrelation);
  });
  for (const ConfigMembers& c : kConfigMembers) json::require_known_members(t.get_object_text(c.key), c.key, c.members);
}

// Works in doubles so that large sizes cannot overflow. sizeof does not evaluate list[0], so an
// empty list is no problem here.
double request_bytes(const SimulationRequest& req) {
  auto bytes = [](const auto& list) {
    return static_cast<double>(list.capacity()) * static_cast<double>(sizeof(list[0]));
  };
  // Each table is two lists of doubles.
  const double tables = bytes(req.discrete_values) + bytes(req.discrete_cumulative) +
                        static_cast<double>(req.list_values) * sizeof(double);
  // The values of the configuration lists, such as historical_data and horizons, are covered by
  // tables too, because list_values counts them at 8 bytes each along with the table entries.
  return bytes(req.variables) + bytes(req.variable_names) + bytes(req.variable_kinds) + bytes(req.variable_p0) +
         bytes(req.variable_p1) + bytes(req.variable_p2) + bytes(req.variable_p3) + bytes(req.correlations) +
         static_cast<double>(req.name_heap_bytes) + tables + static_cast<double>(req.text_bytes);
}

// The index is local to this call, which is enough because the returned record keeps no views of
// the text.
SimulationRequest parse_simulation_request(std::string_view request) {
  json::MemberIndex members(request);
  return parse_simulation_request(members);
}

}  // namespace vorn::engines::sim
