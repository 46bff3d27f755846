// Formulas through real requests: long chains keep every term in every
// engine that reads an objective_function, and real nesting stops at its cap.
// Expected values are worked by hand or with Python (noted beside each).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "engines/formula_texts.h"
#include "support/shared_worker.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class FormulaRequests : public vt::SharedWorker<kTestWorker> {};

using vt::joined;
using vt::wrapped;

std::string constant(const std::string& name, double v) {
  return R"({"name":")" + name + R"(","distribution":"constant","params":{"value":)" + std::to_string(v) + "}}";
}

// A request of `engine` whose runs have variables `vars` and objective f.
std::string request(const std::string& engine, const std::string& vars, const std::string& f, int runs) {
  const std::string r = std::to_string(runs);
  if (engine == "scenario")
    return R"({"engine_type":"scenario","runs":)" + r + R"(,"seed":1,"variables":[)" + vars +
           R"(],"objective_function":")" + f + R"(","scenario_config":{"scenarios":[{"name":"a","probability":1}]}})";
  if (engine == "compare")
    return R"({"engine_type":"compare","runs":)" + r + R"(,"seed":1,"scenarios":[{"name":"s","variables":[)" + vars +
           R"(],"objective_function":")" + f + R"("}]})";
  if (engine == "decision_tree")
    return R"({"engine_type":"decision_tree","runs":)" + r +
           R"(,"seed":1,"decision_tree_config":{"paths":[{"probability":1,"variables":[)" + vars +
           R"(],"objective_function":")" + f + R"("}]}})";
  return R"({"engine_type":")" + engine + R"(","runs":)" + r + R"(,"seed":1,"variables":[)" + vars +
         R"(],"objective_function":")" + f + R"("})";
}

// The median of the reply's outcomes (compare: its one scenario's).
double median(const std::string& reply) {
  std::string_view env = reply;
  if (reply.find("\"compare_results\"") != std::string::npos) {
    const std::size_t at = reply.find("\"envelope\":");
    env = at == std::string::npos ? std::string_view() : std::string_view(reply).substr(at + 11);
  }
  return json::get_float(json::get_object_text(env, "summary"), "median", NAN);
}

struct ChainCase {
  const char* what;
  std::string vars, formula;
  double expected;  // every run's outcome
};

TEST_F(FormulaRequests, LongChainsKeepEveryTerm) {
  const std::vector<ChainCase> cases = {
      {"5 then 1500 ones", constant("c", 1), "5+" + joined("1", "+", 1500), 1505.0},
      // 2.25 * k is exact for every k up to 2000.
      {"2000 squares", constant("x", 1.5), joined("x*x", "+", 2000), 4500.0},
      {"x, 3000 zeros, 1000", constant("x", 2), "x+" + joined("0", "+", 3000) + "+1000", 1002.0},
      // 1.5 - 2999 * 1.5, exact.
      {"3000 differences of products", constant("x", 3), joined("2*x/4", "-", 3000), -4497.0},
      // pow(3, 1) is 3, however many times.
      {"1500 powers", constant("x", 3), "x^" + joined("1", "^", 1500), 3.0},
      // Python: functools.reduce(operator.add, [0.1] * 100000), left to right.
      {"100000 terms", constant("c", 1), joined("0.1", "+", 100000), 10000.000000018848},
  };
  for (const auto& c : cases)
    for (const char* engine : {"monte_carlo", "lhs"})
      for (int runs : {1, 200}) {
        const std::string reply = ask(request(engine, c.vars, c.formula, runs));
        EXPECT_EQ(median(reply), c.expected) << c.what << " " << engine << " runs=" << runs << ": "
                                             << reply.substr(0, 200);
      }
}

TEST_F(FormulaRequests, EveryEngineReadsAHundredThousandTerms) {
  const std::string chain = joined("0.1", "+", 100000);
  for (const char* engine : {"monte_carlo", "lhs", "qmc_sobol", "sensitivity", "importance_sampling", "scenario",
                             "compare", "decision_tree"}) {
    const std::string reply = ask(request(engine, constant("c", 1), chain, 100));
    EXPECT_EQ(median(reply), 10000.000000018848) << engine << ": " << reply.substr(0, 200);
  }
}

TEST_F(FormulaRequests, DrawnSquaresSumToTheirExpectation) {
  // 2000 * E[x^2] = 2000 for a standard normal x; the Latin hypercube sample's
  // mean of x^2 over 4000 runs is well within 5% of 1.
  const std::string vars = R"({"name":"x","distribution":"normal","params":{"mean":0,"std":1}})";
  const std::string reply = ask(request("lhs", vars, joined("x*x", "+", 2000), 4000));
  EXPECT_NEAR(json::get_float(json::get_object_text(reply, "summary"), "mean", NAN), 2000.0, 100.0) << reply.substr(0, 200);
}

