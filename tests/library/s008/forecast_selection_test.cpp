// forecasting.select, .pool, .origin_select and .bagging on worker_s008
// against tests/oracles/forecast_selection_model.py: the model lists the
// fitted-model calls (forecasting.fitted) a call depends on, the test asks
// the worker for them, and the model, given those fits, writes the whole
// reply the call must give. Also: the golden-section search step by step
// against the model's replay, and the admission limits on inputs too long
// to write into a case file.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/parallel.h"
#include "library/forecasting/detail/selection.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::forecasting::bagging {
const Module& module();
}
namespace vorn::lib::forecasting::origin_select {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class ForecastSelection : public LibrarySuite<kWorker> {};

namespace fs = std::filesystem;

// The model's path: beside this source, or found walking up from the
// working directory.
std::string model_path() {
  const char* rel = "tests/oracles/forecast_selection_model.py";
  fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/forecast_selection_model.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).string();
    if (d == d.parent_path()) break;
  }
  return {};
}

std::string temp_file(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + std::to_string(::getpid()) + "_" + name;
}

// Single-quoted for the shell.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> run_lines(const std::string& command) {
  std::vector<std::string> out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::string line;
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) out.push_back(line);
  ::pclose(p);
  return out;
}

// The reply the model derives for module.function(args), with every fitted
// model it needs taken from the worker.
template <class Suite>
std::string model_reply(const std::string& module, const std::string& function, const std::string& args) {
  const std::string model = model_path();
  if (model.empty()) return "model not found";
  const std::string base = "/usr/bin/python3 " + quoted(model);
  const std::vector<std::string> needs =
      run_lines(base + " --needs " + module + " " + function + " " + quoted(args) + " 2>&1");
  const std::string file = temp_file("s008_forecast_fits_" + function + ".txt");
  {
    std::ofstream out(file);
    for (const std::string& need : needs) {
      // "forecasting.fitted <function> <args>"
      const std::size_t a = need.find(' '), b = need.find(' ', a + 1);
      if (a == std::string::npos || b == std::string::npos) return "bad need: " + need;
      out << need << '\t' << Suite::call(need.substr(0, a), need.substr(a + 1, b - a - 1), need.substr(b + 1)) << '\n';
    }
  }
  const std::vector<std::string> reply =
      run_lines(base + " --expect " + module + " " + function + " " + quoted(args) + " " + quoted(file) + " 2>&1");
  std::string all;
  for (const std::string& line : reply) all += line;
  return all;
}

class ForecastModel : public ForecastSelection {
 public:
  using ForecastSelection::call;
};

std::string series(std::mt19937_64& rng, int n, double level, double slope, double noise) {
  std::normal_distribution<double> z(0, noise);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) v[static_cast<std::size_t>(t)] = level + slope * t + z(rng);
  return json_list(v);
}

struct Call {
  std::string module, function, args;
};

