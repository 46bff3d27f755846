#include "engines/decision/variables.h"

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/reply.h"
#include "engines/simulation/distributions.h"

namespace vorn::engines::decision {

namespace {

struct Slot {
  std::string_view member;  // empty: unused
  bool required = false;
  double def = 0;
};
struct Distribution {
  std::string_view name;
  int64_t kind;
  Slot slots[4];
};

constexpr Slot req(std::string_view m) { return {m, true, 0}; }
constexpr Slot opt(std::string_view m, double def) { return {m, false, def}; }

// The decision engines' own table: a name outside it (also the simulation
// engines' extra kinds, such as cauchy) is refused.
constexpr Distribution kDistributions[] = {
    {"normal", sim::kNormal, {req("mean"), req("std"), {}, {}}},
    {"uniform", sim::kUniform, {req("low"), req("high"), {}, {}}},
    {"triangular", sim::kTriangular, {req("low"), req("mode"), req("high"), {}}},
    {"lognormal", sim::kLognormal, {req("mean"), req("std"), {}, {}}},
    {"beta", sim::kBeta, {opt("alpha", 2), opt("beta", 2), {}, {}}},
    {"exponential", sim::kExponential, {opt("rate", 1), {}, {}, {}}},
    {"weibull", sim::kWeibull, {opt("shape", 1), opt("scale", 1), {}, {}}},
    {"gamma", sim::kGamma, {opt("shape", 1), opt("scale", 1), {}, {}}},
    {"pert", sim::kPert, {opt("low", 0), opt("likely", 0.5), opt("high", 1), opt("gamma", 4)}},
    {"bernoulli", sim::kBernoulli, {opt("p", 0.5), {}, {}, {}}},
    {"poisson", sim::kPoisson, {opt("lambda", 1), {}, {}, {}}},
    {"discrete", sim::kDiscrete, {{}, {}, {}, {}}},
    {"student_t", sim::kStudentT, {opt("df", 5), opt("loc", 0), opt("scale", 1), {}}},
    {"categorical", sim::kCategorical, {{}, {}, {}, {}}},
    {"constant", sim::kConstant, {opt("value", 0), {}, {}, {}}},
};

bool knows(const Distribution& d, DistributionNames names) {
  return d.kind != sim::kStudentT || names == DistributionNames::decision_tree;
}

// The entry of a name the engine draws, else nullptr.
const Distribution* distribution_of(std::string_view name, DistributionNames names) {
  for (const Distribution& d : kDistributions)
    if (d.name == name) return knows(d, names) ? &d : nullptr;
  return nullptr;
}

bool reads_parameter(const Distribution& d, std::string_view key) {
  for (const Slot& s : d.slots)
    if (!s.member.empty() && s.member == key) return true;
  if (d.kind == sim::kDiscrete && key == "values") return true;
  return (d.kind == sim::kDiscrete || d.kind == sim::kCategorical) && key == "probabilities";
}

std::string parameter_names(const Distribution& d) {
  std::string s;
  auto add = [&](std::string_view name) { s.append(s.empty() ? "" : ", ").append(name); };
  for (const Slot& slot : d.slots)
    if (!slot.member.empty()) add(slot.member);
  if (d.kind == sim::kDiscrete) add("values");
  if (d.kind == sim::kDiscrete || d.kind == sim::kCategorical) add("probabilities");
  return s;
}

// A distribution the engine does not draw, or a parameter it does not read,
// is refused, naming the variable.
const Distribution& checked_distribution(std::string_view name, const Value& params, DistributionNames names,
                                         std::string_view where) {
  const Distribution* d = distribution_of(name, names);
  if (!d) {
    std::string known;
    for (const Distribution& e : kDistributions)
      if (knows(e, names)) known.append(known.empty() ? "" : ", ").append(e.name);
    refuse_invalid(std::string(where) + ".distribution: unknown distribution '" + reply::quoted_text(name) +
                   "'; known: " + known);
  }
  for (const auto& [key, value] : params.members)
    if (!reads_parameter(*d, key))
      refuse_invalid(std::string(where) + ".params: unknown parameter '" + reply::quoted_text(key) +
                     "' of distribution '" + std::string(d->name) + "'; known: " + parameter_names(*d));
  return *d;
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

  const Distribution& dist = checked_distribution(distribution, params, names, where);
  v.kind = dist.kind;
  double* slots[4] = {&v.a, &v.b, &v.c, &v.d};
  for (int k = 0; k < 4; ++k) {
    const Slot& s = dist.slots[k];
    if (s.member.empty()) continue;
    if (s.required) {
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

double draw(const EngineVariable& v) {
  return sim::sample_distribution(v.kind, v.values, v.cumulative, v.a, v.b, v.c, v.d);
}

uint64_t draws_steps(const std::vector<EngineVariable>& table) {
  uint64_t steps = 0;
  for (const EngineVariable& v : table) steps += sim::draw_steps(v.kind, v.a, v.b, v.c, v.cumulative.size());
  return steps;
}

}  // namespace vorn::engines::decision
