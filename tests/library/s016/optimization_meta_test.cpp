// optimization_meta over many seeds of the process-wide stream (each test
// reseeds it with a seeded engine request that draws nothing): the searches
// agree bit for bit with the model in tests/oracles/s016_search.py, stay in
// their box and never end worse than where they start, and a longer run from
// the same seed never ends worse than a shorter one.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Drives the worker's search functions through requests and judges the points they return. A test
// calls reseed just before a search whose draws matter, runs the search, and scores the resulting
// point with value, so the worker's own objective does the ranking. One test instead gathers the
// raw numbers of a whole series of calls and compares them with a Python model replaying that
// series. The random stream lives in the worker and outlasts a single request, so the order of
// requests is part of what is compared.
constexpr char kWorker[] = WORKER_S016_BIN;
constexpr char kModule[] = "optimization_meta";

class MetaSearch : public LibrarySuite<kWorker> {
 protected:
  static void reseed(int seed) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: an error text later in the reply does not count. A failed assertion returns from this
    // helper alone, and the calling test keeps running.
    const std::string reply = ask(R"({"engine_type":"column_rank","seed":)" + std::to_string(seed) +
                                  R"(,"hint_words":["price"],"candidates":[{"column":"price"}]})");
    ASSERT_EQ(reply.rfind("{\"error\"", 0), std::string::npos) << reply;
  }
  static std::vector<double> run(const std::string& function, const std::string& args) {
    return reply_numbers(call(kModule, function, args));
  }
  // A reply that is not exactly one number becomes NaN. Comparisons with NaN are false, so the
  // EXPECT_LE checks built on this value then fail instead of passing by accident.
  static double value(const std::vector<double>& point, int kind) {
    const std::vector<double> v = run("eval_objective", "[" + json_list(point) + "," + std::to_string(kind) + "]");
    return v.size() == 1 ? v[0] : std::nan("");
  }
};

// The folder of the oracle models: beside this source, or found walking up
// from the working directory.
std::string oracles_dir() {
  namespace fs = std::filesystem;
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles";
  if (fs::exists(here / "s016_search.py")) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / "tests/oracles/s016_search.py")) return (d / "tests/oracles").string();
    // The parent of a root directory is the root itself, so without this break the walk would
    // never end.
    if (d == d.parent_path()) break;
  }
  return {};
}

struct Call {
  std::string function, args;
};

// A fixed spread of calls: every kind, one to four coordinates, bounds in
// both orders and temperatures that cool, stay or warm.
std::vector<Call> calls_for(int seed) {
  // The remainders by 3 and by 4 repeat together only after 12 seeds, so seeds 1 to 12 pair each
  // kind with each number of coordinates once. Seed 5, for example, gives kind 2 and two
  // coordinates.
  const std::string k = std::to_string(seed % 3);
  const std::string d = std::to_string(1 + seed % 4);
  return {
      {"particle_swarm", "[" + std::to_string(1 + seed % 5) + "," + d + "," + k + ",12,-4,3]"},
      {"simulated_annealing", "[[1.5,-2,0.5,3],"+ k + ",2," + (seed % 2 ? "0.9" : "1.01") + ",40]"},
      {"hill_climbing", "[[0.75,-1.25]," + k + ",0.3,35]"},
      {"random_search", "[" + d + "," + k + ",25,2.5,-1.5]"},
      {"neighbor", "[[1,-1,0.5],0.125]"},
  };
}

TEST_F(MetaSearch, AgreesWithTheStreamModelAfterSeededRequests) {
  const std::string oracles = oracles_dir();
  ASSERT_FALSE(oracles.empty()) << "tests/oracles not found";
  std::string script = "import sys\nsys.path.insert(0, '" + oracles + "')\n" +
                       "from s016_search import model\nfrom simcore import RandomState\n";
  std::vector<double> got;
  for (int seed = 1; seed <= 12; ++seed) {
    reseed(seed);
    // One generator serves all calls of a seed, as the worker's stream does. The model must
    // therefore run them in the order the worker did; a swapped or dropped call would shift the
    // draws of those after it.
    script += "rng = RandomState(" + std::to_string(seed) + ")\n";
    for (const Call& c : calls_for(seed)) {
      const std::vector<double> v = run(c.function, c.args);
      got.insert(got.end(), v.begin(), v.end());
      // The slice drops the first three characters of the model's answer; stripping brackets and
      // commas then leaves plain numbers separated by spaces.
      script += "print(model('optimization_meta', '" + c.function + "', '" + c.args +
                "', rng)[3:].strip('[]').replace(',', ' '))\n";
    }
  }
  const std::vector<double> expected = python_numbers(script, "s016_meta_model");
  ASSERT_EQ(got.size(), expected.size()) << "the model did not run, or a reply was not a list";
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "value " << i;
}