TEST_F(ForecastModel, RepliesEqualTheModelGivenTheSameFits) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(2008);
  const std::string trend = series(rng, 30, 10, 0.5, 1.0);
  const std::string noisy = series(rng, 24, 50, 0.0, 4.0);
  const std::string s = "forecasting.select", p = "forecasting.pool", o = "forecasting.origin_select",
                    b = "forecasting.bagging";
  // A seasonal series (period 4) and its seasonally adjusted copy.
  std::vector<double> raw, adj;
  const double factor[4] = {0.8, 1.1, 1.3, 0.8};
  std::normal_distribution<double> z(0, 1.5);
  for (int t = 0; t < 24; ++t) {
    const double a = 40 + 0.7 * t + z(rng);
    adj.push_back(a);
    raw.push_back(a * factor[t % 4]);
  }
  const std::string R = json_list(raw), A = json_list(adj);
  const std::vector<Call> calls = {
      {s, "select_best_fitted", "[" + trend + ",5]"},
      {s, "combine_inverse_mae_fitted", "[" + trend + ",5]"},
      {s, "select_best_fitted", "[" + noisy + ",3]"},
      {s, "combine_inverse_mae_fitted", "[" + noisy + ",3]"},
      {s, "combine_inverse_mae_fitted", "[[3,5,4,6,5,7,6,8,7,9],2]"},
      // one-step errors that overflow above alpha 0.5: selection's search
      // runs into them, and smoothing is undefined
      {s, "select_best_fitted", "[[0,7.4e153,-7.4e153,7.4e153],1]"},
      {p, "pool_holdout_report", "[" + R + "," + A + ",4,4]"},
      {p, "pool_holdout_report", "[" + R + "," + A + ",1,3]"},
      {p, "pool_holdout_report", "[" + R + "," + R + ",4,6]"},
      // seasonal naive fits the whole series but not its first 18 values
      {p, "pool_holdout_report", "[" + R + "," + A + ",20,6]"},
      {p, "pool_holdout_forecast", "[" + R + "," + A + ",4,4,0,0]"},
      {p, "pool_holdout_forecast", "[" + R + "," + A + ",4,4,1,0]"},
      {p, "pool_holdout_forecast", "[" + R + "," + A + ",4,4,1,3]"},
      {p, "pool_holdout_forecast", "[" + R + "," + A + ",4,4,2,2]"},
      {p, "pool_holdout_forecast", "[" + R + "," + A + ",4,4,3,0]"},
      {o, "crn_origin_select", "[" + trend + ",3,10]"},
      {o, "crn_origin_select", "[" + noisy + ",4,64]"},
      {o, "crn_origin_select", "[[5,5,5,5,5,5,5],1,3]"},
      {o, "tournament_gated_select", "[[5,5,5,5,5,5,5],1,3,0.05]"},
      {b, "bagged_candidate_forecast", "[" + noisy + ",3,1,4,4,5,11,2]"},
      {b, "bagged_candidate_forecast", "[[12,15,13,17,16,19,18,22,21,24,23,27],2,1,3,3,3,5,0]"},
  };
  for (const Call& c : calls) {
    const std::string want = model_reply<ForecastModel>(c.module, c.function, c.args);
    EXPECT_EQ(call(c.module, c.function, c.args), want) << c.module << "." << c.function << " " << c.args;
  }
}

// The numbers of a reply outside its strings, and its text with each number
// written as '#'.
void split_numbers(const std::string& text, std::vector<double>& numbers, std::string& skeleton) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      skeleton += c;
      if (c == '\\' && i + 1 < text.size()) skeleton += text[++i];
      else if (c == '"') in_string = false;
      ++i;
    } else if (c == '"') {
      in_string = true;
      skeleton += c;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      char* end = nullptr;
      numbers.push_back(std::strtod(text.c_str() + i, &end));
      skeleton += '#';
      i = static_cast<std::size_t>(end - text.c_str());
    } else {
      skeleton += c;
      ++i;
    }
  }
}

// The gate's p-values come from the engine's Student t, the model's from
// scipy: they agree to 1e-8 relative (the engine's series is good to a few
// parts in 1e9); everything else to the bit.
TEST_F(ForecastModel, GatedSelectionEqualsTheModel) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(2009);
  const std::string trend = series(rng, 36, 10, 0.5, 1.0);
  const std::string flat = series(rng, 30, 20, 0.0, 2.0);
  struct Gated {
    std::string args;
    std::size_t horizon;
  };
  const std::vector<Gated> calls = {{"[" + trend + ",3,12,0.05]", 3}, {"[" + trend + ",3,12,0.5]", 3},
                                    {"[" + flat + ",2,20,0.01]", 2},  {"[" + flat + ",2,20,0.999]", 2},
                                    {"[" + flat + ",4,1,0.05]", 4}};
  for (const auto& [a, h] : calls) {
    const std::string want = model_reply<ForecastModel>("forecasting.origin_select", "tournament_gated_select", a);
    const std::string got = call("forecasting.origin_select", "tournament_gated_select", a);
    std::vector<double> wn, gn;
    std::string ws, gs;
    split_numbers(want, wn, ws);
    split_numbers(got, gn, gs);
    ASSERT_EQ(gs, ws) << a << "\n" << got << "\n" << want;
    ASSERT_EQ(gn.size(), wn.size()) << a;
    // Numbers of field 14: after status, horizon, n, origins, the forecast,
    // method, members and four lists of three.
    const std::size_t p0 = 4 + h + 2 + 12, p1 = p0 + 3;
    for (std::size_t i = 0; i < gn.size(); ++i) {
      if (i >= p0 && i < p1)
        EXPECT_LE(std::fabs(gn[i] - wn[i]), 1e-8 * std::fabs(wn[i])) << a << " p-value " << i - p0 << "\n" << got;
      else
        EXPECT_EQ(gn[i], wn[i]) << a << " number " << i << "\n" << got;
    }
  }
}

