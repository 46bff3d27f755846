// Module robustness: sensitivity and robustness measures over a fixed
// catalogue of test models chosen by id (0: sum, 1: product, 2: sum of
// (i + 1) x_i; an empty vector gives the empty sum 0 or the empty product
// 1). Any other id, and an
// input index outside the vector, is refused before anything is drawn or
// evaluated. The random
// functions draw from the process-wide random state and never seed it.
// Request-sized work is certain before it starts and is paid up front.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::robustness {

namespace {

using Vec = std::vector<double>;
using Rows = std::vector<std::vector<double>>;


double model(const Vec& x, int64_t id) {
  if (id == 0) {
    double s = 0.0;
    for (double v : x) s += v;
    return s;
  }
  if (id == 1) {
    double p = 1.0;
    for (double v : x) p *= v;
    return p;
  }
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += static_cast<double>(i + 1) * x[i];
  return s;
}

// Refuses an id the catalogue does not hold: read as the weighted sum, a
// mistyped id would answer some other model's value.
void check_id(const char* function, int64_t id, int position) {
  if (id >= 0 && id <= 2) return;
  refuse_invalid(std::string("robustness.") + function + ": unknown model id " + std::to_string(id) +
                 " for id (argument " + std::to_string(position) +
                 "); known: 0 (sum), 1 (product), 2 (weighted sum)");
}

// Refuses an input index outside x: moving no input would answer a
// slope or a sweep of nothing as if it were the input's.
void check_index(int64_t k, const Vec& x) {
  if (k < 0 || static_cast<uint64_t>(k) >= x.size())
    fail("k = " + std::to_string(k) + " is outside x's " + std::to_string(x.size()) + " inputs");
}

// x with element k replaced by v; nothing replaced when k is outside x.
Vec replaced(const Vec& x, int64_t k, double v) {
  Vec y(x);
  if (k >= 0 && static_cast<uint64_t>(k) < y.size()) y[static_cast<std::size_t>(k)] = v;
  return y;
}

double element_or_zero(const Vec& x, int64_t k) {
  return k >= 0 && static_cast<uint64_t>(k) < x.size() ? x[static_cast<std::size_t>(k)] : 0.0;
}

// An input count; a negative one is refused, naming it.
uint64_t count_of(int64_t n) {
  argument_checks::require_count("n_in", n);
  return static_cast<uint64_t>(n);
}

// Steps of `evaluations` model calls on n inputs, each with its quotient.
uint64_t evaluation_steps(uint64_t evaluations, uint64_t n) {
  return guard::saturating_product(evaluations, n + guard::kFewOps);
}

// Steps of `points` copies of x with one element replaced, each evaluated
// once: the copy, the model call and the allocations (two small ones take
// about one out-of-cache visit, measured).
uint64_t replaced_steps(uint64_t points, uint64_t n) {
  return guard::saturating_product(points, 2 * n + guard::kScattered);
}

}  // namespace

// Evaluates one model of the module's fixed catalogue at x: id 0 the sum of the inputs, id 1 their
// product, id 2 the weighted sum sum (i + 1) x_i. An empty x gives 0.0 for the sums and 1.0 for
// the product. Any other id is
// refused as invalid_arguments, here and in every function that takes a model id, rather than read
// as the weighted sum.
// Returns: the model's value.
double eval_test_func(const Vec& x, int64_t id) {
  check_id("eval_test_func", id, 2);
  return model(x, id);
}

// Adds uniform noise to each input, x_i + amplitude * (2u - 1) with u uniform in [0, 1), one draw
// per element from the process-wide random stream, which no seed reaches.
// Returns: the perturbed vector, same length and order as x.
Vec perturbation_test(const Vec& x, double amplitude) {
  Vec y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double u = random::random_uniform();
    y[i] = x[i] + amplitude * (2 * u - 1);
  }
  return y;
}

// The one-at-a-time sensitivity of catalogue model id (0 sum, 1 product, 2 weighted sum) to input
// k: the forward difference (f(x with x_k + h) - f(x)) / h. A step h that does not move x_k (0, or
// lost in x_k + h) is refused, as is k outside x (the generic failure): 0.0 would not be a slope.
// Returns: the finite-difference derivative df/dx_k.
double sensitivity_one_at_a_time(const Vec& x, int64_t k, double h, int64_t id) {
  check_id("sensitivity_one_at_a_time", id, 4);
  check_index(k, x);
  const double base = model(x, id);
  const double at = element_or_zero(x, k);
  const double moved = model(replaced(x, k, h + at), id);
  if (h + at == at)
    fail("step h = " + num::format_float64(h) + " does not move x[" + num::format_int(k) + "] = " +
         num::format_float64(at));
  return (moved - base) / h;
}

