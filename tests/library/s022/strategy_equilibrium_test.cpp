// strategy.equilibrium on worker_s022 against independent answers on
// generated games (tests/oracles/s022_strategy_games.py): itertools brute
// force for pure equilibria, strict dominance and best-response walks, GLPK
// for the mixed value that the pure security levels must bracket, NumPy for
// the expected payoffs of mixed profiles; and the size ceilings at their
// edges with payoff arrays too long for a case file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/glpsol.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class StrategyEquilibrium : public LibrarySuite<kWorker> {};

const std::string M = "strategy.equilibrium";

// Top-level fields of a record reply's "v" list, as texts.
std::vector<std::string> fields(const std::string& reply) {
  std::vector<std::string> out;
  const std::size_t at = reply.find("\"v\":[");
  // An error reply, or one without a record, gives an empty list. The field-count assertions in
  // the tests then stop before an index is read out of bounds.
  if (reply.rfind("{\"result\":", 0) != 0 || at == std::string::npos) return out;
  int depth = 0;
  std::string cur;
  // The offset 5 skips the marker itself, so depth 0 means directly inside the list. Commas at
  // that depth separate fields: [450,[1,2],true] gives "450", "[1,2]" and "true". Quotes are not
  // tracked, so the split relies on fields that hold no text with commas or brackets.
  for (std::size_t i = at + 5; i < reply.size(); ++i) {
    const char ch = reply[i];
    if (depth == 0 && (ch == ',' || ch == ']')) {
      out.push_back(cur);
      cur.clear();
      if (ch == ']') break;
      continue;
    }
    if (ch == '[') ++depth;
    if (ch == ']') --depth;
    cur += ch;
  }
  return out;
}

// std::stoll and std::stod throw on text that does not start with a number, such as "true", so a
// field of the wrong kind fails the test instead of reading as 0.
int64_t as_int(const std::string& s) { return std::stoll(s); }
double as_double(const std::string& s) { return std::stod(s); }
std::vector<double> as_list(const std::string& s) { return reply_numbers("{\"result\":" + s + "}"); }
// A list of Bools as 1 and 0.
std::vector<double> as_flags(const std::string& s) {
  std::vector<double> out;
  // "true" holds one t and no f, "false" one f and no t, so each word is hit exactly once:
  // [true,false] gives 1, 0.
  for (std::size_t i = s.find_first_of("tf"); i != std::string::npos; i = s.find_first_of("tf", i + 1))
    out.push_back(s[i] == 't' ? 1.0 : 0.0);
  return out;
}

std::string oracle_dir() {
  namespace fs = std::filesystem;
  const char* rel = "tests/oracles/s022_strategy_games.py";
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s022_strategy_games.py";
  if (fs::exists(here)) return fs::absolute(here).parent_path().string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).parent_path().string();
    // The root is its own parent and is not empty, so without this break the walk would not end.
    if (d == d.parent_path()) break;
  }
  return {};
}

// The oracle's printed numbers for a script body run after importing it.
std::vector<double> oracle(const std::string& body, const std::string& name) {
  const std::string dir = oracle_dir();
  if (dir.empty()) return {};
  return python_numbers("import sys\nsys.path.insert(0, '" + dir + "')\nfrom s022_strategy_games import *\n" + body,
                        name);
}

// A linear congruential generator modulo 2^64, so a fixed seed gives the same games on each
// platform. The low bits of such a generator repeat with short periods, so next drops 33 bits and
// returns the top 31. below needs n > 0 and returns 0 to n - 1.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 33;
  }
  int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
};

// n players with a actions each; pay holds one payoff per player and profile, n * a^n in total,
// which is how profiles recovers a^n. args has no enclosing brackets so that callers can append
// further arguments, and py writes the same game as a Python tuple, so both sides get the same
// numbers.
struct Game {
  int64_t n, a;
  std::vector<double> pay;
  int64_t profiles() const { return static_cast<int64_t>(pay.size()) / n; }
  std::string args() const { return json_list(pay) + "," + std::to_string(n) + "," + std::to_string(a); }
  std::string py() const { return "(" + std::to_string(n) + ", " + std::to_string(a) + ", " + json_list(pay) + ")"; }
};

