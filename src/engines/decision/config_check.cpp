// The decision engines' configurations, read before the request is parsed and
// checked member by member against what each engine reads of them, names and
// types (pyvalue.h's typed reads). The walk follows the engine's own reading
// (Python semantics: the last of duplicate keys, escapes decoded) and passes
// over what the engine would refuse itself, which it still refuses in its
// own words.
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core/error.h"
#include "core/member_tables.h"
#include "core/work_meter.h"
#include "engines/decision/decision.h"
#include "engines/decision/variables.h"
#include "engines/known_members.h"

namespace vorn::engines::decision {

namespace {

// Calls f(i, object) for each object of the list member `key` of object,
// which is named where; a member that is not a list, or an element that is
// not an object, is refused.
template <class F>
void for_each_object(const Value& object, std::string_view where, std::string_view key, F&& f) {
  if (object.kind != pyjson::Kind::Object) return;
  const Value* list = py_member(object, key);
  if (!list) return;
  auto here = [&] { return where; };
  py_list(*list, here, key);
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    const Value& item = py_object_element(list->items[i], here, key, i);
    guard::charge(item.members.size() + 1, guard::kFewOps);
    f(i, item);
  }
}

// The members of an object the engine reads as text (name, label,
// objective_function) or as a number (probability), where present.
void check_types(const Value& object, const std::string& where, std::initializer_list<std::string_view> texts,
                 std::initializer_list<std::string_view> numbers) {
  for (std::string_view key : texts)
    if (const Value* v = py_member(object, key); v && v->kind != pyjson::Kind::String)
      refuse_type(where, key, "a string", *v);
  for (std::string_view key : numbers)
    if (const Value* v = py_member(object, key); v && !v->is_number()) refuse_type(where, key, "a number", *v);
}

// A variable list's variables, each checked as read_engine_variable reads it.
void check_variables(const Value& owner, const std::string& where, DistributionNames names) {
  for_each_object(owner, where, "variables", [&](std::size_t j, const Value& variable) {
    check_engine_variable(variable, names, element_place(where + ".variables", j));
  });
}

// Loads text; a refusal other than the budget's waits in the result.
LoadedConfig loaded(std::string_view text) {
  LoadedConfig c;
  try {
    c.value = load_config(text);
  } catch (const BudgetRefusal&) {
    throw;
  } catch (const std::runtime_error&) {
    c.refusal = std::current_exception();
  }
  return c;
}

}  // namespace

Value LoadedConfig::take(std::string_view text) {
  if (refusal) std::rethrow_exception(refusal);
  if (!value) return load_config(text);
  Value v = std::move(*value);
  value.reset();
  return v;
}

LoadedConfig load_scenario_config(std::string_view config_text,
                                  const std::optional<std::vector<std::string>>& variable_names) {
  LoadedConfig c = loaded(config_text);
  if (!c.value) return c;
  const Value& config = *c.value;
  require_known_keys(config, "scenario_config", members::kScenarioConfig);
  // A scenario's variables fix the request's variables by name (a list
  // past its bound is not read, and the engine refuses it unread).
  std::unordered_set<std::string_view> names;
  bool named = false;
  for_each_object(config, "scenario_config", "scenarios", [&](std::size_t i, const Value& s) {
    const std::string where = element_place("scenario_config.scenarios", i);
    require_known_keys(s, where, members::kScenario);
    check_types(s, where, {"name", "objective_function"}, {"probability"});
    // Not a mapping: the engine refuses it.
    const Value* overrides = py_member(s, "variables");
    if (!variable_names || !overrides || overrides->kind != pyjson::Kind::Object) return;
    if (!named) {
      guard::charge(variable_names->size(), guard::kScattered);
      names.insert(variable_names->begin(), variable_names->end());
      named = true;
    }
    guard::charge(overrides->members.size(), guard::kScattered);
    for (const auto& [key, value] : overrides->members) {
      if (names.count(key)) {
        if (value.kind != pyjson::Kind::Null && !value.is_number())
          refuse_type(where + ".variables", key, "a number", value);
        continue;
      }
      const std::vector<std::string_view> known(variable_names->begin(), variable_names->end());
      refuse_invalid(json::unknown_member_message(key, where + ".variables", known));
    }
  });
  return c;
}

LoadedConfig load_decision_tree_config(std::string_view config_text) {
  LoadedConfig c = loaded(config_text);
  if (!c.value) return c;
  require_known_keys(*c.value, "decision_tree_config", members::kDecisionTreeConfig);
  for_each_object(*c.value, "decision_tree_config", "paths", [&](std::size_t i, const Value& path) {
    const std::string where = element_place("decision_tree_config.paths", i);
    require_known_keys(path, where, members::kPath);
    check_types(path, where, {"label", "objective_function"}, {"probability"});
    check_variables(path, where, DistributionNames::decision_tree);
  });
  return c;
}

LoadedConfig load_compare_request(std::string_view request_text) {
  LoadedConfig c = loaded(request_text);
  if (!c.value) return c;
  // The request's own members are the router's to check.
  for_each_object(*c.value, "", "scenarios", [&](std::size_t i, const Value& s) {
    const std::string where = element_place("scenarios", i);
    require_known_keys(s, where, members::kCompareScenario);
    check_types(s, where, {"name", "objective_function"}, {});
    check_variables(s, where, DistributionNames::compare);
  });
  return c;
}

}  // namespace vorn::engines::decision
