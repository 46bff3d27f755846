// The Int functions of voting and watchmaking on worker_s026 over generated
// 64-bit arguments, extremes included, against Python integers masked to 64
// bits with floor division (a negative voter or pivot count refused; Int
// results compared exactly, as two 32-bit halves), and plurality and Borda
// tallies against collections.Counter and plain sums (a candidate outside the
// count refused, with its reason).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Puts the same arguments to the worker's voting and watchmaking functions and to a Python model,
// and compares the two lists of Int answers position by position. Each test builds one script and
// one list of replies, runs the script once through python_ints, and checks the lengths before the
// values. The out() lines of the script must therefore follow the order of the push_back calls. A
// refusal joins the comparison as the number kRefused, which the model prints as REFUSED.
constexpr char kWorker[] = WORKER_S026_BIN;
class IntFunctions : public LibrarySuite<kWorker> {
 protected:
  // library_execute of module.function, the reply as sent (details kept).
  static std::string call_as_sent(const std::string& module, const std::string& function, const std::string& args) {
    // args is pasted in as raw JSON, so the caller supplies the whole array with its brackets.
    return with_details(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
                        R"(","args":)" + args + "}");
  }
};

// Stands for a refusal in the model's output and the replies' numbers.
constexpr int64_t kRefused = INT64_MIN + 3;