// Small games with few payoff values, so ties, equilibria and dominance occur.
std::vector<Game> small_games() {
  std::vector<Game> out;
  Rng r{2024};
  for (int g = 0; g < 36; ++g) {
    // Two players get 2 to 5 actions and three players 2 or 3, so a game has at most 27 profiles:
    // few enough for brute force, and below the 256 entries at which the equilibrium list is cut.
    const int64_t n = 2 + r.below(2);
    const int64_t a = 2 + r.below(n == 2 ? 4 : 2);
    const int64_t spread = 2 + r.below(4);
    int64_t p = 1;
    for (int64_t i = 0; i < n; ++i) p *= a;
    Game game{n, a, {}};
    // Payoffs are whole numbers from -1 to spread - 2, for example -1 and 0 for a spread of 2.
    // Both sides hold them exactly, so results can be compared without a tolerance.
    for (int64_t i = 0; i < n * p; ++i) game.pay.push_back(static_cast<double>(r.below(spread)) - 1.0);
    out.push_back(game);
  }
  return out;
}

TEST_F(StrategyEquilibrium, PureEquilibriaDominanceAndWalksMatchBruteForce) {
  VORN_NEED_REFERENCE(!oracle_dir().empty(), "tests/oracles/s022_strategy_games.py");
  const std::vector<Game> games = small_games();
  std::string body;
  // The order of these prints is the order in which the loop over the replies consumes them: per
  // game five summary numbers and the equilibria, then a row of flags per player, then three walks
  // of five numbers. A change here needs the same change there.
  for (const Game& g : games) {
    const int64_t p = g.profiles();
    body += "g = " + g.py() + "\nc, f, l, la, eq = pure_nash(g)\nprint(c, f, l, la, len(eq), *eq)\n";
    body += "for q in range(g[0]): print(*[int(x) for x in dominated(g, q)])\n";
    for (int64_t start : {int64_t{0}, p / 2, p - 1})
      body += "print(*[float(x) for x in walk(g, " + std::to_string(start) + ", 6)])\n";
  }
  const std::vector<double> want = oracle(body, "s022_games_pure");
  ASSERT_FALSE(want.empty()) << "the game oracle did not run";
  std::size_t k = 0;
  // A short oracle output yields NaN, which equals nothing, so the comparisons fail without
  // reading past the end.
  const auto take = [&] { return k < want.size() ? want[k++] : std::nan(""); };
  for (const Game& g : games) {
    const int64_t p = g.profiles();
    const std::vector<std::string> nash = fields(call(M, "eq_pure_nash_flat", "[" + g.args() + ",0.0]"));
    ASSERT_EQ(nash.size(), 14u) << g.args();
    EXPECT_EQ(as_int(nash[0]), 450);
    EXPECT_EQ(as_int(nash[5]), p);
    EXPECT_EQ(as_int(nash[6]), take()) << g.args();
    EXPECT_EQ(as_int(nash[8]), take()) << g.args();
    EXPECT_EQ(as_double(nash[10]), take()) << g.args();
    EXPECT_EQ(as_int(nash[11]), take()) << g.args();
    const auto listed = static_cast<std::size_t>(take());
    std::vector<double> eq;
    for (std::size_t i = 0; i < listed; ++i) eq.push_back(take());
    EXPECT_EQ(as_list(nash[13]), eq) << g.args();
    for (int64_t q = 0; q < g.n; ++q) {
      const std::vector<std::string> dom =
          fields(call(M, "eq_dominated_actions_flat", "[" + g.args() + "," + std::to_string(q) + "]"));
      ASSERT_EQ(dom.size(), 6u);
      EXPECT_EQ(as_int(dom[1]), g.n == 2 ? 1 : 5);
      std::vector<double> flags;
      int64_t count = 0;
      for (int64_t i = 0; i < g.a; ++i) {
        flags.push_back(take());
        count += flags.back() != 0;
      }
      EXPECT_EQ(as_flags(dom[5]), flags) << g.args() << " player " << q;
      EXPECT_EQ(as_int(dom[4]), count);
    }
    for (int64_t start : {int64_t{0}, p / 2, p - 1}) {
      const std::vector<std::string> br = fields(
          call(M, "eq_best_response_flat", "[" + g.args() + "," + std::to_string(start) + ",6,0.0]"));
      ASSERT_EQ(br.size(), 10u);
      const bool capped = take() != 0;
      EXPECT_EQ(as_int(br[0]), capped ? 473 : 450) << g.args() << " from " << start;
      EXPECT_EQ(br[3], capped ? "false" : "true");
      EXPECT_EQ(as_int(br[4]), take()) << g.args() << " from " << start;
      EXPECT_EQ(as_int(br[5]), take()) << g.args() << " from " << start;
      EXPECT_EQ(as_int(br[7]), take()) << g.args() << " from " << start;
      // Kept in a variable because two checks use it and a second take() would consume the next
      // number.
      const double exploit = take();
      EXPECT_EQ(as_double(br[9]), exploit) << g.args() << " from " << start;
      EXPECT_EQ(as_int(br[1]), exploit == 0 ? 1 : 2);
    }
  }
  // Leftover numbers would mean that the two loops disagree on the layout.
  EXPECT_EQ(k, want.size());
}

