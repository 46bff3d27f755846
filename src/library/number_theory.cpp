// number_theory: functions on 64-bit Ints.
//
// Int arithmetic wraps modulo 2^64 and divides by flooring (a nonzero
// remainder takes the divisor's sign). All of it goes through the helpers
// of core/intops.h, which do the wrapping in uint64_t and give INT64_MIN / -1 its
// wrapped quotient (INT64_MIN) and remainder (0), so no input is undefined
// behaviour. Products taken modulo an Int are exact (128-bit), which keeps
// mod_pow and is_prime right over the whole Int range; trial division runs
// while i <= r / i, which cannot overflow. gcd, extended_gcd, lcm and
// fibonacci refuse a result past the Int range rather than answer it
// wrapped.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/intops.h"
#include "core/work_meter.h"

namespace vorn::lib::number_theory {

namespace {

using intops::floor_div;
using intops::floor_mod;
using intops::wrap_abs;
using intops::wrap_add;
using intops::wrap_mul;
using intops::wrap_sub;

// a * b floor-mod m, exactly.
int64_t mul_mod(int64_t a, int64_t b, int64_t m) {
  __int128 p = static_cast<__int128>(a) * b;
  __int128 r = p % m;
  if (r != 0 && ((r < 0) != (m < 0))) r += m;
  return static_cast<int64_t>(r);
}

// Extended Euclid's [g, x, y], g = -2^63 included (mod_inverse reads it as
// "not 1").
std::vector<int64_t> bezout(int64_t a, int64_t b) {
  if (b == 0) return {a, 1, 0};
  int64_t r0 = a, r1 = b, x0 = 1, x1 = 0, y0 = 0, y1 = 1;
  while (true) {
    const int64_t q = floor_div(r0, r1);
    const int64_t rem = wrap_sub(r0, wrap_mul(q, r1));
    if (rem == 0) break;
    r0 = r1;
    r1 = rem;
    const int64_t x2 = wrap_sub(x0, wrap_mul(q, x1));
    x0 = x1;
    x1 = x2;
    const int64_t y2 = wrap_sub(y0, wrap_mul(q, y1));
    y0 = y1;
    y1 = y2;
  }
  return {r1, x1, y1};
}

// Square-and-multiply; exp > 0 and mod != 0.
int64_t pow_mod(int64_t base, uint64_t exp, int64_t mod) {
  int64_t r = 1;
  int64_t b = floor_mod(base, mod);
  while (exp > 0) {
    if (exp & 1) r = mul_mod(r, b, mod);
    b = mul_mod(b, b, mod);
    exp /= 2;
  }
  return r;
}

// |v| without overflow (2^63 for INT64_MIN).
uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// gcd(|a|, |b|), which is 2^63 only for (INT64_MIN, 0), (0, INT64_MIN) and
// (INT64_MIN, INT64_MIN).
uint64_t gcd_magnitude(int64_t a, int64_t b) { return std::gcd(magnitude(a), magnitude(b)); }

// An Int result that would be 2^63 has no Int.
[[noreturn]] void past_int_range(const char* function, int64_t a, int64_t b) {
  fail(std::string(function) + ": the gcd of a = " + std::to_string(a) + " and b = " + std::to_string(b) +
       " is 2^63, past the Int range");
}

// The inverse of a modulo |m| >= 2 in 0..|m|-1, or false when gcd(a, |m|) is
// not 1 (extended Euclid on the magnitudes, in 128 bits).
bool inverse_mod(int64_t a, int64_t m, uint64_t& inverse) {
  const __int128 n = static_cast<__int128>(magnitude(m));
  __int128 r0 = static_cast<__int128>(a) % n, r1 = n, x0 = 1, x1 = 0;
  if (r0 < 0) r0 += n;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    const __int128 r = r0 - q * r1, x = x0 - q * x1;
    r0 = r1;
    r1 = r;
    x0 = x1;
    x1 = x;
  }
  if (r0 != 1) return false;
  x0 %= n;
  if (x0 < 0) x0 += n;
  inverse = static_cast<uint64_t>(x0);
  return true;
}

// The largest sieve: 5,761,455 primes, a reply of about 50 MB.
constexpr int64_t kMaxSieve = 100'000'000;

}  // namespace

