// Module "kalman": a linear Kalman filter carried in a KalmanState record,
// a forward scalar filter, and the list-of-rows matrix operations it is built
// from.
//
// A matrix here is a list of rows; its width is the length of its first row.
// An operation whose shapes do not fit answers [] and never reads an entry
// beyond the width of a row it was told to reach. These functions do not use
// the Matrix record of module linalg; products are the shared dense product
// (numeric/dense.h) and are charged to the call meter.
#include <cmath>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::lib::kalman {

using Rows = std::vector<std::vector<double>>;
using Vec = std::vector<double>;

struct KalmanState {
  Vec mean;
  Rows covariance;
};
VORN_RECORD(KalmanState, mean, covariance)

namespace {

constexpr std::size_t kMaxIdentity = 1024;

std::size_t width(const Rows& a) { return a.empty() ? 0 : a[0].size(); }

bool rows_reach(const Rows& a, std::size_t count, std::size_t w) {
  for (std::size_t i = 0; i < count; ++i)
    if (a[i].size() < w) return false;
  return true;
}

Rows elementwise(const Rows& a, const Rows& b, int op) {
  std::size_t r = a.size(), w = width(a);
  if (r < 1 || b.size() < r || !rows_reach(a, r, w) || !rows_reach(b, r, w)) return {};
  Rows out(r, Vec(w));
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < w; ++j) out[i][j] = op > 0 ? a[i][j] + b[i][j] : a[i][j] - b[i][j];
  return out;
}

Rows mat_inv_1x1(const Rows& m) {
  if (m.empty() || m[0].empty() || std::fabs(m[0][0]) < 1e-15) return {{0.0}};
  return {{1.0 / m[0][0]}};
}

}  // namespace

// The n x n identity matrix as a list of rows, for n up to 1,024 (the largest state the filter
// takes); an n past 1,024 is refused with the generic failure rather than answered with a smaller
// identity; n = 0 answers [] and a negative n is refused.
// Returns: n rows of n entries, 1.0 on the diagonal and 0.0 elsewhere.
Rows mat_identity(int64_t n) {
  if (n < 0) fail("mat_identity: n = " + std::to_string(n) + " must not be negative");
  if (n < 1) return {};
  if (static_cast<uint64_t>(n) > kMaxIdentity) fail("mat_identity: n past 1,024");
  std::size_t k = static_cast<std::size_t>(n);
  Rows out(k, Vec(k, 0.0));
  for (std::size_t i = 0; i < k; ++i) out[i][i] = 1.0;
  return out;
}

Rows mat_mul(const Rows& a, const Rows& b) {
  std::size_t inner = width(a), wb = width(b);
  if (a.empty() || b.empty() || b.size() < inner || !rows_reach(a, a.size(), inner) || !rows_reach(b, inner, wb))
    return {};
  guard::check_result_at_least(guard::saturating_product(a.size(), wb), 4);  // "0.0," per value at least
  Rows c(a.size(), Vec(wb, 0.0));
  std::vector<const double*> ar(a.size()), br(inner);
  std::vector<double*> cr(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ar[i] = a[i].data();
    cr[i] = c[i].data();
  }
  for (std::size_t k = 0; k < inner; ++k) br[k] = b[k].data();
  numeric::matmul_accumulate(ar, br, cr, inner, wb);
  return c;
}

namespace {

// The matrix product a * b of two lists of rows, each as wide as its first row; only the first w(a) rows of b are read,
// and shapes that do not fit (b with fewer rows than a is wide, a row too short) answer []. A product whose least reply
// text cannot fit the reply cap is refused with the generic failure.
// Returns: rows(a) rows of w(b) entries, each a sum of products over the inner index.
//
// The call's product: a result whose least text cannot fit the reply is
// refused before the work. Kalman's own products are intermediates and keep
// mat_mul's rough bound.
Rows mat_mul_call(const Rows& a, const Rows& b) {
  std::size_t inner = width(a), wb = width(b);
  if (!a.empty() && !b.empty() && b.size() >= inner && rows_reach(a, a.size(), inner) && rows_reach(b, inner, wb)) {
    const uint64_t rows = a.size();
    guard::check_result_text(guard::least_list_of_texts(
        rows, guard::saturating_product(rows, guard::least_list_text(wb, guard::kLeastFloatText))));
  }
  return mat_mul(a, b);
}

}  // namespace

