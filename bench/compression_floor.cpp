// The memory floor under the codecs' decoders on this machine: reading an
// Int list once (the Huffman decoder's bits: 8 bytes per bit) and writing
// and first-touching an Int list (every decoder's output: 8 bytes per
// symbol), on one core and on the CPU pool, with fresh 4 KiB pages, with
// huge pages advised, and with the pages faulted in on the pool first.
//
//   compression_floor [--reps K]
//
// Prints one Markdown table: best-of-K wall time of each step.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "core/huge_pages.h"
#include "core/parallel.h"
#include "library/compression/output_pages.h"

namespace {

namespace vc = vorn::lib::compression;

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double best_time(int reps, const std::function<void()>& step) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const double t0 = wall_seconds();
    step();
    best = std::min(best, wall_seconds() - t0);
  }
  return best;
}

void row(const char* what, double bytes, double seconds) {
  std::printf("| %s | %.1f MB | %.1f ms | %.1f GB/s |\n", what, bytes / 1e6, seconds * 1e3, bytes / seconds / 1e9);
  std::fflush(stdout);
}

volatile int64_t sink = 0;

int64_t sum_range(const int64_t* p, std::size_t n) {
  int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 |= p[i];
    s1 |= p[i + 1];
    s2 |= p[i + 2];
    s3 |= p[i + 3];
  }
  for (; i < n; ++i) s0 |= p[i];
  return s0 | s1 | s2 | s3;
}

// Writes n Ints into a list reserved fresh (as a decoder's output is), the
// pages prepared by `prepare` first; the list is freed untimed.
double write_fresh(int reps, std::size_t n, int how) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    std::vector<int64_t> out;
    const double t0 = wall_seconds();
    out.reserve(n);
    if (how == 1) vorn::huge_pages::advise(out.data(), n * sizeof(int64_t));
    if (how == 2) vc::prefault_output(out.data(), n * sizeof(int64_t));
    int64_t block[2048];
    for (std::size_t k = 0; k < 2048; ++k) block[k] = static_cast<int64_t>(k & 255);
    for (std::size_t i = 0; i < n; i += 2048) out.insert(out.end(), block, block + std::min<std::size_t>(2048, n - i));
    best = std::min(best, wall_seconds() - t0);
    sink = sink + out[n / 2];
  }
  return best;
}

// Writing into pages already faulted in (the list's second fill).
double write_warm(int reps, std::size_t n) {
  std::vector<int64_t> out(n, 1);
  int64_t block[2048];
  for (std::size_t k = 0; k < 2048; ++k) block[k] = static_cast<int64_t>(k & 255);
  return best_time(reps, [&] {
    out.clear();
    for (std::size_t i = 0; i < n; i += 2048) out.insert(out.end(), block, block + std::min<std::size_t>(2048, n - i));
    sink = sink + out[n / 2];
  });
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
  std::printf("| step | bytes | best time | rate |\n|---|---|---|---|\n");

  // 31155045 bits: the Huffman code of the 8 MiB bench input.
  constexpr std::size_t kBits = 31155045;
  std::vector<int64_t> bits(kBits);
  for (std::size_t i = 0; i < kBits; ++i) bits[i] = static_cast<int64_t>((i * 2654435761u) >> 31 & 1);
  const double read_bytes = static_cast<double>(kBits) * 8;
  row("read Int list, one core", read_bytes, best_time(reps, [&] { sink = sink + sum_range(bits.data(), kBits); }));
  const int cores = vorn::parallel::physical_cores();
  row("read Int list, pool", read_bytes, best_time(reps, [&] {
        std::vector<int64_t> part(static_cast<std::size_t>(cores));
        vorn::parallel::parallel_for(cores, [&](int64_t w) {
          const auto r = vorn::parallel::chunk_range(w, static_cast<int64_t>(kBits), cores);
          part[static_cast<std::size_t>(w)] =
              sum_range(bits.data() + r.begin, static_cast<std::size_t>(r.end - r.begin));
        });
        int64_t s = 0;
        for (int64_t v : part) s |= v;
        sink = sink + s;
      }));

  for (std::size_t mib : {8, 32}) {
    const std::size_t n = mib << 20;
    const double bytes = static_cast<double>(n) * 8;
    char what[96];
    std::snprintf(what, sizeof what, "write %zu Mi Ints, fresh 4 KiB pages", mib);
    row(what, bytes, write_fresh(reps, n, 0));
    std::snprintf(what, sizeof what, "write %zu Mi Ints, huge pages advised", mib);
    row(what, bytes, write_fresh(reps, n, 1));
    std::snprintf(what, sizeof what, "write %zu Mi Ints, faulted in on the pool first", mib);
    row(what, bytes, write_fresh(reps, n, 2));
    std::snprintf(what, sizeof what, "write %zu Mi Ints, pages already in", mib);
    row(what, bytes, write_warm(reps, n));
  }
  std::printf("(pool: %d physical cores)\n", cores);
  return 0;
}