TEST_F(FormulaRequests, RealNestingStopsAtItsCap) {
  // Groups, calls and signs count; the chains inside each level do not.
  // Past 1000 levels the formula is refused (NAN below).
  struct NestCase {
    std::string formula;
    double expected;
  };
  const std::vector<NestCase> cases = {
      {wrapped(1000, "(", "x+1", ")"), 3.0},
      {wrapped(1001, "(", "x+1", ")"), NAN},
      {wrapped(1000, "0+1*abs(", "-7", ")^1"), 7.0},
      {wrapped(1001, "0+1*abs(", "-7", ")^1"), NAN},
      {wrapped(500, "-(", "x", ")"), 2.0},  // 500 signs, each a minus and a group
      {wrapped(998, "abs(", "-(x-9)", ")"), 7.0},
      {wrapped(999, "abs(", "-(x-9)", ")"), NAN},  // the group inside the minus is the 1001st level
  };
  for (const auto& c : cases)
    for (int runs : {1, 200}) {
      const std::string reply = ask(request("monte_carlo", constant("x", 2), c.formula, runs));
      if (std::isnan(c.expected)) {
        EXPECT_EQ(reply.rfind(R"({"error":"invalid_arguments: objective_function: nested more than 1000 levels deep at offset )", 0), 0u)
            << reply.substr(0, 200);
      } else {
        EXPECT_EQ(median(reply), c.expected) << c.formula.substr(0, 60) << " runs=" << runs << ": "
                                             << reply.substr(0, 200);
      }
    }
}

// Every engine that reads an objective, on each of its paths (the serial
// run-by-run and batched loops, the parallel kernel from 1,000 runs), reads
// numbers in exponent form and signs after an operator as a programming
// language does, and a negative base's whole powers. x = 1.5, y = -2.25;
// the values are Python's (1.5*1e-3, 1.5+1e+2, 2*-3, 1.5 - -(-2.25), 2**-1,
// -(-1.5), (-2)**2, 1.5*(2.25**3)), a sign binding tighter than "^" as a
// leading minus always has here (-x^2 is (-1.5)**2), and the lenient 0 of
// what has no real value.
const char* const kObjectiveEngines[] = {"monte_carlo", "lhs", "qmc_sobol", "sensitivity", "importance_sampling",
                                          "scenario", "compare", "decision_tree"};

TEST_F(FormulaRequests, SignsExponentsAndNegativePowersInEveryEngine) {
  struct SignCase {
    const char* formula;
    double expected;
  };
  const SignCase cases[] = {
      {"x*1e-3", 0.0015}, {"x+1e+2", 101.5}, {"2*-3", -6.0},      {"x - -y", -0.75},
      {"2^-1", 0.5},      {"--x", 1.5},      {"(-2)^2", 4.0},     {"x*-y^3", 17.0859375},
      {"+x", 1.5},        {"-x^2", 2.25},    {"(-8)^(1/3)", 0.0}, {"x/0", 0.0},
  };
  const std::string vars = constant("x", 1.5) + "," + constant("y", -2.25);
  for (const char* engine : kObjectiveEngines)
    for (int runs : {3, 200, 1000}) {
      if (runs == 1000 && std::string(engine) != "monte_carlo") continue;
      for (const SignCase& c : cases) {
        const std::string reply = ask(request(engine, vars, c.formula, runs));
        EXPECT_EQ(median(reply), c.expected) << engine << " runs=" << runs << " " << c.formula << ": "
                                             << reply.substr(0, 200);
      }
    }
}

TEST_F(FormulaRequests, AFormulaThatDoesNotParseIsRefusedInEveryEngine) {
  struct RefusedCase {
    const char* formula;
    const char* reason;
  };
  const RefusedCase cases[] = {
      // An unknown name or function names the known ones (json::known_names_note).
      {"pirce * 2", "unknown name 'pirce' at offset 0 of the formula 'pirce * 2'; known variables: x"},
      {"x ** 2", "missing operand at offset 3 of the formula 'x ** 2'"},
      {"2 * foo(x)",
       "unknown function 'foo' at offset 4 of the formula '2 * foo(x)' (did you mean 'floor'?); nearest known "
       "functions (10 of 33): floor, pow, log, cos, fib, ln, log2, exp, abs, min"},
      {"x + 1.2.3", "not a number: '1.2.3' at offset 4 of the formula 'x + 1.2.3'"},
      {"max()", "max() takes 1 to 3 arguments, not 0 at offset 0 of the formula 'max()'"},
      {"x > 1", "cannot read 'x > 1' at offset 0 of the formula 'x > 1'"},
  };
  const std::string vars = constant("x", 1.5);
  for (const char* engine : kObjectiveEngines) {
    const std::string e = engine;
    const std::string member = e == "compare"         ? "scenarios[0].objective_function"
                               : e == "decision_tree" ? "decision_tree_config.paths[0].objective_function"
                                                      : "objective_function";
    for (const RefusedCase& c : cases) {
      const std::string message = member + ": " + c.reason;
      EXPECT_EQ(ask(request(engine, vars, c.formula, 3)),
                R"({"error":"invalid_arguments: )" + message + R"(","error_code":"invalid_arguments","error_message":")" +
                    message + R"("})")
          << engine;
    }
  }
  // The objective after a bar is named by its place.
  EXPECT_EQ(json::get_string(ask(request("monte_carlo", vars, "x | x +", 3)), "error_message"),
            "objective_function (objective 2): missing operand at offset 3 of the formula 'x +'");
  // A scenario's own objective is named by its place.
  EXPECT_EQ(json::get_string(ask(R"({"engine_type":"scenario","runs":2,"variables":[)" + vars +
                                 R"(],"scenario_config":{"scenarios":[{"name":"a"},{"name":"b","objective_function":"x*y"}]}})"),
                             "error_message"),
            "scenario_config.scenarios[1].objective_function: unknown name 'y' at offset 2 of the formula 'x*y'; known "
            "variables: x");
}

}  // namespace
