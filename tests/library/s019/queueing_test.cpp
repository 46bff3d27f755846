// The Erlang probabilities of module queueing over generated loads, against
// their exact rational values (Python's fractions, the Erlang B recurrence
// B_k = a B / (k + a B) and C = c B / (c - a (1 - B))): within 1e-9
// relative for every c up to 170, where the M/M/c formula is evaluated in
// its stated order, and beyond it where a^c overflows and the recurrence
// answers.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S019_BIN;

class Erlang : public LibrarySuite<kWorker> {};

// A fixed stream in [0, 1) (a 64-bit LCG, top 53 bits).
double unit(uint64_t& s) {
  s = s * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(s >> 11) * 0x1.0p-53;
}

struct Load {
  double lambda, mu;
  int64_t c;
};

std::vector<Load> loads(uint64_t seed) {
  std::vector<Load> out;
  for (int i = 0; i < 40; ++i) {
    const auto c = static_cast<int64_t>(1 + unit(seed) * 170);
    const double rho = 0.05 + 0.94 * unit(seed);
    const double mu = 0.5 + 2.5 * unit(seed);
    out.push_back({rho * static_cast<double>(c) * mu, mu, c});
  }
  // a^c overflows: 150^200, 300^350, 900^1000
  out.push_back({150, 1, 200});
  out.push_back({300, 1, 350});
  out.push_back({450, 0.5, 1000});
  out.push_back({2000, 2, 1100});
  return out;
}

std::string exact_script(const std::vector<Load>& v, bool erlang_b) {
  std::string s = "from fractions import Fraction as F\nrows = [\n";
  for (const Load& l : v)
    s += " (" + json_number(l.lambda) + ", " + json_number(l.mu) + ", " + std::to_string(l.c) + "),\n";
  s += "]\nfor lam, mu, c in rows:\n    a = F(lam) / F(mu)\n    b = F(1)\n    for k in range(1, c + 1):\n"
       "        b = a * b / (k + a * b)\n";
  s += erlang_b ? "    print(repr(float(b)))\n" : "    print(repr(float(c * b / (c - a * (1 - b)))))\n";
  return s;
}

TEST_F(Erlang, ErlangCAgreesWithTheExactValue) {
  const auto rows = loads(19);
  const std::vector<double> ref = python_numbers(exact_script(rows, false), "s019_erlang_c");
  ASSERT_EQ(ref.size(), rows.size()) << "the reference did not run";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string args =
        "[" + json_number(rows[i].lambda) + "," + json_number(rows[i].mu) + "," + std::to_string(rows[i].c) + "]";
    const std::vector<double> got = reply_numbers(call("queueing", "mmc_erlang_c", args));
    ASSERT_EQ(got.size(), 1u) << args;
    EXPECT_NEAR(got[0], ref[i], 1e-9 * ref[i]) << args;
  }
}

TEST_F(Erlang, ErlangBAgreesWithTheExactValue) {
  auto rows = loads(23);
  for (Load& l : rows) l.mu = 1;  // offered traffic lambda
  const std::vector<double> ref = python_numbers(exact_script(rows, true), "s019_erlang_b");
  ASSERT_EQ(ref.size(), rows.size()) << "the reference did not run";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string args = "[" + json_number(rows[i].lambda) + "," + std::to_string(rows[i].c) + "]";
    const std::vector<double> got = reply_numbers(call("queueing", "erlang_b", args));
    ASSERT_EQ(got.size(), 1u) << args;
    EXPECT_NEAR(got[0], ref[i], 1e-9 * ref[i]) << args;
  }
}

}  // namespace
}  // namespace vorn::testing