TEST_F(StrategyEquilibrium, ZeroSumSecurityLevelsBracketTheGlpkValue) {
  VORN_NEED_REFERENCE(!oracle_dir().empty(), "tests/oracles/s022_strategy_games.py");
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  struct Matrix {
    int64_t rows, cols;
    std::vector<double> row, col;
    std::string py;
  };
  std::vector<Matrix> all;
  std::string body;
  Rng r{77};
  for (int t = 0; t < 24; ++t) {
    Matrix m{1 + r.below(5), 1 + r.below(5), {}, {}, "["};
    for (int64_t i = 0; i < m.rows; ++i) {
      m.py += i ? ",[" : "[";
      for (int64_t j = 0; j < m.cols; ++j) {
        // Entries are whole numbers from -8 to 8, scaled by 0.375 = 3/8 in a third of the
        // matrices. Both kinds are exact in binary (5 * 0.375 = 1.875), so the security levels can
        // be compared exactly.
        const double v = static_cast<double>(r.below(17) - 8) * (t % 3 == 0 ? 0.375 : 1.0);
        m.row.push_back(v);
        m.col.push_back(-v);
        m.py += (j ? "," : "") + json_number(v);
      }
      m.py += "]";
    }
    m.py += "]";
    body += "m = " + m.py + "\nprint(*security_levels(m), glpk_value(m))\n";
    all.push_back(m);
  }
  const std::vector<double> want = oracle(body, "s022_games_zero_sum");
  ASSERT_FALSE(want.empty()) << "the game oracle did not run";
  ASSERT_EQ(want.size(), 3 * all.size());
  for (std::size_t t = 0; t < all.size(); ++t) {
    const Matrix& m = all[t];
    const std::vector<std::string> b =
        fields(call(M, "eq_zero_sum_bounds_flat", "[" + json_list(m.row) + "," + json_list(m.col) + "," +
                                                      std::to_string(m.rows) + "," + std::to_string(m.cols) + ",0.0]"));
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(as_int(b[0]), 450) << m.py;
    const double lower = as_double(b[4]), upper = as_double(b[6]), value = want[3 * t + 2];
    EXPECT_EQ(lower, want[3 * t]) << m.py;
    EXPECT_EQ(upper, want[3 * t + 1]) << m.py;
    // The mixed value lies between the pure security levels: for rows (1, -1) and (-1, 1) these
    // are -1 and 1, and the value is 0. GLPK solves in floating point, hence the 1e-9 here, while
    // the levels themselves are matched exactly.
    EXPECT_LE(lower, value + 1e-9) << m.py;
    EXPECT_GE(upper, value - 1e-9) << m.py;
    EXPECT_EQ(b[9], lower == upper ? "true" : "false") << m.py;
    EXPECT_EQ(as_double(b[8]), upper - lower);
  }
}

TEST_F(StrategyEquilibrium, MixedProfileGainsMatchNumpy) {
  VORN_NEED_REFERENCE(!oracle_dir().empty(), "tests/oracles/s022_strategy_games.py");
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::vector<std::pair<Game, std::vector<double>>> all;
  std::string body;
  Rng r{5};
  for (int t = 0; t < 12; ++t) {
    const int64_t n = 2 + r.below(3), a = 2 + r.below(n == 4 ? 1 : 3);
    int64_t p = 1;
    for (int64_t i = 0; i < n; ++i) p *= a;
    Game g{n, a, {}};
    for (int64_t i = 0; i < n * p; ++i) g.pay.push_back(static_cast<double>(r.below(20001)) / 1000.0 - 10.0);
    std::vector<double> sigma;
    for (int64_t q = 0; q < n; ++q) {
      std::vector<double> w;
      double sum = 0;
      for (int64_t k = 0; k < a; ++k) {
        w.push_back(static_cast<double>(1 + r.below(1000)));
        sum += w.back();
      }
      for (double x : w) sigma.push_back(x / sum);
    }
    body += "own, best = mixed_payoffs(" + g.py() + ", " + json_list(sigma) + ")\nprint(*own, *best)\n";
    all.emplace_back(g, sigma);
  }
  const std::vector<double> want = oracle(body, "s022_games_mixed");
  std::size_t k = 0;
  for (const auto& [g, sigma] : all) {
    const auto n = static_cast<std::size_t>(g.n);
    // Each game takes 2n numbers, own payoffs and then best ones, and n varies, so k is a running
    // offset instead of a fixed stride.
    ASSERT_GE(want.size(), k + 2 * n);
    const std::vector<std::string> e =
        fields(call(M, "eq_exploitability_flat", "[" + g.args() + "," + json_list(sigma) + ",1e-9]"));
    ASSERT_EQ(e.size(), 11u);
    ASSERT_EQ(as_int(e[0]), 450) << g.args();
    const std::vector<double> gains = as_list(e[9]), own = as_list(e[10]);
    ASSERT_EQ(own.size(), n);
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(own[i], want[k + i], 1e-12 * (1 + std::fabs(want[k + i]))) << g.args();
      // A best response is worth at least as much as the profile's own play, but rounding can
      // leave the difference slightly below 0. The gain is a difference of larger numbers, so its
      // bound is absolute.
      const double gain = std::max(want[k + n + i] - want[k + i], 0.0);
      EXPECT_NEAR(gains[i], gain, 1e-11) << g.args();
      // Taken from the reply's own gains, not the oracle's, so that the reported maximum can be
      // checked exactly.
      worst = std::max(worst, gains[i]);
    }
    EXPECT_EQ(as_double(e[4]), worst);
    EXPECT_EQ(as_double(e[8]), own[0]);
    k += 2 * n;
  }
  EXPECT_EQ(k, want.size());
}

