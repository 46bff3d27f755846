// The LayerNorm and RMSNorm kernels of normk in process, forward and
// backward, at 4096 x 4096 and 65536 x 256, on one pool block and on eight.
//
//   normk_bench [google benchmark flags]
//   normk_bench --write DIR   the inputs and every kernel's outputs as raw
//                             files for bench/normk_vs_numpy.py, after
//                             checking that one and eight workers give the
//                             same bits
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/parallel.h"
#include "library/normk/layernorm.h"
#include "library/normk/rmsnorm.h"
#include "raw_file.h"

namespace {

namespace ln = vorn::lib::normk::layernorm;
namespace rn = vorn::lib::normk::rmsnorm;
using Floats = std::vector<double>;

// Shared by the cached forward passes, the timed ones and the written ones, so that mean and rstd
// fed to a backward kernel come from the same epsilon as the forward outputs.
constexpr double kEps = 1e-5;

// The engine is seeded afresh on each call, so equal arguments give equal values within one build,
// drawn from lo up to but not including hi.
Floats uniform(std::size_t n, uint64_t seed, double lo, double hi) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(lo, hi);
  Floats v(n);
  for (double& x : v) x = val(rng);
  return v;
}

// One shape's data: x and dy hold rows * cols values, gamma and beta one per column. The two
// forward results are kept because the backward kernels take their mean and rstd as arguments.
struct Inputs {
  int64_t rows, cols;
  Floats x, dy, gamma, beta;
  ln::LayerNormOut ln_out;
  rn::NormOut rms_out;
};

// Builds a shape's data on first use and returns the cached copy afterwards. The reference stays
// valid when another shape is added, since std::map never moves its nodes.
const Inputs& inputs(int64_t rows, int64_t cols) {
  static std::map<std::pair<int64_t, int64_t>, Inputs> cache;
  auto it = cache.find({rows, cols});
  if (it == cache.end()) {
    const auto n = static_cast<std::size_t>(rows * cols), c = static_cast<std::size_t>(cols);
    // Each array draws from its own seed, from seed to seed + 3, so x and dy are not the same
    // stream rescaled. For 4096 x 4096 the base is 4096 * 7 + 4096 = 32768.
    const auto seed = static_cast<uint64_t>(rows * 7 + cols);
    Inputs in{rows, cols, uniform(n, seed, -2.0, 3.0), uniform(n, seed + 1, -1.0, 1.0),
              uniform(c, seed + 2, 0.5, 1.5), uniform(c, seed + 3, -0.5, 0.5), {}, {}};
    // Filled after the braces because the forward passes read the x, gamma and beta just
    // generated.
    in.ln_out = ln::layernorm_fwd_flat(in.x, in.gamma, in.beta, rows, cols, kEps);
    in.rms_out = rn::rmsnorm_fwd_flat(in.x, in.gamma, rows, cols, kEps);
    it = cache.emplace(std::make_pair(rows, cols), std::move(in)).first;
  }
  return it->second;
}

// Arguments: rows, cols, workers.
void set_workers(benchmark::State& state) { vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(2))); }

// Runs after the timing loop. The worker count has to be read before the override goes back to 0,
// or the counter would not show the count the loop ran with.
void finish(benchmark::State& state, double bytes_per_element) {
  state.counters["workers"] = vorn::parallel::physical_cores();
  vorn::parallel::set_physical_cores_for_testing(0);
  // The counter takes the bytes of one iteration, and the flags multiply by the iterations and
  // divide by the time. Both shapes have 16,777,216 elements, so a forward pass counts 268,435,456
  // bytes in either.
  state.counters["GBps"] =
      benchmark::Counter(bytes_per_element * static_cast<double>(state.range(0) * state.range(1)),
                         benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

void BM_LayerNormFwd(benchmark::State& state) {
  // Fetched before the loop, so generating the data and running the cached forward passes stay out
  // of the timing.
  const Inputs& in = inputs(state.range(0), state.range(1));
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(ln::layernorm_fwd_flat(in.x, in.gamma, in.beta, in.rows, in.cols, kEps));
  // Per element, 8 bytes of x read and 8 of y written; the much smaller gamma, beta, mean and rstd
  // are not counted.
  finish(state, 16.0);
}

void BM_LayerNormBwd(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0), state.range(1));
  set_workers(state);
  // Takes mean and rstd from the cached forward pass, so only the backward kernel is timed.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ln::layernorm_bwd_flat(in.dy, in.x, in.gamma, in.ln_out.mean, in.ln_out.rstd, in.rows, in.cols));
  // Three doubles per element: dy and x read, dx written.
  finish(state, 24.0);
}

void BM_RmsNormFwd(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0), state.range(1));
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(rn::rmsnorm_fwd_flat(in.x, in.gamma, in.rows, in.cols, kEps));
  finish(state, 16.0);
}

