// Sensitivity (one-at-a-time tornado and first-order indices) and importance
// sampling (exponential tilting of one normal variable).
#include <bit>
#include <cmath>

#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/output.h"
#include "engines/simulation/stats.h"
#include "numeric/introsort.h"

namespace vorn::engines::sim {

namespace {

// Kinds without lists pass empty spans. The cumulative list is dereferenced whenever a value list
// is present, so the two must come as a pair.
double draw(const SimulationRequest& r, const Variable& v) {
  VariableLists l = lists_of(r, v);
  std::span<const double> vals, cum;
  if (l.values) vals = *l.values, cum = *l.cumulative;
  return sample_distribution(v.kind, vals, cum, v.p0, v.p1, v.p2, v.p3);
}

// The point at which the other variables are held while one moves: the mean for normal, uniform,
// lognormal and PERT, the mode for triangular, and the first parameter as it stands for other
// kinds. A PERT of 10, 20, 60 with p3 = 4 gives (80 + 10 + 60) / 6 = 25.
double base_value(const Variable& v) {
  switch (v.kind) {
    case kNormal: return v.p0;
    case kUniform: return (v.p0 + v.p1) * 0.5;
    case kTriangular: return v.p1;
    case kLognormal: return rt::exp(v.p0 + v.p1 * v.p1 * 0.5);
    case kPert: return (rt::fma(v.p1, v.p3, v.p0) + v.p2) / (v.p3 + 2.0);
    default: return v.p0;
  }
}

// Values 2 and 4 with weights 1 and 3 give 14 / 4 = 3.5. The floor on the divisor makes weights
// that are all zero yield 0 instead of NaN.
double weighted_average(const std::vector<double>& x, const std::vector<double>& w, int64_t n) {
  if (n <= 0) return 0.0;
  double num = 0.0, den = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    num = rt::fma(w[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], num);
    den = den + w[static_cast<std::size_t>(i)];
  }
  return num / rt::max(den, 1e-300);
}

}  // namespace

// Samples all variables together for the total variance, then each one alone around the base
// point, and relates the two.
std::string run_sensitivity(const SimulationRequest& r) {
  // Beyond 2000 runs nothing is added; the reply's n_samples shows the capped number.
  const int64_t n = r.runs < 2000 ? r.runs : 2000;
  const std::size_t vc = r.variables.size();
  check_work(static_cast<double>(n) * (2.0 * static_cast<double>(vc) + 1.0));
  Objective obj = parse_objective(r, 0);

  std::vector<double> base(vc);
  for (std::size_t v = 0; v < vc; ++v) base[v] = base_value(r.variables[v]);
  const double b = outcome(obj, base);

  std::vector<double> joint, x(vc);
  joint.reserve(static_cast<std::size_t>(n));
  const uint64_t per_run = draws_steps(r) + outcome_steps(obj);
  guard::charge(static_cast<uint64_t>(n), per_run);
  for (int64_t s = 0; s < n; ++s) {
    // Variables are drawn in request order from one random stream, so reordering them changes
    // every later value.
    for (std::size_t v = 0; v < vc; ++v) x[v] = draw(r, r.variables[v]);
    joint.push_back(outcome(obj, x));
    guard::settle_paid(per_run);
  }
  const double total = stats_sample_variance(joint, n, stats_mean(joint, n));

  // Each variable's figures, written once every variable has run.
  struct Swing {
    // lo and hi are the 5th and 95th percentiles of the outcome itself; the base outcome is
    // subtracted only when they are written.
    double lo, hi, m, var, index;
  };
  std::vector<Swing> swings;
  swings.reserve(vc);
  std::vector<double> q;
  q.reserve(static_cast<std::size_t>(n));
  // Each variable moves alone from the base point: only its own entry of x
  // changes, and is put back after its draws.
  x = base;
  for (std::size_t g = 0; g < vc; ++g) {
    // n draws of variable g and their outcomes, and their sort (two steps a
    // comparison: random values mispredict about every other one).
    guard::charge(1 + static_cast<uint64_t>(n) * (draws_steps(r, r.variables[g]) + outcome_steps(obj) +
                                                  2 * static_cast<uint64_t>(std::bit_width(static_cast<uint64_t>(n)))));
    q.clear();
    const uint64_t per_draw = draws_steps(r, r.variables[g]) + outcome_steps(obj);
    for (int64_t s = 0; s < n; ++s) {
      x[g] = draw(r, r.variables[g]);
      q.push_back(outcome(obj, x));
      guard::settle_paid(per_draw);
    }
    // Without this reset the next variable's outcomes would include the last draw of this one.
    x[g] = base[g];
    numeric::introsort(q, n);
    double lo = stats_percentile_sorted(q, n, 5), hi = stats_percentile_sorted(q, n, 95);
    double m = stats_mean(q, n);
    double var = stats_sample_variance(q, n, m);
    double index = 0.0;
    // The variable's solo variance as a share of the joint variance. Sampling noise or
    // interactions can push it past 1, so 5 against 4 gives 1.25 and is reported as 1. A joint
    // variance of zero leaves the index at 0.
    if (total > 0.0) {
      index = var / total;
      // NaN is tested before the clamp, for instance when both variances are infinite, and counts
      // as 1.
      index = std::isnan(index) ? 1.0 : rt::max(rt::min(index, 1.0), 0.0);
    }
    swings.push_back({lo, hi, m, var, index});
  }

  // Each variable's name is written twice, with six figures.
  guard::charge(vc, 6 * guard::kFormula);
  JsonText frag;
  frag.raw("\"sensitivity_analysis\":{\"base_outcome\":").num(b).raw(",\"n_samples\":").integer(n);
  frag.raw(",\"tornado_chart\":[");
  for (std::size_t g = 0; g < vc; ++g) {
    const Swing& w = swings[g];
    if (g) frag.raw(",");
    frag.raw("{\"variable\":\"").escaped(r.variables[g].name).raw("\"");
    frag.raw(",\"low_swing\":").num(w.lo - b).raw(",\"high_swing\":").num(w.hi - b);
    frag.raw(",\"range\":").num(w.hi - w.lo).raw(",\"mean_impact\":").num(w.m - b);
    frag.raw(",\"variance_contribution\":").num(w.var).raw("}");
  }
  frag.raw("],\"first_order_sobol\":{");
  for (std::size_t g = 0; g < vc; ++g) {
    if (g) frag.raw(",");
    frag.raw("\"").escaped(r.variables[g].name).raw("\":").num(swings[g].index);
  }
  frag.raw("}}");
  return summarize_samples(joint, n, {"0.7.0-vorn-sensitivity", "sensitivity", "sensitivity"},
                           r.expected_value_weight, r.downside_risk_weight, frag);
}

