// Module seq_nn: one LSTM or GRU time step in each direction, the cells'
// parameter counts and their seeded initialisation.
//
// Parameters are flat: W is (G*H) x I, U is (G*H) x H, b is G*H, rows grouped
// by gate (LSTM i, f, g, o; GRU r, z, n), row q*H + j for unit j of gate q.
// Every step is a pure function of its arguments. Sizes that do not fit
// together are no error: the step answers its record with every list empty.
// The backward steps also require every gate list of the state to hold H
// values, so a caller's state is never read past its end.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "library/activations.h"
#include "library/seq_nn.h"
#include "numeric/xorshift64.h"
#include "core/rtmath.h"

namespace vorn::lib::seq_nn {

using Vec = std::vector<double>;
using activations::clamped_tanh;
using activations::stable_sigmoid;

struct LSTMState {
  Vec h, c, i, f, g, o, tanh_c;
};
VORN_RECORD(LSTMState, h, c, i, f, g, o, tanh_c)

struct LSTMGrads {
  Vec dx, dh_prev, dc_prev, dW, dU, db;
};
VORN_RECORD(LSTMGrads, dx, dh_prev, dc_prev, dW, dU, db)

struct GRUState {
  Vec h, r, z, n, rh;
};
VORN_RECORD(GRUState, h, r, z, n, rh)

struct GRUGrads {
  Vec dx, dh_prev, dW, dU, db;
};
VORN_RECORD(GRUGrads, dx, dh_prev, dW, dU, db)

struct RNNParams {
  Vec W, U, b;
};
VORN_RECORD(RNNParams, W, U, b)

namespace {

constexpr int64_t kRecurrentSeedOffset = 1374772973;  // 0x51F15EED

int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Whether a list holds exactly count values (count computed without wrapping).
bool has_length(const Vec& v, uint64_t count) { return v.size() == count; }

uint64_t product(uint64_t a, uint64_t b) { return guard::saturating_product(a, b); }

// A size that may be 0 but not below.
void require_size(const char* function, const char* name, int64_t v) {
  if (v < 0)
    refuse_invalid(std::string("seq_nn.") + function + ": " + name + " = " + std::to_string(v) +
                   " must not be negative");
}

// gates H (I + H + 1), refused past the Int range; 0 for H = 0.
int64_t gate_param_count(const char* function, int64_t gates, int64_t input_size, int64_t hidden_size) {
  require_size(function, "input_size", input_size);
  require_size(function, "hidden_size", hidden_size);
  if (hidden_size < 1) return 0;
  using Wide = __int128;
  // Exact in 128 bits while H <= 2^32; past that 3 H^2 alone leaves the Int range.
  const bool exact = hidden_size <= (int64_t{1} << 32);
  const Wide count = exact ? Wide{gates} * hidden_size * (Wide{input_size} + hidden_size + 1) : 0;
  if (!exact || count > INT64_MAX)
    fail("the parameter count of input_size " + std::to_string(input_size) + " and hidden_size " +
         std::to_string(hidden_size) + " is past the Int range");
  return static_cast<int64_t>(count);
}

}  // namespace

// A rows x cols matrix, flat row-major, of Xavier (Glorot) uniform values in [-s, s) with s =
// sqrt(6 / (fan_in + fan_out)), drawn from a xorshift64 stream seeded by seed (the same seed gives
// the same matrix). rows or cols < 0 is refused (invalid_arguments); rows or cols = 0, fan_in +
// fan_out <= 0 or a wrapping product answers [];
// sizes past the reply limits are refused (the generic failure).
// Returns: rows * cols values in row-major order.
std::vector<double> xavier_flat(int64_t rows, int64_t cols, int64_t fan_in, int64_t fan_out, int64_t seed) {
  require_size("xavier_flat", "rows", rows);
  require_size("xavier_flat", "cols", cols);
  const int64_t fans = wrapping_add(fan_in, fan_out);
  if (rows <= 0 || cols <= 0 || fans <= 0) return {};
  // The 64-bit product as Ints wrap; a wrapped product above zero is far
  // beyond the guard's limits.
  if (static_cast<int64_t>(static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols)) <= 0) return {};
  const uint64_t n = product(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols));
  guard::check_allocation(n, sizeof(double));
  guard::check_result_floats(n);
  const double scale = std::sqrt(6.0 / static_cast<double>(fans));
  uint64_t s = numeric::xorshift64::seeded(seed);
  Vec out(n);
  for (double& v : out) {
    s = numeric::xorshift64::step(s);
    const double u = static_cast<double>(s >> 11) * 0x1p-53;
    v = scale * rt::fma(u, 2.0, -1.0);
  }
  return out;
}

