/*
 * Minimises functions without derivatives, over several bounded coordinates by moving a simplex
 * and over one by narrowing a bracket. The simplex search sees just a function pointer and an
 * opaque context; for the fitted models, a wrapper packs the series and model kind into that
 * context and an adapter unpacks it for each evaluation. Vertices and their values share one
 * index, so a step overwrites the worst vertex in place and ranking permutes indices alone.
 */
#include "library/forecasting/detail/simplex.h"

#include <cmath>
#include <cstddef>

#include "core/error.h"
#include "core/work_meter.h"
#include "library/forecasting/fitted.h"
#include "core/rtmath.h"

namespace vorn::lib::forecasting::simplex {

void clamp_to_bounds(std::vector<double>& x, const std::vector<double>& lower, const std::vector<double>& upper) {
  if (lower.size() < x.size() || upper.size() < x.size()) fail("bound list shorter than the point");
  for (std::size_t i = 0; i < x.size(); ++i) {
    // If the bounds cross, the upper one wins because it is applied last.
    if (x[i] < lower[i]) x[i] = lower[i];
    if (x[i] > upper[i]) x[i] = upper[i];
  }
}

namespace {

constexpr int kMaxIterations = 1000;

// Routes each evaluation through one place, so the trace's points and values stay the same length,
// NaN results included.
struct Search {
  Objective f;
  const void* ctx;
  SimplexTrace* trace;
  double eval(const std::vector<double>& x) const {
    const double v = f(x, ctx);
    if (trace) {
      trace->points.push_back(x);
      trace->values.push_back(v);
    }
    return v;
  }
};

}  // namespace

std::vector<double> simplex_minimise(const std::vector<double>& x0, const std::vector<double>& lower,
                                     const std::vector<double>& upper, Objective f, const void* ctx,
                                     SimplexTrace* trace) {
  const std::size_t S = x0.size();
  if (S == 0) return {};
  const Search search{f, ctx, trace};
  std::vector<double> p = x0;
  clamp_to_bounds(p, lower, upper);

  std::vector<std::vector<double>> v(S + 1, p);
  for (std::size_t i = 0; i < S; ++i) {
    // Scaling cannot move a zero, hence the fixed step. A start of 0.9782 with upper bound 0.98
    // becomes 1.02711 and is cut to 0.98.
    double w = p[i] == 0.0 ? 0.0001 : p[i] * 1.05;
    if (lower[i] > w) w = lower[i];
    if (upper[i] < w) w = upper[i];
    v[i][i] = w;
  }
  std::vector<double> val(S + 1);
  bool any_finite = false;
  for (std::size_t i = 0; i <= S; ++i) {
    val[i] = search.eval(v[i]);
    any_finite = any_finite || std::isfinite(val[i]);
  }
  if (!any_finite) return {};

  const double Sd = static_cast<double>(S);
  // At S = 2 these are the classic 2, 0.5 and 0.5; at S = 5 they soften to 1.4, 0.65 and 0.8.
  const double expansion = 1.0 + 2.0 / Sd;
  const double contraction = 0.75 - 1.0 / (2.0 * Sd);
  const double shrink = 1.0 - 1.0 / Sd;
  const double count = Sd + 1.0;

  std::vector<std::size_t> order(S + 1);
  for (std::size_t i = 0; i <= S; ++i) order[i] = i;
  std::vector<double> c(S), xr(S), xt(S);

  // An iteration's own work, the order and the centroid, besides its points'
  // values (which pay for themselves).
  for (int iter : guard::passes(kMaxIterations, (S + 1) * (S + 1) * guard::kOp)) {
    static_cast<void>(iter);
    if (trace) ++trace->iterations;
    // Insertion from the previous order: NaN and equal values never move.
    for (std::size_t i = 1; i <= S; ++i) {
      const std::size_t key = order[i];
      std::size_t j = i;
      while (j > 0 && val[order[j - 1]] > val[key]) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = key;
    }
    // These are ranks, not true extremes, once a NaN is present: values NaN, 3, 1 rank as NaN, 1,
    // 3.
    const std::size_t best = order[0], second_worst = order[S - 1], worst = order[S];

    double sum = 0.0;
    for (std::size_t i = 0; i <= S; ++i) sum += val[i];
    const double mean = sum / count;
    double sq = 0.0;
    for (std::size_t i = 0; i <= S; ++i) {
      const double d = val[i] - mean;
      sq = rt::fma(d, d, sq);
    }
    const double var = sq / count;
    // One infinite or NaN value makes var non-finite, so the search cannot stop here while such a
    // vertex remains.
    if (std::isfinite(var) && std::sqrt(var) < 1e-4) break;

    for (std::size_t j = 0; j < S; ++j) {
      double s = 0.0;
      for (std::size_t i = 0; i <= S; ++i) s += v[i][j];
      // Taking the worst vertex out of the full sum leaves the centroid of the other S.
      c[j] = (s - v[worst][j]) / Sd;
    }
    for (std::size_t j = 0; j < S; ++j) xr[j] = c[j] + (c[j] - v[worst][j]);
    // Later trial points start from the clamped xr: with c 0.5, worst 0.2 and upper 0.7, the
    // reflection 0.8 becomes 0.7.
    clamp_to_bounds(xr, lower, upper);
    const double fr = search.eval(xr);
    const double fbest = val[best], fsw = val[second_worst], fworst = val[worst];

    bool do_shrink = false;
    // With best 1, second worst 4 and worst 6, fr 0.5 tries an expansion, 2 is accepted, 5
    // contracts towards xr, and 7 or NaN contracts on the worst vertex's side.
    if (fr < fbest) {
      for (std::size_t j = 0; j < S; ++j) xt[j] = rt::fma(expansion, xr[j] - c[j], c[j]);
      clamp_to_bounds(xt, lower, upper);
      const double fe = search.eval(xt);
      if (fe < fr) {
        v[worst] = xt;
        val[worst] = fe;
      } else {
        v[worst] = xr;
        val[worst] = fr;
      }
    } else if (fr >= fbest && fr < fsw) {
      v[worst] = xr;
      val[worst] = fr;
    } else if (fr >= fsw && fr < fworst) {
      for (std::size_t j = 0; j < S; ++j) xt[j] = rt::fma(contraction, xr[j] - c[j], c[j]);
      clamp_to_bounds(xt, lower, upper);
      const double fc = search.eval(xt);
      if (fc <= fr) {
        v[worst] = xt;
        val[worst] = fc;
      } else {
        do_shrink = true;
      }
    } else {
      for (std::size_t j = 0; j < S; ++j) xt[j] = rt::fma(-contraction, xr[j] - c[j], c[j]);
      clamp_to_bounds(xt, lower, upper);
      const double fi = search.eval(xt);
      // The test is strict, so an equal or NaN fi, or a NaN worst value, leads to the shrink.
      if (fi < fworst) {
        v[worst] = xt;
        val[worst] = fi;
      } else {
        do_shrink = true;
      }
    }
    if (do_shrink) {
      for (std::size_t i = 0; i <= S; ++i) {
        // The best vertex is the fixed point the others move towards, so it keeps its place and
        // value; at S = 4, 0.9 moves to 0.8 around 0.5.
        if (i == best) continue;
        for (std::size_t j = 0; j < S; ++j) v[i][j] = rt::fma(shrink, v[i][j] - v[best][j], v[best][j]);
        clamp_to_bounds(v[i], lower, upper);
        val[i] = search.eval(v[i]);
      }
    }
  }
  // The first-ranked vertex; when its value is not finite, the earliest-ranked
  // vertex that has a finite one.
  for (const std::size_t i : order) {
    if (std::isfinite(val[i])) return v[i];
  }
  return {};
}

namespace {

// Holds a pointer to the caller's series, not a copy, so it must not outlive the search call.
struct FittedKind {
  const std::vector<double>* series;
  bool damped;
  int64_t period;
  bool theta_mode;
};

double fitted_kind_objective(const std::vector<double>& x, const void* ctx) {
  const auto* k = static_cast<const FittedKind*>(ctx);
  return fitted::fitted_objective(*k->series, x, k->damped, k->period, k->theta_mode);
}

}  // namespace

std::vector<double> bounded_simplex_minimise(const std::vector<double>& series, const std::vector<double>& x0,
                                             const std::vector<double>& lower, const std::vector<double>& upper,
                                             bool damped, int64_t period, bool theta_mode, SimplexTrace* trace) {
  const FittedKind kind{&series, damped, period, theta_mode};
  return simplex_minimise(x0, lower, upper, &fitted_kind_objective, &kind, trace);
}

double golden_section_minimise(double lo, double hi, ScalarObjective f, const void* ctx,
                               std::vector<double>* probes, bool nan_moves_both) {
  constexpr double r = 0.6180339887498949;
  for (int step = 0; step < 28; ++step) {
    // On [0.01, 0.99] the first probes are about 0.3843 and 0.6157. Each ordinary step keeps 0.618
    // of the width, leaving about 1.4e-6 after 28.
    const double d = (hi - lo) * r;
    const double x1 = hi - d;
    const double x2 = lo + d;
    const double f1 = f(x1, ctx);
    const double f2 = f(x2, ctx);
    if (probes) {
      probes->push_back(x1);
      probes->push_back(x2);
    }
    // This must come before the comparison, which is false for NaN and would keep the upper part.
    if (nan_moves_both && (std::isnan(f1) || std::isnan(f2))) {
      lo = x1;
      hi = x2;
    } else if (f2 > f1) {
      hi = x2;
    } else {
      lo = x1;
    }
  }
  return (lo + hi) * 0.5;
}

}  // namespace vorn::lib::forecasting::simplex