std::string zeros_game(int64_t n, int64_t a) {
  int64_t cells = n;
  for (int64_t i = 0; i < n; ++i) cells *= a;
  std::string s = "[";
  for (int64_t i = 0; i < cells; ++i) s += i ? ",0" : "0";
  return s + "]," + std::to_string(n) + "," + std::to_string(a);
}

// Every profile of a constant game is an equilibrium.
TEST_F(StrategyEquilibrium, EnumerationListsTheFirst256AndStopsAtItsCharge) {
  std::string listed;
  for (int i = 0; i < 256; ++i) listed += (i ? "," : "") + std::to_string(i);
  // 32 x 32 = 1024 profiles are counted as equilibria, but the list stops at index 255.
  EXPECT_EQ(call(M, "eq_pure_nash_flat", "[" + zeros_game(2, 32) + ",0.0]"),
            R"({"result":{"__corvane_struct":"PureNashReport","v":[450,1,0,2,32,1024,1024,true,0,true,0.0,0,true,[)" +
                listed + "]]}}");
  // 406 squared is 164,836 profiles, which are still enumerated; 407 squared is 165,649 and gives
  // status 455 with zero counts and an empty list.
  const std::vector<std::string> big = fields(call(M, "eq_pure_nash_flat", "[" + zeros_game(2, 406) + ",0.0]"));
  ASSERT_EQ(big.size(), 14u);
  EXPECT_EQ(big[0], "450");
  EXPECT_EQ(big[6], "164836");
  EXPECT_EQ(big[12], "true");
  EXPECT_EQ(call(M, "eq_pure_nash_flat", "[" + zeros_game(2, 407) + ",0.0]"),
            R"({"result":{"__corvane_struct":"PureNashReport","v":[455,0,0,2,407,0,0,false,-1,false,0.0,-1,false,[]]}})");
}

TEST_F(StrategyEquilibrium, IterationAndSweepChargesAtTheirEdges) {
  // 1024 x 1024 = 1,048,576 profiles make over two million payoffs, so the text is built once and
  // shared by the calls below.
  const std::string game = zeros_game(2, 1024);
  const std::vector<std::string> five = fields(call(M, "eq_regret_matching_flat", "[" + game + ",5,0.0]"));
  ASSERT_EQ(five.size(), 14u);
  EXPECT_EQ(five[0], "450");
  EXPECT_EQ(five[5], "5");
  EXPECT_EQ(call(M, "eq_fictitious_play_flat", "[" + game + ",6,0.0]"),
            R"({"result":{"__corvane_struct":"MixedEquilibrium","v":[455,0,3,2,1024,0,false,false,0.0,false,0.0,0.0,false,[]]}})");
  // 1048575 is the last profile. No player can gain in a constant game, so even with 65,536 steps
  // allowed the walk ends where it starts; a limit one step higher gives 455.
  EXPECT_EQ(call(M, "eq_best_response_flat", "[" + game + ",1048575,65536,0.0]"),
            R"({"result":{"__corvane_struct":"BestResponsePath","v":[450,1,4,true,1,0,1048575,1048575,true,0.0]}})");
  EXPECT_EQ(call(M, "eq_best_response_flat", "[" + game + ",0,65537,0.0]"),
            R"({"result":{"__corvane_struct":"BestResponsePath","v":[455,0,4,false,0,0,0,-1,false,0.0]}})");
  EXPECT_EQ(call(M, "eq_dominated_actions_flat", "[" + game + ",1]"),
            R"({"result":{"__corvane_struct":"DominanceReport","v":[455,5,1,1024,0,[]]}})");
}

}  // namespace
}  // namespace vorn::testing