// Primality test by Miller-Rabin with the twelve prime witnesses 2..37,
// which is exact (not probabilistic) for every 64-bit Int. Numbers below 2,
// negatives included, are not prime.
// Returns: true when n is prime.
//
// Witnesses 2..37 are deterministic for every Int.
bool is_prime(int64_t n) {
  if (n < 4) return n == 2 || n == 3;
  if (n % 2 == 0 || n % 3 == 0) return false;
  int64_t d = n - 1;
  int s = 0;
  while (d % 2 == 0) {
    d /= 2;
    ++s;
  }
  for (int64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    if (a >= n) continue;
    int64_t x = pow_mod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool passed = false;
    for (int i = 1; i < s && !passed; ++i) {
      x = mul_mod(x, x, n);
      passed = x == n - 1;
    }
    if (!passed) return false;
  }
  return true;
}

namespace {

// Trial division stops here; what is left has no prime factor below it.
constexpr int64_t kTrialBound = int64_t{1} << 16;

// A nontrivial factor of the odd composite n (Pollard's rho, Floyd cycle
// finding, gcds batched over 128 steps).
int64_t rho_factor(int64_t n) {
  const auto m = static_cast<uint64_t>(n);
  auto mul = [m](uint64_t a, uint64_t b) { return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m); };
  for (uint64_t c = 1;; ++c) {
    auto step = [&](uint64_t v) { return (mul(v, v) + c) % m; };
    uint64_t x = 2, y = 2, d = 1;
    while (d == 1) {
      const uint64_t x0 = x, y0 = y;
      uint64_t q = 1;
      for (int k = 0; k < 128; ++k) {
        x = step(x);
        y = step(step(y));
        q = mul(q, x > y ? x - y : y - x);
      }
      d = std::gcd(q, m);
      if (d == m) {
        // The batch overshot: replay it one step at a time.
        x = x0;
        y = y0;
        do {
          x = step(x);
          y = step(step(y));
          d = std::gcd(x > y ? x - y : y - x, m);
        } while (d == 1);
      }
    }
    if (d != m) return static_cast<int64_t>(d);
  }
}

// Appends the prime factors of r >= 2, which has none below kTrialBound.
void split_large(int64_t r, std::vector<int64_t>& out) {
  std::vector<int64_t> todo{r};
  while (!todo.empty()) {
    const int64_t v = todo.back();
    todo.pop_back();
    if (is_prime(v)) {
      out.push_back(v);
      continue;
    }
    const int64_t d = rho_factor(v);
    todo.push_back(d);
    todo.push_back(v / d);
  }
}

}  // namespace

// Greatest common divisor by Euclid's algorithm on the absolute values;
// gcd(a, 0) is |a| and gcd(0, 0) is 0. A gcd of 2^63 (-2^63 with 0 or with
// itself) has no Int and is refused with the generic failure.
// Returns: the gcd, never negative.
int64_t gcd(int64_t a, int64_t b) {
  const uint64_t g = gcd_magnitude(a, b);
  if (g > static_cast<uint64_t>(INT64_MAX)) past_int_range("gcd", a, b);
  return static_cast<int64_t>(g);
}

// Least common multiple of |a| and |b|, as |b| * (|a| / gcd); 0 when either is 0. An lcm past the
// Int range (above 2^63 - 1) has no Int and is refused with the generic failure: a wrapped product
// would be some other number.
// Returns: the lcm, never negative.
int64_t lcm(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  const auto abs_a = static_cast<uint64_t>(wrap_abs(a)), abs_b = static_cast<uint64_t>(wrap_abs(b));
  const unsigned __int128 m = static_cast<unsigned __int128>(abs_b) * (abs_a / std::gcd(abs_a, abs_b));
  if (m > static_cast<unsigned __int128>(INT64_MAX)) {
    fail("lcm: the lcm of a = " + std::to_string(a) + " and b = " + std::to_string(b) + " is past the Int range");
  }
  return static_cast<int64_t>(m);
}

