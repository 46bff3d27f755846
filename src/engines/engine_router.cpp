#include "engines/engine_router.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/error.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/reply.h"
#include "core/work_meter.h"

#include "engines/engines.h"
#include "engines/known_members.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/simulation/entry.h"

namespace vorn::engines {

namespace {

struct ProfilingRoute {
  std::string_view name;
  std::string (*run)(std::string_view request);
  void (*check)(std::string_view request);  // its members, before anything runs
};

constexpr ProfilingRoute kProfiling[] = {
    {"field_map", run_field_map, profiling::check_field_map_members},
    {"column_rank", run_column_rank, profiling::check_column_rank_members},
    {"column_profile", run_column_profile, profiling::check_column_profile_members},
    {"column_match", run_column_match, profiling::check_column_match_members},
    {"join_detect", run_join_detect, profiling::check_join_detect_members},
    {"relation_detect", run_relation_detect, profiling::check_relation_detect_members},
    {"repo_classifier", run_repo_classifier, profiling::check_repo_classifier_members},
    {"string_similarity", run_string_similarity, profiling::check_string_similarity_members},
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

std::vector<std::string_view> engine_name_list() {
  std::vector<std::string_view> names{"monte_carlo"};
  names.insert(names.end(), std::begin(kSimulation), std::end(kSimulation));
  for (const auto& r : kProfiling) names.push_back(r.name);
  return names;
}

std::string engine_names() {
  std::string s;
  for (std::string_view n : engine_name_list()) s.append(s.empty() ? "" : ", ").append(n);
  return s;
}

void require_request_members(std::string_view request, std::string_view engine, json::MemberNames own,
                             json::MemberNames decoded) {
  std::vector<std::string_view> known(sim::router_members().begin(), sim::router_members().end());
  known.insert(known.end(), own.begin(), own.end());
  const std::size_t listed = known.size();
  // A key whose escapes decode to a member the Python-semantics reader
  // reads is that member: it is let through and the walk looks again, for a
  // few such spellings.
  constexpr std::size_t kSpellings = 8;
  while (const auto key = json::unknown_member(request, known)) {
    if (known.size() < listed + kSpellings && key->find('\\') != std::string_view::npos) {
      const std::string name = json::unquote_json_string("\"" + std::string(*key) + "\"");
      if (std::find(decoded.begin(), decoded.end(), name) != decoded.end()) {
        known.push_back(*key);
        continue;
      }
    }
    refuse_invalid(json::unknown_member_message(*key, "the " + std::string(engine) + " request",
                                                json::MemberNames(known).first(listed)));
  }
}

namespace {

const ProfilingRoute* profiling_route(std::string_view engine) {
  for (const auto& r : kProfiling)
    if (r.name == engine) return &r;
  return nullptr;
}

// A profiling engine reads its own members as it runs: one of the wrong type
// is refused before the seed takes effect, as the router's are. Every other
// ending reseeds, as it always has; the profiling engines draw nothing, so
// reseeding after them rather than before changes no reply.
std::string run_profiling(const ProfilingRoute& route, std::string_view request, const sim::SimulationRequest& parsed) {
  std::string reply;
  try {
    guard::check_cpu_backstop_now();
    reply = route.run(request);
  } catch (const InvalidArgument&) {
    throw;
  } catch (...) {
    sim::apply_seed(parsed);
    throw;
  }
  sim::apply_seed(parsed);
  return reply;
}

std::string route(json::MemberIndex& members, const EngineOptions& options) {
  guard::CallScope call;
  // A misspelt engine is refused before anything is read or reseeded.
  const std::string named = json::string_member(members, "engine_type");
  if (!named.empty() && !is_engine_name(named))
    refuse_invalid("unknown engine_type '" + reply::quoted_text(named) + "'" +
                   json::known_names_note(named, engine_name_list(), "engines"));
  const std::string_view engine = named.empty() ? std::string_view("monte_carlo") : std::string_view(named);
  // So is a member the engine does not read, misspelt or not.
  const ProfilingRoute* profiling = profiling_route(engine);
  decision::LoadedConfig config;
  if (profiling) profiling->check(members.text());
  else config = check_simulation_request(engine, members);
  // The simulation members are read for every request, and a seed reseeds
  // the process-wide random state even when a profiling engine is named;
  // a member of the wrong type is refused before it does.
  const sim::SimulationRequest parsed = sim::read_simulation_request(members);
  const std::string_view request = members.text();
  if (!profiling) {
    sim::apply_seed(parsed);
    guard::check_cpu_backstop_now();
  }
  std::string reply = [&] {
    if (profiling) return run_profiling(*profiling, request, parsed);
    for (std::string_view name : kSimulation)
      if (name == engine) return run_simulation_engine(name, parsed, request, options, config);
    return run_simulation_engine("monte_carlo", parsed, request, options, config);  // no engine_type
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
