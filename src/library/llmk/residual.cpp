// Module llmk.residual: out = a + b element by element. The positions are
// split into W contiguous ranges (c = n / W each, the last also taking the
// remainder; W = 1 for short vectors or one core) and run on the CPU pool
// with the caller's floating-point mode, a single range on the calling thread.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/parallel.h"
#include "library/llmk/contract.h"
#include "library/llmk/residual.h"

namespace vorn::lib::llmk::residual {

using Floats = std::vector<double>;

VORN_RECORD(ResidResult, output, length, status)

namespace {

// Shorter vectors are one work item.
constexpr int64_t kParallelElements = 32768;
// The record's text around its list is longer than this many values' text.
constexpr uint64_t kWrapperValues = 32;

// out[j] = a[j] + b[j] for j < len, the baseline build's sums.
void add_portable(const double* a, const double* b, double* out, int64_t len) {
  for (int64_t j = 0; j < len; ++j) out[j] = a[j] + b[j];
}

// The sums a[j] + b[j] as a range of values, so that a list is filled with
// them as its storage is first touched, with no zeros written before them.
struct Sums {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = double;
  using difference_type = std::ptrdiff_t;
  using pointer = const double*;
  using reference = double;

  const double* a;
  const double* b;
  std::ptrdiff_t j;

  double operator*() const { return a[j] + b[j]; }
  double operator[](std::ptrdiff_t d) const { return a[j + d] + b[j + d]; }
  Sums& operator++() { ++j; return *this; }
  Sums operator++(int) { Sums t = *this; ++j; return t; }
  Sums& operator--() { --j; return *this; }
  Sums operator--(int) { Sums t = *this; --j; return t; }
  Sums& operator+=(std::ptrdiff_t d) { j += d; return *this; }
  Sums& operator-=(std::ptrdiff_t d) { j -= d; return *this; }
  Sums operator+(std::ptrdiff_t d) const { return Sums{a, b, j + d}; }
  Sums operator-(std::ptrdiff_t d) const { return Sums{a, b, j - d}; }
  std::ptrdiff_t operator-(const Sums& o) const { return j - o.j; }
  bool operator==(const Sums& o) const { return j == o.j; }
  bool operator!=(const Sums& o) const { return j != o.j; }
  bool operator<(const Sums& o) const { return j < o.j; }
};

// Appends the n sums to out, whose capacity holds them: the first few bring
// the rest to a 64-byte boundary, so that no store straddles two lines.
inline void append_body(Floats& out, const double* a, const double* b, int64_t n) {
  const auto offset = reinterpret_cast<std::uintptr_t>(out.data() + out.size()) & 63;
  int64_t head = offset == 0 ? 0 : static_cast<int64_t>((64 - offset) / sizeof(double));
  if (head > n) head = n;
  out.insert(out.end(), Sums{a, b, 0}, Sums{a, b, head});
  out.insert(out.end(), Sums{a, b, head}, Sums{a, b, n});
}
#if defined(__x86_64__) || defined(__i386__)
// Flattened, so that the list's copy loop is built for AVX2 too.
[[gnu::target("avx2,fma"), gnu::flatten]] void append_avx2(Floats& out, const double* a, const double* b, int64_t n) {
  append_body(out, a, b, n);
}
#endif
void append_portable(Floats& out, const double* a, const double* b, int64_t n) { append_body(out, a, b, n); }

void append(Floats& out, const double* a, const double* b, int64_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu::has_avx2_fma()) return append_avx2(out, a, b, n);
#endif
  append_portable(out, a, b, n);
}

// The same sums written past the cache, for a result far larger than it.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void add_stream_avx2(const double* a, const double* b, double* out, int64_t len) {
  int64_t j = 0;
  for (; j < len && (reinterpret_cast<std::uintptr_t>(out + j) & 31) != 0; ++j) out[j] = a[j] + b[j];
  for (; j + 4 <= len; j += 4)
    _mm256_stream_pd(out + j, _mm256_add_pd(_mm256_loadu_pd(a + j), _mm256_loadu_pd(b + j)));
  for (; j < len; ++j) out[j] = a[j] + b[j];
  _mm_sfence();
}
#endif

void add_stream(const double* a, const double* b, double* out, int64_t len) {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu::has_avx2_fma()) return add_stream_avx2(a, b, out, len);
#endif
  add_portable(a, b, out, len);
}

}  // namespace

ResidResult residual_add_flat(const Floats& a, const Floats& b, int64_t n) {
  ResidResult r;
  r.status = contract::llmk_residual_dims_check(n, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
  if (r.status != kOk) return r;
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));

  const int cores = parallel::physical_cores();
  int64_t w = cores < 2 ? 1 : cores;
  if (n < kParallelElements || n < w) w = 1;
  const int64_t c = n / w;
  const double* pa = a.data();
  const double* pb = b.data();
  // The list is advised for huge pages before its first touch: a fresh list
  // of many megabytes otherwise costs more in 4 KiB page faults than the sums.
  if (w == 1) {
    r.output.reserve(static_cast<std::size_t>(n));
    huge_pages::advise(r.output.data(), static_cast<std::size_t>(n) * sizeof(double));
    append(r.output, pa, pb, n);
    r.length = n;
    return r;
  }
  // The pages are faulted in by every thread at once before the zeros go in.
  r.output.reserve(static_cast<std::size_t>(n));
  huge_pages::advise(r.output.data(), static_cast<std::size_t>(n) * sizeof(double));
  double* out = r.output.data();
  parallel::parallel_for(
      w,
      [&](int64_t item) {
        const int64_t j1 = item == w - 1 ? n : item * c + c;
        huge_pages::populate_for_write(out + item * c, static_cast<std::size_t>(j1 - item * c) * sizeof(double));
      },
      parallel::FpMode::keep);
  r.output.resize(static_cast<std::size_t>(n));
  parallel::parallel_for(
      w,
      [&](int64_t item) {
        const int64_t j1 = item == w - 1 ? n : item * c + c;
        add_stream(pa + item * c, pb + item * c, out + item * c, j1 - item * c);
      },
      parallel::FpMode::keep);
  r.length = n;
  return r;
}

namespace {

// The call on the wire: a sum whose text could not fit one reply is refused
// once the lengths are accepted, before anything is added.
ResidResult residual_add_reply(const Floats& a, const Floats& b, int64_t n) {
  if (contract::llmk_residual_dims_check(n, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size())) == kOk)
    guard::check_result(static_cast<uint64_t>(n) + kWrapperValues, 4);  // "0.0," per value at least
  return residual_add_flat(a, b, n);
}

}  // namespace

const Module& module() {
  static const Module m{"llmk.residual", {
      fn("residual_add_flat", &residual_add_reply),
  }};
  return m;
}

}  // namespace vorn::lib::llmk::residual
