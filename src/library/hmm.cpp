// hmm: discrete hidden Markov models.
//
// A model is three lists of plain probabilities: transition[i][j] (from state
// i to state j), emission[i][k] (state i emits symbol k) and initial[i].
// Observations are symbol codes used directly as emission columns. Nothing
// is normalised or checked for summing to 1; a model whose shape does not fit
// answers an empty result, never an error.
//
// Inference (forward, backward, Viterbi) runs in natural-log space, with
// -1e18 standing for the logarithm of zero and for every lookup outside the
// model; it is finite, so results stay encodable. Training (Baum-Welch) runs
// in probability space with per-step scaling from a seeded random start.
// Logarithms and exponentials are the runtime's (core/rtmath.h).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"

namespace vorn::lib::hmm {

using Row = std::vector<double>;
using Table = std::vector<Row>;
using IntList = std::vector<int64_t>;

struct HMMForward {
  Table alpha;
  double log_likelihood = 0;
};
VORN_RECORD(HMMForward, alpha, log_likelihood)

struct HMMModel {
  Table transition;
  Table emission;
  Row initial;
  Row log_likelihoods;
};
VORN_RECORD(HMMModel, transition, emission, initial, log_likelihoods)

namespace {

constexpr double kLogZero = -1e18;
// A best term at or below this holds a log-zero: the sum collapses to it.
constexpr double kCollapse = -5e17;
// The shortest text of a number in a list ("0.0,").
constexpr uint64_t kMinNumberText = 4;

double safe_log(double x) { return (x > 0 && std::isfinite(x)) ? rt::ln(x) : kLogZero; }

Table log_matrix(const Table& m) {
  Table out(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    out[i].resize(m[i].size());
    for (std::size_t j = 0; j < m[i].size(); ++j) out[i][j] = safe_log(m[i][j]);
  }
  return out;
}

double log_entry(const Table& m, std::size_t row, int64_t column) {
  if (row >= m.size() || column < 0 || static_cast<uint64_t>(column) >= m[row].size()) return kLogZero;
  return m[row][static_cast<std::size_t>(column)];
}

double log_sum_exp(const Row& values) {
  if (values.empty()) return kLogZero;
  double m = values[0];
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] > m) m = values[i];
  if (m <= kCollapse) return kLogZero;
  double sum = 0;
  for (double v : values) {
    const double d = v - m;
    sum += d <= -745 ? 0.0 : rt::exp(d);
  }
  return m + rt::ln(sum);
}