// Morris elementary-effects screening of catalogue model id (0 sum, 1 product, 2 weighted sum) over
// n_in inputs: r repetitions from a base point drawn uniformly in [0, 1)^n on the process-wide
// random stream (no seed reaches it), each input stepped by h in turn from that base. n_in = 0
// answers [] and a negative n_in is refused; otherwise r < 1 is refused (the generic failure): no repetition, no effect, so zeros
// would not be the effects. h = 0 gives 0/0 and fails.
// Returns: mu* per input, the mean absolute elementary effect |f(b + h e_i) - f(b)| / |h| over the
// repetitions, in input order.
Vec morris_screening(int64_t n_in, int64_t id, int64_t r, double h) {
  check_id("morris_screening", id, 2);
  const uint64_t n = count_of(n_in);
  guard::check_allocation(n, 2 * sizeof(double));
  Vec mu(n, 0.0);
  if (n == 0) return mu;
  if (r < 1) fail("r must be at least 1, got " + num::format_int(r));
  // Each repetition: n draws and n + 1 evaluations.
  guard::charge(static_cast<uint64_t>(r), n * guard::kFewOps + evaluation_steps(n + 1, n));
  Vec b(n);
  guard::PaidPasses evaluations(evaluation_steps(1, n));
  for (int64_t rep = 0; rep < r; ++rep) {
    for (double& v : b) v = random::random_uniform();
    const double fb = model(b, id);
    for (std::size_t i = 0; i < n; ++i, evaluations.pass()) {
      const double saved = b[i];
      b[i] = h + saved;
      mu[i] += std::fabs((model(b, id) - fb) / h);
      b[i] = saved;
    }
  }
  for (double& v : mu) v /= static_cast<double>(r);
  return mu;
}

// Saltelli's Monte Carlo estimate of the first-order Sobol index of each of n_in inputs of
// catalogue model id (0 sum, 1 product, 2 weighted sum), inputs uniform on [0, 1), from two
// sample matrices of `samples` rows drawn on the process-wide random stream (no seed reaches it):
// S_i = mean(f_B (f_(A with column i from B) - f_A)) / Var(f_A), population variance, clamped to
// [0, 1]. n_in = 0 answers [] and a negative n_in is refused; otherwise samples <= 0 is refused (the generic failure): no
// sample, no estimate, so a negative count fails as 0 does rather than answering zeros. One sample,
// or an output variance of 0 (products that underflow), leaves the indices without a value and is
// refused too.
// Returns: the estimated first-order index per input, in input order.
//
// Saltelli's first-order estimator on two sample matrices whose draws
// alternate input by input.
Vec sobol_first_order_estimate(int64_t n_in, int64_t id, int64_t samples) {
  check_id("sobol_first_order_estimate", id, 2);
  const uint64_t n = count_of(n_in);
  guard::check_allocation(n, sizeof(double));
  if (n == 0) return {};
  if (samples <= 0) fail("samples must be at least 1");
  if (samples == 1) fail("samples must be at least 2: one sample has no variance");
  const uint64_t big_n = static_cast<uint64_t>(samples);
  guard::check_allocation(guard::saturating_product(2 * big_n, n), sizeof(double));
  Vec s(n, 0.0);  // made once the samples' rows are known to fit
  // Each sample: two rows allocated, 2 n draws and n + 2 evaluations.
  guard::charge(big_n, guard::kScattered + 2 * n * guard::kFewOps + evaluation_steps(n + 2, n));
  Rows a, b;
  a.reserve(big_n);
  b.reserve(big_n);
  Vec fa(big_n), fb(big_n);
  // The samples (their rows made as they begin) and their evaluations were
  // paid above; they report as they run.
  guard::PaidPasses drawn(guard::kScattered + 2 * n * guard::kFewOps + evaluation_steps(2, n));
  for (uint64_t j = 0; j < big_n; ++j, drawn.pass()) {
    a.emplace_back(n);
    b.emplace_back(n);
    for (uint64_t k = 0; k < n; ++k) {
      a[j][k] = random::random_uniform();
      b[j][k] = random::random_uniform();
    }
    fa[j] = model(a[j], id);
    fb[j] = model(b[j], id);
  }
  const double count = static_cast<double>(samples);
  double sum = 0.0;
  for (double v : fa) sum += v;
  const double mean = sum / count;
  double dev = 0.0;
  for (double v : fa) dev += (v - mean) * (v - mean);
  const double var = dev / count;
  if (!(var > 0)) fail("model output variance is 0: the indices have no value");
  guard::PaidPasses evaluated(evaluation_steps(1, n));
  for (uint64_t i = 0; i < n; ++i) {
    double num = 0.0;
    for (uint64_t j = 0; j < big_n; ++j, evaluated.pass()) {
      const double saved = a[j][i];
      a[j][i] = b[j][i];
      num += fb[j] * (model(a[j], id) - fa[j]);
      a[j][i] = saved;
    }
    s[i] = rt::min(1.0, rt::max(0.0, num / (var * count)));
  }
  return s;
}

