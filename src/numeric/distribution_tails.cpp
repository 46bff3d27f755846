// Tails and inverses of six laws; see distribution_tails.h.
#include "numeric/distribution_tails.h"

#include <cmath>
#include <limits>

#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/binomial.h"
#include "numeric/special.h"

namespace vorn::numeric {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLnPi = 1.1447298858494002;
constexpr int kMaxEvaluations = 200;
// A discrete quantile compares a tail with q within this relative slack, so
// that q given as a tail value (computed elsewhere to its last digits) finds
// its own k although the two tails differ in the last digits; against 1 - q
// also half a unit of q near 1.
constexpr double kSlackBelow = 1.0 - 1e-12;
constexpr double kSlackAbove = 1.0 + 1e-12;

// A law on x > 0 as the solver sees it: the tail solved on, x times the
// density of that tail (its derivative, up to sign), and whether the tail
// rises with x (a lower tail).
struct Law {
  double (*tail)(double x, double a, double b);
  double (*xpdf)(double x, double a, double b);
  double a, b;
  bool rising;
};

// ln(t / q), by the ratio where it is near 1: ln t - ln q would carry the
// rounding of ln q, a unit of 460 at q = 1e-200 (5e-14 relative in t).
double log_ratio(double t, double q, double lq) {
  const double r = t / q;
  if (r > 0.5 && r < 2.0) return std::log(r);
  return std::log(t) - lq;
}

// The x > 0 with law.tail(x) = q for q in (0, 1): Newton steps on
// ln tail(x) - ln q in ln x from x0, inside a bracket that starts as all
// positive doubles and bisects (geometrically) when a step would leave it.
// 0 when the root lies below the smallest double, +inf above the largest.
double solve(const Law& law, double q, double x0) {
  double lo = std::numeric_limits<double>::denorm_min();
  double hi = std::numeric_limits<double>::max();
  const double t_lo = law.tail(lo, law.a, law.b);
  const double t_hi = law.tail(hi, law.a, law.b);
  if (law.rising ? t_lo >= q : t_lo <= q) return 0.0;
  if (law.rising ? t_hi < q : t_hi > q) return kInf;
  const double lq = std::log(q);
  double x = (x0 > lo && x0 < hi) ? x0 : 1.0;
  for (int it = 0; it < kMaxEvaluations; ++it) {
    const double t = law.tail(x, law.a, law.b);
    if (t == q) return x;
    const bool root_below = law.rising ? t > q : t < q;
    if (root_below)
      hi = x;
    else
      lo = x;
    double next = kNaN;
    if (t > 0.0) {
      const double slope = law.xpdf(x, law.a, law.b) / t;
      const double step = log_ratio(t, q, lq) / (law.rising ? slope : -slope);
      if (std::isfinite(step)) {
        if (std::fabs(step) <= 2e-16) return x * std::exp(-step);
        next = x * std::exp(-step);
      }
    }
    if (!(next > lo && next < hi)) {
      next = std::exp(0.5 * (std::log(lo) + std::log(hi)));
      if (!(next > lo && next < hi)) return x;
    }
    if (hi - lo <= 4e-16 * lo) return next;
    x = next;
  }
  return x;
}

// The standard normal quantile, infinite at the ends.
double z_lower(double p) {
  if (p <= 0.0) return -kInf;
  if (p >= 1.0) return kInf;
  return normal_quantile(p);
}

// ---- the gamma law at a large shape.

// Past this shape the incomplete gamma's fraction and series drift (their
// error grows as sqrt(a): 2.6e-13 near the mean at a = 1e9, 1e-12 at 1e10)
// and the tails take Temme's uniform expansion instead.
constexpr double kTemmeFromShape = 1e9;

// d - ln(1 + d) = -log1pmx(d), without the cancellation near 0.
double gamma_half_eta2(double d) { return -log1pmx(d); }

// Q(a, x) (upper) or P(a, x) by Temme's uniform expansion, x - a given
// apart (exact where the caller has it, as a Poisson k + 1 past 2^53 is
// not): with d = x / a - 1 and eta = sign(d) sqrt(2 (d - ln(1 + d))),
// Q = erfc(eta sqrt(a / 2)) / 2 + R and P = erfc(-eta sqrt(a / 2)) / 2 - R,
// R = exp(-a eta^2 / 2) / sqrt(2 pi a) (c0(eta) + c1(eta) / a). The next
// term is below 1e-20 of the tail from a = 1e9 on; near eta = 0, where the
// closed forms of c0 and c1 cancel, their Taylor series.
double gamma_tail_large(double a, double x_minus_a, bool upper) {
  const double d = x_minus_a / a;
  const double half_eta2 = gamma_half_eta2(d);
  const double eta = std::copysign(std::sqrt(2.0 * half_eta2), d);
  double c0 = 0.0;
  double c1 = 0.0;
  if (std::fabs(eta) < 0.01) {
    c0 = -1.0 / 3.0 + eta * (1.0 / 12.0 + eta * (-2.0 / 135.0 + eta * (1.0 / 864.0 + eta * (1.0 / 2835.0))));
    c1 = -1.0 / 540.0 + eta * (-1.0 / 288.0 + eta * (1.0 / 378.0));
  } else {
    c0 = 1.0 / d - 1.0 / eta;
    c1 = 1.0 / (eta * eta * eta) - 1.0 / (d * d * d) - 1.0 / (d * d) - 1.0 / (12.0 * d);
  }
  const double z = eta * std::sqrt(a);
  const double r = std::exp(-a * half_eta2) / std::sqrt(2.0 * 3.141592653589793 * a) * (c0 + c1 / a);
  const double v = upper ? normal_sf(z) + r : normal_sf(-z) - r;
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// ---- the beta law at two large shapes.

// Temme's uniform expansion of I_x(a, b) for a and b both large. With r = a
// + b, p = a / r, q = b / r and D = r x - a (x - p carried apart, exact
// where the caller has it), E = a phi(D / a) + b phi(-D / b) = r eta^2 / 2,
// phi(d) = d - ln(1 + d), and z = sign(D) sqrt(2 E):
//   I_x(a, b) = Phi(z) - R,  1 - I_x(a, b) = Phi(-z) + R,
//   R = e^-E / sqrt(2 pi A) Gamma*(r) / (Gamma*(a) Gamma*(b)) sum_k G_k(H) / A^k,
// A = min(a, b), H = z / sqrt(A), Gamma*(s) = e^stirling_error(s). The G_k
// come from the map t -> eta in variables scaled by m = min(p, q), where the
// singularities nearest the saddle lie near |Z| = sqrt(4 pi) whatever p:
// with t = p + sqrt(p q m) V and eta = sqrt(m) Z, V V' = Z (1 + b1 V) (1 -
// b2 V), b1 = sqrt(q m / p), b2 = sqrt(p m / q); F(Z) = Z / V(Z), G_k = (F_k
// - F_k(0)) / Z and F_(k+1) = G_k' from F_0 = F. Near the saddle (|H| <= 1)
// the G_k come from F's Taylor series at 0, farther out from the Taylor
// jets of V at H by its differential equation. From A = 150 on, 11 terms
// hold the tails to about 1e-15 plus the rounding of E (a few units of E
// in the last place: 7e-13 relative at 1e-300).
constexpr int kBetaTerms = 11;        // G_0 .. G_10
constexpr int kBetaSeries = 64;       // F's Taylor coefficients 0 .. 63
constexpr double kBetaFromShape = 150.0;

struct BetaSeries {
  double p = -1.0;
  double b1 = 0.0, b2 = 0.0;
  double f[kBetaSeries];          // F's Taylor coefficients at 0
  double f_at_0[kBetaTerms + 1];  // F_k(0) = f[2k] (2k - 1)!!
};

// F's Taylor series for the shapes' ratio p, from V's at 0 (V = Z + v_2 Z^2
// + ...) by V V' = Z P(V): (j + 1) v_j = [Z^(j - 1)] P(V) - sum_(i = 2)^(j -
// 1) (j + 1 - i) v_i v_(j + 1 - i), then F = 1 / (V / Z). (Both recurrences
// hold their coefficients to about 1e-12 relative; Lagrange's inversion
// from Z = V W(V) cancels.)
void beta_series(BetaSeries& s, double p) {
  const double q = 1.0 - p;
  s.p = p;
  s.b1 = p <= q ? std::sqrt(q) : q / std::sqrt(p);  // sqrt(q m / p)
  s.b2 = p <= q ? p / std::sqrt(q) : std::sqrt(p);  // sqrt(p m / q)
  const double c1 = s.b1 - s.b2;
  const double c2 = -s.b1 * s.b2;
  constexpr int N = kBetaSeries;
  double v[N + 1] = {};
  v[1] = 1.0;
  for (int j = 2; j <= N; ++j) {
    double vv = 0.0;  // [Z^(j - 1)] V^2
    for (int i = 1; i < j - 1; ++i) vv += v[i] * v[j - 1 - i];
    double acc = c1 * v[j - 1] + c2 * vv;
    for (int i = 2; i < j; ++i) acc -= v[i] * (j + 1.0 - i) * v[j + 1 - i];
    v[j] = acc / (j + 1.0);
  }
  s.f[0] = 1.0;
  for (int n = 1; n < N; ++n) {
    double acc = 0.0;
    for (int i = 1; i <= n; ++i) acc -= v[i + 1] * s.f[n - i];
    s.f[n] = acc;
  }
  double odd = 1.0;
  for (int k = 0; k <= kBetaTerms; ++k) {
    s.f_at_0[k] = s.f[2 * k] * odd;
    odd *= 2.0 * k + 1.0;
  }
}

const BetaSeries& beta_series_for(double p) {
  thread_local BetaSeries cache;
  if (cache.p != p) beta_series(cache, p);
  return cache;
}

// G_k(h), k < kBetaTerms, into g: by the series at 0 for |h| <= 1, else from
// the jets at h, v0 = V(h).
void beta_coefficients(const BetaSeries& s, double h, double v0, double* g) {
  constexpr int K = kBetaTerms;
  if (std::fabs(h) <= 1.0) {
    // G_k(h) = sum_j f[j + 1 + 2k] (j + 2) (j + 4) ... (j + 2k) h^j.
    for (int k = 0; k < K; ++k) {
      double acc = 0.0;
      for (int j = kBetaSeries - 2 - 2 * k; j >= 0; --j) {
        double weight = 1.0;
        for (int i = 1; i <= k; ++i) weight *= j + 2.0 * i;
        acc = acc * h + s.f[j + 1 + 2 * k] * weight;
      }
      g[k] = acc;
    }
    return;
  }
  // V's jet at h to order K: V V' = Z P(V), P = 1 + (b1 - b2) V - b1 b2 V^2.
  const double c1 = s.b1 - s.b2;
  const double c2 = -s.b1 * s.b2;
  double v[K + 1];
  double pj[K + 1];
  v[0] = v0;
  for (int j = 0; j < K; ++j) {
    double vv = 0.0;
    for (int i = 0; i <= j; ++i) vv += v[i] * v[j - i];
    pj[j] = (j == 0 ? 1.0 : 0.0) + c1 * v[j] + c2 * vv;
    double rhs = h * pj[j] + (j > 0 ? pj[j - 1] : 0.0);
    for (int i = 1; i <= j; ++i) rhs -= v[i] * (j - i + 1.0) * v[j - i + 1];
    v[j + 1] = rhs / (v[0] * (j + 1.0));
  }
  // F = Z / V, then G_k = (F_k - F_k(0)) / Z and F_(k+1) = G_k'.
  double fk[K + 1];
  for (int j = 0; j <= K; ++j) {
    double acc = (j == 0 ? h : (j == 1 ? 1.0 : 0.0));
    for (int i = 1; i <= j; ++i) acc -= v[i] * fk[j - i];
    fk[j] = acc / v[0];
  }
  int order = K;
  for (int k = 0; k < K; ++k) {
    double gk[K + 1];
    for (int j = 0; j <= order; ++j) {
      const double top = fk[j] - (j == 0 ? s.f_at_0[k] : 0.0) - (j > 0 ? gk[j - 1] : 0.0);
      gk[j] = top / h;
    }
    g[k] = gk[0];
    for (int j = 0; j < order; ++j) fk[j] = (j + 1.0) * gk[j + 1];
    --order;
  }
}

// Both tails of I_x(a, b) for large a and b, D = r x - a as above; false
// (and nothing set) where |H| passes h_limit.
bool beta_tails_large(double a, double b, double d, double& lower, double& upper, double h_limit = kInf) {
  const double r = a + b;
  const double p = a / r;
  const double q = b / r;
  const double big_a = a < b ? a : b;
  const double e = a * gamma_half_eta2(d / a) + b * gamma_half_eta2(-d / b);
  if (!(e <= 0.5 * h_limit * h_limit * big_a)) return false;
  if (!(e < 800.0)) {  // both tails below the smallest double, or x at an end
    lower = d < 0.0 ? 0.0 : 1.0;
    upper = d < 0.0 ? 1.0 : 0.0;
    return true;
  }
  const double z = std::copysign(std::sqrt(2.0 * e), d);
  const double h = z / std::sqrt(big_a);
  const BetaSeries& s = beta_series_for(p);
  // V(h) = (x - p) / sqrt(p q m) = D / (r sqrt(p q m)) = D / (A sqrt(max(p, q))).
  const double v0 = d / (big_a * std::sqrt(p < q ? q : p));
  double g[kBetaTerms];
  beta_coefficients(s, h, v0, g);
  double sum = 0.0;
  double scale = 1.0;
  double last = kInf;
  for (int k = 0; k < kBetaTerms; ++k) {
    const double term = g[k] * scale;
    if (k > 1 && std::fabs(term) > std::fabs(last)) break;  // the expansion has turned
    sum += term;
    if (std::fabs(term) <= 1e-18 * std::fabs(sum)) break;
    last = term;
    scale /= big_a;
  }
  const double ratio = std::exp((stirling_error(r) - stirling_error(a)) - stirling_error(b));
  const double rem = std::exp(-e) / std::sqrt(2.0 * 3.141592653589793 * big_a) * ratio * sum;
  const double lo = normal_sf(-z) - rem;
  const double up = normal_sf(z) + rem;
  lower = lo < 0.0 ? 0.0 : (lo > 1.0 ? 1.0 : lo);
  upper = up < 0.0 ? 0.0 : (up > 1.0 ? 1.0 : up);
  return true;
}

// ---- chi-squared: a = df / 2.

// Solved in y = x / 2, the gamma law's own variable, so that the bracket
// reaches the smallest doubles.
double chi2_upper(double y, double a, double) {
  return a > kTemmeFromShape && std::isfinite(y) ? gamma_tail_large(a, y - a, true) : regularized_gamma_q(a, y);
}
double chi2_lower(double y, double a, double) {
  return a > kTemmeFromShape && std::isfinite(y) ? gamma_tail_large(a, y - a, false) : regularized_gamma_p(a, y);
}
// y^a e^-y / Gamma(a); at a large shape by Stirling's series, exp(-a (d - ln(1 + d))) sqrt(a / (2 pi)) / (1 +
// 1 / (12 a)), d = y / a - 1, where the logarithms would cancel.
double chi2_ypdf(double y, double a, double) {
  if (a > kTemmeFromShape)
    return std::exp(-a * gamma_half_eta2((y - a) / a)) * std::sqrt(a / (2.0 * 3.141592653589793)) /
           (1.0 + 1.0 / (12.0 * a));
  return std::exp(a * std::log(y) - y - log_gamma(a));
}

// Wilson-Hilferty from the lower-tail normal quantile z; near 0 the first
// term of the lower series, P(a, y) ~ y^a / Gamma(a + 1).
double chi2_start(double df, double z, double lower_p) {
  const double c = 2.0 / (9.0 * df);
  const double base = 1.0 - c + z * std::sqrt(c);
  const double wh = base > 0.0 ? df * base * base * base : 0.0;
  if (lower_p > 0.0 && lower_p < 0.5) {
    const double a = 0.5 * df;
    const double small = 2.0 * std::exp((std::log(lower_p) + log_gamma(a + 1.0)) / a);
    return wh > small ? wh : small;
  }
  return wh;
}

// ---- Student's t: a = df.

double t_log_pdf(double x, double df) {
  const double u = x * x / df;
  const double l = std::isfinite(u) ? std::log1p(u) : 2.0 * std::log(x) - std::log(df);
  return log_gamma(0.5 * (df + 1.0)) - log_gamma(0.5 * df) - 0.5 * (std::log(df) + kLnPi) - 0.5 * (df + 1.0) * l;
}
double t_upper(double x, double df, double) { return student_t_cdf(-x, df); }
double t_central(double x, double df, double) { return student_t_central(x, df); }
double t_xpdf(double x, double df, double) { return std::exp(std::log(x) + t_log_pdf(x, df)); }
double t_xpdf2(double x, double df, double) { return 2.0 * std::exp(std::log(x) + t_log_pdf(x, df)); }

// Cornish-Fisher from the upper normal quantile z, or where the tail is
// heavy its power law P(T > t) ~ K t^-df; the closed forms for df 1 and 2.
double t_start(double q, double df) {
  if (df == 1.0) return 1.0 / std::tan(3.141592653589793 * q);
  if (df == 2.0) return (1.0 - 2.0 * q) / std::sqrt(2.0 * q * (1.0 - q));
  const double z = -normal_quantile(q);
  const double z2 = z * z;
  const double cf = z + z * (z2 + 1.0) / (4.0 * df) + z * ((5.0 * z2 + 16.0) * z2 + 3.0) / (96.0 * df * df);
  const double lk =
      log_gamma(0.5 * (df + 1.0)) - log_gamma(0.5 * df) + 0.5 * (df - 1.0) * std::log(df) - 0.5 * kLnPi - std::log(df);
  const double la = (lk - std::log(q)) / df;
  const double heavy = la < 700.0 ? std::exp(la) : 1e300;
  return heavy * heavy > 4.0 * df ? heavy : cf;
}

// P(T > x) for x >= 0 solved for x, q in (0, 1/2).
double t_upper_root(double q, double df) {
  if (q >= 0.25) {
    const Law law{&t_central, &t_xpdf2, df, 0.0, true};
    return solve(law, 1.0 - 2.0 * q, t_start(q, df));
  }
  const Law law{&t_upper, &t_xpdf, df, 0.0, false};
  return solve(law, q, t_start(q, df));
}

// ---- F: a = dfn, b = dfd.

// Where the incomplete beta's fraction is long it drifts near the mean (about
// 2e-17 (a + b): 2e-11 at dfn = 1000, dfd = 1e7, 6e-12 at dfn = 300, dfd =
// 6e5). Both halves of the degrees of freedom at kBetaFromShape or more with
// the larger past 5e5 take the large-shape expansion everywhere; the smaller
// from 20 and the larger from 5,000 take it within |H| <= 1 of the mean,
// where its series holds them to 3e-14 (farther out the fraction is short).
double f_shift(double f, double d1, double d2);

bool f_expanded(double f, double d1, double d2, double& lower, double& upper) {
  const double a = 0.5 * d1;
  const double b = 0.5 * d2;
  const double big = a > b ? a : b;
  const double small = a > b ? b : a;
  if (!std::isfinite(big) || !(f > 0.0) || !std::isfinite(f)) return false;
  if (small >= kBetaFromShape && big > 5e5) return beta_tails_large(a, b, f_shift(f, d1, d2), lower, upper);
  if (small >= 20.0 && big >= 5000.0) return beta_tails_large(a, b, f_shift(f, d1, d2), lower, upper, 1.0);
  return false;
}

// D = r x - a for x = d1 f / (d2 + d1 f): a (f - 1) / (1 + rho f), rho = d1
// / d2, the roundings of rho and rho f carried.
double f_shift(double f, double d1, double d2) {
  const double a = 0.5 * d1;
  const double rho = d1 / d2;
  const double t = rho * f;
  if (!(t < 1e300)) return 0.5 * d2;  // x is 1 to the last place
  const double t_lo = rt::fma(rho, f, -t) + f * (rt::fma(-rho, d2, d1) / d2);
  const double s = 1.0 + t;
  const double s_lo = ((1.0 - s) + t) + t_lo;
  return (a / s) * (f - 1.0) * (1.0 - s_lo / s);
}

double f_upper(double x, double d1, double d2) { return f_sf(x, d1, d2); }
double f_lower(double x, double d1, double d2) { return f_cdf(x, d1, d2); }
// Past this a degree of freedom's own spread is below 1e-145 of its mean,
// and F is the chi-squared limit on the other side: d2 / chi2(d2) as dfn
// grows, chi2(d1) / d1 as dfd grows (the law's next term is about 1 / df
// relative). There dfn x and dfd + dfn x would overflow.
constexpr double kFLimitShape = 1e290;

// x times F's density; past kFLimitShape that of the chi-squared limit.
double f_xpdf(double x, double d1, double d2) {
  if (d1 > kFLimitShape && !(d2 > kFLimitShape)) return chi2_ypdf(0.5 * d2 / x, 0.5 * d2, 0.0);
  if (d2 > kFLimitShape && !(d1 > kFLimitShape)) return chi2_ypdf(0.5 * d1 * x, 0.5 * d1, 0.0);
  const double a = 0.5 * d1;
  const double b = 0.5 * d2;
  const double lw = -std::log1p(d2 / (d1 * x));
  const double lv = -std::log1p(d1 * x / d2);
  return std::exp(a * lw + b * lv - (log_gamma(a) + log_gamma(b) - log_gamma(a + b)));
}

// ln F is roughly normal with variance 2 / dfn + 2 / dfd.
double f_start(double z, double d1, double d2) { return std::exp(z * std::sqrt(2.0 / d1 + 2.0 / d2)); }

// ---- discrete search: the smallest integer k in (lo, hi] with ok(k), ok
// false at lo and true at hi, monotone.
template <class Ok>
double smallest_true(double lo, double hi, const Ok& ok) {
  for (int it = 0; it < 2200 && hi - lo > 1.0; ++it) {
    const double mid = std::floor(lo + 0.5 * (hi - lo));
    if (mid <= lo || mid >= hi) break;
    if (ok(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

}  // namespace

double chi2_sf(double x, double df) {
  if (x <= 0.0) return 1.0;
  if (0.5 * df > kTemmeFromShape && std::isfinite(df) && std::isfinite(x))
    return gamma_tail_large(0.5 * df, 0.5 * (x - df), true);
  return regularized_gamma_q(0.5 * df, 0.5 * x);
}
double chi2_cdf(double x, double df) {
  if (x <= 0.0) return 0.0;
  if (0.5 * df > kTemmeFromShape && std::isfinite(df) && std::isfinite(x))
    return gamma_tail_large(0.5 * df, 0.5 * (x - df), false);
  return regularized_gamma_p(0.5 * df, 0.5 * x);
}

double chi2_isf(double q, double df) {
  if (std::isnan(q) || !(df > 0.0)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return 0.0;
  const double a = 0.5 * df;
  if (q <= 0.5) {
    const Law law{&chi2_upper, &chi2_ypdf, a, 0.0, false};
    return 2.0 * solve(law, q, 0.5 * chi2_start(df, -normal_quantile(q), 0.0));
  }
  const Law law{&chi2_lower, &chi2_ypdf, a, 0.0, true};
  return 2.0 * solve(law, 1.0 - q, 0.5 * chi2_start(df, normal_quantile(1.0 - q), 1.0 - q));
}

double chi2_ppf(double q, double df) {
  if (std::isnan(q) || !(df > 0.0)) return kNaN;
  if (q <= 0.0) return 0.0;
  if (q >= 1.0) return kInf;
  if (q >= 0.5) return chi2_isf(1.0 - q, df);
  const Law law{&chi2_lower, &chi2_ypdf, 0.5 * df, 0.0, true};
  return 2.0 * solve(law, q, 0.5 * chi2_start(df, normal_quantile(q), q));
}

double t_sf(double x, double df) { return student_t_cdf(-x, df); }
double t_cdf(double x, double df) { return student_t_cdf(x, df); }

double t_isf(double q, double df) {
  if (std::isnan(q) || !(df > 0.0)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return -kInf;
  if (q == 0.5) return 0.0;
  if (q > 0.5) return -t_upper_root(1.0 - q, df);
  return t_upper_root(q, df);
}

double t_ppf(double q, double df) { return q == 0.5 ? 0.0 : -t_isf(q, df); }

namespace {

bool f_limit(double x, double dfn, double dfd, double& lower, double& upper) {
  if (!(x > 0.0) || std::isnan(x)) return false;
  if (dfn > kFLimitShape && !(dfd > kFLimitShape) && dfd > 0.0) {
    // P(F > x) = P(chi2(dfd) < dfd / x)
    const double y = x == kInf ? 0.0 : dfd / x;
    upper = chi2_cdf(y, dfd);
    lower = chi2_sf(y, dfd);
    return true;
  }
  if (dfd > kFLimitShape && !(dfn > kFLimitShape) && dfn > 0.0) {
    // P(F > x) = P(chi2(dfn) > dfn x)
    const double y = dfn * x;
    upper = chi2_sf(y, dfn);
    lower = chi2_cdf(y, dfn);
    return true;
  }
  return false;
}

}  // namespace

double f_sf(double x, double dfn, double dfd) {
  double lower = 0.0;
  double upper = 0.0;
  if (f_limit(x, dfn, dfd, lower, upper) || f_expanded(x, dfn, dfd, lower, upper)) return upper;
  return f_distribution_sf(x, dfn, dfd);
}
double f_cdf(double x, double dfn, double dfd) {
  double lower = 0.0;
  double upper = 0.0;
  if (f_limit(x, dfn, dfd, lower, upper) || f_expanded(x, dfn, dfd, lower, upper)) return lower;
  return f_distribution_cdf(x, dfn, dfd);
}

double f_isf(double q, double dfn, double dfd) {
  if (std::isnan(q) || !(dfn > 0.0) || !(dfd > 0.0)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return 0.0;
  if (q <= 0.5) {
    const Law law{&f_upper, &f_xpdf, dfn, dfd, false};
    return solve(law, q, f_start(-normal_quantile(q), dfn, dfd));
  }
  const Law law{&f_lower, &f_xpdf, dfn, dfd, true};
  return solve(law, 1.0 - q, f_start(normal_quantile(1.0 - q), dfn, dfd));
}

double f_ppf(double q, double dfn, double dfd) {
  if (std::isnan(q) || !(dfn > 0.0) || !(dfd > 0.0)) return kNaN;
  if (q <= 0.0) return 0.0;
  if (q >= 1.0) return kInf;
  if (q >= 0.5) return f_isf(1.0 - q, dfn, dfd);
  const Law law{&f_lower, &f_xpdf, dfn, dfd, true};
  return solve(law, q, f_start(normal_quantile(q), dfn, dfd));
}

double norm_sf(double x) { return normal_sf(x); }
double norm_cdf(double x) { return normal_sf(-x); }
double norm_isf(double q) { return -z_lower(q); }
double norm_ppf(double q) { return z_lower(q); }

namespace {

// From n = 20,000 on the incomplete beta (its fraction's error about 2e-17
// n near the mean, its front factor's a few units of c ln(p (a + b)) in the
// tails) gives way to the sum of the probabilities from k away from the
// mean, by Loader's pmf at k and the ratio of neighbours: at most this many
// terms, else the incomplete beta still answers.
constexpr double kSumFromN = 20000.0;
constexpr int kMaxSumTerms = 200000;

// What binomial_log_pmf's deviance d(x, m) = x ln(x / m) + m - x misses
// at the true m + dm: near m (its series) the move (1 - x / m) dm; where it
// takes the direct form (|x - m| >= (x + m) / 10) the direct form again in
// two doubles (the rounding of x / m, of x ln(x / m) and of the sums, each
// about a unit of d's largest term), less the direct form as it rounds.
double deviance_rounding(double x, double m, double dm) {
  if (std::fabs(x - m) < 0.1 * (x + m)) return dm * (1.0 - x / m);
  const double r = x / m;
  const double r_lo = rt::fma(-r, m, x) / m;
  const double l = std::log(r);
  const double ph = x * l;
  const double pl = rt::fma(x, l, -ph);
  const double a = m - x;
  const double a_b = a - m;
  const double a_lo = (m - (a - a_b)) + (-x - a_b);
  const double sh = ph + a;
  const double s_lo = (ph - (sh - (sh - ph))) + (a - (sh - ph));
  const double exact = sh + (((s_lo + pl) + a_lo) + (x * (r_lo / r - dm / m) + dm));
  const double rounded = (x * std::log(x / m) + m) - x;
  return exact - rounded;
}

// Loader's logarithm of the pmf with those roundings taken back.
double binom_log_pmf(double j, double n, double p) {
  if (j == 0.0) return n * std::log1p(-p);
  if (j == n) return n * std::log(p);
  const double q = 1.0 - p;
  const double q_lo = (1.0 - q) - p;
  const double m1 = n * p;
  const double m2 = n * q;
  const double d1 = rt::fma(n, p, -m1);
  const double d2 = rt::fma(n, q, -m2) + n * q_lo;
  return binomial_log_pmf(n, j, p) - (deviance_rounding(j, m1, d1) + deviance_rounding(n - j, m2, d2));
}

// P(X <= k) (down) for k <= n p, or P(X > k) (up) for k + 1 >= n p, X ~
// Binomial(n, p) with 0 < p < 1: the terms from k (or k + 1) outwards, each
// from the last by j (1 - p) / ((n - j + 1) p) or its mirror; the rounding
// of (1 - p) / p, which the m-th term carries m times, is put back at the
// end. NaN when the terms do not settle within kMaxSumTerms.
double binom_tail_sum(double k, double n, double p, bool down) {
  const double q_hi = 1.0 - p;
  const double q_lo = (1.0 - q_hi) - p;
  double c = 0.0;
  double c_rel = 0.0;  // c (1 + c_rel) is the exact ratio of the two probabilities
  if (down) {
    c = q_hi / p;
    c_rel = ((rt::fma(-c, p, q_hi) + q_lo) / p) / c;
  } else {
    c = p / q_hi;
    c_rel = ((rt::fma(-c, q_hi, p) - c * q_lo) / q_hi) / c;
  }
  double j = down ? k : k + 1.0;
  const double lp = binom_log_pmf(j, n, p);
  if (!std::isfinite(lp)) return std::numeric_limits<double>::quiet_NaN();
  // The terms relative to the first, so that none is subnormal on the way.
  double term = 1.0;
  double sum = 1.0;
  double moment = 0.0;  // sum of m term_m
  double m = 0.0;
  bool settled = false;
  for (int it : guard::passes(0, kMaxSumTerms, guard::kFewOps)) {
    (void)it;
    if (down ? j <= 0.0 : j >= n) {
      settled = true;
      break;
    }
    term = down ? term * (j / (n - j + 1.0)) * c : term * ((n - j) / (j + 1.0)) * c;
    j = down ? j - 1.0 : j + 1.0;
    m += 1.0;
    sum += term;
    moment += m * term;
    if (term <= sum * 0x1p-60) {
      settled = true;
      break;
    }
  }
  if (!settled) return std::numeric_limits<double>::quiet_NaN();
  const double total = sum + c_rel * moment;
  return lp > -700.0 ? std::exp(lp) * total : std::exp(lp + std::log(total));
}

// The two tails of a large binomial by the sum on the side of k that holds
// no mode; NaN where the sum does not serve.
bool binom_large_tails(double kf, double nf, double p, double& lower, double& upper) {
  if (!(nf >= kSumFromN) || !(p > 0.0 && p < 1.0)) return false;
  const double mean = nf * p;
  if (kf < mean) {
    lower = binom_tail_sum(kf, nf, p, true);
    upper = 1.0 - lower;
  } else {
    upper = binom_tail_sum(kf, nf, p, false);
    lower = 1.0 - upper;
  }
  return std::isfinite(lower) && std::isfinite(upper);
}

// Past n = 1e6 with both shapes k + 1 and n - k at kBetaFromShape or more,
// where the sum is long and drifts (1.7e-12 near the mean at n = 1e7), the
// large-shape expansion, D = p (n + 1) - (k + 1) from the exact whole
// numbers (n + 1 and k + 1 as pairs of doubles, whatever their size).
constexpr double kExpandFromN = 1e6;

bool binom_expanded(double kf, int64_t n, double p, double& lower, double& upper) {
  const double nf = static_cast<double>(n);
  if (!(nf > kExpandFromN) || !(p > 0.0 && p < 1.0)) return false;
  const auto n_exact = static_cast<__int128>(n);
  const auto k_exact = static_cast<__int128>(kf);
  const double a = static_cast<double>(k_exact + 1);
  const double b = static_cast<double>(n_exact - k_exact);
  if (a < kBetaFromShape || b < kBetaFromShape) return false;
  const double r_hi = static_cast<double>(n_exact + 1);
  const double r_lo = static_cast<double>(n_exact + 1 - static_cast<__int128>(r_hi));
  const double a_lo = static_cast<double>(k_exact + 1 - static_cast<__int128>(a));
  const double ph = p * r_hi;
  const double pe = rt::fma(p, r_hi, -ph);
  const double d = (ph - a) + ((pe + p * r_lo) - a_lo);
  // I_p(k + 1, n - k) = P(X > k).
  return beta_tails_large(a, b, d, upper, lower);
}

}  // namespace

double binom_sf(double k, int64_t n, double p) {
  const double kf = std::floor(k);
  const double nf = static_cast<double>(n);
  if (kf < 0.0) return 1.0;
  if (kf >= nf) return 0.0;
  double lower = 0.0;
  double upper = 0.0;
  if (binom_expanded(kf, n, p, lower, upper)) return upper;
  if (binom_large_tails(kf, nf, p, lower, upper)) return upper;
  return incomplete_beta(p, kf + 1.0, nf - kf);
}

double binom_cdf(double k, int64_t n, double p) {
  const double kf = std::floor(k);
  const double nf = static_cast<double>(n);
  if (kf < 0.0) return 0.0;
  if (kf >= nf) return 1.0;
  double lower = 0.0;
  double upper = 0.0;
  if (binom_expanded(kf, n, p, lower, upper)) return lower;
  if (binom_large_tails(kf, nf, p, lower, upper)) return lower;
  return incomplete_beta_upper(p, kf + 1.0, nf - kf);
}

double binom_ppf(double q, int64_t n, double p) {
  if (std::isnan(q) || std::isnan(p)) return kNaN;
  const double nf = static_cast<double>(n);
  if (q <= 0.0) return -1.0;
  if (q >= 1.0) return nf;
  // cdf(k) >= q, read on the small side (1 - q is exact above 1/2).
  if (q <= 0.5) return smallest_true(-1.0, nf, [&](double k) { return binom_cdf(k, n, p) >= q * kSlackBelow; });
  const double r = 1.0 - q;
  return smallest_true(-1.0, nf, [&](double k) { return binom_sf(k, n, p) <= r * kSlackAbove + 0x1p-54; });
}

double binom_isf(double q, int64_t n, double p) {
  if (std::isnan(q) || std::isnan(p)) return kNaN;
  const double nf = static_cast<double>(n);
  if (q <= 0.0) return nf;
  if (q >= 1.0) return -1.0;
  if (q <= 0.5) return smallest_true(-1.0, nf, [&](double k) { return binom_sf(k, n, p) <= q * kSlackAbove; });
  const double r = 1.0 - q;
  return smallest_true(-1.0, nf, [&](double k) { return binom_cdf(k, n, p) >= r * kSlackBelow - 0x1p-54; });
}

double poisson_sf(double k, double mu) {
  const double kf = std::floor(k);
  if (kf < 0.0) return 1.0;
  if (kf + 1.0 > kTemmeFromShape && mu > 0.0 && std::isfinite(mu) && std::isfinite(kf))
    return gamma_tail_large(kf + 1.0, (mu - kf) - 1.0, false);
  return regularized_gamma_p(kf + 1.0, mu);
}

double poisson_cdf(double k, double mu) {
  const double kf = std::floor(k);
  if (kf < 0.0) return 0.0;
  if (kf + 1.0 > kTemmeFromShape && mu > 0.0 && std::isfinite(mu) && std::isfinite(kf))
    return gamma_tail_large(kf + 1.0, (mu - kf) - 1.0, true);
  return regularized_gamma_q(kf + 1.0, mu);
}

namespace {

// The smallest k >= 0 with ok(k), from a start near it by doubling steps
// out to a bracket, then bisection; ok is monotone and true far enough up.
template <class Ok>
double poisson_search(double start, const Ok& ok) {
  double k0 = std::floor(start);
  if (!(k0 >= 0.0)) k0 = 0.0;
  if (ok(k0)) {
    double hi = k0;
    double step = 1.0;
    double lo = hi - step;
    for (int it = 0; it < 1100 && lo >= 0.0 && ok(lo); ++it) {
      hi = lo;
      step *= 2.0;
      lo = hi - step;
    }
    if (lo < 0.0) lo = -1.0;
    return smallest_true(lo, hi, ok);
  }
  double lo = k0;
  double step = 1.0;
  double hi = lo + step;
  for (int it = 0; it < 1100 && !ok(hi); ++it) {
    lo = hi;
    step *= 2.0;
    hi = lo + step;
    if (!std::isfinite(hi)) return kInf;
  }
  return smallest_true(lo, hi, ok);
}

double poisson_start(double z, double mu) { return mu + z * std::sqrt(mu) + (z * z - 1.0) / 6.0; }

}  // namespace

double poisson_ppf(double q, double mu) {
  if (std::isnan(q) || std::isnan(mu)) return kNaN;
  if (q <= 0.0) return -1.0;
  if (q >= 1.0) return kInf;
  if (q <= 0.5)
    return poisson_search(poisson_start(normal_quantile(q), mu),
                          [&](double k) { return poisson_cdf(k, mu) >= q * kSlackBelow; });
  const double r = 1.0 - q;
  return poisson_search(poisson_start(-normal_quantile(r), mu),
                        [&](double k) { return poisson_sf(k, mu) <= r * kSlackAbove + 0x1p-54; });
}

double poisson_isf(double q, double mu) {
  if (std::isnan(q) || std::isnan(mu)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return -1.0;
  if (q <= 0.5)
    return poisson_search(poisson_start(-normal_quantile(q), mu),
                          [&](double k) { return poisson_sf(k, mu) <= q * kSlackAbove; });
  const double r = 1.0 - q;
  return poisson_search(poisson_start(normal_quantile(r), mu),
                        [&](double k) { return poisson_cdf(k, mu) >= r * kSlackBelow - 0x1p-54; });
}

}  // namespace vorn::numeric