// The first n rows of transition have at least n entries and emission has at
// least n rows.
bool model_fits(const Table& transition, const Table& emission, std::size_t n) {
  if (transition.size() < n || emission.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (transition[i].size() < n) return false;
  return true;
}

// The least text of rows rows of cols values at "0.0".
uint64_t table_text(uint64_t rows, uint64_t cols) {
  return guard::least_list_text(rows, guard::least_list_text(cols, guard::kLeastFloatText));
}

// T rows of n values, T·n² terms charged to the call: a log-space term takes
// an exp, a Viterbi term an add and a compare (1.6 ns measured, n = 1,024).
// A result whose least text, least_text, cannot fit is refused first; 0
// keeps the rough bound of T·n values.
void check_pass(std::size_t t, std::size_t n, uint64_t term_steps, uint64_t least_text) {
  guard::check_allocation(guard::saturating_product(t, n), sizeof(double));
  if (least_text > 0)
    guard::check_result_text(least_text);
  else
    guard::check_result_at_least(guard::saturating_product(t, n), kMinNumberText);
  guard::charge(t, guard::saturating_product(n, n), term_steps);
}

// The least text of a model of n states and m symbols with `lls`
// log-likelihoods.
uint64_t model_text(uint64_t n, uint64_t m, uint64_t lls) {
  const uint64_t tables = guard::saturating_sum(table_text(n, n), table_text(n, m));
  return guard::least_record_text(
      8, 4,
      guard::saturating_sum(tables, guard::saturating_sum(guard::least_list_text(n, guard::kLeastFloatText),
                                                          guard::least_list_text(lls, guard::kLeastFloatText))));
}

// ---- Baum-Welch -------------------------------------------------------------

// Steps of one observation in one pass of n states over m symbols. A term of
// the n (n + 1) is a few multiply-adds (5.7 ns measured, n = 100); a state
// adds its divisions and sums, an observation its logarithm (n = 2 in cache:
// 85-120 ns an observation). The observation picks the emission column: its
// forward, backward and re-estimation passes read n cells of emission and
// the sums out of cache once the table outgrows it (measured, a cell:
// 20 ns at n m = 2^20, 57-65 ns at 2^22 to 2^23).
uint64_t step_weight(uint64_t n, uint64_t m) {
  const uint64_t table = guard::saturating_product(n, m);
  const uint64_t miss = table <= (uint64_t{1} << 15)   ? 0
                        : table <= (uint64_t{1} << 18) ? 8
                        : table <= (uint64_t{1} << 20) ? 24
                                                       : guard::kElementary;
  const uint64_t terms = guard::saturating_product(guard::saturating_product(n, n + 1), guard::kFewOps);
  const uint64_t states = guard::saturating_product(n, 2 * guard::kFormula + 4 * miss);
  return guard::saturating_sum(guard::saturating_sum(terms, states), guard::kFormula);
}

Table zero_matrix(std::size_t rows, std::size_t columns) { return Table(rows, Row(columns, 0.0)); }

// The passes below are paid before the first (hmm_baum_welch): each
// observation reports its n (n + 1) terms as it ends, so that the CPU
// backstop reads its clock as they run.
void observation_done(std::size_t n) {
  guard::settle_paid(guard::saturating_product(guard::saturating_product(n, n + 1), guard::kFewOps));
}

// k draws in [1, 2), each divided by their sum: strictly positive, near uniform.
// Paid by the caller; each draw reports as it ends, so that the CPU
// backstop looks along a row of millions of symbols.
Row random_stochastic_row(std::size_t k, uint64_t& s) {
  Row row(k);
  double sum = 0;
  guard::PaidPasses drawn(guard::kFewOps);
  for (std::size_t i = 0; i < k; ++i) {
    s = numeric::xorshift64::step(s);
    row[i] = static_cast<double>(s >> 11) * 0x1p-53 + 1.0;
    sum += row[i];
    drawn.pass();
  }
  for (double& x : row) x /= sum;
  return row;
}

// Fills alpha (normalised rows) and c (each step's unnormalised total) and
// sets ll to the log-likelihood. A step whose total is not positive stops the
// pass (false) with ll the log-zero value, leaving the later rows as they were.
bool scaled_forward(const IntList& obs, const HMMModel& model, Table& alpha, Row& c, double& ll) {
  ll = kLogZero;
  const std::size_t n = model.initial.size();
  const std::size_t t_len = obs.size();
  const auto o0 = static_cast<std::size_t>(obs[0]);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    alpha[0][i] = model.initial[i] * model.emission[i][o0];
    total += alpha[0][i];
  }
  c[0] = total;
  if (!(total > 0)) return false;
  for (std::size_t i = 0; i < n; ++i) alpha[0][i] /= total;
  double sum = rt::ln(total);
  for (std::size_t t = 1; t < t_len; ++t) {
    const auto o = static_cast<std::size_t>(obs[t]);
    total = 0;
    for (std::size_t j = 0; j < n; ++j) {
      double u = 0;
      for (std::size_t i = 0; i < n; ++i) u = rt::fma(alpha[t - 1][i], model.transition[i][j], u);
      u = u * model.emission[j][o];
      alpha[t][j] = u;
      total += u;
    }
    c[t] = total;
    if (!(total > 0)) return false;
    for (std::size_t j = 0; j < n; ++j) alpha[t][j] /= total;
    sum += rt::ln(total);
    observation_done(n);
  }
  ll = sum;
  return true;
}

void scaled_backward(const IntList& obs, const HMMModel& model, const Row& c, Table& beta) {
  const std::size_t n = model.initial.size();
  const std::size_t t_len = obs.size();
  for (std::size_t i = 0; i < n; ++i) beta[t_len - 1][i] = 1.0;
  for (std::size_t t = t_len - 1; t-- > 0;) {
    const auto o = static_cast<std::size_t>(obs[t + 1]);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(c[t + 1] > 0)) {
        beta[t][i] = 0.0;
        continue;
      }
      double s = 0;
      for (std::size_t j = 0; j < n; ++j)
        s = rt::fma(model.transition[i][j] * model.emission[j][o], beta[t + 1][j], s);
      beta[t][i] = s / c[t + 1];
    }
    observation_done(n);
  }
}

