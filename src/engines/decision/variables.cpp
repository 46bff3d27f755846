#include "engines/decision/variables.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "core/error.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"

namespace vorn::engines::decision {

namespace {

// The distributions the decision engines draw, in the order refusals list
// them; the parameters each reads are the simulation kinds' (sim::kind_entry).
constexpr std::string_view kDrawnNames[] = {"normal",      "uniform",   "triangular", "lognormal", "beta",
                                           "exponential", "weibull",   "gamma",      "pert",      "bernoulli",
                                           "poisson",     "discrete",  "student_t",  "categorical", "constant"};

bool draws_name(std::string_view name, DistributionNames names) {
  if (name == "student_t") return names == DistributionNames::decision_tree;
  for (std::string_view n : kDrawnNames)
    if (n == name) return true;
  return false;
}

// These kinds' parameters have no default here: a variable names them all.
bool parameters_required(int64_t kind) {
  return kind == sim::kNormal || kind == sim::kUniform || kind == sim::kTriangular || kind == sim::kLognormal;
}

// A distribution the engine does not draw, or a parameter it does not read,
// is refused, naming the variable.
const sim::KindEntry& checked_distribution(std::string_view name, const Value& params, DistributionNames names,
                                           std::string_view where) {
  if (!draws_name(name, names)) {
    std::string known;
    for (std::string_view n : kDrawnNames)
      if (draws_name(n, names)) known.append(known.empty() ? "" : ", ").append(n);
    refuse_invalid(sim::unknown_distribution_message(where, name, known));
  }
  const sim::KindEntry& entry = sim::kind_entry(name);
  for (const auto& [key, value] : params.members)
    if (!sim::reads_parameter(entry, key)) refuse_invalid(sim::unknown_parameter_message(where, name, entry, key));
  return entry;
}

}  // namespace

EngineVariable read_engine_variable(const Value& object, DistributionNames names, std::string_view where) {
  EngineVariable v;
  v.name = py_str(py_subscript(object, "name"));
  std::string distribution = py_str(py_subscript(object, "distribution"));
  const Value& params = py_subscript(object, "params");
  // Every kind reads its parameters through get or subscript, which a
  // non-mapping refuses.
  if (params.kind != pyjson::Kind::Object) py_get(params, "");

  const sim::KindEntry& entry = checked_distribution(distribution, params, names, where);
  v.kind = entry.kind;
  const bool required = parameters_required(entry.kind);
  double* slots[4] = {&v.a, &v.b, &v.c, &v.d};
  for (int k = 0; k < 4; ++k) {
    const sim::ParamSlot& s = entry.slots[k];
    if (s.member.empty()) continue;
    if (required) {
      *slots[k] = py_float(py_subscript(params, s.member));
    } else {
      const Value* m = py_get(params, s.member);
      *slots[k] = m ? py_float(*m) : s.def;
    }
  }

  Value scratch, scratch2;
  if (v.kind == sim::kDiscrete) {
    const Value& values_value = py_get_or(params, "values", empty_list());
    const Value& probabilities_value = py_get_or(params, "probabilities", empty_list());
    Sequence values(values_value);
    if (values.size() > 0) {
      // Probabilities are only indexed, never measured, and entries beyond
      // the values are ignored.
      Sequence probabilities(probabilities_value);
      double sum = 0.0;
      for (int64_t k = 0; k < values.size(); ++k) {
        v.values.push_back(py_float(values.item(k, scratch)));
        sum = sum + py_float(probabilities.item(k, scratch2));
        v.cumulative.push_back(sum);
      }
    }
  } else if (v.kind == sim::kCategorical) {
    Sequence probabilities(py_get_or(params, "probabilities", empty_list()));
    double sum = 0.0;
    for (int64_t k = 0; k < probabilities.size(); ++k) {
      v.values.push_back(static_cast<double>(k));
      sum = sum + py_float(probabilities.item(k, scratch));
      v.cumulative.push_back(sum);
    }
  }
  return v;
}

void require_known_keys(const Value& object, std::string_view where, json::MemberNames known) {
  if (object.kind != pyjson::Kind::Object) return;
  for (const auto& [key, value] : object.members)
    if (std::find(known.begin(), known.end(), key) == known.end())
      refuse_invalid(json::unknown_member_message(key, where, known));
}

void check_engine_variable(const Value& object, DistributionNames names, std::string_view where) {
  static constexpr std::string_view kMembers[] = {"name", "distribution", "params"};
  if (object.kind != pyjson::Kind::Object) return;
  guard::charge(object.members.size() + 1, guard::kFewOps);
  require_known_keys(object, where, kMembers);
  const Value* name = object.get("name");
  const Value* distribution = object.get("distribution");
  const Value* params = object.get("params");
  if (!name || !distribution || !params || params->kind != pyjson::Kind::Object) return;
  std::string text;
  try {
    py_str(*name);
    text = py_str(*distribution);
  } catch (const BudgetRefusal&) {
    throw;
  } catch (const std::runtime_error&) {
    return;  // read_engine_variable refuses the text first
  }
  checked_distribution(text, *params, names, where);
}

double draw(const EngineVariable& v) {
  return sim::sample_distribution(v.kind, v.values, v.cumulative, v.a, v.b, v.c, v.d);
}

uint64_t draws_steps(const std::vector<EngineVariable>& table) {
  uint64_t steps = 0;
  for (const EngineVariable& v : table) steps += sim::draw_steps(v.kind, v.a, v.b, v.c, v.cumulative.size());
  return steps;
}

}  // namespace vorn::engines::decision
