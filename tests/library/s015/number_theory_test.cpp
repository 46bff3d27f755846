// number_theory on worker_s015: a sieve too long for a case file, against a
// plain sieve written here.
#include <algorithm>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;
class NumberTheory : public LibrarySuite<kWorker> {};

const std::string M = "number_theory";

TEST_F(NumberTheory, SieveUpToAMillion) {
  const int n = 1000000;
  std::vector<bool> composite(n + 1);
  std::string primes = "[";
  for (int i = 2; i <= n; ++i) {
    if (composite[i]) continue;
    primes += (primes.size() > 1 ? "," : "") + std::to_string(i);
    for (long long j = static_cast<long long>(i) * i; j <= n; j += i) composite[j] = true;
  }
  primes += "]";
  const std::string big = call(M, "sieve_of_eratosthenes", "[1000000]");
  EXPECT_TRUE(big.starts_with(R"({"result":[2,3,5,7,11,)")) << big.substr(0, 100);
  EXPECT_TRUE(big.ends_with(",999979,999983]}")) << big.substr(big.size() - 100);
  // pi(10^6) = 78498
  EXPECT_EQ(std::count(big.begin(), big.end(), ','), 78497);
  EXPECT_TRUE(big == ok(primes));
}

}  // namespace
}  // namespace vorn::testing