// One expectation and maximisation step on a completed forward and backward
// pass.
void reestimate(const IntList& obs, HMMModel& model, const Table& alpha, const Table& beta, const Row& c,
                std::size_t m) {
  const std::size_t n = model.initial.size();
  const std::size_t t_len = obs.size();
  Table xi_sum = zero_matrix(n, n), emit_sum = zero_matrix(n, m);
  Row gamma_all(n, 0.0), gamma_trans(n, 0.0);
  for (std::size_t t = 0; t < t_len; ++t) {
    const auto o = static_cast<std::size_t>(obs[t]);
    for (std::size_t i = 0; i < n; ++i) {
      const double g = alpha[t][i] * beta[t][i];
      emit_sum[i][o] += g;
      gamma_all[i] += g;
      if (t + 1 < t_len) {
        gamma_trans[i] += g;
        if (c[t + 1] > 0) {
          const auto next = static_cast<std::size_t>(obs[t + 1]);
          for (std::size_t j = 0; j < n; ++j)
            xi_sum[i][j] +=
                alpha[t][i] * model.transition[i][j] * model.emission[j][next] * beta[t + 1][j] / c[t + 1];
        }
      }
    }
    observation_done(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    model.initial[i] = alpha[0][i] * beta[0][i];
    if (gamma_trans[i] > 0)
      for (std::size_t j = 0; j < n; ++j) model.transition[i][j] = xi_sum[i][j] / gamma_trans[i];
    if (gamma_all[i] > 0) {
      // Paid with the pass; each symbol reports as it ends.
      guard::PaidPasses divided(guard::kFewOps);
      for (std::size_t k = 0; k < m; ++k, divided.pass()) model.emission[i][k] = emit_sum[i][k] / gamma_all[i];
    }
  }
}

}  // namespace

// Forward algorithm of a discrete hidden Markov model in natural-log space: transition[i][j] (from
// i to j), emission[i][k] (state i emits symbol k) and initial[i] are plain probabilities (not
// normalised or checked), observations are 0-based symbol codes, and the state count is
// len(initial). The logarithm of zero, and any lookup outside the model, counts as -1e18, so
// results stay finite. An empty sequence or model, or tables too small for the state count, answer
// an empty record.
// Returns: an HMMForward record: alpha (one row per time step of log forward probabilities, one per
// state) and log_likelihood (ln P(observations)).
HMMForward hmm_forward(const IntList& observations, const Table& transition, const Table& emission,
                       const Row& initial) {
  const std::size_t n = initial.size();
  const std::size_t t_len = observations.size();
  if (t_len == 0 || n == 0 || !model_fits(transition, emission, n)) return {};
  // The record: alpha and the log-likelihood.
  check_pass(t_len, n, guard::kElementary,
             guard::least_record_text(10, 2, guard::saturating_sum(table_text(t_len, n), guard::kLeastFloatText)));
  const Table log_a = log_matrix(transition), log_b = log_matrix(emission);
  HMMForward out;
  out.alpha.assign(t_len, Row(n));
  for (std::size_t i = 0; i < n; ++i)
    out.alpha[0][i] = safe_log(initial[i]) + log_entry(log_b, i, observations[0]);
  Row s(n);
  for (std::size_t t = 1; t < t_len; ++t) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < n; ++i) s[i] = out.alpha[t - 1][i] + log_a[i][j];
      out.alpha[t][j] = log_sum_exp(s) + log_entry(log_b, j, observations[t]);
    }
  }
  out.log_likelihood = log_sum_exp(out.alpha[t_len - 1]);
  return out;
}

// Backward algorithm in natural-log space, with the model laid out as `hmm.hmm_forward` says, but
// the state count taken from transition's rows; initial must be given but takes no part. Log-zero
// is -1e18. An empty sequence or model, or tables too small, answer [].
// Returns: beta, one row per time step of log backward probabilities, one per state (the last row
// all 0).
Table hmm_backward(const IntList& observations, const Table& transition, const Table& emission,
                   [[maybe_unused]] const Row& initial) {
  const std::size_t n = transition.size();
  const std::size_t t_len = observations.size();
  if (t_len == 0 || n == 0 || !model_fits(transition, emission, n)) return {};
  check_pass(t_len, n, guard::kElementary, table_text(t_len, n));
  const Table log_a = log_matrix(transition), log_b = log_matrix(emission);
  Table beta(t_len, Row(n, 0.0));
  Row s(n);
  for (std::size_t t = t_len - 1; t-- > 0;) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j)
        s[j] = (log_entry(log_b, j, observations[t + 1]) + log_a[i][j]) + beta[t + 1][j];
      beta[t][i] = log_sum_exp(s);
    }
  }
  return beta;
}