// base to the power exp modulo mod by square-and-multiply, products exact in
// 128 bits. A negative exp is the power -exp of the inverse of base modulo
// |mod|, refused with the generic failure where there is none (base and mod
// not coprime). exp = 0 answers 1 reduced modulo mod. mod = 0 (no residues)
// is refused with the generic failure. The residue takes the sign of mod
// (floored), so a negative mod gives a result in mod+1..0 (mod = 1 and -1
// answer 0).
// Returns: base^exp mod mod.
int64_t mod_pow(int64_t base, int64_t exp, int64_t mod) {
  if (mod == 1) return 0;
  if (mod == 0) fail("mod_pow: the modulus mod must not be 0");
  if (exp == 0) return floor_mod(1, mod);
  if (exp > 0) return pow_mod(base, static_cast<uint64_t>(exp), mod);
  if (mod == -1) return 0;
  uint64_t inverse = 0;
  if (!inverse_mod(base, mod, inverse))
    fail("mod_pow: " + std::to_string(base) + " has no inverse modulo " + std::to_string(mod) +
         ", so no negative power (exp " + std::to_string(exp) + ")");
  return pow_mod(floor_mod(static_cast<int64_t>(inverse), mod), magnitude(exp), mod);
}

// Prime factorisation of n, each prime repeated by its multiplicity (trial
// division, then Pollard's rho for a large cofactor). 0 and 1 answer []; a
// negative n is refused with the generic failure.
// Returns: the prime factors of n, ascending, e.g. [2, 2, 3] for 12.
//
// Trial division up to the square root of a prime cofactor near 2^63 takes
// billions of steps; past a small bound the cofactor is split with
// Pollard's rho instead. Prime factorisations are unique, so the results
// are those of plain trial division.
std::vector<int64_t> prime_factors(int64_t n) {
  argument_checks::require_count("n", n);
  std::vector<int64_t> out;
  if (n < 2) return out;
  int64_t r = n;
  while (r % 2 == 0) {
    out.push_back(2);
    r /= 2;
  }
  for (int64_t i = 3; i <= kTrialBound && i <= r / i; i += 2) {
    while (r % i == 0) {
      out.push_back(i);
      r /= i;
    }
  }
  if (r >= 2) {
    const std::size_t small = out.size();
    split_large(r, out);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(small), out.end());
  }
  return out;
}

// Euler's totient: how many of 1..n are coprime to n, from the prime factors
// of n. n = 1 answers 1 and 0 answers 0; a negative n is refused with the
// generic failure.
// Returns: phi(n).
//
// result * (1 - 1/p) per distinct prime p; each division is exact, so the
// order of the primes does not matter.
int64_t euler_totient(int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 2) return n == 1 ? 1 : 0;
  if (n == 2 || n == 3) return n - 1;
  int64_t result = n, last = 0;
  for (int64_t p : prime_factors(n)) {
    if (p == last) continue;
    result -= result / p;
    last = p;
  }
  return result;
}

// All primes up to and including n by the sieve of Eratosthenes. n below 2
// answers []; n above 100,000,000 is refused with the generic failure.
// Returns: the primes <= n, ascending.
std::vector<int64_t> sieve_of_eratosthenes(int64_t n) {
  if (n < 2) return {};
  if (n > kMaxSieve) fail("sieve bound above 100,000,000");
  const auto size = static_cast<std::size_t>(n) + 1;
  std::vector<uint8_t> composite(size, 0);
  // Each prime's pass pays for the multiples it marks as it begins; the
  // collection a block of the table at a time.
  for (std::size_t i = 2; i * i < size; ++i)
    if (!composite[i]) {
      guard::charge((size - i * i) / i + 1, guard::kOp);
      for (std::size_t k = i * i; k < size; k += i) composite[k] = 1;
    }
  std::vector<int64_t> primes;
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  for (std::size_t b = 2; b < size; b += kBlock) {
    const std::size_t end = std::min(size, b + kBlock);
    guard::charge(end - b, guard::kOp);
    for (std::size_t k = b; k < end; ++k)
      if (!composite[k]) primes.push_back(static_cast<int64_t>(k));
  }
  return primes;
}