// The number of parameters of one LSTM cell, 4H (I + H + 1) (W, U and b of four gates). A negative
// size is refused (invalid_arguments); hidden_size 0 answers 0; a count past the Int range is refused (the generic failure).
// Returns: the parameter count.
int64_t lstm_param_count(int64_t input_size, int64_t hidden_size) {
  return gate_param_count("lstm_param_count", 4, input_size, hidden_size);
}

// The number of parameters of one GRU cell, 3H (I + H + 1) (W, U and b of three gates). A negative
// size is refused (invalid_arguments); hidden_size 0 answers 0; a count past the Int range is refused (the generic failure).
// Returns: the parameter count.
int64_t gru_param_count(int64_t input_size, int64_t hidden_size) {
  return gate_param_count("gru_param_count", 3, input_size, hidden_size);
}

namespace {

RNNParams init_params(const char* function, int64_t gates, int64_t input_size, int64_t hidden_size, int64_t seed,
                      bool forget_bias) {
  require_size(function, "input_size", input_size);
  require_size(function, "hidden_size", hidden_size);
  if (input_size < 1 || hidden_size < 1) return {};
  const uint64_t rows = product(static_cast<uint64_t>(gates), static_cast<uint64_t>(hidden_size));
  guard::check_allocation(product(rows, static_cast<uint64_t>(hidden_size)), sizeof(double));
  // W, U and b together in one reply.
  const uint64_t w = guard::least_list_text(product(rows, static_cast<uint64_t>(input_size)), guard::kLeastFloatText);
  const uint64_t u = guard::least_list_text(product(rows, static_cast<uint64_t>(hidden_size)), guard::kLeastFloatText);
  const uint64_t b = guard::least_list_text(rows, guard::kLeastFloatText);
  guard::check_result_text(guard::least_record_text(9, 3, guard::saturating_sum(guard::saturating_sum(w, u), b)));
  const auto r = static_cast<int64_t>(rows);
  RNNParams p;
  p.W = xavier_flat(r, input_size, input_size, hidden_size, seed);
  p.U = xavier_flat(r, hidden_size, hidden_size, hidden_size, wrapping_add(seed, kRecurrentSeedOffset));
  p.b.assign(rows, 0.0);
  if (forget_bias)
    for (int64_t k = hidden_size; k < 2 * hidden_size; ++k) p.b[static_cast<std::size_t>(k)] = 1.0;
  return p;
}

}  // namespace

// Initial LSTM cell parameters: W (4H x I) and U (4H x H) Xavier-uniform from seeded xorshift64
// streams (U's seed offset by a fixed constant), b zero except the forget-gate rows H .. 2H - 1 at
// 1.0. Rows are grouped by gate i, f, g, o. A negative size is refused (invalid_arguments), a size
// of 0 answers empty lists; sizes past the
// reply limits are refused (the generic failure).
// Returns: an RNNParams record: W, U, b, flat row-major.
RNNParams init_lstm_params(int64_t input_size, int64_t hidden_size, int64_t seed) {
  return init_params("init_lstm_params", 4, input_size, hidden_size, seed, true);
}

// Initial GRU cell parameters: W (3H x I) and U (3H x H) Xavier-uniform from seeded xorshift64
// streams (U's seed offset by a fixed constant), b all zero. Rows are grouped by gate r, z, n. A
// negative size is refused (invalid_arguments), a size of 0 answers empty lists; sizes past the reply limits are refused (the generic failure).
// Returns: an RNNParams record: W, U, b, flat row-major.
RNNParams init_gru_params(int64_t input_size, int64_t hidden_size, int64_t seed) {
  return init_params("init_gru_params", 3, input_size, hidden_size, seed, false);
}

