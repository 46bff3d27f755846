#include "numeric/kolmogorov.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/binomial.h"

namespace vorn::numeric {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPi2 = kPi * kPi;
constexpr double kPi4 = kPi2 * kPi2;
constexpr double kPi6 = kPi4 * kPi2;
constexpr double kSqrt2Pi = 2.50662827463100050242;
constexpr double kSqrt3 = 1.73205080756887729353;

double clip01(double p) {
  if (p < 0.0) return 0.0;
  if (p > 1.0) return 1.0;
  return p;
}

// n! / n^n times v, the product taken factor by factor with the scale in a
// binary exponent so that neither it nor v leaves the range on the way.
double times_factorial_over_power(double v, uint64_t n, int scale) {
  const double nd = static_cast<double>(n);
  long e = scale;
  for (uint64_t i : guard::passes(uint64_t{1}, n + 1, guard::kFewOps)) {
    v = v * (static_cast<double>(i) / nd);
    int k = 0;
    v = std::frexp(v, &k);
    e += k;
  }
  if (e < -2200) return 0.0;
  if (e > 2200) return std::numeric_limits<double>::infinity();
  return std::ldexp(v, static_cast<int>(e));
}

// Square m-by-m matrices in row order, with a binary exponent.
struct Scaled {
  std::vector<double> a;
  long e = 0;
};

void multiply(const Scaled& x, const Scaled& y, Scaled& out, std::size_t m) {
  guard::charge(m, m, m);
  out.a.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < m; ++k) {
      const double xik = x.a[i * m + k];
      if (xik == 0.0) continue;
      for (std::size_t j = 0; j < m; ++j) out.a[i * m + j] += xik * y.a[k * m + j];
    }
  out.e = x.e + y.e;
  // Keep the largest cell near 1: the cells are never negative.
  double big = 0.0;
  for (double v : out.a)
    if (v > big) big = v;
  if (big > 0.0) {
    int k = 0;
    std::frexp(big, &k);
    if (k > 256 || k < -256) {
      for (double& v : out.a) v = std::ldexp(v, -k);
      out.e += k;
    }
  }
}

// P(D_n < x) by Durbin's matrix: with t = n x = k - h, 0 < h <= 1, the
// (k, k) cell of H^n times n! / n^n, H the m = 2k - 1 square of 1/(i-j+1)!
// below its first superdiagonal, its first column and last row corrected by
// powers of h (Marsaglia, Tsang and Wang). The cells are not negative, so
// the products keep their relative precision.
double durbin_cdf(double x, uint64_t n) {
  const double t = static_cast<double>(n) * x;
  const auto k = static_cast<std::size_t>(std::floor(t)) + 1;
  const double h = static_cast<double>(k) - t;
  const std::size_t m = 2 * k - 1;
  guard::check_allocation(guard::saturating_product(m, m), 3 * sizeof(double));
  guard::charge(m, m, guard::kFewOps);
  Scaled base;
  base.a.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m && j <= i + 1; ++j) base.a[i * m + j] = 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    base.a[i * m] -= std::pow(h, static_cast<double>(i + 1));
    base.a[(m - 1) * m + i] -= std::pow(h, static_cast<double>(m - i));
  }
  if (2.0 * h - 1.0 > 0.0) base.a[(m - 1) * m] += std::pow(2.0 * h - 1.0, static_cast<double>(m));
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m && j <= i; ++j)
      for (std::size_t g = 2; g <= i - j + 1; ++g) base.a[i * m + j] /= static_cast<double>(g);
  // H^n by squaring, lowest bit first.
  Scaled result;
  bool have = false;
  Scaled tmp;
  for (uint64_t rest = n; rest > 0; rest >>= 1) {
    if (rest & 1) {
      if (!have) {
        result = base;
        have = true;
      } else {
        multiply(result, base, tmp, m);
        std::swap(result, tmp);
      }
    }
    if (rest > 1) {
      multiply(base, base, tmp, m);
      std::swap(base, tmp);
    }
  }
  const double cell = result.a[(k - 1) * m + (k - 1)];
  if (cell == 0.0) return 0.0;
  int c = 0;
  const double mant = std::frexp(cell, &c);
  const long e = result.e + c;
  if (e < -100000) return 0.0;
  return times_factorial_over_power(mant, n, static_cast<int>(e));
}