void BM_RmsNormBwd(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0), state.range(1));
  set_workers(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(rn::rmsnorm_bwd_flat(in.dy, in.x, in.gamma, in.rms_out.rstd, in.rows, in.cols));
  finish(state, 24.0);
}

// Each ArgsProduct adds its own cases, here two shapes with 1 and 8 workers, so every benchmark
// runs four times. The order must match range(0), range(1) and range(2) as read above.
#define NORMK_SHAPES ArgsProduct({{4096}, {4096}, {1, 8}})->ArgsProduct({{65536}, {256}, {1, 8}})
// Wall time is used because the CPU time measured by default is the calling thread's and would
// miss work done on other threads.
BENCHMARK(BM_LayerNormFwd)->NORMK_SHAPES->ArgNames({"rows", "cols", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerNormBwd)->NORMK_SHAPES->ArgNames({"rows", "cols", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RmsNormFwd)->NORMK_SHAPES->ArgNames({"rows", "cols", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RmsNormBwd)->NORMK_SHAPES->ArgNames({"rows", "cols", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The outputs of run() on one worker, when eight give the same bits.
template <class F>
bool same_bits(F run, std::vector<Floats>& one) {
  vorn::parallel::set_physical_cores_for_testing(1);
  one = run();
  vorn::parallel::set_physical_cores_for_testing(8);
  const std::vector<Floats> eight = run();
  // Put back before the comparison, so that every return below leaves the override at 0.
  vorn::parallel::set_physical_cores_for_testing(0);
  if (one.size() != eight.size()) return false;
  // Compares bytes, not values: 0.0 and -0.0 count as different, while NaNs with the same bits
  // count as equal.
  for (std::size_t i = 0; i < one.size(); ++i)
    if (one[i].size() != eight[i].size() || std::memcmp(one[i].data(), eight[i].data(), one[i].size() * 8) != 0)
      return false;
  return true;
}

// Returns 0 on success and 1 on a mismatch or failed write. Files of the first shape stay in place
// if the second one fails. The directory must already exist, since write_raw only opens files.
int write_all(const std::string& dir) {
  for (const auto& [rows, cols] : {std::pair<int64_t, int64_t>{4096, 4096}, {65536, 256}}) {
    const Inputs& in = inputs(rows, cols);
    const std::string tag = std::to_string(rows) + "x" + std::to_string(cols);
    // Slots 0 to 3 hold LayerNorm forward and backward, then RMSNorm forward and backward, the row
    // order of names below.
    std::vector<std::pair<std::string, std::vector<Floats>>> outs(4);
    bool same = same_bits([&] {
      const auto o = ln::layernorm_fwd_flat(in.x, in.gamma, in.beta, rows, cols, kEps);
      return std::vector<Floats>{o.y, o.mean, o.rstd};
    }, outs[0].second);
    // The && skips the remaining kernels once one has differed, and nothing of this shape is
    // written then.
    same = same && same_bits([&] {
      const auto o = ln::layernorm_bwd_flat(in.dy, in.x, in.gamma, in.ln_out.mean, in.ln_out.rstd, rows, cols);
      return std::vector<Floats>{o.dx, o.dgamma, o.dbeta};
    }, outs[1].second);
    same = same && same_bits([&] {
      const auto o = rn::rmsnorm_fwd_flat(in.x, in.gamma, rows, cols, kEps);
      return std::vector<Floats>{o.y, o.rstd};
    }, outs[2].second);
    same = same && same_bits([&] {
      const auto o = rn::rmsnorm_bwd_flat(in.dy, in.x, in.gamma, in.rms_out.rstd, rows, cols);
      return std::vector<Floats>{o.dx, o.dgamma};
    }, outs[3].second);
    if (!same) {
      std::fprintf(stderr, "%s: one and eight workers differ\n", tag.c_str());
      return 1;
    }
    // Each row follows the order in which the lambda above returns its arrays. The empty names
    // only pad the RMSNorm rows: those return two arrays, so the loop stops before them. A full
    // name looks like ln_y4096x4096.
    const char* names[4][3] = {{"ln_y", "ln_mean", "ln_rstd"}, {"ln_dx", "ln_dgamma", "ln_dbeta"},
                               {"rms_y", "rms_rstd", ""}, {"rms_dx", "rms_dgamma", ""}};
    for (int k = 0; k < 4; ++k)
      for (std::size_t i = 0; i < outs[k].second.size(); ++i)
        if (!write_raw(dir + "/" + names[k][i] + tag, outs[k].second[i])) return 1;
    if (!write_raw(dir + "/x" + tag, in.x) || !write_raw(dir + "/dy" + tag, in.dy) ||
        !write_raw(dir + "/gamma" + tag, in.gamma) || !write_raw(dir + "/beta" + tag, in.beta))
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Taken only with exactly one argument after --write; any other command line goes to the
  // benchmark library, and flags it does not know end the program with 1.
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
