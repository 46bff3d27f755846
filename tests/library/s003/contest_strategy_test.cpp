// contest_strategy on worker_s003: boards that do not depend on the number
// of workers or on earlier calls, the caller's floating-point mode left as it
// was, common random numbers across the service options, an outcome board
// derived from Random123's Philox-4x64-10 alone, and boards of generated
// fields against tests/oracles/s003_contest.py.
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VORN_TEST_MXCSR 1
#endif

#include "core/bind.h"
#include "core/parallel.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::contest_strategy {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S003_BIN;
class ContestStrategy : public LibrarySuite<kWorker> {};

const char* const kModule = "contest_strategy";

std::string params_with(std::vector<std::pair<int, double>> changes) {
  std::vector<double> p = {21,   0.18, 0.00273, 0.0191, 1.4, 0.45,  0.0082, 1.22,  0.65, 1.2,
                           0.35, 0.05, 1.2,     0.6,    0.9, 0.02,  0.01,   -2.44, 0.87, 0.35,
                           0.8,  0.1,  0.952,   5,      2,   0.046, 28,     0.08,  28,   0.34};
  for (auto [i, v] : changes) p[static_cast<std::size_t>(i)] = v;
  return json_list(p);
}

// A lively field of n contestants: close gaps, mixed wear and ages, one not
// running.
struct Field {
  std::string base_pace, wear_rate, pace_sd, elapsed, age, running, planned;
};

Field field(std::mt19937_64& rng, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> bp, wr, sd, el, ag, run, pl;
  double at = 0;
  for (int i = 0; i < n; ++i) {
    bp.push_back(90 + u(rng));
    wr.push_back(-0.02 + 0.3 * u(rng));
    sd.push_back(0.2 + 0.8 * u(rng));
    el.push_back(at);
    at += 1.5 * u(rng);
    ag.push_back(std::floor(45 * u(rng)));
    run.push_back(i == n - 2 ? 0.0 : 1.0);
    pl.push_back(std::floor(4 * u(rng)));
  }
  return {json_list(bp), json_list(wr), json_list(sd), json_list(el), json_list(ag), json_list(run), json_list(pl)};
}

std::string option_args(const Field& f, int own, int rival, int rounds, const std::string& params, int S, int B,
                        int64_t seed, int64_t family) {
  return "[" + f.base_pace + "," + f.wear_rate + "," + f.elapsed + "," + f.age + "," + f.running + "," +
         std::to_string(own) + "," + std::to_string(rival) + "," + std::to_string(rounds) + "," + params + "," +
         std::to_string(S) + "," + std::to_string(B) + "," + std::to_string(seed) + "," + std::to_string(family) + "]";
}

std::string outcome_args(const Field& f, int rounds, const std::string& params, int S, int64_t seed, int64_t family) {
  return "[" + f.base_pace + "," + f.wear_rate + "," + f.pace_sd + "," + f.elapsed + "," + f.age + "," + f.running +
         "," + f.planned + "," + std::to_string(rounds) + "," + params + "," + std::to_string(S) + "," +
         std::to_string(seed) + "," + std::to_string(family) + "]";
}

const std::string kLively = params_with({{2, 0.02}, {3, 0.08}, {6, 0.06}});

// The numbers of a board reply, fields in order; empty when it is no board.
std::vector<double> board_numbers(const std::string& reply) {
  const std::string head = R"({"result":{"__corvane_struct":")";
  const std::size_t v = reply.find(R"(","v":)");
  if (reply.rfind(head, 0) != 0 || v == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(v + 6));
}

TEST_F(ContestStrategy, BoardsAreTheSameForEveryWorkerCountAndCall) {
  std::mt19937_64 rng(36);
  const Field f8 = field(rng, 8), f5 = field(rng, 5);
  const lib::Module& m = lib::contest_strategy::module();
  struct Call {
    std::string function, args;
  };
  // scenario counts that do not divide evenly, and fewer scenarios than workers
  const std::vector<Call> calls = {
      {"option_board", option_args(f8, 2, 0, 20, kLively, 37, 50, 5, 9)},
      {"option_board", option_args(f5, 0, 4, 9, kLively, 3, 7, -1, 0)},
      {"outcome_distribution", outcome_args(f8, 20, kLively, 37, 77, -3)},
      {"outcome_distribution", outcome_args(f5, 12, kLively, 5, 1, 1)},
  };
  for (const Call& c : calls) {
    parallel::set_physical_cores_for_testing(1);
    const std::string serial = lib::dispatch(m, c.function, c.args);
    ASSERT_EQ(serial.rfind(R"({"result":{"__corvane_struct":)", 0), 0u) << serial;
    for (int w = 2; w <= 8; ++w) {
      parallel::set_physical_cores_for_testing(w);
      EXPECT_EQ(lib::dispatch(m, c.function, c.args), serial) << c.function << " with " << w << " workers";
    }
    parallel::set_physical_cores_for_testing(0);
    EXPECT_EQ(call(kModule, c.function, c.args), serial) << c.function;
    EXPECT_EQ(call(kModule, c.function, c.args), serial) << c.function << " repeated";
  }
}