// Most likely state sequence (Viterbi) of a discrete hidden Markov model, in log space, with the
// model laid out as `hmm.hmm_forward` says; ties keep the lowest state index. An empty sequence or
// model, or tables too small, answer [].
// Returns: one 0-based state per observation, in time order.
//
// Log-zero terms are added as they are (no collapse).
IntList hmm_viterbi(const IntList& observations, const Table& transition, const Table& emission,
                    const Row& initial) {
  const std::size_t n = initial.size();
  const std::size_t t_len = observations.size();
  if (t_len == 0 || n == 0 || !model_fits(transition, emission, n)) return {};
  // The path is t_len states, but psi holds T rows of n: the rough bound stays.
  check_pass(t_len, n, guard::kOp, 0);
  const Table log_a = log_matrix(transition), log_b = log_matrix(emission);
  Row prev(n), cur(n);
  for (std::size_t j = 0; j < n; ++j) prev[j] = log_entry(log_b, j, observations[0]) + safe_log(initial[j]);
  std::vector<std::vector<int64_t>> psi(t_len);
  for (std::size_t t = 1; t < t_len; ++t) {
    psi[t].resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      double best = prev[0] + log_a[0][j];
      std::size_t arg = 0;
      for (std::size_t i = 1; i < n; ++i) {
        const double cand = prev[i] + log_a[i][j];
        if (cand > best) {
          best = cand;
          arg = i;
        }
      }
      cur[j] = best + log_entry(log_b, j, observations[t]);
      psi[t][j] = static_cast<int64_t>(arg);
    }
    prev.swap(cur);
  }
  std::size_t q = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (prev[i] > prev[q]) q = i;
  IntList path(t_len);
  path[t_len - 1] = static_cast<int64_t>(q);
  for (std::size_t t = t_len - 1; t >= 1; --t) {
    q = static_cast<std::size_t>(psi[t][q]);
    path[t - 1] = static_cast<int64_t>(q);
  }
  return path;
}

// Trains a discrete hidden Markov model of n_states states and n_symbols symbols by Baum-Welch
// (expectation maximisation) from a random start: every row drawn near uniform from a xorshift64
// stream seeded by seed (so reproducible), then exactly max_iter iterations (at least 0; no
// convergence test) with scaled forward and backward passes. No observations, or an observation
// outside 0..n_symbols - 1, answer the random start unchanged with no log-likelihoods; n_states or
// n_symbols of 0 answer an empty record, and a negative one is refused.
// Returns: an HMMModel record: transition, emission, initial (the trained probabilities) and
// log_likelihoods (one at the start of each iteration and one for the returned model; -1e18 for an
// iteration whose pass broke down).
HMMModel hmm_baum_welch(const IntList& observations, int64_t n_states, int64_t n_symbols, int64_t max_iter,
                        int64_t seed) {
  argument_checks::require_count("n_states", n_states);
  argument_checks::require_count("n_symbols", n_symbols);
  if (n_states < 1 || n_symbols < 1) return {};
  const auto n = static_cast<uint64_t>(n_states);
  const auto m = static_cast<uint64_t>(n_symbols);
  const uint64_t cells = guard::saturating_product(n, n) + guard::saturating_product(n, m) + n;
  guard::check_allocation(guard::saturating_product(n, n), sizeof(double));
  guard::check_allocation(guard::saturating_product(n, m), sizeof(double));
  // The model comes back as drawn, with no log-likelihood, when there are no
  // observations to fit.
  guard::check_result_text(model_text(n, m, 0));

  // The random start: a draw and a division a cell.
  guard::charge(cells, guard::kFewOps);
  uint64_t s = numeric::xorshift64::seeded(seed);
  HMMModel model;
  model.transition.reserve(n);
  for (uint64_t i = 0; i < n; ++i) model.transition.push_back(random_stochastic_row(n, s));
  model.emission.reserve(n);
  for (uint64_t i = 0; i < n; ++i) model.emission.push_back(random_stochastic_row(m, s));
  model.initial = random_stochastic_row(n, s);

  const std::size_t t_len = observations.size();
  if (t_len == 0) return model;
  for (int64_t o : observations)
    if (static_cast<uint64_t>(o) >= m) return model;

  const uint64_t iterations = max_iter > 0 ? static_cast<uint64_t>(max_iter) : 0;
  guard::check_allocation(guard::saturating_product(t_len, n), sizeof(double));
  guard::check_result_text(model_text(n, m, iterations + 1));
  const uint64_t per_pass =
      guard::saturating_sum(guard::saturating_product(t_len, step_weight(n, m)),
                            guard::saturating_product(guard::saturating_product(n, m + n), guard::kFewOps));
  guard::charge(iterations + 1, per_pass);

  Table alpha = zero_matrix(t_len, n), beta = zero_matrix(t_len, n);
  Row c(t_len, 0.0);
  model.log_likelihoods.reserve(iterations + 1);
  for (uint64_t it = 0; it < iterations; ++it) {
    double ll = 0;
    const bool complete = scaled_forward(observations, model, alpha, c, ll);
    model.log_likelihoods.push_back(ll);
    if (!complete) continue;
    scaled_backward(observations, model, c, beta);
    reestimate(observations, model, alpha, beta, c, m);
  }
  double ll = 0;
  scaled_forward(observations, model, alpha, c, ll);
  model.log_likelihoods.push_back(ll);
  return model;
}

const Module& module() {
  static const Module m{"hmm",
                        {
                            fn("hmm_forward", &hmm_forward),
                            fn("hmm_backward", &hmm_backward),
                            fn("hmm_viterbi", &hmm_viterbi),
                            fn("hmm_baum_welch", &hmm_baum_welch),
                        }};
  return m;
}

}  // namespace vorn::lib::hmm