// The search step by step: both probes of every step and the answer, bit for
// bit against the model's replay, for a smooth objective and for objectives
// that turn NaN over part of the interval, under both NaN rules.
struct Probe {
  std::vector<double>* trace;
  int kind;
};

double objective(double x, int kind) {
  switch (kind) {
    case 0: return (x - 0.3) * (x - 0.3);
    case 1: return x > 0.62 ? std::nan("") : (x - 0.7) * (x - 0.7);
    default: return x < 0.2 ? std::nan("") : -x;
  }
}

double traced(double x, const void* ctx) {
  const auto* p = static_cast<const Probe*>(ctx);
  p->trace->push_back(x);
  return objective(x, p->kind);
}

TEST_F(ForecastModel, GoldenSectionStepsEqualTheReplay) {
  const std::string model = model_path();
  ASSERT_FALSE(model.empty());
  std::string script = "import sys, math\nsys.path.insert(0, " + std::string("'") +
                       fs::path(model).parent_path().string() + "')\nimport forecast_selection_model as m\n"
                       "def f(x, k):\n"
                       "    if k == 0: return (x - 0.3) * (x - 0.3)\n"
                       "    if k == 1: return math.nan if x > 0.62 else (x - 0.7) * (x - 0.7)\n"
                       "    return math.nan if x < 0.2 else -x\n"
                       "for k in range(3):\n"
                       "    for both in (False, True):\n"
                       "        t = []\n"
                       "        a = m.golden(lambda x: f(x, k), both, t)\n"
                       "        for x1, x2 in t: print(repr(x1)); print(repr(x2))\n"
                       "        print(repr(a))\n"
                       "y = [3.0, 5.5, 4.25, 6.0, 5.0, 7.5, 6.25, 8.0, 7.0, 9.5]\n"
                       "print(repr(m.ses_alpha(y))); print(repr(m.ses_alpha(y, True)))\n"
                       "print(repr(m.ses_alpha(m.theta2_line(y))))\n";
  const std::vector<double> want = python_numbers(script, "s008_forecast_golden");
  std::vector<double> got;
  for (int k = 0; k < 3; ++k) {
    for (auto rule : {lib::forecasting::GoldenNan::keep_upper, lib::forecasting::GoldenNan::move_both}) {
      std::vector<double> trace;
      Probe probe{&trace, k};
      const double a = lib::forecasting::golden_section_search(0.01, 0.99, &traced, &probe, rule);
      got.insert(got.end(), trace.begin(), trace.end());
      got.push_back(a);
    }
  }
  const std::vector<double> y = {3.0, 5.5, 4.25, 6.0, 5.0, 7.5, 6.25, 8.0, 7.0, 9.5};
  got.push_back(lib::forecasting::ses_alpha_search(y));
  got.push_back(lib::forecasting::ses_alpha_search(y, lib::forecasting::GoldenNan::move_both));
  got.push_back(lib::forecasting::ses_alpha_search(lib::forecasting::theta2_line(y)));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "value " << i;
}