// One LSTM time step: gates a = W x + U h_prev + b (rows grouped i, f, g, o), i, f, o logistic and
// g tanh, c = f c_prev + i g, h = o tanh(c). W is 4H x I flat row-major with I the length of x, U
// 4H x H, b 4H. A negative hidden_size is refused (invalid_arguments); sizes that do not fit
// together answer the record with every list empty.
// Returns: an LSTMState record of H values each: h, c, and the activations i, f, g, o and tanh_c
// (kept for the backward step).
LSTMState lstm_cell_forward(const Vec& x, const Vec& h_prev, const Vec& c_prev, const Vec& W, const Vec& U,
                            const Vec& b, int64_t hidden_size) {
  require_size("lstm_cell_forward", "hidden_size", hidden_size);
  if (hidden_size < 1) return {};
  const auto H = static_cast<uint64_t>(hidden_size);
  const uint64_t I = x.size();
  if (!has_length(b, product(4, H)) || !has_length(U, product(product(4, H), H)) || !has_length(c_prev, H) ||
      !has_length(h_prev, H) || !has_length(W, product(product(4, H), I)))
    return {};
  Vec a(4 * H);
  for (uint64_t row = 0; row < 4 * H; ++row) {
    double acc = b[row];
    for (uint64_t k = 0; k < I; ++k) acc = rt::fma(W[row * I + k], x[k], acc);
    for (uint64_t j = 0; j < H; ++j) acc = rt::fma(U[row * H + j], h_prev[j], acc);
    a[row] = acc;
  }
  LSTMState s{Vec(H), Vec(H), Vec(H), Vec(H), Vec(H), Vec(H), Vec(H)};
  for (uint64_t j = 0; j < H; ++j) {
    const double i = stable_sigmoid(a[j]);
    const double f = stable_sigmoid(a[H + j]);
    const double g = clamped_tanh(a[2 * H + j]);
    const double o = stable_sigmoid(a[3 * H + j]);
    const double c = rt::fma(i, g, f * c_prev[j]);
    const double tc = clamped_tanh(c);
    s.h[j] = tc * o;
    s.c[j] = c;
    s.i[j] = i;
    s.f[j] = f;
    s.g[j] = g;
    s.o[j] = o;
    s.tanh_c[j] = tc;
  }
  return s;
}

