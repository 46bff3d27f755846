// Module attnk.backward: gradients of multi-head scaled-dot-product attention
// with grouped key/value heads (no mask), in Float64 on the request thread,
// and a central-difference check of dq against a forward pass.
//
// Layouts are flat row-major: q, d_out and dq [seq_q][num_heads][head_dim],
// k, v, dk and dv [seq_k][num_kv_heads][head_dim]; query head h reads
// key/value head h / (num_heads / num_kv_heads). Shape problems answer a
// status of the attention family inside the record (lists empty, lengths 0);
// non-finite gradients or check results fail the call generically.
//
// The check perturbs one q element at a time, which changes only one output
// row: each evaluation recomputes that row and re-adds the summed output
// from a cached prefix in the same order, so its bits equal a full forward
// pass. Its total work (2n evaluations at that cost) is bounded like one
// pass, by 2^38 cells, and answers work_budget_exceeded above it; below, it
// is admitted and pays each row and evaluation as it begins, and answers
// work_budget_exceeded at the ceiling on admitted work. The backward pass
// itself is admitted by the shape rule.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/work_meter.h"
#include "library/attnk/detail/common.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk::backward {

using Floats = std::vector<double>;

struct SdpaGrad {
  Floats dq, dk, dv;
  int64_t seq_q = 0, seq_k = 0, status = 0;
};
VORN_RECORD(SdpaGrad, dq, dk, dv, seq_q, seq_k, status)

struct BwdAgreement {
  double max_abs_diff = 0.0, tolerance = 0.0;
  bool agree = false;
  int64_t compared = 0, status = 0;
};
VORN_RECORD(BwdAgreement, max_abs_diff, tolerance, agree, compared, status)