// Pelz and Good's expansion K0(z) + K1(z)/n^1/2 + K2(z)/n + K3(z)/n^3/2 of
// P(D_n <= x), z = x sqrt(n), each K in its theta-function form for small z;
// returned as 1 minus it.
double pelz_good_sf(double x, uint64_t n) {
  const double nd = static_cast<double>(n);
  const double z = std::sqrt(nd) * x;
  const double z2 = z * z, z3 = z2 * z, z4 = z2 * z2, z6 = z4 * z2;
  const double qlog = -kPi2 / 8.0 / z2;
  if (qlog < std::log(std::numeric_limits<double>::min())) return 1.0;
  double q = std::exp(qlog);
  const double k1a = -z2;
  const double k1b = kPi2 / 4.0;
  const double k2a = 6.0 * z6 + 2.0 * z4;
  const double k2b = (2.0 * z4 - 5.0 * z2) * kPi2 / 4.0;
  const double k2c = kPi4 * (1.0 - 2.0 * z2) / 16.0;
  const double k3d = kPi6 * (5.0 - 30.0 * z2) / 64.0;
  const double k3c = kPi4 * (-60.0 * z2 + 212.0 * z4) / 16.0;
  const double k3b = kPi2 * (135.0 * z4 - 96.0 * z6) / 4.0;
  const double k3a = -30.0 * z6 - 90.0 * z4 * z4;
  double kk[4] = {0.0, 0.0, 0.0, 0.0};
  // sum c_k q^((2k-1)^2) by Horner's scheme in q^(8k).
  const auto maxk = static_cast<int64_t>(std::ceil(16.0 * z / kPi));
  for (int64_t k : guard::passes(int64_t{0}, maxk, 4 * guard::kElementary)) {
    const int64_t kr = maxk - k;
    const double mo = static_cast<double>(2 * kr - 1);
    const double m2 = mo * mo, m4 = m2 * m2, m6 = m4 * m2;
    const double qp = std::pow(q, 8.0 * static_cast<double>(kr));
    const double c[4] = {1.0, k1a + k1b * m2, k2a + k2b * m2 + k2c * m4, k3a + k3b * m2 + k3c * m4 + k3d * m6};
    for (int i = 0; i < 4; ++i) kk[i] = kk[i] * qp + c[i];
  }
  const double div[4] = {z, 6.0 * z4, 72.0 * z4 * z3, 6480.0 * z6 * z4};
  for (int i = 0; i < 4; ++i) kk[i] = kk[i] * q * kSqrt2Pi / div[i];
  // The sums over all whole k of K2 and K3.
  q = std::exp(-kPi2 / 2.0 / z2);
  const double sqrt3z = kSqrt3 * z;
  double k2extra = 0.0, k3extra = 0.0;
  for (int64_t k : guard::passes(int64_t{0}, maxk, guard::kElementary)) {
    const double kd = static_cast<double>(maxk - k);
    const double ksq = kd * kd;
    const double qk = std::pow(q, ksq);
    const double kspi = kPi * kd;
    k2extra += ksq * qk;
    k3extra += (sqrt3z + kspi) * (sqrt3z - kspi) * ksq * qk;
  }
  kk[2] += k2extra * (kPi2 * kSqrt2Pi / (-36.0 * z3));
  kk[3] += k3extra * (kPi2 * kSqrt2Pi / (216.0 * z6));
  const double rn = std::sqrt(nd);
  const double sf = ((1.0 - kk[0]) - kk[1] / rn) - kk[2] / nd - kk[3] / (nd * rn);
  return sf;
}

}  // namespace

double smirnov_one_sided_sf(double x, uint64_t n) {
  if (std::isnan(x) || n == 0) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 0.0) return 1.0;
  if (x >= 1.0) return 0.0;
  const double nd = static_cast<double>(n);
  double sum = std::exp(nd * std::log1p(-x));
  const double last = std::floor(nd * (1.0 - x));
  const auto terms = last > 0.0 ? static_cast<uint64_t>(last) : 0;
  for (uint64_t j : guard::passes(uint64_t{1}, terms + 1, 4 * guard::kElementary)) {
    const double jd = static_cast<double>(j);
    if (jd >= nd) break;
    const double p = x + jd / nd;
    if (!(p < 1.0)) break;
    sum += x / p * std::exp(binomial_log_pmf(nd, jd, p));
  }
  return clip01(sum);
}

double kolmogorov_two_sided_sf(double x, uint64_t n) {
  if (std::isnan(x) || n == 0) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 0.0) return 1.0;
  if (x >= 1.0) return 0.0;
  const double nd = static_cast<double>(n);
  const double t = nd * x;
  // Ruben and Gambino's closed forms at both ends.
  if (t <= 1.0) {
    if (t <= 0.5) return 1.0;
    const double base = 2.0 * t - 1.0;
    const double cdf = times_factorial_over_power(1.0, n, 0) * std::pow(base, nd);
    return clip01(1.0 - cdf);
  }
  if (t >= nd - 1.0) return clip01(2.0 * std::pow(1.0 - x, nd));
  // From x = 1/2 on D+ and D- cannot both reach x: the two-sided tail is
  // twice the one-sided one.
  if (x >= 0.5) return clip01(2.0 * smirnov_one_sided_sf(x, n));
  const double nx2 = t * x;
  if (n <= 140) {
    if (nx2 <= 4.0) return clip01(1.0 - durbin_cdf(x, n));
    return clip01(2.0 * smirnov_one_sided_sf(x, n));
  }
  if (nx2 >= 370.0) return 0.0;
  if (nx2 >= 2.2) return clip01(2.0 * smirnov_one_sided_sf(x, n));
  if (n <= 100000 && nd * std::pow(x, 1.5) <= 1.4) return clip01(1.0 - durbin_cdf(x, n));
  return clip01(pelz_good_sf(x, n));
}

}  // namespace vorn::numeric
