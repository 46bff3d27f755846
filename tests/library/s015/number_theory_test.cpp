// number_theory end to end on worker_s015.
#include <gtest/gtest.h>

#include <algorithm>

#include "s015_worker.h"

namespace {

constexpr const char* M = "number_theory";
// The Int extremes, as argument text.
constexpr const char* kMin = "-9223372036854775808";
constexpr const char* kMax = "9223372036854775807";

std::string a(std::string_view x) { return "[" + std::string(x) + "]"; }
std::string a(std::string_view x, std::string_view y) { return "[" + std::string(x) + "," + std::string(y) + "]"; }

TEST(NumberTheory, Primality) {
  const std::vector<std::pair<std::string, bool>> table = {
      {"0", false}, {"1", false}, {"-7", false}, {"2", true}, {"3", true}, {"4", false}, {"9", false},
      {"25", false}, {"97", true}, {"561", false}, {"2147483647", true},
      // Beyond the range where wrapping products would decide it.
      {"3215031751", false},  // a strong pseudoprime to 2, 3, 5 and 7
      {"4294967291", true}, {"2305843009213693951", true}, {"9223372036854775783", true}, {kMax, false},
      {kMin, false}, {"97.9", true}, {"\"97\"", false},
  };
  for (const auto& [n, prime] : table)
    EXPECT_EQ(s015::call(M, "is_prime", a(n)), s015::ok(prime ? "true" : "false")) << n;
}

TEST(NumberTheory, DivisorsAndMultiples) {
  s015::expect_replies(M, {
                              {"gcd", a("0", "0"), s015::ok("0")},
                              {"gcd", a("-12", "18"), s015::ok("6")},
                              {"gcd", a("12", "-18"), s015::ok("6")},
                              {"gcd", a("0", "-5"), s015::ok("5")},
                              {"gcd", a("-5", "0"), s015::ok("5")},
                              {"gcd", a("17", "5"), s015::ok("1")},
                              // |INT64_MIN| wraps to itself.
                              {"gcd", a(kMin, "0"), s015::ok(kMin)},
                              {"gcd", a(kMin, kMin), s015::ok(kMin)},
                              {"gcd", a(kMin, "-1"), s015::ok("1")},
                              {"lcm", a("0", "5"), s015::ok("0")},
                              {"lcm", a("5", "0"), s015::ok("0")},
                              {"lcm", a("-4", "6"), s015::ok("12")},
                              {"lcm", a("21", "6"), s015::ok("42")},
                              {"lcm", a("4611686018427387904", "6"), s015::ok("-4611686018427387904")},
                              {"lcm", a(kMin, "-1"), s015::ok(kMin)},
                              {"is_coprime", a("1", "0"), s015::ok("true")},
                              {"is_coprime", a("-1", "0"), s015::ok("true")},
                              {"is_coprime", a("0", "0"), s015::ok("false")},
                              {"is_coprime", a("14", "15"), s015::ok("true")},
                              {"is_coprime", a("14", "21"), s015::ok("false")},
                              {"extended_gcd", a("240", "46"), s015::ok("[2,-9,47]")},
                              {"extended_gcd", a("0", "5"), s015::ok("[5,0,1]")},
                              {"extended_gcd", a("0", "0"), s015::ok("[0,1,0]")},
                              {"extended_gcd", a("4", "-6"), s015::ok("[-2,1,1]")},
                              {"extended_gcd", a("-5", "0"), s015::ok("[-5,1,0]")},
                              {"extended_gcd", a("3", "-7"), s015::ok("[-1,2,1]")},
                              {"extended_gcd", a(kMin, "-1"), s015::ok("[-1,0,1]")},
                              {"mod_inverse", a("3", "7"), s015::ok("5")},
                              {"mod_inverse", a("-3", "7"), s015::ok("2")},
                              {"mod_inverse", a("2", "4"), s015::ok("-1")},
                              {"mod_inverse", a("4", "6"), s015::ok("-1")},
                              {"mod_inverse", a("3", "-7"), s015::ok("-1")},
                              {"mod_inverse", a("1", "0"), s015::ok("0")},
                              {"mod_inverse", a("5", "0"), s015::ok("-1")},
                              {"mod_inverse", a(kMin, "-1"), s015::ok("-1")},
                          });
}

TEST(NumberTheory, ModularPowers) {
  auto p = [](std::string_view b, std::string_view e, std::string_view m) {
    return "[" + std::string(b) + "," + std::string(e) + "," + std::string(m) + "]";
  };
  s015::expect_replies(M, {
                              {"mod_pow", p("2", "10", "1000"), s015::ok("24")},
                              {"mod_pow", p("5", "0", "1"), s015::ok("0")},
                              {"mod_pow", p("5", "0", "7"), s015::ok("1")},
                              {"mod_pow", p("0", "0", "9"), s015::ok("1")},
                              {"mod_pow", p("5", "-3", "7"), s015::ok("1")},
                              {"mod_pow", p("5", "3", "0"), s015::ok("0")},
                              {"mod_pow", p("-2", "3", "5"), s015::ok("2")},
                              {"mod_pow", p("3", "4", "-5"), s015::ok("-4")},
                              {"mod_pow", p("7", "5", "-1"), s015::ok("0")},
                              {"mod_pow", p(kMin, "3", "-1"), s015::ok("0")},
                              // Exact products past 3,037,000,500.
                              {"mod_pow", p("2", "2305843009213693950", "2305843009213693951"), s015::ok("1")},
                              {"mod_pow", p("3", "1000000000000000000", "1000000000000000009"),
                               s015::ok("235787227556774884")},
                              {"mod_pow", p("3", "5", kMin), s015::ok("-9223372036854775565")},
                              {"mod_pow", p(kMax, kMax, kMax), s015::ok("0")},
                          });
}

TEST(NumberTheory, Factorisation) {
  std::string twos = "[2";
  for (int i = 1; i < 62; ++i) twos += ",2";
  twos += "]";
  s015::expect_replies(
      M, {
             {"euler_totient", a("1"), s015::ok("1")},
             {"euler_totient", a("0"), s015::ok("0")},
             {"euler_totient", a("-5"), s015::ok("0")},
             {"euler_totient", a("2"), s015::ok("1")},
             {"euler_totient", a("3"), s015::ok("2")},
             {"euler_totient", a("36"), s015::ok("12")},
             {"euler_totient", a("97"), s015::ok("96")},
             {"euler_totient", a("9223372036854775783"), s015::ok("9223372036854775782")},
             {"euler_totient", a(kMax), s015::ok("7713001620195508224")},
             {"euler_totient", a("4611686014132420609"), s015::ok("4611686011984936962")},
             {"prime_factors", a("1"), s015::ok("[]")},
             {"prime_factors", a("0"), s015::ok("[]")},
             {"prime_factors", a("-10"), s015::ok("[]")},
             {"prime_factors", a("97"), s015::ok("[97]")},
             {"prime_factors", a("360"), s015::ok("[2,2,2,3,3,5]")},
             {"prime_factors", a("4611686018427387904"), s015::ok(twos)},
             {"prime_factors", a("9223372036854775783"), s015::ok("[9223372036854775783]")},
             {"prime_factors", a(kMax), s015::ok("[7,7,73,127,337,92737,649657]")},
             // (2^31 - 1)^2 and a product of three primes above the trial bound.
             {"prime_factors", a("4611686014132420609"), s015::ok("[2147483647,2147483647]")},
             {"prime_factors", a("1000018999486998317"), s015::ok("[999983,1000003,1000033]")},
             {"sieve_of_eratosthenes", a("30"), s015::ok("[2,3,5,7,11,13,17,19,23,29]")},
             {"sieve_of_eratosthenes", a("2"), s015::ok("[2]")},
             {"sieve_of_eratosthenes", a("1"), s015::ok("[]")},
             {"sieve_of_eratosthenes", a(kMin), s015::ok("[]")},
             {"sieve_of_eratosthenes", a("100000001"), s015::failed(M, "sieve_of_eratosthenes")},
             {"sieve_of_eratosthenes", a(kMax), s015::failed(M, "sieve_of_eratosthenes")},
         });
  const std::string big = s015::call(M, "sieve_of_eratosthenes", a("1000000"));
  EXPECT_TRUE(big.starts_with(R"({"result":[2,3,5,7,11,)")) << big.substr(0, 100);
  EXPECT_TRUE(big.ends_with(",999979,999983]}")) << big.substr(big.size() - 100);
  EXPECT_EQ(std::count(big.begin(), big.end(), ','), 78497);
}

TEST(NumberTheory, FibonacciAndSquares) {
  s015::expect_replies(M, {
                              {"fibonacci", a("-3"), s015::ok("0")},
                              {"fibonacci", a("0"), s015::ok("0")},
                              {"fibonacci", a("1"), s015::ok("1")},
                              {"fibonacci", a("2"), s015::ok("1")},
                              {"fibonacci", a("10"), s015::ok("55")},
                              {"fibonacci", a("92"), s015::ok("7540113804746346429")},
                              {"fibonacci", a("93"), s015::ok("-6246583658587674878")},
                              {"fibonacci", a("1000000000000000000"), s015::ok("-5304245657067720133")},
                              {"fibonacci", a(kMax), s015::ok("-800812746651928291")},
                              {"is_perfect_square", a("-4"), s015::ok("false")},
                              {"is_perfect_square", a("0"), s015::ok("true")},
                              {"is_perfect_square", a("1"), s015::ok("true")},
                              {"is_perfect_square", a("2"), s015::ok("false")},
                              {"is_perfect_square", a("3"), s015::ok("false")},
                              {"is_perfect_square", a("16"), s015::ok("true")},
                              {"is_perfect_square", a("9223372030926249001"), s015::ok("true")},
                              {"is_perfect_square", a("9223372030926249000"), s015::ok("false")},
                              {"is_perfect_square", a(kMax), s015::ok("false")},
                              {"is_perfect_square", a(kMin), s015::ok("false")},
                          });
}

TEST(NumberTheory, DispatcherReplies) {
  s015::expect_replies(M, {
                              {"gcd", "[12]", s015::arity(M, "gcd", "2", 1)},
                              {"mod_pow", "[2,10]", s015::arity(M, "mod_pow", "3", 2)},
                              {"is_prime", "[]", s015::arity(M, "is_prime", "1", 0)},
                              {"lcm", "[1,2,3]", s015::arity(M, "lcm", "2", 3)},
                              {"euler_totient", "[]", s015::arity(M, "euler_totient", "1", 0)},
                              {"prime_factors", "[]", s015::arity(M, "prime_factors", "1", 0)},
                              {"sieve_of_eratosthenes", "[]", s015::arity(M, "sieve_of_eratosthenes", "1", 0)},
                              {"is_coprime", "[1]", s015::arity(M, "is_coprime", "2", 1)},
                              {"extended_gcd", "[1]", s015::arity(M, "extended_gcd", "2", 1)},
                              {"mod_inverse", "[1]", s015::arity(M, "mod_inverse", "2", 1)},
                              {"fibonacci", "[]", s015::arity(M, "fibonacci", "1", 0)},
                              {"is_perfect_square", "[]", s015::arity(M, "is_perfect_square", "1", 0)},
                              {"Gcd", "[1,2]", s015::unknown(M, "Gcd")},
                          });
}

}  // namespace