// The backward pass of one LSTM step: from the upstream gradients dh and dc and the step's saved
// state, the gradients of the input, the previous state and the parameters. A negative hidden_size
// is refused (invalid_arguments); sizes that do not fit together (including any state list not of
// H values) answer the record with every list empty.
// Returns: an LSTMGrads record: dx (I), dh_prev (H), dc_prev (H), dW (4H x I), dU (4H x H), db
// (4H), flat row-major in W's layout.
LSTMGrads lstm_cell_backward(const Vec& dh, const Vec& dc, const LSTMState& state, const Vec& x, const Vec& h_prev,
                             const Vec& c_prev, const Vec& W, const Vec& U, int64_t hidden_size) {
  require_size("lstm_cell_backward", "hidden_size", hidden_size);
  if (hidden_size < 1) return {};
  const auto H = static_cast<uint64_t>(hidden_size);
  const uint64_t I = x.size();
  if (!has_length(U, product(product(4, H), H)) || !has_length(W, product(product(4, H), I)) ||
      !has_length(state.tanh_c, H) || !has_length(state.h, H) || !has_length(c_prev, H) ||
      !has_length(h_prev, H) || !has_length(dc, H) || !has_length(dh, H) || !has_length(state.i, H) ||
      !has_length(state.f, H) || !has_length(state.g, H) || !has_length(state.o, H))
    return {};
  Vec da(4 * H);
  LSTMGrads out;
  out.dc_prev.resize(H);
  for (uint64_t j = 0; j < H; ++j) {
    const double i = state.i[j], f = state.f[j], g = state.g[j], o = state.o[j], tc = state.tanh_c[j];
    const double q = rt::fma(-tc, tc, 1.0);
    const double dct = rt::fma(o * dh[j], q, dc[j]);
    da[j] = (1.0 - i) * (i * (dct * g));
    da[H + j] = (1.0 - f) * (f * (dct * c_prev[j]));
    da[2 * H + j] = rt::fma(-g, g, 1.0) * (dct * i);
    da[3 * H + j] = (1.0 - o) * (o * (tc * dh[j]));
    out.dc_prev[j] = f * dct;
  }
  out.dW.reserve(4 * H * I);
  out.dU.reserve(4 * H * H);
  out.db.reserve(4 * H);
  for (uint64_t row = 0; row < 4 * H; ++row) {
    for (uint64_t k = 0; k < I; ++k) out.dW.push_back(da[row] * x[k]);
    for (uint64_t j = 0; j < H; ++j) out.dU.push_back(da[row] * h_prev[j]);
    out.db.push_back(da[row]);
  }
  out.dx.assign(I, 0.0);
  out.dh_prev.assign(H, 0.0);
  for (uint64_t row = 0; row < 4 * H; ++row) {
    for (uint64_t k = 0; k < I; ++k) out.dx[k] = rt::fma(da[row], W[row * I + k], out.dx[k]);
    for (uint64_t j = 0; j < H; ++j) out.dh_prev[j] = rt::fma(da[row], U[row * H + j], out.dh_prev[j]);
  }
  return out;
}

// One GRU time step (reset applied before the recurrent product): r, z = logistic(W x + U h_prev +
// b) rows 0 .. 2H - 1, n = tanh(W_n x + U_n (r * h_prev) + b_n), h = z h_prev + (1 - z) n. W is 3H
// x I flat row-major with I the length of x, U 3H x H, b 3H. A negative hidden_size is refused
// (invalid_arguments); sizes that do not fit together answer the record with every list empty.
// Returns: a GRUState record of H values each: h, r, z, n and rh (r * h_prev, kept for the backward
// step).
GRUState gru_cell_forward(const Vec& x, const Vec& h_prev, const Vec& W, const Vec& U, const Vec& b,
                          int64_t hidden_size) {
  require_size("gru_cell_forward", "hidden_size", hidden_size);
  if (hidden_size < 1) return {};
  const auto H = static_cast<uint64_t>(hidden_size);
  const uint64_t I = x.size();
  if (!has_length(b, product(3, H)) || !has_length(U, product(product(3, H), H)) || !has_length(h_prev, H) ||
      !has_length(W, product(product(3, H), I)))
    return {};
  GRUState s{Vec(H), Vec(H), Vec(H), Vec(H), Vec(H)};
  for (uint64_t row = 0; row < 2 * H; ++row) {
    double acc = b[row];
    for (uint64_t k = 0; k < I; ++k) acc = rt::fma(W[row * I + k], x[k], acc);
    for (uint64_t m = 0; m < H; ++m) acc = rt::fma(U[row * H + m], h_prev[m], acc);
    (row < H ? s.r[row] : s.z[row - H]) = stable_sigmoid(acc);
  }
  for (uint64_t j = 0; j < H; ++j) s.rh[j] = s.r[j] * h_prev[j];
  for (uint64_t j = 0; j < H; ++j) {
    const uint64_t row = 2 * H + j;
    double acc = b[row];
    for (uint64_t k = 0; k < I; ++k) acc = rt::fma(W[row * I + k], x[k], acc);
    for (uint64_t m = 0; m < H; ++m) acc = rt::fma(U[row * H + m], s.rh[m], acc);
    s.n[j] = clamped_tanh(acc);
    s.h[j] = rt::fma(s.z[j], h_prev[j], s.n[j] * (1.0 - s.z[j]));
  }
  return s;
}