#ifdef VORN_TEST_MXCSR
// The items run with flush-to-zero and denormals-are-zero; the caller's mode
// (here with both off and rounding to nearest) is what it was afterwards.
TEST_F(ContestStrategy, CallerFloatingPointModeIsRestored) {
  std::mt19937_64 rng(37);
  const Field f = field(rng, 6);
  const lib::Module& m = lib::contest_strategy::module();
  const unsigned before = _mm_getcsr();
  ASSERT_EQ(before & 0x8040u, 0u);
  for (int w : {1, 4}) {
    parallel::set_physical_cores_for_testing(w);
    lib::dispatch(m, "option_board", option_args(f, 1, 0, 10, kLively, 9, 20, 3, 4));
    EXPECT_EQ(_mm_getcsr(), before) << w << " workers";
    lib::dispatch(m, "outcome_distribution", outcome_args(f, 10, kLively, 9, 3, 4));
    EXPECT_EQ(_mm_getcsr(), before) << w << " workers";
  }
  parallel::set_physical_cores_for_testing(0);
}
#endif

// Scenarios run with denormals read as zero: two contestants whose only
// difference is a subnormal round time tie at 0 and finish by index, on
// every number of workers.
TEST_F(ContestStrategy, ScenariosReadSubnormalOperandsAsZero) {
  // no noise, load, wear, interruption, failure or pass
  const std::string quiet = params_with({{1, 0}, {2, 0}, {3, 0}, {6, 0}, {9, 0}, {11, 0}, {27, 0}});
  const std::string args = "[[2e-310,1e-310],[0,0],[0,0],[0,0],[0,0],[1,1],[0,0],1," + quiet + ",3,1,2]";
  const std::string want =
      R"({"result":{"__corvane_struct":"OracleBoard","v":[[1.0,0.0],[1.0,1.0],[1.0,1.0],[1.0,2.0],0,3,0.0]}})";
  const lib::Module& m = lib::contest_strategy::module();
  for (int w : {1, 3}) {
    parallel::set_physical_cores_for_testing(w);
    EXPECT_EQ(lib::dispatch(m, "outcome_distribution", args), want) << w << " workers";
  }
  parallel::set_physical_cores_for_testing(0);
  EXPECT_EQ(call(kModule, "outcome_distribution", args), want);
}

// When serving costs nothing, changes no wear and no pass is ever attempted,
// the four options differ only in when the own contestant's service falls:
// on common random numbers they are the same race, so every option reads
// the same shares and positions (independent draws per option would not).
TEST_F(ContestStrategy, OptionsShareEveryDrawThatDoesNotDependOnTheOption) {
  std::mt19937_64 rng(38);
  const Field f = field(rng, 7);
  // service_loss, post_service_loss, service_fixed_loss, service_delay_mean,
  // attack_gap and wear_slope 0; wear rates 0
  const std::string free_service =
      params_with({{0, 0}, {12, 0}, {13, 0}, {14, 0}, {9, 0}, {27, 0}, {2, 0.02}, {3, 0.08}, {6, 0.06}});
  Field no_wear = f;
  no_wear.wear_rate = "[0,0,0,0,0,0,0]";
  const std::vector<double> v =
      board_numbers(call(kModule, "option_board", option_args(no_wear, 3, 1, 14, free_service, 40, 30, 8, 1)));
  ASSERT_EQ(v.size(), 32u);
  for (int list = 0; list < 7; ++list)
    for (int k = 1; k < 4; ++k) EXPECT_EQ(v[4 * list + k], v[4 * list]) << "list " << list << " option " << k;
  EXPECT_GT(v[0], 0.0);  // the rival is sometimes beaten, sometimes not
  EXPECT_LT(v[0], 1.0);
  EXPECT_GT(v[16], 1.0);  // and the own position varies
  EXPECT_EQ(v[31], 1.0);  // no spread in the option-1 gain
}

