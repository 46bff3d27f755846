#include "numeric/dft.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/guard.h"

namespace vorn::numeric {

namespace {

struct Cpx {
  double re, im;
};

inline Cpx mul(Cpx a, Cpx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cpx add(Cpx a, Cpx b) { return {a.re + b.re, a.im + b.im}; }
inline Cpx sub(Cpx a, Cpx b) { return {a.re - b.re, a.im - b.im}; }

constexpr double kQuarterPi = 0.7853981633974483;
// Lengths with a prime factor above this go through the chirp convolution.
constexpr uint64_t kLargestDirectPrime = 61;
// Plans holding up to this many doubles (4 MB: lengths to about 100,000) are
// kept per thread, two of them.
constexpr uint64_t kKeptPlan = uint64_t{1} << 19;

// e^(-2 pi i j / len) for 0 <= j < len: the angle is reduced to at most
// pi / 4 in integers, so its only rounding is that of (pi / 4) (r / len).
Cpx turn(uint64_t j, uint64_t len) {
  const uint64_t m = 8 * j;
  const uint64_t o = m / len, r = m % len;
  uint64_t q = 0;
  double c = 0, s = 0;
  if (o % 2 == 0) {
    const double a = kQuarterPi * (static_cast<double>(r) / static_cast<double>(len));
    c = std::cos(a);
    s = std::sin(a);
    q = o / 2;
  } else {
    const double a = kQuarterPi * (static_cast<double>(len - r) / static_cast<double>(len));
    c = std::cos(a);
    s = -std::sin(a);
    q = (o + 1) / 2;
  }
  double cr = c, sr = s;  // (c, s) turned on by q quarter turns
  switch (q % 4) {
    case 1: cr = -s; sr = c; break;
    case 2: cr = -c; sr = -s; break;
    case 3: cr = s; sr = -c; break;
    default: break;
  }
  return {cr, -sr};
}

struct Stage {
  uint64_t p, m;  // radix, and the length of each sub-transform
};

// Prime factors, 4s first, then 2, then the odd ones ascending.
std::vector<uint64_t> radices(uint64_t n) {
  std::vector<uint64_t> f;
  while (n % 4 == 0) {
    f.push_back(4);
    n /= 4;
  }
  for (uint64_t p = 2; p * p <= n;) {
    if (n % p == 0) {
      f.push_back(p);
      n /= p;
    } else {
      p += p == 2 ? 1 : 2;
    }
  }
  if (n > 1) f.push_back(n);
  return f;
}

uint64_t largest_prime(uint64_t n) {
  uint64_t best = 1;
  for (uint64_t p : radices(n)) best = p > best ? p : best;
  return best;
}

// The convolution's length: the least 2^a 3^b at or above 2n - 1.
uint64_t chirp_length(uint64_t n) {
  const uint64_t target = 2 * n - 1;
  uint64_t best = 1;
  while (best < target) best <<= 1;
  for (uint64_t p3 = 3; p3 < best; p3 *= 3) {
    uint64_t m = p3;
    while (m < target) m <<= 1;
    if (m < best) best = m;
  }
  return best;
}

// A complex forward transform of length n by mixed radix, or (bluestein)
// through a transform of length 2^a 3^b >= 2n - 1.
class ComplexPlan {
 public:
  explicit ComplexPlan(uint64_t n) : n_(n) {
    if (n > 1 && largest_prime(n) > kLargestDirectPrime) {
      init_chirp();
      return;
    }
    uint64_t m = n;
    for (uint64_t p : radices(n)) {
      m /= p;
      stages_.push_back({p, m});
    }
    tw_.resize(n);
    for (uint64_t j = 0; j < n; ++j) tw_[j] = turn(j, n);
    uint64_t widest = 0;
    for (const Stage& s : stages_) widest = s.p > widest ? s.p : widest;
    scratch_.resize(widest);
  }

  // out[k] = sum_j in[j] e^(-2 pi i j k / n); out and in do not overlap.
  void forward(const Cpx* in, Cpx* out) {
    if (n_ == 1) {
      out[0] = in[0];
      return;
    }
    if (inner_) return chirp_forward(in, out);
    work(out, in, 1, 0);
  }

 private:
  void work(Cpx* out, const Cpx* in, uint64_t fstride, std::size_t level) {
    const Stage st = stages_[level];
    if (st.m == 1) {
      for (uint64_t q = 0; q < st.p; ++q) out[q] = in[q * fstride];
    } else {
      for (uint64_t q = 0; q < st.p; ++q) work(out + q * st.m, in + q * fstride, fstride * st.p, level + 1);
    }
    switch (st.p) {
      case 2: radix2(out, fstride, st.m); break;
      case 3: radix3(out, fstride, st.m); break;
      case 4: radix4(out, fstride, st.m); break;
      default: radix_any(out, fstride, st.p, st.m); break;
    }
  }

  void radix2(Cpx* a, uint64_t fs, uint64_t m) const {
    for (uint64_t k = 0; k < m; ++k) {
      const Cpx t = mul(a[k + m], tw_[k * fs]);
      a[k + m] = sub(a[k], t);
      a[k] = add(a[k], t);
    }
  }

  void radix3(Cpx* a, uint64_t fs, uint64_t m) const {
    constexpr double h = 0.8660254037844386;  // sqrt(3) / 2
    for (uint64_t k = 0; k < m; ++k) {
      const Cpx a0 = a[k];
      const Cpx a1 = mul(a[k + m], tw_[k * fs]);
      const Cpx a2 = mul(a[k + 2 * m], tw_[2 * k * fs]);
      const Cpx t = add(a1, a2), d = sub(a1, a2);
      const Cpx c = {a0.re - 0.5 * t.re, a0.im - 0.5 * t.im};
      a[k] = add(a0, t);
      a[k + m] = {c.re + h * d.im, c.im - h * d.re};
      a[k + 2 * m] = {c.re - h * d.im, c.im + h * d.re};
    }
  }

  void radix4(Cpx* a, uint64_t fs, uint64_t m) const {
    for (uint64_t k = 0; k < m; ++k) {
      const Cpx a0 = a[k];
      const Cpx a1 = mul(a[k + m], tw_[k * fs]);
      const Cpx a2 = mul(a[k + 2 * m], tw_[2 * k * fs]);
      const Cpx a3 = mul(a[k + 3 * m], tw_[3 * k * fs]);
      const Cpx s0 = add(a0, a2), s1 = sub(a0, a2);
      const Cpx s2 = add(a1, a3), s3 = sub(a1, a3);
      a[k] = add(s0, s2);
      a[k + 2 * m] = sub(s0, s2);
      a[k + m] = {s1.re + s3.im, s1.im - s3.re};
      a[k + 3 * m] = {s1.re - s3.im, s1.im + s3.re};
    }
  }

  // A direct butterfly of a small prime p: the sub-transforms' values at u
  // combined with the twiddles of the whole length.
  void radix_any(Cpx* a, uint64_t fs, uint64_t p, uint64_t m) {
    Cpx* s = scratch_.data();
    for (uint64_t u = 0; u < m; ++u) {
      for (uint64_t q = 0; q < p; ++q) s[q] = a[u + q * m];
      for (uint64_t q1 = 0, k = u; q1 < p; ++q1, k += m) {
        uint64_t idx = 0;
        Cpx acc = s[0];
        for (uint64_t q = 1; q < p; ++q) {
          idx += fs * k;
          if (idx >= n_) idx -= n_;
          acc = add(acc, mul(s[q], tw_[idx]));
        }
        a[k] = acc;
      }
    }
  }

  void init_chirp() {
    const uint64_t m = chirp_length(n_);
    inner_ = std::make_unique<ComplexPlan>(m);
    chirp_.resize(n_);
    uint64_t sq = 0;  // k^2 mod 2n
    for (uint64_t k = 0; k < n_; ++k) {
      chirp_[k] = turn(sq, 2 * n_);
      sq += 2 * k + 1;
      while (sq >= 2 * n_) sq -= 2 * n_;
    }
    work_a_.assign(m, Cpx{0, 0});  // the kernel conj(w[k]) at k and m - k, transformed
    work_b_.resize(m);
    std::vector<Cpx>& b = work_a_;
    b[0] = {chirp_[0].re, -chirp_[0].im};
    for (uint64_t k = 1; k < n_; ++k) b[k] = b[m - k] = {chirp_[k].re, -chirp_[k].im};
    kernel_.resize(m);
    inner_->forward(b.data(), kernel_.data());
  }

  // X[k] = w[k] sum_j (x[j] w[j]) conj(w[k - j]) with w[k] = e^(-pi i k^2 / n),
  // the convolution by a transform, a product and the inverse (as the
  // conjugate of the forward transform of the conjugate).
  void chirp_forward(const Cpx* in, Cpx* out) {
    const uint64_t m = kernel_.size();
    for (uint64_t k = 0; k < n_; ++k) work_a_[k] = mul(in[k], chirp_[k]);
    for (uint64_t k = n_; k < m; ++k) work_a_[k] = {0, 0};
    inner_->forward(work_a_.data(), work_b_.data());
    for (uint64_t k = 0; k < m; ++k) {
      const Cpx c = mul(work_b_[k], kernel_[k]);
      work_a_[k] = {c.re, -c.im};
    }
    inner_->forward(work_a_.data(), work_b_.data());
    const double m_d = static_cast<double>(m);
    for (uint64_t k = 0; k < n_; ++k)
      out[k] = mul({work_b_[k].re / m_d, -work_b_[k].im / m_d}, chirp_[k]);
  }

  uint64_t n_;
  std::vector<Stage> stages_;
  std::vector<Cpx> tw_, scratch_;
  std::unique_ptr<ComplexPlan> inner_;
  std::vector<Cpx> chirp_, kernel_, work_a_, work_b_;
};

// The real transform of n values: for even n, the n/2 complex values
// (x[2j], x[2j + 1]) transformed and split into the even and odd halves;
// for odd n, the complex transform of the values themselves.
class RealPlan {
 public:
  explicit RealPlan(uint64_t n) : n_(n), inner_(n % 2 == 0 ? n / 2 : n) {
    const uint64_t h = n / 2;
    if (n % 2 == 0) {
      post_.resize(h + 1);
      for (uint64_t k = 0; k <= h; ++k) post_[k] = turn(k, n);
    }
    in_.resize(n % 2 == 0 ? h : n);
    out_.resize(in_.size());
  }

  uint64_t size() const { return n_; }

  void run(const double* x, double* re, double* im) {
    const uint64_t n = n_;
    if (n % 2 == 1) {
      for (uint64_t j = 0; j < n; ++j) in_[j] = {x[j], 0.0};
      inner_.forward(in_.data(), out_.data());
      for (uint64_t k = 0; k <= n / 2; ++k) {
        re[k] = out_[k].re;
        im[k] = out_[k].im;
      }
      return;
    }
    const uint64_t h = n / 2;
    for (uint64_t j = 0; j < h; ++j) in_[j] = {x[2 * j], x[2 * j + 1]};
    inner_.forward(in_.data(), out_.data());
    const Cpx* z = out_.data();
    for (uint64_t k = 0; k <= h; ++k) {
      const Cpx a = z[k == h ? 0 : k];
      const Cpx bc = z[k == 0 ? 0 : h - k];
      const Cpx b = {bc.re, -bc.im};
      const Cpx e = {0.5 * (a.re + b.re), 0.5 * (a.im + b.im)};
      // (a - b) / (2i)
      const Cpx o = {0.5 * (a.im - b.im), -0.5 * (a.re - b.re)};
      const Cpx t = mul(o, post_[k]);
      re[k] = e.re + t.re;
      im[k] = e.im + t.im;
    }
    if (h >= 1) im[0] = 0.0;
    im[h] = 0.0;
  }

 private:
  uint64_t n_;
  ComplexPlan inner_;
  std::vector<Cpx> post_, in_, out_;
};

// Steps, about a nanosecond each on a value in cache: a twiddle (std::cos
// and std::sin) 128, a butterfly stage of radix 2 to 4 about 4 an element
// (measured 1.4 ns), a direct one of radix p 4p.
constexpr uint64_t kTwiddleSteps = 128;

uint64_t stages_work(uint64_t n) {
  uint64_t w = 4 * n;
  for (uint64_t p : radices(n)) w = guard::saturating_sum(w, n * (p <= 4 ? 4 : 4 * p));
  return w;
}

// Building a plan of length n, and running it once.
uint64_t plan_work(uint64_t n);
uint64_t run_work(uint64_t n) {
  if (n <= 1) return 4;
  if (largest_prime(n) <= kLargestDirectPrime) return stages_work(n);
  const uint64_t m = chirp_length(n);
  return guard::saturating_sum(2 * run_work(m), 8 * (m + n));
}
uint64_t plan_work(uint64_t n) {
  if (n <= 1) return 4;
  if (largest_prime(n) <= kLargestDirectPrime) return guard::saturating_sum(kTwiddleSteps * n, 8 * n);
  const uint64_t m = chirp_length(n);
  return guard::saturating_sum(guard::saturating_sum(plan_work(m), run_work(m)), kTwiddleSteps * n + 4 * m);
}

uint64_t complex_work(uint64_t n) { return guard::saturating_sum(plan_work(n), run_work(n)); }

uint64_t complex_scratch(uint64_t n) {
  if (n <= 1) return 8;
  if (largest_prime(n) > kLargestDirectPrime) {
    const uint64_t m = chirp_length(n);
    return complex_scratch(m) + 2 * (n + 3 * m);
  }
  return 2 * n + 2 * largest_prime(n);
}

}  // namespace

uint64_t real_transform_work(uint64_t n) {
  if (n == 0) return 0;
  if (n % 2 == 1) return guard::saturating_sum(complex_work(n), 8 * n);
  return guard::saturating_sum(complex_work(n / 2), (kTwiddleSteps / 2 + 16) * n);
}

uint64_t real_transform_scratch(uint64_t n) {
  if (n == 0) return 0;
  const uint64_t inner = n % 2 == 1 ? n : n / 2;
  return complex_scratch(inner) + 4 * inner + n + 8;
}

void real_transform(const double* x, std::size_t n, double* re, double* im) {
  if (n == 0) return;
  thread_local std::unique_ptr<RealPlan> kept[2];
  thread_local unsigned next = 0;
  for (auto& p : kept)
    if (p && p->size() == n) return p->run(x, re, im);
  auto plan = std::make_unique<RealPlan>(n);
  plan->run(x, re, im);
  if (real_transform_scratch(n) <= kKeptPlan) {
    kept[next] = std::move(plan);
    next = (next + 1) % 2;
  }
}

}  // namespace vorn::numeric