// The transpose of a list of rows, whose width is the length of its first row (longer rows are cut to it); a row
// shorter than the first, or width 0, answers [].
// Returns: w(m) rows of rows(m) entries, entry [j][i] being m[i][j].
Rows mat_transpose(const Rows& m) {
  std::size_t w = width(m);
  if (w < 1 || !rows_reach(m, m.size(), w)) return {};
  Rows t(w, Vec(m.size()));
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < w; ++j) t[j][i] = m[i][j];
  return t;
}

// The entrywise sum a + b of two lists of rows, over the shape of a (width its first row); extra rows of b are ignored,
// and b with fewer rows or a row too short answers [].
// Returns: rows(a) rows of w(a) entries, a[i][j] + b[i][j].
Rows mat_add(const Rows& a, const Rows& b) { return elementwise(a, b, 1); }
// The entrywise difference a - b (not b - a) of two lists of rows, over the shape of a (width its first row); extra
// rows of b are ignored, and b with fewer rows or a row too short answers [].
// Returns: rows(a) rows of w(a) entries, a[i][j] - b[i][j].
Rows mat_sub(const Rows& a, const Rows& b) { return elementwise(a, b, -1); }

// Every entry of a list of rows (width its first row) multiplied by s; an empty matrix or a row shorter than the first
// answers [].
// Returns: rows(m) rows of w(m) entries, s * m[i][j].
Rows mat_scale(const Rows& m, double s) {
  std::size_t w = width(m);
  if (m.empty() || !rows_reach(m, m.size(), w)) return {};
  Rows out(m.size(), Vec(w));
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < w; ++j) out[i][j] = s * m[i][j];
  return out;
}

// The inverse of the top-left 2 x 2 block from the determinant, the zero matrix for a singular block
// (|det| < 1e-15), which the update reads as a zero gain; [] for fewer than 2 rows of 2 entries.
Rows mat_inv_2x2(const Rows& m) {
  if (m.size() < 2 || m[0].size() < 2 || m[1].size() < 2) return {};
  double a00 = m[0][0], a01 = m[0][1], a10 = m[1][0], a11 = m[1][1];
  double det = rt::fma(a11, a00, -(a01 * a10));
  if (std::fabs(det) < 1e-15) return {{0.0, 0.0}, {0.0, 0.0}};
  double inv = 1.0 / det;
  return {{inv * a11, inv * -a01}, {-a10 * inv, inv * a00}};
}

// The inverse of the top-left 2 x 2 block of m, from the determinant. A singular block (|det| <
// 1e-15) has no inverse and is refused with the generic failure; fewer than 2 rows or a row of fewer
// than 2 entries answers [].
// Returns: [[d, -b], [-c, a]] / det as 2 rows of 2 entries.
Rows mat_inv_2x2_call(const Rows& m) {
  Rows inv = mat_inv_2x2(m);
  if (inv.size() == 2 && inv[0][0] == 0.0 && inv[0][1] == 0.0 && inv[1][0] == 0.0 && inv[1][1] == 0.0)
    fail("mat_inv_2x2: singular block");
  return inv;
}

// The product of a list of rows (width its first row) with the vector v; entries of v past the width are ignored, and v
// shorter than the width or a short row answers [].
// Returns: one value per row of m, the dot product of that row with v.
Vec matvec(const Rows& m, const Vec& v) {
  std::size_t w = width(m);
  if (m.empty() || v.size() < w || !rows_reach(m, m.size(), w)) return {};
  Vec y(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    double s = 0.0;
    for (std::size_t k = 0; k < w; ++k) s = rt::fma(m[i][k], v[k], s);
    y[i] = s;
  }
  return y;
}

