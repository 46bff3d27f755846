// fused_linear_ce_flat (forward, 64 rows per chunk) and
// fused_linear_ce_bwd_flat of lossk.cross_entropy at n = 512 rows,
// d = 256, V = 32768, called in-process (checks, the work, the result).
//
//   lossk_ce_bench [google benchmark flags]
//   lossk_ce_bench --write DIR     the same inputs as raw files and the two
//                                  losses as text, for bench/lossk_ce_vs_numpy.py
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/lossk/cross_entropy.h"
#include "raw_file.h"

namespace {

namespace ce = vorn::lib::lossk::cross_entropy;

// Times the forward and backward passes of the fused cross-entropy on one seeded input set, or
// with --write saves those inputs and both passes' results. The benchmarks and the writer all take
// the set from data(), which builds it once per process, so the files hold the same operands that
// are timed.
constexpr int64_t kRows = 512, kDModel = 256, kVocab = 32768, kChunk = 64;

struct Data {
  std::vector<double> hidden, weight;
  std::vector<int64_t> targets;
  Data() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    hidden.resize(kRows * kDModel);
    for (double& v : hidden) v = val(rng);
    weight.resize(kVocab * kDModel);
    // The scaling puts weights in [-0.125, 0.125), so a dot product over 256 terms stays within 32
    // in magnitude.
    for (double& v : weight) v = val(rng) * 0.125;
    // Both bounds are inclusive, hence kVocab - 1 as the last valid id.
    std::uniform_int_distribution<int64_t> id(0, kVocab - 1);
    targets.resize(kRows);
    for (int64_t& t : targets) t = id(rng);
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_FusedForward(benchmark::State& state) {
  // Fetched before the loop, so building the inputs on first use is not timed.
  const Data& d = data();
  for (auto _ : state)
    benchmark::DoNotOptimize(ce::fused_linear_ce_flat(d.hidden, d.weight, d.targets, kRows, kDModel, kVocab, kChunk));
  // An item is one (row, dimension, vocabulary entry) triple: 512 * 256 * 32768 = 2^32 per
  // iteration.
  state.SetItemsProcessed(state.iterations() * kRows * kDModel * kVocab);
}

void BM_FusedBackward(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state)
    benchmark::DoNotOptimize(ce::fused_linear_ce_bwd_flat(d.hidden, d.weight, d.targets, kRows, kDModel, kVocab));
  state.SetItemsProcessed(state.iterations() * kRows * kDModel * kVocab);
}

BENCHMARK(BM_FusedForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusedBackward)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const Data& d = data();
    const std::string dir = argv[2];
    const ce::CeOut out = ce::fused_linear_ce_flat(d.hidden, d.weight, d.targets, kRows, kDModel, kVocab, kChunk);
    const ce::CeGrad grad = ce::fused_linear_ce_bwd_flat(d.hidden, d.weight, d.targets, kRows, kDModel, kVocab);
    std::FILE* f = std::fopen((dir + "/loss.txt").c_str(), "w");
    // 17 significant digits let a reader recover the exact double.
    bool ok = f && std::fprintf(f, "%.17g %lld\n", out.loss, static_cast<long long>(out.status)) > 0;
    // fclose stands first so that the file is closed even after a failed print; its result also
    // covers errors in flushing the buffer.
    if (f) ok = std::fclose(f) == 0 && ok;
    ok = ok && write_raw(dir + "/hidden", d.hidden) && write_raw(dir + "/weight", d.weight) &&
         write_raw(dir + "/targets", d.targets) && write_raw(dir + "/grad_hidden", grad.grad_hidden) &&
         write_raw(dir + "/grad_weight", grad.grad_weight);
    if (!ok) std::fprintf(stderr, "cannot write the inputs to %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so a leftover argument, such as --write without a
  // directory, ends the run here.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
