// Module svm_solver: two-class soft-margin classifiers trained by a
// simplified SMO whose second index comes from a seeded xorshift generator,
// carried as the SVMModel record.
//
// Training never fails on unusable input (it answers the refused model:
// feature count 0, empty lists, bias 0.0, count 0) but does fail once its
// work passes the per-call budget: every error and pair update is paid as
// it begins, so a fit that converges pays for its own sweeps only. A hand-made RBF model whose lists are
// shorter than count * d support-vector values or count coefficients is
// refused, and so is a NaN decision value in the predictions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"

namespace vorn::lib::svm_solver {

using List = std::vector<double>;

struct SVMModel {
  int64_t kernel = 0;
  int64_t features = 0;
  List alphas;
  double bias = 0.0;
  List weights;
  double gamma = 0.0;
  List support_vectors;
  List dual_coef;
  int64_t support_count = 0;
};
VORN_RECORD(SVMModel, kernel, features, alphas, bias, weights, gamma, support_vectors, dual_coef, support_count)

namespace {

// A kernel evaluation pays its d multiply-adds (a dependent chain, 3.5 ns
// each measured) and, for the RBF, its exp (the C library's, 5 ns); a term
// of an error one step more, an error or a pair update a formula more.
// An exp whose value is subnormal (every pair past the clamp, points far
// apart for their gamma) takes the C library's slow path, about 25 ns more
// (measured): those are counted as they occur and paid right after the
// error, pair or predicted row that met them, so ordinary calls pay as
// before.
constexpr uint64_t kSubnormalExpSteps = 3 * guard::kFormula;
constexpr double kLeastNormal = 0x1p-1022;

// The nonzero alphas are marked in a bitmap of n / 64 words, and its
// nonzero words in one of n / 4096, so that an error finds them in the same
// ascending order without reading the alphas it skips.
struct Trainer {
  const List& X;
  const List& y;
  std::size_t n, d;
  bool linear;
  double gamma;
  List alpha;
  double b = 0.0;
  uint64_t nonzero = 0;        // alphas != 0, whose kernels an error evaluates
  std::vector<uint64_t> live;  // bit t: alpha[t] != 0
  std::vector<uint64_t> busy;  // bit w: live[w] != 0
  uint64_t busy_words = 0;     // live words != 0
  uint64_t visit_steps = 0;    // an alpha's visit besides its kernel
  uint64_t pair_steps = 0;     // a pair's reads at its random second index
  uint64_t subnormal = 0;      // RBF values below the least normal, not yet paid

  void mark(std::size_t t) {
    uint64_t& word = live[t / 64];
    const bool was = word != 0;
    const uint64_t bit = uint64_t{1} << (t % 64);
    word = alpha[t] != 0 ? word | bit : word & ~bit;
    const bool is = word != 0;
    if (was == is) return;
    const std::size_t w = t / 64;
    busy[w / 64] ^= uint64_t{1} << (w % 64);
    busy_words = is ? busy_words + 1 : busy_words - 1;
  }

  double kernel(std::size_t a, std::size_t c) {
    const double* xa = &X[a * d];
    const double* xc = &X[c * d];
    if (linear) {
      double acc = 0.0;
      for (std::size_t g = 0; g < d; ++g) acc = rt::fma(xa[g], xc[g], acc);
      return acc;
    }
    double d2 = 0.0;
    for (std::size_t g = 0; g < d; ++g) d2 = rt::fma(xa[g] - xc[g], xa[g] - xc[g], d2);
    const double v = rt::exp_clamped_libm(d2 * (-gamma));
    subnormal += v < kLeastNormal;
    return v;
  }

  void pay_subnormal() {
    if (subnormal == 0) return;
    guard::charge(subnormal, kSubnormalExpSteps);
    subnormal = 0;
  }

  uint64_t kernel_steps() const {
    const uint64_t chain = guard::saturating_product(d, guard::kFewOps);
    return linear ? chain : chain + 2 * guard::kFewOps;
  }

