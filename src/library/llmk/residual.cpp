// Module llmk.residual: out = a + b element by element. The positions are
// split into W contiguous ranges (c = n / W each, the last also taking the
// remainder; W = 1 for short vectors or one core) and run on the CPU pool
// with the caller's floating-point mode, a single range on the calling thread.
#include <cstddef>
#include <cstdint>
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
// Sums at least this long are written past the cache.
constexpr int64_t kStreamElements = int64_t{1} << 19;

// out[j] = a[j] + b[j] for j < len, the baseline build's sums.
void add_portable(const double* a, const double* b, double* out, int64_t len) {
  for (int64_t j = 0; j < len; ++j) out[j] = a[j] + b[j];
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
  // The list starts unwritten: a kept block whose pages are already in, or
  // fresh pages that the items fault in at once.
  if (w > 1) {
    // Each item faults its own range in.
    const huge_pages::FaultsOwn own;
    r.output.resize(static_cast<std::size_t>(n));
  } else {
    r.output.resize(static_cast<std::size_t>(n));
  }
  double* out = r.output.data();
  if (w == 1) {
    if (n >= kStreamElements)
      add_stream(pa, pb, out, n);
    else
      add_portable(pa, pb, out, n);
    r.length = n;
    return r;
  }
  parallel::parallel_for(
      w,
      [&](int64_t item) {
        const int64_t j1 = item == w - 1 ? n : item * c + c;
        huge_pages::populate_for_write(out + item * c, static_cast<std::size_t>(j1 - item * c) * sizeof(double));
        add_stream(pa + item * c, pb + item * c, out + item * c, j1 - item * c);
      },
      parallel::FpMode::keep);
  r.length = n;
  return r;
}

namespace {

// Residual connection out = a + b element by element over n positions, split over the CPU pool for
// long vectors with results identical to the serial path. Sizes are checked as
// `llmk.contract.llmk_residual_dims_check` (n from 1 to 2^24, both lists exactly n long); a sum too
// large for one reply is refused.
// Returns: a ResidResult record: output, the n sums; length, n; status, 560 (llmk_ok) or a refusal
// code with an empty output and length 0 (codes: see the family's status table).
//
// The call on the wire: a sum whose text could not fit one reply is refused
// once the lengths are accepted, before anything is added.
ResidResult residual_add_reply(const Floats& a, const Floats& b, int64_t n) {
  if (contract::llmk_residual_dims_check(n, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size())) == kOk)
    // The record: n values at "0.0", the length and the status at "0" at least.
    guard::check_result_text(guard::least_record_text(
        11, 3,
        guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(n), guard::kLeastFloatText),
                              2 * guard::kLeastIntText)));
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