// Draws one normal variable from a shifted mean so that more runs reach the tail, and weights each
// run by the ratio of the original density to the shifted one to undo the shift in the estimates.
std::string run_importance_sampling(const SimulationRequest& r) {
  const int64_t n = r.runs;
  const std::size_t vc = r.variables.size();
  // The outcomes, their weights and the sort's scratch.
  check_alloc(static_cast<double>(n) * (2.0 + kSortScratch), sizeof(double));
  check_work(static_cast<double>(n) * (static_cast<double>(vc) + 1.0));
  Objective obj = parse_objective(r, 0);
  const double t = r.target_threshold;
  const bool lower = r.tail_direction == "lower";
  const bool upper = r.tail_direction == "upper";

  int64_t tilted = -1;
  if (!r.tilt_variable.empty()) {
    // The loop ends at the first normal variable with the requested name; a match of another kind
    // is passed over.
    for (std::size_t v = 0; v < vc && tilted < 0; ++v)
      if (r.variables[v].kind == kNormal && r.variables[v].name == r.tilt_variable) tilted = static_cast<int64_t>(v);
  }
  // Without a usable name the normal variable with the largest standard deviation is taken, the
  // first one on a tie. Starting from -1 lets a deviation of 0 qualify.
  if (tilted < 0) {
    double best = -1.0;
    for (std::size_t v = 0; v < vc; ++v) {
      if (r.variables[v].kind == kNormal && r.variables[v].p1 > best) {
        best = r.variables[v].p1;
        tilted = static_cast<int64_t>(v);
      }
    }
  }
  double mu_k = 0, sigma_k = 0;
  if (tilted >= 0) {
    mu_k = r.variables[static_cast<std::size_t>(tilted)].p0;
    sigma_k = r.variables[static_cast<std::size_t>(tilted)].p1;
  }
  double theta = 0.0;
  // A nonzero tilt from the request is used as given, without the limits below; zero means it is
  // derived from the threshold.
  if (r.tilt_sigma != 0.0) {
    theta = r.tilt_sigma;
  } else if (tilted >= 0 && t > -1e29 && sigma_k > 0.0) {
    // Chosen so that the shifted mean lands on the threshold: mean 0, deviation 2 and threshold 6
    // give 6 / 4 = 1.5, and 0 + 1.5 * 4 = 6. The shift is limited to five deviations and only goes
    // towards the requested tail.
    double ratio = (t - mu_k) / (sigma_k * sigma_k);
    theta = lower ? rt::max(-5.0 / sigma_k, rt::min(0.0, ratio)) : rt::min(5.0 / sigma_k, rt::max(0.0, ratio));
  }
  const double mu_tilted = mu_k + theta * (sigma_k * sigma_k);
  // The constant part of the log weight, theta * theta * sigma_k * sigma_k / 2.
  const double c = theta * (0.5 * theta) * sigma_k * sigma_k;

  std::vector<double> ys, ws, x(vc);
  ys.reserve(static_cast<std::size_t>(n));
  ws.reserve(static_cast<std::size_t>(n));
  // Each run's draws, its weight (an exp) and its outcome.
  const uint64_t per_run = draws_steps(r) + guard::kElementary + outcome_steps(obj);
  guard::charge(static_cast<uint64_t>(n), per_run);
  guard::PaidPasses paid(per_run);
  int64_t naive = 0;
  for (int64_t s = 0; s < n; ++s) {
    double log_w = 0.0;
    for (std::size_t v = 0; v < vc; ++v) {
      if (static_cast<int64_t>(v) == tilted) {
        double z = random::random_normal(0.0, 1.0);
        x[v] = rt::fma(sigma_k, z, mu_tilted);
        // Log of the density ratio. In the example above a draw of 6 gives -1.5 * 6 + 4.5 = -4.5,
        // a weight of about 0.011.
        log_w = log_w + rt::fma(-theta, x[v] - mu_k, c);
      } else {
        x[v] = draw(r, r.variables[v]);
      }
    }
    // The cap stops a single extreme draw from overflowing the weight. With no normal variable to
    // tilt, each run weighs 1.
    double w = tilted >= 0 ? rt::exp(rt::min(log_w, 50.0)) : 1.0;
    double y = outcome(obj, x);
    ys.push_back(y);
    ws.push_back(w);
    if ((lower && t > y) || (upper && y > t)) ++naive;
    paid.pass();
  }

  const double m = weighted_average(ys, ws, n);
  double sum_w = 0.0, sum_w2 = 0.0, sum_dev = 0.0, tail_w = 0.0;
  // The tail's weighted average, summed in run order as weighted_average does.
  double tail_num = 0.0;
  int64_t tail_n = 0;
  // A second pass, because the squared deviations need the finished weighted mean.
  for (int64_t i = 0; i < n; ++i) {
    double y = ys[static_cast<std::size_t>(i)], w = ws[static_cast<std::size_t>(i)];
    sum_w = sum_w + w;
    sum_w2 = sum_w2 + w * w;
    sum_dev = rt::fma(w * (y - m), y - m, sum_dev);
    if ((lower && y < t) || (upper && y > t)) {
      tail_w = tail_w + w;
      tail_num = rt::fma(w, y, tail_num);
      ++tail_n;
    }
  }
  const double sd = std::sqrt(rt::max(0.0, sum_dev / rt::max(sum_w, 1e-300)));
  // Effective number of runs: four equal weights give 16 / 4 = 4, while one weight that dwarfs the
  // others gives about 1.
  const double ess = sum_w2 > 0.0 ? (sum_w * sum_w) / sum_w2 : 0.0;
  const double p = tail_w / rt::max(sum_w, 1e-300);
  const double cv = tail_n > 0 ? tail_num / rt::max(tail_w, 1e-300) : 0.0;
  // Binomial standard error with the effective size in place of n; it is 0 when no weight fell in
  // the tail.
  const double se = ess > 1.0 && p > 0.0 ? std::sqrt(p * (1.0 - p) / ess) : 0.0;
  // Nominal runs per effective run, so 1000 runs worth 250 give 4.
  const double vrf = static_cast<double>(n) / rt::max(ess, 1.0);

  JsonText frag;
  frag.raw("\"importance_sampling_result\":{\"tail_direction\":\"").escaped(r.tail_direction).raw("\"");
  frag.raw(",\"target_threshold\":").num(t).raw(",\"tail_probability\":").num(p);
  frag.raw(",\"tail_probability_se\":").num(se).raw(",\"cvar_tail\":").num(cv);
  frag.raw(",\"weighted_mean\":").num(m).raw(",\"weighted_std\":").num(sd).raw(",\"theta\":").num(theta);
  frag.raw(",\"tilt_variable\":\"")
      .escaped(tilted >= 0 ? std::string_view(r.variables[static_cast<std::size_t>(tilted)].name) : "none")
      .raw("\"");
  frag.raw(",\"effective_sample_size\":").num(ess).raw(",\"nominal_sample_size\":").integer(n);
  frag.raw(",\"variance_reduction_factor\":").num(vrf).raw(",\"naive_tail_count\":").integer(naive).raw("}");
  return summarize_samples(ys, n, {"0.7.0-vorn-is", "importance_sampling", "importance_sampling"},
                           r.expected_value_weight, r.downside_risk_weight, frag);
}

}  // namespace vorn::engines::sim