namespace {


struct Shape {
  int64_t sq, sk, h, kv, d;
  std::size_t group() const { return static_cast<std::size_t>(h / kv); }
  // Valid once the shape passes: each is at most 2^38.
  std::size_t q_len() const { return static_cast<std::size_t>(sq * h * d); }
  std::size_t k_len() const { return static_cast<std::size_t>(sk * kv * d); }
};

// The shared dimension and budget check for one batch; 0 when the shape passes.
int64_t shape_status(const Shape& s) {
  const int64_t st = attn_dims_check(1, s.h, s.kv, s.sq, s.sk, s.d);
  return st == status::ok ? 0 : st;
}

double backward_scale(double scale, int64_t head_dim) {
  if (scale > 0) return scale;
  const auto d = static_cast<double>(head_dim);
  double y = d;
  for (int i = 0; i < 40; ++i) y = (y + d / y) * 0.5;
  return 1 / y;
}

double row_max(const Floats& s) {
  double m = kScoreFloor;
  for (double x : s) m = x > m ? x : m;
  return m;
}

struct Grads {
  Floats dq, dk, dv;
  bool cut;  // stopped at the ceiling
};

// Runs inside the caller's Admitted scope; one that stops at the ceiling
// passes `at` stop, and the pass then ends there with `cut` set.
Grads backward_pass(const Shape& s, const double* d_out, const double* q, const double* k, const double* v,
                    double scale, guard::AtCeiling at) {
  Grads g{Floats(s.q_len(), 0.0), Floats(s.k_len(), 0.0), Floats(s.k_len(), 0.0), false};
  const int64_t D = s.d;
  const auto sk = static_cast<std::size_t>(s.sk);
  // A row: per key a score, dp, dv, dq and dk (head_dim fused steps each)
  // and an exponential.
  const uint64_t row_steps =
      guard::saturating_product(sk, 5 * static_cast<uint64_t>(D) * attn_fma_steps + guard::kFormula);
  Floats score(sk), p(sk), dp(sk);
  for (int64_t h = 0; h < s.h; ++h) {
    const int64_t c = h / static_cast<int64_t>(s.group());
    for (int64_t i : guard::passes(s.sq, row_steps)) {
      if (at == guard::AtCeiling::stop && guard::ceiling_reached()) {
        g.cut = true;
        return g;
      }
      const std::size_t qo = static_cast<std::size_t>((i * s.h + h) * D);
      const double* qrow = q + qo;
      const double* orow = d_out + qo;
      double* dqrow = g.dq.data() + qo;
      for (std::size_t j = 0; j < sk; ++j)
        score[j] = scale * attn_dot(qrow, k + (static_cast<int64_t>(j) * s.kv + c) * D, D);
      const double m = row_max(score);
      double z = 0.0;
      for (std::size_t j = 0; j < sk; ++j) {
        p[j] = attn_exp(score[j] - m);
        z = z + p[j];
      }
      for (std::size_t j = 0; j < sk; ++j) p[j] = p[j] / z;
      for (std::size_t j = 0; j < sk; ++j) {
        const std::size_t ko = static_cast<std::size_t>((static_cast<int64_t>(j) * s.kv + c) * D);
        dp[j] = attn_dot(orow, v + ko, D);
        if (p[j] != 0) {
          double* dvrow = g.dv.data() + ko;
          for (int64_t d = 0; d < D; ++d) dvrow[d] = rt::fma(p[j], orow[d], dvrow[d]);
        }
      }
      double r = 0.0;
      for (std::size_t j = 0; j < sk; ++j) r = rt::fma(dp[j], p[j], r);
      for (std::size_t j = 0; j < sk; ++j) {
        const double w = scale * ((dp[j] - r) * p[j]);
        if (w == 0) continue;
        const std::size_t ko = static_cast<std::size_t>((static_cast<int64_t>(j) * s.kv + c) * D);
        const double* krow = k + ko;
        double* dkrow = g.dk.data() + ko;
        for (int64_t d = 0; d < D; ++d) {
          dqrow[d] = rt::fma(w, krow[d], dqrow[d]);
          dkrow[d] = rt::fma(w, qrow[d], dkrow[d]);
        }
      }
    }
  }
  return g;
}

bool all_finite(const Floats& x) {
  for (double v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

// One output row o(i, h, .) of the check's forward pass for the query row
// qrow of head h.
struct ForwardRow {
  const Shape& s;
  const double* k;
  const double* v;
  double scale;
  Floats score, p;

  ForwardRow(const Shape& shape, const double* keys, const double* values, double sc)
      : s(shape), k(keys), v(values), scale(sc), score(static_cast<std::size_t>(shape.sk)),
        p(static_cast<std::size_t>(shape.sk)) {}

  void run(const double* qrow, int64_t h, double* out) {
    const int64_t D = s.d;
    const int64_t c = h / static_cast<int64_t>(s.group());
    const double root = std::sqrt(static_cast<double>(D));
    const auto sk = static_cast<std::size_t>(s.sk);
    for (std::size_t j = 0; j < sk; ++j) {
      const double a = attn_dot(qrow, k + (static_cast<int64_t>(j) * s.kv + c) * D, D);
      score[j] = scale > 0 ? scale * a : a / root;
    }
    const double m = row_max(score);
    double z = 0.0;
    for (std::size_t j = 0; j < sk; ++j) {
      p[j] = attn_exp(score[j] - m);
      z = z + p[j];
    }
    for (std::size_t j = 0; j < sk; ++j) p[j] = z <= 0 ? 0.0 : p[j] / z;
    for (int64_t d = 0; d < D; ++d) out[d] = 0.0;
    for (std::size_t j = 0; j < sk; ++j) {
      if (p[j] == 0) continue;
      const double* vrow = v + (static_cast<int64_t>(j) * s.kv + c) * D;
      for (int64_t d = 0; d < D; ++d) out[d] = rt::fma(p[j], vrow[d], out[d]);
    }
  }
};

BwdAgreement refused_check(int64_t status) { return {0.0, 0.0, false, 0, status}; }

}  // namespace

// Gradients of multi-head scaled-dot-product attention softmax(s Q K^T) V (no mask) with grouped
// key/value heads, in Float64, for the upstream gradient d_out. q and d_out are flat row-major
// [seq_q][num_heads][head_dim], k and v [seq_k][num_kv_heads][head_dim]; query head h uses
// key/value head h / (num_heads / num_kv_heads). A scale at or below 0 means 1 / sqrt(head_dim).
// Lists longer than their shape are accepted (the extra values ignored); a non-finite gradient is
// refused.
// Returns: a record: dq (layout of q), dk and dv (layout of k), seq_q, seq_k and status (360 ok; a
// shape problem such as 361 empty_dimension, 362, 363, 365 work_budget_exceeded, 366, or 364
// length_mismatch for a short list answers empty lists and zero lengths; codes: see the attention
// status table).
SdpaGrad sdpa_bwd_flat(const Floats& d_out, const Floats& q, const Floats& k, const Floats& v, int64_t seq_q,
                       int64_t seq_k, int64_t num_heads, int64_t num_kv_heads, int64_t head_dim, double scale) {
  const Shape s{seq_q, seq_k, num_heads, num_kv_heads, head_dim};
  if (const int64_t st = shape_status(s)) return {{}, {}, {}, 0, 0, st};
  if (d_out.size() < s.q_len() || q.size() < s.q_len() || k.size() < s.k_len() || v.size() < s.k_len())
    return {{}, {}, {}, 0, 0, status::length_mismatch};
  guard::Admitted admitted;
  Grads g = backward_pass(s, d_out.data(), q.data(), k.data(), v.data(), backward_scale(scale, head_dim),
                          guard::AtCeiling::refuse);
  SdpaGrad r{std::move(g.dq), std::move(g.dk), std::move(g.dv), seq_q, seq_k, status::ok};
  reply::check_record_reply(r, r.dq, r.dk, r.dv);
  return r;
}

// Checks the dq of `attnk.backward.sdpa_bwd_flat` against central differences: the loss is the sum
// of every forward output (d_out all ones), and each q element is moved by +-step (same layouts,
// grouped heads and scale rule). The work, 2 forward rows per q element, is bounded by the
// attention work budget (2^38 cells). A non-finite gradient is refused.
// Returns: a record: max_abs_diff (largest |analytic - numeric| over dq), tolerance ((1 +
// |numeric|) (step^2 + 1e-8) at that element, 1e-8 when nothing differs), agree (tolerance >=
// max_abs_diff), compared (number of q elements) and status (360 ok; 361..366 for the shape, 364
// for a short list, 365 over the work budget, 367 non_finite_scalar for a step not above 0, with
// the other fields zero; codes: see the attention status table).
BwdAgreement attn_bwd_gradcheck_flat(const Floats& q, const Floats& k, const Floats& v, int64_t seq_q, int64_t seq_k,
                                     int64_t num_heads, int64_t num_kv_heads, int64_t head_dim, double scale,
                                     double step) {
  const Shape s{seq_q, seq_k, num_heads, num_kv_heads, head_dim};
  if (const int64_t st = shape_status(s)) return refused_check(st);
  const std::size_t n = s.q_len();
  // 2n evaluations, each one output row (scores, weights, outputs) and the
  // re-added suffix of the summed output.
  const uint64_t per_eval =
      guard::saturating_product(static_cast<uint64_t>(s.sk), 2 * static_cast<uint64_t>(s.d) + 1) + n;
  if (guard::saturating_product(2 * static_cast<uint64_t>(n), per_eval) > guard::work_budget(static_cast<uint64_t>(kWorkCells)))
    return refused_check(status::work_budget_exceeded);
  if (!(step > 0)) return refused_check(status::non_finite_scalar);
  if (q.size() < n || k.size() < s.k_len() || v.size() < s.k_len()) return refused_check(status::length_mismatch);
  // The work limit above admits the check; it may still pass the ceiling,
  // where it stops and answers work_budget_exceeded.
  guard::Admitted admitted(guard::AtCeiling::stop);
  const auto at_ceiling = [] { return refused_check(status::work_budget_exceeded); };

  const Floats ones(n, 1.0);
  const Grads g = backward_pass(s, ones.data(), q.data(), k.data(), v.data(), backward_scale(scale, head_dim),
                                guard::AtCeiling::stop);
  if (g.cut) return at_ceiling();
  if (!all_finite(g.dq) || !all_finite(g.dk) || !all_finite(g.dv)) fail("non-finite gradient");

  // The unperturbed output and, per row, the sum of every output before it.
  const auto D = static_cast<std::size_t>(s.d);
  const std::size_t rows = n / D;
  ForwardRow forward(s, k.data(), v.data(), scale);
  Floats out(n);
  Floats prefix(rows);
  double acc = 0.0;
  const uint64_t row_steps = attn_row_steps(s.sk, s.d);
  for (std::size_t b : guard::passes(rows, row_steps + D * guard::kOp)) {
    if (admitted.ceiling_reached()) return at_ceiling();
    forward.run(q.data() + b * D, static_cast<int64_t>(b % static_cast<std::size_t>(s.h)), out.data() + b * D);
    prefix[b] = acc;
    for (std::size_t d = 0; d < D; ++d) acc = acc + out[b * D + d];
  }
  Floats qrow(D), row(D);
  // An evaluation pays as it begins for its row and the n - bD outputs it
  // sums (0.6 to 1.6 ns a step measured at D = 1 to 256, load 45 to 56);
  // false at the ceiling.
  auto evaluate = [&](std::size_t b, int64_t h, double& f) {
    guard::charge(row_steps + (n - b * D) * guard::kOp);
    if (admitted.ceiling_reached()) return false;
    forward.run(qrow.data(), h, row.data());
    f = prefix[b];
    for (std::size_t d = 0; d < D; ++d) f = f + row[d];
    for (std::size_t t = (b + 1) * D; t < n; ++t) f = f + out[t];
    return true;
  };

  double worst = 0.0, tolerance = 1e-8;
  const double step2 = step * step;
  for (std::size_t b = 0; b < rows; ++b) {
    const auto h = static_cast<int64_t>(b % static_cast<std::size_t>(s.h));
    for (std::size_t d = 0; d < D; ++d) qrow[d] = q[b * D + d];
    for (std::size_t d = 0; d < D; ++d) {
      const double x = qrow[d];
      double f_plus = 0.0, f_minus = 0.0;
      qrow[d] = x + step;
      if (!evaluate(b, h, f_plus)) return at_ceiling();
      qrow[d] = x - step;
      if (!evaluate(b, h, f_minus)) return at_ceiling();
      qrow[d] = x;
      const double num = (f_plus - f_minus) / (2 * step);
      const double err = std::fabs(g.dq[b * D + d] - num);
      if (err > worst) {
        const double a = 1 + std::fabs(num);
        worst = err;
        tolerance = rt::fma(a, step2, a * 1e-8);
      }
    }
  }
  return {worst, tolerance, tolerance >= worst, static_cast<int64_t>(n), status::ok};
}

const Module& module() {
  static const Module m{"attnk.backward",
                        {
                            fn("sdpa_bwd_flat", &sdpa_bwd_flat),
                            fn("attn_bwd_gradcheck_flat", &attn_bwd_gradcheck_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::backward
