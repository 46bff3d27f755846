// Image kernels of worker_s011 on 2048 x 2048 images, called in-process:
// convolve_2d with a 3 x 3 and a 7 x 7 kernel (valid region), binary
// dilation with a 3 x 3 window, 4-connected labelling and the city-block
// distance transform (each from a grey image and a threshold); and
// hypothesis.rank_data (average ranks) of 10^6 values.
//
//   image_bench [google benchmark flags]
//   image_bench --write DIR     the same images and values as raw float64
//                               files, for bench/image_vs_scipy.py
//
// "grey" holds uniform values in [0, 256); "blobs" is a 32 x 32 grid of
// random levels bilinearly spread over the image plus noise, so thresholding
// it at 128 gives large irregular components with holes and long distances.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/hypothesis.h"
#include "library/image_morphology.h"
#include "library/image_ops.h"
#include "raw_file.h"

namespace {

namespace morph = vorn::lib::image_morphology;
namespace ops = vorn::lib::image_ops;

constexpr int64_t kSide = 2048;

struct Data {
  std::vector<double> grey, blobs, values;
  ops::Grid grey_grid, k3, k7;
  Data() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(0.0, 256.0);
    grey.resize(kSide * kSide);
    for (double& v : grey) v = u(rng);
    constexpr int kCoarse = 33;
    std::vector<double> coarse(kCoarse * kCoarse);
    for (double& v : coarse) v = u(rng);
    std::normal_distribution<double> noise(0.0, 12.0);
    blobs.resize(kSide * kSide);
    const double step = static_cast<double>(kCoarse - 1) / kSide;
    for (int64_t y = 0; y < kSide; ++y)
      for (int64_t x = 0; x < kSide; ++x) {
        const double fy = y * step, fx = x * step;
        const int cy = static_cast<int>(fy), cx = static_cast<int>(fx);
        const double ty = fy - cy, tx = fx - cx;
        const double top = coarse[cy * kCoarse + cx] * (1 - tx) + coarse[cy * kCoarse + cx + 1] * tx;
        const double bottom = coarse[(cy + 1) * kCoarse + cx] * (1 - tx) + coarse[(cy + 1) * kCoarse + cx + 1] * tx;
        blobs[y * kSide + x] = top * (1 - ty) + bottom * ty + noise(rng);
      }
    grey_grid.assign(kSide, std::vector<double>(kSide));
    for (int64_t y = 0; y < kSide; ++y)
      for (int64_t x = 0; x < kSide; ++x) grey_grid[y][x] = grey[y * kSide + x];
    // 10^6 values with ties: whole numbers below 100,000, so about 10 each.
    std::uniform_int_distribution<int> whole(0, 99'999);
    values.resize(1'000'000);
    for (double& v : values) v = whole(rng);
    std::uniform_real_distribution<double> w(-1.0, 1.0);
    k3.assign(3, std::vector<double>(3));
    k7.assign(7, std::vector<double>(7));
    for (auto* k : {&k3, &k7})
      for (auto& row : *k)
        for (double& v : row) v = w(rng);
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_Convolve3(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(ops::convolve_2d(d.grey_grid, d.k3));
}

void BM_Convolve7(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(ops::convolve_2d(d.grey_grid, d.k7));
}

void BM_Dilate3(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(morph::binary_dilate_flat(d.blobs, kSide, kSide, 3, 128.0));
}

void BM_Label4(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(morph::connected_components_4_flat(d.blobs, kSide, kSide, 128.0));
}

void BM_DistanceCityblock(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state)
    benchmark::DoNotOptimize(morph::distance_transform_cityblock_flat(d.blobs, kSide, kSide, 128.0));
}

// The floor under every call above: one fresh zeroed list of 2048^2 Float64
// (the size of each result), page faults included.
void BM_ResultListAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> out(kSide * kSide, 0.0);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_RankData(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::hypothesis::rank_data(d.values));
}

BENCHMARK(BM_RankData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultListAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolve3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolve7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dilate3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistanceCityblock)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const Data& d = data();
    const std::string dir = argv[2];
    std::vector<double> kernels;
    for (const auto* k : {&d.k3, &d.k7})
      for (const auto& row : *k) kernels.insert(kernels.end(), row.begin(), row.end());
    const bool ok = write_raw(dir + "/grey.f64", d.grey) && write_raw(dir + "/blobs.f64", d.blobs) &&
                    write_raw(dir + "/kernels.f64", kernels) && write_raw(dir + "/values.f64", d.values);
    if (!ok) std::fprintf(stderr, "cannot write the images to %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