// The predict step of a linear Kalman filter: mean F x and covariance F P F^T + Q, with F, P and Q as lists of rows. No
// shapes are checked beyond each matrix operation's own, so a misfit gives an empty mean and/or covariance.
// Returns: the predicted KalmanState (mean F x, covariance F P F^T + Q).
KalmanState kalman_predict(const KalmanState& state, const Rows& f, const Rows& q) {
  Vec x = matvec(f, state.mean);
  Rows fp = mat_mul(f, state.covariance);
  Rows ft = mat_transpose(f);
  return {std::move(x), mat_add(mat_mul(fp, ft), q)};
}

// The update step of a linear Kalman filter for one or two measurements z, with H (len(z) rows of len(mean) entries)
// and noise R as lists of rows, in the simple form P' = (I - K H) P, not symmetrised. A misfit (z not of 1 or 2 values,
// shapes that do not agree, a state past 1,024 entries) or a non-finite z answers the state unchanged; a singular
// innovation covariance gives a zero gain.
// Returns: the updated KalmanState (mean x + K (z - H x), covariance (I - K H) P).
KalmanState kalman_update(const KalmanState& state, const Vec& z, const Rows& h, const Rows& r) {
  const Vec& x = state.mean;
  const Rows& P = state.covariance;
  std::size_t n = x.size(), m = z.size();
  // The identity of step 8 is capped at 1024 rows, so a larger state could
  // not come back n x n: such an update is refused like any misfit.
  bool fits = n >= 1 && n <= kMaxIdentity && (m == 1 || m == 2) && P.size() >= n && P[0].size() == n &&
              rows_reach(P, P.size(), n) && h.size() == m && h[0].size() == n && rows_reach(h, m, n) &&
              r.size() >= m && rows_reach(r, m, m);
  for (double v : z) fits = fits && std::isfinite(v);
  if (!fits) return state;

  Rows ht = mat_transpose(h);
  Rows pht = mat_mul(P, ht);
  Rows s = mat_add(mat_mul(h, pht), r);
  Rows s_inv = s.size() == 1 ? mat_inv_1x1(s) : mat_inv_2x2(s);
  Rows k = mat_mul(pht, s_inv);
  Vec hx = matvec(h, x);
  Vec y(m);
  for (std::size_t i = 0; i < m; ++i) y[i] = z[i] - hx[i];
  Vec ky = matvec(k, y);
  Vec xn(n);
  for (std::size_t i = 0; i < n; ++i) xn[i] = x[i] + ky[i];
  Rows kh = mat_mul(k, h);
  return {std::move(xn), mat_mul(mat_sub(mat_identity(static_cast<int64_t>(n)), kh), P)};
}

// A forward scalar Kalman filter over the measurements z under a random-walk model (no backward pass): q is the
// process-noise variance added each step, r the measurement-noise variance and the starting variance. With q = 0 each
// output is the running mean; q = r = 0 answers z itself, and empty z or a negative q or r answers [].
// Returns: one filtered value per measurement, the first being z[0].
Vec kalman_smooth_1d(const Vec& z, double q, double r) {
  if (z.empty() || q < 0 || r < 0) return {};
  if (q == 0 && r == 0) return z;
  Vec out;
  out.reserve(z.size());
  double x = z[0], P = r;
  out.push_back(x);
  for (std::size_t k = 1; k < z.size(); ++k) {
    double p = P + q;
    double K = p / (r + p);
    x = rt::fma(K, z[k] - x, x);
    P = p * (1 - K);
    out.push_back(x);
  }
  return out;
}

const Module& module() {
  static const Module m{"kalman",
                        {
                            fn("mat_identity", &mat_identity),
                            fn("mat_mul", &mat_mul_call),
                            fn("mat_transpose", &mat_transpose),
                            fn("mat_add", &mat_add),
                            fn("mat_sub", &mat_sub),
                            fn("mat_scale", &mat_scale),
                            fn("mat_inv_2x2", &mat_inv_2x2_call),
                            fn("matvec", &matvec),
                            fn("kalman_predict", &kalman_predict),
                            fn("kalman_update", &kalman_update),
                            fn("kalman_smooth_1d", &kalman_smooth_1d),
                        }};
  return m;
}

}  // namespace vorn::lib::kalman