// The backward pass of one GRU step: from the upstream gradient dh and the step's saved state, the
// gradients of the input, the previous hidden state and the parameters. A negative hidden_size is
// refused (invalid_arguments); sizes that do not fit together (including any state list not of H
// values) answer the record with every list empty.
// Returns: a GRUGrads record: dx (I), dh_prev (H), dW (3H x I), dU (3H x H), db (3H), flat
// row-major in W's layout.
GRUGrads gru_cell_backward(const Vec& dh, const GRUState& state, const Vec& x, const Vec& h_prev, const Vec& W,
                           const Vec& U, int64_t hidden_size) {
  require_size("gru_cell_backward", "hidden_size", hidden_size);
  if (hidden_size < 1) return {};
  const auto H = static_cast<uint64_t>(hidden_size);
  const uint64_t I = x.size();
  if (!has_length(U, product(product(3, H), H)) || !has_length(W, product(product(3, H), I)) ||
      !has_length(state.rh, H) || !has_length(state.h, H) || !has_length(h_prev, H) || !has_length(dh, H) ||
      !has_length(state.r, H) || !has_length(state.z, H) || !has_length(state.n, H))
    return {};
  const Vec &r = state.r, &z = state.z, &n = state.n, &rh = state.rh;
  Vec dz(H), dn(H), dr(H), d_rh(H, 0.0);
  for (uint64_t j = 0; j < H; ++j) {
    dz[j] = (1.0 - z[j]) * (z[j] * ((h_prev[j] - n[j]) * dh[j]));
    dn[j] = rt::fma(-n[j], n[j], 1.0) * ((1.0 - z[j]) * dh[j]);
  }
  for (uint64_t j = 0; j < H; ++j)
    for (uint64_t m = 0; m < H; ++m) d_rh[m] = rt::fma(U[(2 * H + j) * H + m], dn[j], d_rh[m]);
  for (uint64_t j = 0; j < H; ++j) dr[j] = (1.0 - r[j]) * (r[j] * (d_rh[j] * h_prev[j]));

  GRUGrads out;
  out.dW.reserve(3 * H * I);
  out.dU.reserve(3 * H * H);
  out.db.reserve(3 * H);
  const Vec* deltas[3] = {&dr, &dz, &dn};
  for (int block = 0; block < 3; ++block) {
    const Vec& recurrent_input = block == 2 ? rh : h_prev;
    for (uint64_t j = 0; j < H; ++j) {
      const double d = (*deltas[block])[j];
      for (uint64_t k = 0; k < I; ++k) out.dW.push_back(d * x[k]);
      for (uint64_t m = 0; m < H; ++m) out.dU.push_back(d * recurrent_input[m]);
      out.db.push_back(d);
    }
  }
  out.dh_prev.resize(H);
  for (uint64_t j = 0; j < H; ++j) out.dh_prev[j] = rt::fma(d_rh[j], r[j], dh[j] * z[j]);
  out.dx.assign(I, 0.0);
  for (uint64_t j = 0; j < H; ++j) {
    for (uint64_t k = 0; k < I; ++k) {
      const double s =
          rt::fma(W[(2 * H + j) * I + k], dn[j], rt::fma(W[j * I + k], dr[j], W[(H + j) * I + k] * dz[j]));
      out.dx[k] = s + out.dx[k];
    }
    for (uint64_t m = 0; m < H; ++m) {
      const double t = rt::fma(U[j * H + m], dr[j], U[(H + j) * H + m] * dz[j]);
      out.dh_prev[m] = t + out.dh_prev[m];
    }
  }
  return out;
}

const Module& module() {
  static const Module m{"seq_nn",
                        {
                            fn("lstm_cell_forward", &lstm_cell_forward),
                            fn("lstm_cell_backward", &lstm_cell_backward),
                            fn("gru_cell_forward", &gru_cell_forward),
                            fn("gru_cell_backward", &gru_cell_backward),
                            fn("lstm_param_count", &lstm_param_count),
                            fn("gru_param_count", &gru_param_count),
                            fn("xavier_flat", &xavier_flat),
                            fn("init_lstm_params", &init_lstm_params),
                            fn("init_gru_params", &init_gru_params),
                        }};
  return m;
}

}  // namespace vorn::lib::seq_nn
