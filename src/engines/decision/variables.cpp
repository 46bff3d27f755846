#include "engines/decision/variables.h"

#include <cstdint>
#include <string_view>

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

// The decision engines' own table: names outside it (also the simulation
// engines' extra kinds, such as cauchy) are the constant "value".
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
};
constexpr Distribution kConstant = {"", sim::kConstant, {opt("value", 0), {}, {}, {}}};

const Distribution& distribution_of(std::string_view name, DistributionNames names) {
  for (const Distribution& d : kDistributions) {
    if (d.name != name) continue;
    if (d.kind == sim::kStudentT && names == DistributionNames::compare) break;
    return d;
  }
  return kConstant;
}

}  // namespace

EngineVariable read_engine_variable(const Value& object, DistributionNames names) {
  EngineVariable v;
  v.name = py_str(py_subscript(object, "name"));
  std::string distribution = py_str(py_subscript(object, "distribution"));
  const Value& params = py_subscript(object, "params");
  // Every kind reads its parameters through get or subscript, which a
  // non-mapping refuses.
  if (params.kind != pyjson::Kind::Object) py_get(params, "");

  const Distribution& dist = distribution_of(distribution, names);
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
