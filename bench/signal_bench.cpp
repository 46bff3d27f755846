// signal.filter's median_filter (n = 10^5, window 101) and signal.dsp's
// convolve (n = 10^5, kernel 10^3) of worker_s021, called in-process on
// fixed uniform signals (the calls themselves: checks, work and the result
// list; no request text).
//
//   signal_bench [google benchmark flags]
//   signal_bench --write DIR     the same signal and kernel as raw float64
//                                files, for bench/signal_vs_scipy.py
//
// The median signal holds whole numbers below 1,000 (ties, as real sensor
// data has them); a second case takes continuous values.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/signal/dsp.h"
#include "library/signal/filter.h"
#include "raw_file.h"

namespace {

constexpr std::size_t kN = 100'000, kKernel = 1'000;
constexpr int64_t kWindow = 101;

struct Data {
  std::vector<double> tied, smooth, kernel;
  Data() {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> whole(0, 999);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    tied.resize(kN);
    smooth.resize(kN);
    kernel.resize(kKernel);
    for (double& v : tied) v = whole(rng);
    for (double& v : smooth) v = u(rng);
    for (double& v : kernel) v = u(rng);
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_MedianTied(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::signal::filter::median_filter(d.tied, kWindow));
}

void BM_MedianSmooth(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::signal::filter::median_filter(d.smooth, kWindow));
}

void BM_Convolve(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::signal::dsp::convolve(d.smooth, d.kernel));
}

BENCHMARK(BM_MedianTied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolve)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const Data& d = data();
    const std::string dir = argv[2];
    const bool ok = write_raw(dir + "/tied.f64", d.tied) && write_raw(dir + "/smooth.f64", d.smooth) &&
                    write_raw(dir + "/kernel.f64", d.kernel);
    if (!ok) std::fprintf(stderr, "cannot write the signals to %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
