#include "numeric/erlang.h"

#include <cmath>
#include <cstdint>

#include "core/work_meter.h"

namespace vorn::numeric {

namespace {

// The sign a zero takes after `steps` more multiplications by a.
double zero_after(double zero, double a, uint64_t steps) {
  const bool flip = std::signbit(a) && (steps & 1) != 0;
  return std::copysign(0.0, (std::signbit(zero) != flip) ? -1.0 : 1.0);
}

double erlang_b_steps(double a, int64_t c) {
  double b = 1.0;
  for (int64_t pass : guard::passes(c, guard::kFormula)) {
    const int64_t k = pass + 1;
    const double t = a * b;
    b = t / (t + static_cast<double>(k));
    if (b == 0) return zero_after(b, a, static_cast<uint64_t>(c - k));
    if (std::isnan(b)) return b;  // NaN from here on
  }
  return b;
}

// T / (T + S) in the order erlang.h gives, for c >= 1 and a < c; NaN or an infinity
// where that order has no finite value.
double erlang_c_direct(int64_t c, double a) {
  const double cd = static_cast<double>(c);
  double p = 1.0;  // a^k
  double f = 1.0;  // k!
  double s = 0.0;
  for (int64_t k : guard::passes(c, guard::kFormula)) {
    if (std::isinf(f)) {
      // Every later term is p / inf: a zero while p is finite (leaving s as
      // it is), NaN once p overflows.
      if (!std::isfinite(p)) return std::nan("");
      if (std::fabs(a) <= 1) {
        // p never overflows now; only its sign is still to come.
        p = zero_after(std::signbit(p) ? -0.0 : 0.0, a, static_cast<uint64_t>(c - k));
        break;
      }
      p = a * p;
      continue;
    }
    s = s + p / f;
    p = a * p;
    f = f * static_cast<double>(k + 1);
  }
  const double t = ((p / f) * cd) / (cd - a);
  return t / (t + s);
}

}  // namespace

double erlang_b(double a, int64_t c) {
  return erlang_b_steps(a, c);
}

double mmc_erlang_c(int64_t c, double lambda, double mu) {
  const double a = lambda / mu;
  const double cd = static_cast<double>(c);
  if (a >= cd) return 1.0;
  if (c < 0) return 1.0;
  if (c == 0) {
    const double d = cd - a;
    return (0 / d) / ((0 / d) + 0);
  }
  if (std::isnan(a)) return a;
  const double direct = erlang_c_direct(c, a);
  if (std::isfinite(direct)) return direct;
  const double b = erlang_b_steps(a, c);
  return (cd * b) / (cd - a * (1 - b));
}

}  // namespace vorn::numeric