  // An error scans the bitmap's summary (1.2 to 1.5 ns a word, measured),
  // leaves each nonzero word with a mispredicted exit and visits each
  // nonzero alpha with its label and row besides the kernel: 2 to 3 ns
  // within 1 MiB (2.5 ns where n is 2 and 5000), 6 to 8 ns within a worker's
  // share of the last level of cache (16 MiB), 9 to 14 ns a visit of one
  // feature past it and a line more for every 8 features.
  uint64_t error_steps() const {
    return guard::saturating_product(busy.size(), 2 * guard::kOp) +
           guard::saturating_product(busy_words, guard::kFewOps) +
           guard::saturating_product(nonzero, kernel_steps() + visit_steps) + guard::kFormula;
  }

  double error(std::size_t k) {
    double acc = b;
    for (std::size_t v = 0; v < busy.size(); ++v) {
      for (uint64_t words = busy[v]; words != 0; words &= words - 1) {
        const std::size_t w = v * 64 + static_cast<std::size_t>(std::countr_zero(words));
        for (uint64_t m = live[w]; m != 0; m &= m - 1) {
          const std::size_t t = w * 64 + static_cast<std::size_t>(std::countr_zero(m));
          acc = rt::fma(kernel(t, k), alpha[t] * y[t], acc);
        }
      }
    }
    return acc - y[k];
  }
};

SVMModel refused(int64_t code, double gamma) {
  SVMModel m;
  m.kernel = code;
  m.gamma = gamma;
  return m;
}

SVMModel train(const List& X, const List& y, int64_t d, double C, double tol, int64_t max_passes, int64_t code,
               double gamma, int64_t seed, const char* function) {
  if (d < 0)
    refuse_invalid(std::string("svm_solver.") + function + ": d = " + std::to_string(d) + " must not be negative");
  const uint64_t n = y.size();
  if (d < 1 || n < 1 || C <= 0 || max_passes < 1) return refused(code, gamma);
  uint64_t nd = 0;
  if (__builtin_mul_overflow(n, static_cast<uint64_t>(d), &nd) || nd != X.size()) return refused(code, gamma);
  const int64_t max_iter = max_passes > INT64_MAX / 100 ? INT64_MAX : max_passes * 100;

  Trainer tr{X, y, n, static_cast<std::size_t>(d), code == 0, gamma, List(n, 0.0), 0.0, 0,
             std::vector<uint64_t>((n + 63) / 64, 0), std::vector<uint64_t>((n + 4095) / 4096, 0)};
  // Past the cache a pair's second index, drawn at random, reads its
  // label, alpha and row from memory (about 250 ns a pair, measured).
  const uint64_t footprint = guard::saturating_product(guard::saturating_sum(nd, 2 * n), sizeof(double));
  const bool far = footprint > (uint64_t{1} << 24);
  tr.visit_steps = far ? guard::saturating_product(4 + static_cast<uint64_t>(d) / 8, guard::kFewOps)
                   : footprint > (uint64_t{1} << 20) ? 2 * guard::kFewOps
                                                     : 3 * guard::kOp;
  tr.pair_steps = far ? guard::kScattered : guard::kFormula;
  List& alpha = tr.alpha;
  double& b = tr.b;

  uint64_t s = numeric::xorshift64::seeded(seed);

  if (n >= 2) {
    int64_t passes = 0;
    // Each error, and each pair's second error and update, is paid as it
    // begins.
    for ([[maybe_unused]] int64_t iter : guard::passes(max_iter, guard::kOp)) {
      int64_t changed = 0;
      for (std::size_t i = 0; i < n; ++i) {
        guard::charge(tr.error_steps());
        const double Ei = tr.error(i);
        tr.pay_subnormal();
        const double r = y[i] * Ei;
        if (!((r < -tol && alpha[i] < C) || (r > tol && alpha[i] > 0))) continue;
        guard::charge(tr.error_steps() + 3 * tr.kernel_steps() + tr.pair_steps);
        s = numeric::xorshift64::step(s);
        const uint64_t q = s % (n - 1);
        const std::size_t j = q >= i ? q + 1 : q;
        const double Ej = tr.error(j);
        tr.pay_subnormal();
        const double ai = alpha[i], aj = alpha[j];
        double L, H;
        if (y[i] * y[j] < 0) {
          L = std::max(0.0, aj - ai);
          H = std::min(C, (aj + C) - ai);
        } else {
          L = std::max(0.0, (ai + aj) - C);
          H = std::min(C, ai + aj);
        }
        if (H - L < 1e-12) continue;
        const double Kii = tr.kernel(i, i), Kjj = tr.kernel(j, j), Kij = tr.kernel(i, j);
        tr.pay_subnormal();
        const double eta = rt::fma(Kij, 2.0, -Kii) - Kjj;
        if (eta >= 0.0) continue;
        double nj = aj - ((Ei - Ej) * y[j]) / eta;
        nj = std::min(H, nj);
        nj = std::max(L, nj);
        if (std::fabs(nj - aj) < 1e-5) continue;
        const double ni = rt::fma(y[i] * y[j], aj - nj, ai);
        alpha[i] = ni;
        alpha[j] = nj;
        tr.nonzero = tr.nonzero + (ni != 0) + (nj != 0) - (ai != 0) - (aj != 0);
        tr.mark(i);
        tr.mark(j);
        const double di = (ni - ai) * y[i];
        const double dj = (nj - aj) * y[j];
        const double b1 = rt::fma(-Kij, dj, rt::fma(-di, Kii, b - Ei));
        const double b2 = rt::fma(-dj, Kjj, rt::fma(-Kij, di, b - Ej));
        if (0 < ni && ni < C) {
          b = b1;
        } else if (0 < nj && nj < C) {
          b = b2;
        } else {
          b = (b1 + b2) * 0.5;
        }
        ++changed;
      }
      passes = changed == 0 ? passes + 1 : 0;
      if (passes >= max_passes) break;
    }
  }

  SVMModel m;
  m.kernel = code;
  m.features = d;
  m.alphas = alpha;
  m.bias = b;
  m.gamma = gamma;
  const std::size_t dd = static_cast<std::size_t>(d);
  if (code == 0) {
    m.weights.assign(dd, 0.0);
    for (std::size_t k = 0; k < dd; ++k)
      for (std::size_t t = 0; t < n; ++t)
        if (alpha[t] != 0) m.weights[k] = rt::fma(alpha[t] * y[t], X[t * dd + k], m.weights[k]);
  }
  for (std::size_t t = 0; t < n; ++t) {
    if (alpha[t] > 1e-8) {
      m.support_vectors.insert(m.support_vectors.end(), X.begin() + static_cast<std::ptrdiff_t>(t * dd),
                               X.begin() + static_cast<std::ptrdiff_t>((t + 1) * dd));
      m.dual_coef.push_back(alpha[t] * y[t]);
      ++m.support_count;
    }
  }
  return m;
}

// A hand-made model's kernel code must be one a fit answers: any other would
// be predicted as an RBF model it was not.
void check_kernel(const char* function, const SVMModel& m) {
  if (m.kernel != 0 && m.kernel != 1)
    refuse_invalid(std::string("svm_solver.") + function + ": unknown kernel code " + std::to_string(m.kernel) +
                   " for the model's kernel (argument 1); known: 0 linear, 1 rbf");
}

// A model's feature and support-vector counts are not negative.
void check_counts(const char* function, const SVMModel& m) {
  if (m.features < 0)
    refuse_invalid(std::string("svm_solver.") + function + ": the model's features = " + std::to_string(m.features) +
                   " must not be negative");
  if (m.support_count < 0)
    refuse_invalid(std::string("svm_solver.") + function + ": the model's support_count = " +
                   std::to_string(m.support_count) + " must not be negative");
}

// A linear model holds a weight per feature; the support-vector lists of an
// RBF model hold count * d and count values.
void check_model(const SVMModel& m) {
  if (m.kernel == 0) {
    if (static_cast<uint64_t>(m.features) > m.weights.size())
      fail("weights has " + num::format_int(static_cast<int64_t>(m.weights.size())) + " values, the model's features = " +
           num::format_int(m.features));
    return;
  }
  const int64_t count = m.support_count, d = m.features;
  if (count <= 0) return;
  if (static_cast<uint64_t>(count) > m.dual_coef.size()) fail("svm model with too few dual coefficients");
  if (d > 0 && guard::saturating_product(static_cast<uint64_t>(count), static_cast<uint64_t>(d)) >
                   m.support_vectors.size())
    fail("svm model with too few support-vector values");
}

// subnormal counts the RBF values below the least normal, for a caller that
// pays their slow exps.
double decide(const SVMModel& m, const double* x, std::size_t len, uint64_t& subnormal) {
  double acc = m.bias;
  if (m.kernel == 0) {
    uint64_t k = m.features > 0 ? static_cast<uint64_t>(m.features) : 0;
    k = std::min<uint64_t>({k, len, m.weights.size()});
    for (std::size_t g = 0; g < k; ++g) acc = rt::fma(m.weights[g], x[g], acc);
    return acc;
  }
  const int64_t count = m.support_count;
  const int64_t d = m.features;
  for (int64_t e = 0; e < count; ++e) {
    double d2 = 0.0;
    for (int64_t g = 0; g < d; ++g) {
      const double v = m.support_vectors[static_cast<std::size_t>(e * d + g)];
      const double u = static_cast<uint64_t>(g) < len ? x[g] : 0.0;
      d2 = rt::fma(v - u, v - u, d2);
    }
    const double v = rt::exp_clamped_libm(d2 * (-m.gamma));
    subnormal += v < kLeastNormal;
    acc = rt::fma(v, m.dual_coef[static_cast<std::size_t>(e)], acc);
  }
  return acc;
}

double sign_of(double v) {
  if (std::isnan(v)) fail("svm decision value is not a number");
  return v >= 0.0 ? 1.0 : -1.0;
}

}  // namespace

// Trains a linear two-class soft-margin SVM with simplified SMO. X is a flat row-major list of n
// samples of d features (its length must be n * d, n the length of y), y the labels (+1 or -1), C
// the box constraint (> 0), tol the KKT tolerance, and training stops after max_passes sweeps
// without an update (at most 100 * max_passes sweeps). The second index of each pair is drawn from
// a xorshift64 generator seeded by seed, so a fit repeats for the same seed. A negative d is refused
// (invalid_arguments); other unusable input answers the refused model; past the per-call work budget the call fails.
// Returns: the model {kernel 0, features d, alphas (one per sample), bias, weights (d values, w =
// sum alpha_i y_i x_i), gamma 0, support_vectors (flat, the rows with alpha > 1e-8), dual_coef
// (alpha_i y_i for each), support_count}; the refused model has features 0, empty lists, bias 0 and
// count 0.
SVMModel svm_fit_linear(const List& X, const List& y, int64_t d, double C, double tol, int64_t max_passes,
                        int64_t seed) {
  return train(X, y, d, C, tol, max_passes, 0, 0.0, seed, "svm_fit_linear");
}

// Trains a two-class soft-margin SVM with the Gaussian kernel exp(-gamma ||x - y||^2) by simplified
// SMO. X is a flat row-major list of n samples of d features (length n * d, n the length of y), y
// the labels (+1 or -1), C > 0 the box constraint, tol the KKT tolerance, max_passes the sweeps
// without change that end training (at most 100 * max_passes sweeps). Pair choice uses a xorshift64
// generator seeded by seed. A negative d is refused (invalid_arguments); other unusable input
// answers the refused model; past the per-call work budget the call fails.
// Returns: the model {kernel 1, features d, alphas, bias, weights (empty), gamma, support_vectors
// (flat, the rows with alpha > 1e-8), dual_coef (alpha_i y_i for each), support_count}; the refused
// model has features 0, empty lists, bias 0 and count 0.
SVMModel svm_fit_rbf(const List& X, const List& y, int64_t d, double C, double tol, int64_t max_passes, double gamma,
                     int64_t seed) {
  return train(X, y, d, C, tol, max_passes, 1, gamma, seed, "svm_fit_rbf");
}

// Decision value of a trained two-class SVM for one sample x: bias + w . x over the model's
// features for a linear model (kernel 0; values of x past them are not read), or bias + sum of
// dual_coef[e] * exp(-gamma ||sv_e - x||^2) over the support vectors for an RBF model. A linear
// model with fewer weights than features, an RBF model whose lists hold fewer than support_count *
// features support-vector values or support_count coefficients, or an x shorter than the model's
// features, is refused with the generic failure.
// A model kernel code other than 0 or 1, or a negative features or support_count, is refused as
// invalid_arguments naming it.
// Returns: the signed decision value; its sign is the predicted class.
double svm_decision(const SVMModel& model, const List& x) {
  check_kernel("svm_decision", model);
  check_counts("svm_decision", model);
  check_model(model);
  if (static_cast<uint64_t>(model.features) > x.size())
    fail("x has " + num::format_int(static_cast<int64_t>(x.size())) + " values, the model's features = " +
         num::format_int(model.features));
  uint64_t subnormal = 0;
  return decide(model, x.data(), x.size(), subnormal);
}

// Predicts the class of one sample with a trained SVM model: the sign of `svm_solver.svm_decision`,
// with a decision value of exactly 0 going to +1. A NaN decision value, a malformed model or an
// x shorter than its features is refused with the generic failure, a model kernel code other than 0 or 1 or a negative features
// or support_count as invalid_arguments.
// Returns: 1.0 or -1.0.
double svm_predict(const SVMModel& model, const List& x) {
  check_kernel("svm_predict", model);
  check_counts("svm_predict", model);
  return sign_of(svm_decision(model, x));
}

// Predicts the classes of many samples given as one flat row-major list of features-wide rows (a
// trailing partial row is ignored), each as `svm_solver.svm_predict` does. A model kernel code
// other than 0 or 1, or a negative features or support_count, is refused as invalid_arguments, a
// malformed model (too few weights, support-vector values or coefficients) with the generic failure.
// Returns: one 1.0 or -1.0 per full row, in row order; an empty list when the model has features 0.
List svm_predict_batch(const SVMModel& model, const List& X) {
  check_kernel("svm_predict_batch", model);
  check_counts("svm_predict_batch", model);
  const int64_t d = model.features;
  if (d < 1) return {};
  check_model(model);
  const std::size_t dd = static_cast<std::size_t>(d);
  const uint64_t rows = X.size() / dd;
  const uint64_t per_row =
      model.kernel == 0 ? dd
                        : guard::saturating_product(static_cast<uint64_t>(std::max<int64_t>(model.support_count, 0)),
                                                    dd * guard::kFewOps + guard::kFormula);
  guard::charge(rows, per_row + guard::kFormula);
  List out(rows);
  for (uint64_t r = 0; r < rows; ++r) {
    uint64_t subnormal = 0;
    out[r] = sign_of(decide(model, X.data() + r * dd, dd, subnormal));
    if (subnormal != 0) guard::charge(subnormal, kSubnormalExpSteps);
  }
  return out;
}

const Module& module() {
  static const Module m{"svm_solver", {
      fn("svm_fit_linear", &svm_fit_linear),
      fn("svm_fit_rbf", &svm_fit_rbf),
      fn("svm_decision", &svm_decision),
      fn("svm_predict", &svm_predict),
      fn("svm_predict_batch", &svm_predict_batch),
  }};
  return m;
}

}  // namespace vorn::lib::svm_solver