// Sweeps input k of catalogue model id (0 sum, 1 product, 2 weighted sum) over m evenly spaced values
// from lo to hi (both included), the other inputs held at x. m = 1 answers the single point at lo;
// m < 1 and k outside x are refused (the generic failure): nothing would be swept.
// Returns: m rows [value of x_k, model output], in sweep order.
Rows input_range_sweep(const Vec& x, int64_t k, double lo, double hi, int64_t m, int64_t id) {
  check_id("input_range_sweep", id, 6);
  check_index(k, x);
  if (m < 1) fail("m must be at least 1, got " + std::to_string(m));
  if (m == 1) return {{lo, model(replaced(x, k, lo), id)}};
  const uint64_t points = static_cast<uint64_t>(m);
  guard::check_result_text(guard::least_list_text(points, guard::least_list_text(2, guard::kLeastFloatText)));
  guard::check_allocation(points, 2 * sizeof(double) + sizeof(Vec));
  guard::charge(replaced_steps(points, x.size()));
  const double step = (hi - lo) / static_cast<double>(m - 1);
  Rows rows;
  rows.reserve(points);
  for (uint64_t t = 0; t < points; ++t) {
    const double v = lo + static_cast<double>(t) * step;
    rows.push_back({v, model(replaced(x, k, v), id)});
  }
  return rows;
}

// The data of a tornado chart for catalogue model id (0 sum, 1 product, 2 weighted sum): each
// input moved down and up by its swing (swing[i], 0.1 where swing is shorter than x) with the
// others held at x.
// Returns: one row [f(x_i - swing_i), f(x_i + swing_i)] per input, in input order.
Rows tornado_data(const Vec& x, const Vec& swing, int64_t id) {
  check_id("tornado_data", id, 3);
  guard::charge(replaced_steps(2 * uint64_t{x.size()}, x.size()));
  Rows rows;
  rows.reserve(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = i < swing.size() ? swing[i] : 0.1;
    const auto k = static_cast<int64_t>(i);
    rows.push_back({model(replaced(x, k, x[i] - d), id), model(replaced(x, k, d + x[i]), id)});
  }
  return rows;
}

// The coefficient of variation of a set of outputs, population standard deviation / |mean| (lower
// is more robust). An empty list or a mean of 0 is refused.
// Returns: the coefficient of variation.
//
// Population standard deviation over the absolute mean.
double robustness_score(const Vec& v) {
  if (v.empty()) fail("v must not be empty");
  const double n = static_cast<double>(v.size());
  double sum = 0.0;
  for (double x : v) sum += x;
  const double m = sum / n;
  if (m == 0) fail("the mean of v is 0.0: no coefficient of variation");
  double dev = 0.0;
  for (double x : v) dev += (x - m) * (x - m);
  return std::sqrt(dev / n) / std::fabs(m);
}

const Module& module() {
  static const Module m{"robustness", {
      fn("eval_test_func", &eval_test_func),
      fn("perturbation_test", &perturbation_test),
      fn("sensitivity_one_at_a_time", &sensitivity_one_at_a_time),
      fn("morris_screening", &morris_screening),
      fn("sobol_first_order_estimate", &sobol_first_order_estimate),
      fn("input_range_sweep", &input_range_sweep),
      fn("tornado_data", &tornado_data),
      fn("robustness_score", &robustness_score),
  }};
  return m;
}

}  // namespace vorn::lib::robustness