// Admission limits that need inputs too long for a case file.
TEST_F(ForecastSelection, AdmissionLimits) {
  // A consistent candidate matrix above 2,097,152 cells: 304.
  std::string big = "[";
  for (int i = 0; i < 64 * 32769; ++i) big += i ? ",0" : "0";
  big += "]";
  std::string scores = "[", statuses = "[";
  for (int i = 0; i < 64; ++i) {
    scores += i ? ",1" : "1";
    statuses += i ? ",300" : "300";
  }
  scores += "]";
  statuses += "]";
  const std::string reply =
      call("forecasting.pool", "pool_blend_flat", "[" + big + "," + scores + "," + statuses + ",64,32769,0,0]");
  const std::string head =
      R"({"result":{"__corvane_struct":"PoolForecast","v":[304,32769,0,0,64,[],false,-1,false,[304,)";
  EXPECT_EQ(reply.rfind(head, 0), 0u) << reply.substr(0, 200);

  // 600,000 values with 512 bags: above 2^28 resampled values, 307.
  const std::string zeros = "\"@u8:" + std::string(800000, 'A') + "\"";  // 600,000 zero bytes
  EXPECT_EQ(call("forecasting.bagging", "bagged_candidate_forecast", "[" + zeros + ",1,0,512,2,3,0,0]"),
            R"({"result":{"__corvane_struct":"BaggedForecast","v":[307,4,0,1,600000,[],false,512,0,0,2,3,0,0,)"
            R"(29530,"philox4x64-10/v1","parameter_out_of_range"]}})");
  // A trend window whose cost passes the work budget: refused, 307 in bagging.
  const std::string some = "\"@u8:" + std::string(96000, 'A') + "\"";  // 72,000 values
  EXPECT_EQ(call("forecasting.bagging", "shrinking_ma_trend", "[" + some + ",72000]"), R"({"result":[]})");
  EXPECT_EQ(call("forecasting.bagging", "bagged_candidate_forecast", "[" + some + ",1,0,1,2,72000,0,0]"),
            R"({"result":{"__corvane_struct":"BaggedForecast","v":[307,4,0,1,72000,[],false,1,0,0,2,72000,0,0,)"
            R"(29530,"philox4x64-10/v1","parameter_out_of_range"]}})");
}

// The smoothing passes of bagging pay what they cost: four bags of simple
// smoothing over 1,800,000 zeros fit within the call's budget, and every
// bag's forecast is zero.
TEST_F(ForecastSelection, BaggingOverLongSeriesAnswers) {
  const std::string zeros = "\"@u8:" + std::string(2400000, 'A') + "\"";  // 1,800,000 zero bytes
  EXPECT_EQ(call("forecasting.bagging", "bagged_candidate_forecast", "[" + zeros + ",2,0,4,2,3,1,1]"),
            R"({"result":{"__corvane_struct":"BaggedForecast","v":[300,4,0,2,1800000,[0.0,0.0],true,4,4,0,2,3,1,1,)"
            R"(29530,"philox4x64-10/v1","ok"]}})");
}

// Bags and origins may be fitted on the worker pool: one thread and four
// give the same reply, which is also the worker's.
TEST_F(ForecastSelection, PoolSizeDoesNotChangeTheBits) {
  struct InProcess {
    const lib::Module& module;
    std::string name, function, args;
  };
  std::mt19937_64 rng(2010);
  const std::string y = series(rng, 40, 30, 0.25, 2.0);
  const lib::Module& bagging = lib::forecasting::bagging::module();
  const std::vector<InProcess> calls = {
      {bagging, "forecasting.bagging", "bagged_candidate_forecast", "[" + y + ",4,0,9,5,7,3,1]"},
      {bagging, "forecasting.bagging", "bagged_candidate_forecast", "[" + y + ",4,1,5,5,7,3,1]"},
      {bagging, "forecasting.bagging", "bagged_candidate_forecast", "[" + y + ",4,2,6,4,5,0,9]"},
      {lib::forecasting::origin_select::module(), "forecasting.origin_select", "crn_origin_select", "[" + y + ",3,11]"},
      {lib::forecasting::origin_select::module(), "forecasting.origin_select", "tournament_gated_select",
       "[" + y + ",2,9,0.2]"},
  };
  for (const InProcess& c : calls) {
    parallel::set_physical_cores_for_testing(1);
    const std::string serial = lib::dispatch(c.module, c.function, c.args);
    parallel::set_physical_cores_for_testing(4);
    const std::string pooled = lib::dispatch(c.module, c.function, c.args);
    parallel::set_physical_cores_for_testing(0);
    EXPECT_EQ(pooled, serial) << c.function;
    EXPECT_EQ(call(c.name, c.function, c.args), serial) << c.function;
    EXPECT_EQ(serial.rfind(R"({"result":{"__corvane_struct":)", 0), 0u) << serial.substr(0, 200);
  }
}

}  // namespace
}  // namespace vorn::testing