// w folds any Python integer into the signed 64-bit range, so 2 * INT64_MAX + 1 comes out as -1.
// fd takes a zero divisor as quotient 0. In borda the refusal comes before the division by n, so a
// width of 0 never reaches len(r) // n, and that division drops an incomplete last ballot.
const char kModel[] = R"(from collections import Counter
def w(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >= 1 << 63 else v
def fd(a, m):
    return 0 if m == 0 else w(a // m)
def out(v):
    v = w(v)
    print(v >> 32, v & 0xffffffff)
def plurality(votes, n):
    if n < 1: return -1
    c = Counter(v for v in votes if 0 <= v < n)
    if not c: return -1
    top = max(c.values())
    return min(v for v, k in c.items() if k == top)
REFUSED = -(1 << 63) + 3
def borda(r, n, c):
    if not 0 <= c < n: return REFUSED
    return w(sum(n - 1 - r[b * n + c] for b in range(len(r) // n)))
)";

// The Int of a {"result":<int>} reply.
int64_t reply_int(const std::string& reply) {
  const std::string head = "{\"result\":";
  if (reply.rfind(head, 0) != 0) return INT64_MIN + 7;  // no result: cannot match
  // strtoll stops at the closing brace, and it keeps all 64 bits where a double would round beyond
  // 2^53.
  return std::strtoll(reply.c_str() + head.size(), nullptr, 10);
}

// Rebuilds each Int from the two numbers that out() prints. Each half fits a double exactly, which
// a full 64-bit value might not. For -1 the halves are -1 and 4294967295, and joining them gives
// all ones again.
std::vector<int64_t> python_ints(const std::string& script, const std::string& name) {
  const std::vector<double> halves = python_numbers(kModel + script, name);
  std::vector<int64_t> out;
  for (std::size_t i = 0; i + 1 < halves.size(); i += 2) {
    // The high half can be negative, and converting a negative double straight to an unsigned type
    // is undefined, hence the step through int64_t.
    const uint64_t hi = static_cast<uint64_t>(static_cast<int64_t>(halves[i]));
    out.push_back(static_cast<int64_t>((hi << 32) | static_cast<uint64_t>(halves[i + 1])));
  }
  return out;
}

std::vector<int64_t> arguments() {
  // The halved extremes sit where doubling starts to wrap: 2x + 1 is exactly INT64_MAX for
  // INT64_MAX / 2, and INT64_MIN + 1 for the value after it.
  std::vector<int64_t> v = {0,         1,         -1,        2,         -2,       3,          7,
                            -7,        100,       INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1,
                            INT64_MAX / 2, INT64_MIN / 2, (INT64_MAX / 2) + 1};
  std::mt19937_64 rng(2026);
  for (int i = 0; i < 24; ++i) v.push_back(static_cast<int64_t>(rng()));
  std::uniform_int_distribution<int64_t> small(-50, 50);
  for (int i = 0; i < 12; ++i) v.push_back(small(rng));
  return v;
}

TEST_F(IntFunctions, WrapAndFloorLikePythonIntegers) {
  const std::vector<int64_t> a = arguments();
  std::string script, list = "[";
  for (std::size_t i = 0; i < a.size(); ++i) list += (i ? "," : "") + std::to_string(a[i]);
  list += "]";
  script += "a = " + list + "\n";
  // Floor division shows when the signs differ: for x = 7 and y = INT64_MIN the divisor is
  // INT64_MIN + 1, the floored quotient -1 and the result 0, where truncation would give 1.
  script +=
      "for x in a:\n"
      "    out(REFUSED if x < 0 else fd(x, 2) + 1); out(x + 1); out(2 * x + 1)\n"
      "    out(REFUSED if x < 0 else 2 * x + 1)\n"
      "    for y in a[::5]:\n"
      "        out(fd(x, w(y + 1)) + 1); out(1 if x > y else -1 if x < y else 0)\n";
  const std::vector<int64_t> want = python_ints(script, "s026_int_functions");
  std::vector<int64_t> got;
  for (int64_t x : a) {
    const std::string xs = std::to_string(x);
    // a negative number of voters is refused, with its value
    const std::string majority = call_as_sent("voting", "majority_threshold", "[" + xs + "]");
    // Only the exact refusal text counts as kRefused. Any other error falls through to reply_int,
    // whose marker differs from REFUSED.
    got.push_back(majority == generic("voting", "majority_threshold", "n must not be negative, got " + xs)
                      ? kRefused
                      : reply_int(majority));
    got.push_back(reply_int(call("voting", "dhondt_divisor", "[" + xs + "]")));
    got.push_back(reply_int(call("voting", "sainte_lague_divisor", "[" + xs + "]")));
    const std::string jewels = call_as_sent("watchmaking", "jewel_count_minimum", "[" + xs + "]");
    got.push_back(jewels == generic("watchmaking", "jewel_count_minimum", "n must not be negative, got " + xs)
                      ? kRefused
                      : reply_int(jewels));
    // The step of 5 has to match a[::5] in the script, or the pairs no longer line up.
    for (std::size_t j = 0; j < a.size(); j += 5) {
      const std::string args = "[" + xs + "," + std::to_string(a[j]) + "]";
      got.push_back(reply_int(call("voting", "quota_droop", args)));
      got.push_back(reply_int(call("voting", "condorcet_pairwise", args)));
    }
  }
  ASSERT_EQ(want.size(), got.size()) << "python3 did not run";
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "value " << i;
}

TEST_F(IntFunctions, TalliesAgreeWithCounterAndSums) {
  std::mt19937_64 rng(48);
  std::string script;
  std::vector<int64_t> got;
  for (int t = 0; t < 40; ++t) {
    std::uniform_int_distribution<int64_t> vote(-3, 12), len(0, 60);
    // Every fifth round claims 10^18 candidates, far too many for a tally with one slot each. Its
    // remainder by 7 is 1, so the Borda call of that round has a width of 1.
    const int64_t n = t % 5 == 0 ? 1000000000000000000 : std::uniform_int_distribution<int64_t>(0, 10)(rng);
    std::string votes = "[";
    // Votes from -3 to 12 fall on both sides of the candidate range. As Borda ranks they enter the
    // sum unclamped: with a width of 3, a rank of 12 adds 3 - 1 - 12 = -10.
    for (int64_t i = len(rng); i > 0; --i) votes += (votes.size() > 1 ? "," : "") + std::to_string(vote(rng));
    votes += "]";
    const int64_t c = std::uniform_int_distribution<int64_t>(-1, 11)(rng);
    script += "out(plurality(" + votes + ", " + std::to_string(n) + "))\n";
    script += "out(borda(" + votes + ", " + std::to_string(n % 7) + ", " + std::to_string(c) + "))\n";
    got.push_back(reply_int(call("voting", "plurality_winner", "[" + votes + "," + std::to_string(n) + "]")));
    const std::string width = std::to_string(n % 7), candidate = std::to_string(c);
    const std::string borda = call_as_sent("voting", "borda_score", "[" + votes + "," + width + "," + candidate + "]");
    got.push_back(borda == generic("voting", "borda_score",
                                   "candidate c must lie in [0, n) for n = " + width + ", got " + candidate)
                      ? kRefused
                      : reply_int(borda));
  }
  const std::vector<int64_t> want = python_ints(script, "s026_tallies");
  ASSERT_EQ(want.size(), got.size()) << "python3 did not run";
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "call " << i;
  // Both kinds of Borda call occur.
  const auto refused = std::count(want.begin(), want.end(), kRefused);
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 40);
}

}  // namespace
}  // namespace vorn::testing