TEST_F(MetaSearch, SwarmStaysInTheBoxAndNeverLosesItsBest) {
  for (int seed = 20; seed < 40; ++seed) {
    const int kind = seed % 3;
    const double lo = -1.0 - seed % 4, hi = 0.5 + seed % 3;
    const std::string head = "[" + std::to_string(2 + seed % 4) + "," + std::to_string(1 + seed % 3) + "," +
                             std::to_string(kind) + ",";
    const std::string box = "," + json_number(lo) + "," + json_number(hi) + "]";
    // Both runs begin from the same seed, so the run of length 0 shows the best of the initial
    // swarm that the run of length 25 also starts from. Without the second reseed the two would
    // begin with different swarms.
    reseed(seed);
    const std::vector<double> start = run("particle_swarm", head + "0" + box);
    reseed(seed);
    const std::vector<double> end = run("particle_swarm", head + "25" + box);
    ASSERT_EQ(start.size(), end.size());
    for (const double x : end) {
      EXPECT_GE(x, lo) << seed;
      EXPECT_LE(x, hi) << seed;
    }
    EXPECT_LE(value(end, kind), value(start, kind)) << seed;
  }
}

TEST_F(MetaSearch, SearchesNeverEndWorseThanTheyStart) {
  const std::vector<double> start = {1.25, -0.75, 2.0};
  const std::string s = json_list(start);
  for (int seed = 50; seed < 66; ++seed) {
    const int kind = seed % 3;
    const std::string k = std::to_string(kind);
    // Scored before the reseeding below, so this request cannot come between a reseed and its
    // search.
    const double f0 = value(start, kind);
    reseed(seed);
    const std::vector<double> sa_short = run("simulated_annealing", "[" + s + "," + k + ",1.5,0.95,20]");
    reseed(seed);
    const std::vector<double> sa_long = run("simulated_annealing", "[" + s + "," + k + ",1.5,0.95,60]");
    EXPECT_LE(value(sa_short, kind), f0) << seed;
    EXPECT_LE(value(sa_long, kind), value(sa_short, kind)) << seed;

    reseed(seed);
    const std::vector<double> hc_short = run("hill_climbing", "[" + s + "," + k + ",0.25,15]");
    reseed(seed);
    const std::vector<double> hc_long = run("hill_climbing", "[" + s + "," + k + ",0.25,45]");
    EXPECT_LE(value(hc_short, kind), f0) << seed;
    EXPECT_LE(value(hc_long, kind), value(hc_short, kind)) << seed;

    reseed(seed);
    // This search takes no start point, only a size and a box, so its short run is not held
    // against f0; the long run is compared with the short one instead.
    const std::vector<double> rs_short = run("random_search", "[3," + k + ",5,-2,4]");
    reseed(seed);
    const std::vector<double> rs_long = run("random_search", "[3," + k + ",40,-2,4]");
    for (const double x : rs_long) {
      EXPECT_GE(x, -2.0) << seed;
      EXPECT_LE(x, 4.0) << seed;
    }
    EXPECT_LE(value(rs_long, kind), value(rs_short, kind)) << seed;

    // No reseed is needed here, since the limits hold for whatever the stream yields next. The
    // upper limit is strict, as for a draw from the half-open range [-0.5, 0.5).
    const std::vector<double> near = run("neighbor", "[" + s + ",0.5]");
    ASSERT_EQ(near.size(), start.size());
    for (std::size_t i = 0; i < start.size(); ++i) {
      EXPECT_GE(near[i], start[i] - 0.5) << seed;
      EXPECT_LT(near[i], start[i] + 0.5) << seed;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
