#include "engines/decision/variables.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/member_tables.h"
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
    std::vector<std::string_view> known;
    for (std::string_view n : kDrawnNames)
      if (draws_name(n, names)) known.push_back(n);
    refuse_invalid(sim::unknown_distribution_message(where, name, known));
  }
  const sim::KindEntry& entry = sim::kind_entry(name);
  for (const auto& [key, value] : params.members)
    if (!sim::reads_parameter(entry, key)) refuse_invalid(sim::unknown_parameter_message(where, name, entry, key));
  return entry;
}

}  // namespace

namespace {

// The lists of a discrete or categorical variable's params: absent or null
// is the empty list.
template <class Where>
const Value& params_list(const Value& params, std::string_view key, Where&& where) {
  const Value* m = py_member(params, key);
  return m ? py_list(*m, where, key) : empty_list();
}

// The params a variable of the kind reads, each a number (required ones
// present, or the read refuses their absence in the interpreter's manner),
// and the elements of its lists it reads; slots, when given, receive them.
template <class Where>
void read_parameters(const Value& params, const sim::KindEntry& entry, Where&& where, EngineVariable* out) {
  const bool required = parameters_required(entry.kind);
  double slot_values[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const sim::ParamSlot& s = entry.slots[k];
    if (s.member.empty()) continue;
    if (required) {
      const Value* m = out ? &py_subscript(params, s.member) : params.get(s.member);
      if (m) slot_values[k] = py_number(*m, where, s.member);
    } else {
      const Value* m = py_member(params, s.member);
      slot_values[k] = m ? py_number(*m, where, s.member) : s.def;
    }
  }
  if (out) {
    out->a = slot_values[0], out->b = slot_values[1], out->c = slot_values[2], out->d = slot_values[3];
  }

  Value scratch, scratch2;
  if (entry.kind == sim::kDiscrete) {
    Sequence values(params_list(params, "values", where));
    if (!out) guard::charge(static_cast<uint64_t>(values.size()), guard::kOp);  // a pass of its own
    if (values.size() > 0) {
      // Probabilities are only indexed, never measured, and entries beyond
      // the values are ignored.
      Sequence probabilities(params_list(params, "probabilities", where));
      double sum = 0.0;
      for (int64_t k = 0; k < values.size(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double x = py_number_element(values.item(k, scratch), where, "values", i);
        if (!out && k >= probabilities.size()) break;  // the read refuses it
        sum = sum + py_number_element(probabilities.item(k, scratch2), where, "probabilities", i);
        if (!out) continue;
        out->values.push_back(x);
        out->cumulative.push_back(sum);
      }
    }
  } else if (entry.kind == sim::kCategorical) {
    Sequence probabilities(params_list(params, "probabilities", where));
    if (!out) guard::charge(static_cast<uint64_t>(probabilities.size()), guard::kOp);
    double sum = 0.0;
    for (int64_t k = 0; k < probabilities.size(); ++k) {
      sum = sum + py_number_element(probabilities.item(k, scratch), where, "probabilities", static_cast<std::size_t>(k));
      if (!out) continue;
      out->values.push_back(static_cast<double>(k));
      out->cumulative.push_back(sum);
    }
  }
}

}  // namespace

EngineVariable read_engine_variable(const Value& object, DistributionNames names, std::string_view where) {
  EngineVariable v;
  auto here = [&] { return where; };
  v.name = py_text(py_subscript(object, "name"), here, "name");
  std::string distribution = py_text(py_subscript(object, "distribution"), here, "distribution");
  const Value& params = py_subscript(object, "params");
  // Every kind reads its parameters through get or subscript, which a
  // non-mapping refuses.
  if (params.kind != pyjson::Kind::Object) py_get(params, "");

  const sim::KindEntry& entry = checked_distribution(distribution, params, names, where);
  v.kind = entry.kind;
  read_parameters(params, entry, [&] { return std::string(where) + ".params"; }, &v);
  return v;
}

void require_known_keys(const Value& object, std::string_view where, json::MemberNames known) {
  if (object.kind != pyjson::Kind::Object) return;
  for (const auto& [key, value] : object.members)
    if (std::find(known.begin(), known.end(), key) == known.end())
      refuse_invalid(json::unknown_member_message(key, where, known));
}

void check_engine_variable(const Value& object, DistributionNames names, std::string_view where) {
  guard::charge(object.members.size() + 1, guard::kFewOps);
  require_known_keys(object, where, members::kVariable);
  const Value* name = object.get("name");
  const Value* distribution = object.get("distribution");
  const Value* params = object.get("params");
  // Both are required: null is of the wrong type, not absent.
  for (const auto& [key, value] : {std::pair{"name", name}, std::pair{"distribution", distribution}})
    if (value && value->kind != pyjson::Kind::String) refuse_type(where, key, "a string", *value);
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
  const sim::KindEntry& entry = checked_distribution(text, *params, names, where);
  read_parameters(*params, entry, [&] { return std::string(where) + ".params"; }, nullptr);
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