// With a failure rate of 1 every running contestant stops within the rounds,
// in round trunc(R U(word 1)) of the failure address, and the finish orders
// them by rounds completed (= that round), then by index: the whole board
// follows from those Philox words, taken here from Random123.
TEST_F(ContestStrategy, OutcomeBoardFromRandom123FailureWords) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  const int n = 4, S = 48, R = 1000;
  const int64_t seed = -7, family = 12345;
  const std::vector<double> elapsed = {0.5, 0.0, 0.5, 2.0};
  std::vector<std::vector<double>> count(n, std::vector<double>(n, 0.0));
  for (int s = 0; s < S; ++s) {
    std::vector<int64_t> F(n);
    for (int i = 0; i < n; ++i) {
      const r123::Philox4x64::ctr_type c = {{static_cast<uint64_t>(s), 6 | (static_cast<uint64_t>(i) << 16), 0, 0}};
      const r123::Philox4x64::key_type k = {{static_cast<uint64_t>(seed), static_cast<uint64_t>(family)}};
      const auto w = r123::Philox4x64()(c, k);
      F[i] = static_cast<int64_t>(R * (static_cast<double>(w[1] >> 11) * 0x1p-53));
    }
    for (int c = 0; c < n; ++c) {
      int before = 0;
      for (int j = 0; j < n; ++j)
        if (j != c && (F[j] > F[c] || (F[j] == F[c] && j < c))) ++before;
      count[c][before] += 1;
    }
  }
  std::vector<double> win, top3, top10, expected;
  double M = 0;
  const int cur[n] = {2, 1, 3, 4};  // by elapsed, ties by index
  int favourite = 0;
  double best = -1;
  for (int c = 0; c < n; ++c) {
    double t3 = 0, t10 = 0, e = 0;
    for (int p = 1; p <= n; ++p) {
      const double prob = count[c][p - 1] / S;
      if (p <= 3) t3 += prob;
      t10 += prob;
      e = std::fma(p, prob, e);
      M = std::fma(prob, std::abs(p - cur[c]), M);
    }
    win.push_back(count[c][0] / S);
    top3.push_back(t3);
    top10.push_back(t10);
    expected.push_back(e);
    if (win.back() > best) best = win.back(), favourite = c;
  }
  std::vector<double> want;
  for (const auto* list : {&win, &top3, &top10, &expected}) want.insert(want.end(), list->begin(), list->end());
  want.push_back(favourite);
  want.push_back(S);
  want.push_back(M / n);
  const std::string params = params_with({{2, 1.0}, {3, 0}, {6, 0}});
  const std::string args = "[[90,90.5,91,89]," + std::string("[0.05,0.05,0.05,0.05],[1,1,1,1],") + json_list(elapsed) +
                           ",[10,20,30,40],[1,1,1,1],[0,1,2,3]," + std::to_string(R) + "," + params + "," +
                           std::to_string(S) + "," + std::to_string(seed) + "," + std::to_string(family) + "]";
  EXPECT_EQ(board_numbers(call(kModule, "outcome_distribution", args)), want);
#endif
}

TEST_F(ContestStrategy, WorkerCountIsAtLeastOneAndAtMostTheHardwareThreads) {
  const std::string reply = call(kModule, "contest_worker_count", "[]");
  const std::vector<double> v = reply_numbers(reply);
  ASSERT_EQ(v.size(), 1u) << reply;
  EXPECT_GE(v[0], 1.0);
  EXPECT_LE(v[0], std::max(1u, std::thread::hardware_concurrency()));
}

// ---- generated fields against the model

namespace fs = std::filesystem;

std::string model_path() {
  fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s003_contest.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty() && d != d.parent_path(); d = d.parent_path())
    if (fs::exists(d / "tests/oracles/s003_contest.py")) return (d / "tests/oracles/s003_contest.py").string();
  return {};
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The reply the model derives for contest_strategy.function(args).
std::string model_reply(const std::string& function, const std::string& args) {
  const std::string model = model_path();
  if (model.empty()) return "model not found";
  std::FILE* p = ::popen(
      ("/usr/bin/python3 " + quoted(model) + " --reply " + function + " " + quoted(args) + " 2>&1").c_str(), "r");
  if (!p) return "model did not run";
  std::string out;
  for (int c; (c = std::fgetc(p)) != EOF;) out += static_cast<char>(c);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.rfind("ok ", 0) == 0) return "{\"result\":" + out.substr(3) + "}";
  return out;
}

TEST_F(ContestStrategy, GeneratedFieldsAgreeWithTheModel) {
  std::mt19937_64 rng(2026);
  struct Call {
    std::string function, args;
  };
  std::vector<Call> calls;
  for (int t = 0; t < 3; ++t) {
    const int n = 3 + 2 * t;
    const Field f = field(rng, n);
    const int own = static_cast<int>(rng() % n), rival = static_cast<int>(rng() % n);
    const int64_t seed = static_cast<int64_t>(rng()), family = static_cast<int64_t>(rng());
    calls.push_back({"option_board", option_args(f, own, rival, 8 + 3 * t, kLively, 20 + 7 * t, 33, seed, family)});
    calls.push_back({"outcome_distribution", outcome_args(f, 9 + 3 * t, kLively, 20 + 5 * t, family, seed)});
  }
  for (const Call& c : calls) EXPECT_EQ(call(kModule, c.function, c.args), model_reply(c.function, c.args)) << c.args;
}

}  // namespace
}  // namespace vorn::testing
