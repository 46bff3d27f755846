// fft of module fft at n = 2^10 ... 2^20 real samples, called in-process
// (length check, transform, result list; no request text).
//
//   fft_bench [google benchmark flags]
//   fft_bench --write DIR     each signal and its spectrum as raw doubles
//                             (signal_<n>.f64, spectrum_<n>.f64), for
//                             bench/fft_vs_numpy.py
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/fft.h"

namespace {

namespace fft = vorn::lib::fft;

std::vector<double> signal(std::size_t n) {
  std::mt19937_64 rng(n);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = val(rng);
  return x;
}

void BM_Fft(benchmark::State& state) {
  const std::vector<double> x = signal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fft::fft(x));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Fft)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);

bool write(const std::string& path, const void* data, std::size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

int write_all(const std::string& dir) {
  for (std::size_t n = 1 << 10; n <= 1 << 20; n <<= 2) {
    const std::vector<double> x = signal(n);
    const std::vector<fft::Complex> z = fft::fft(x);
    const std::string tag = std::to_string(n);
    if (!write(dir + "/signal_" + tag + ".f64", x.data(), n * sizeof(double)) ||
        !write(dir + "/spectrum_" + tag + ".f64", z.data(), n * sizeof(fft::Complex)))
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