// Tests whether a and b share no factor other than 1, by the gcd of their
// magnitudes; a number is coprime to 0 only when it is 1 or -1.
// Returns: true when gcd(a, b) is 1.
bool is_coprime(int64_t a, int64_t b) { return gcd_magnitude(a, b) == 1; }

// Extended Euclid on a and b as given (signs kept, floored quotients), so g
// can come out negative, e.g. [-1, 2, 1] for (3, -7); b = 0 answers [a, 1, 0].
// A gcd of 2^63 (-2^63 with 0 or with itself) has no Int and is refused with
// the generic failure.
// Returns: [g, x, y] with a*x + b*y = g and |g| the gcd of a and b.
std::vector<int64_t> extended_gcd(int64_t a, int64_t b) {
  std::vector<int64_t> gxy = bezout(a, b);
  if (gxy[0] == INT64_MIN) past_int_range("extended_gcd", a, b);
  return gxy;
}

// Inverse of a modulo m from `number_theory.extended_gcd`, answering -1 when
// its g is not 1, so -1 means no inverse. A negative m is refused with the
// generic failure, and m = 0 answers -1 except for a = 1, which answers 0.
// Returns: x in 0..m-1 with a*x = 1 mod m, or -1 when there is none.
int64_t mod_inverse(int64_t a, int64_t m) {
  argument_checks::require_count("m", m);
  const auto gxy = bezout(a, m);
  if (gxy[0] != 1) return -1;
  int64_t t = m == 0 ? 0 : floor_mod(gxy[1], m);
  if (t < 0) t = wrap_add(t, m);
  return t;
}


// The n-th Fibonacci number with F(0) = 0 and F(1) = 1, by fast doubling; a negative n is refused
// with the generic failure.
// F(92) = 7540113804746346429 is the last that fits an Int: n above 92 is refused with the generic
// failure (a value wrapped modulo 2^64 is not F(n)).
// Returns: F(n).
//
// Fast doubling modulo 2^64: F(2k) = F(k)(2F(k+1) - F(k)),
// F(2k+1) = F(k)^2 + F(k+1)^2; the same values as the plain recurrence.
int64_t fibonacci(int64_t n) {
  argument_checks::require_count("n", n);
  if (n == 0) return 0;
  if (n > 92) fail("fibonacci: F(n) past the Int range for n above 92");
  uint64_t f = 0, g = 1;  // F(k), F(k+1) for the bits read so far
  for (int bit = 62; bit >= 0; --bit) {
    const uint64_t f2 = f * (2 * g - f);
    const uint64_t g2 = f * f + g * g;
    f = f2;
    g = g2;
    if ((static_cast<uint64_t>(n) >> bit) & 1) {
      const uint64_t next = f + g;
      f = g;
      g = next;
    }
  }
  return static_cast<int64_t>(f);
}

// Tests whether n is the square of an Int, by an integer Newton square root;
// 0 is a square and negatives are not.
// Returns: true when n = k*k for some Int k.
bool is_perfect_square(int64_t n) {
  if (n < 0) return false;
  if (n == 0) return true;
  // Integer Newton from floor((n + 1) / 2), written so n + 1 cannot overflow.
  const auto u = static_cast<uint64_t>(n);
  uint64_t x = u / 2 + (u & 1);
  uint64_t y;
  if (x >= u) {
    y = u;
  } else {
    do {
      y = x;
      x = (y + u / y) / 2;
    } while (x < y);
  }
  return y * y == u;
}

const Module& module() {
  static const Module m{"number_theory",
                        {
                            fn("is_prime", &is_prime),
                            fn("gcd", &gcd),
                            fn("lcm", &lcm),
                            fn("mod_pow", &mod_pow),
                            fn("euler_totient", &euler_totient),
                            fn("prime_factors", &prime_factors),
                            fn("sieve_of_eratosthenes", &sieve_of_eratosthenes),
                            fn("is_coprime", &is_coprime),
                            fn("extended_gcd", &extended_gcd),
                            fn("mod_inverse", &mod_inverse),
                            fn("fibonacci", &fibonacci),
                            fn("is_perfect_square", &is_perfect_square),
                        }};
  return m;
}

}  // namespace vorn::lib::number_theory
