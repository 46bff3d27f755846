// Motion boxes of one 3840 x 2160 RGB frame pair, in-process: the
// 4-connected labelling kernel (video::component_boxes) on the pair's motion
// mask, alone and with the whole motion_boxes_between_frames call (pixel
// means, mask, boxes).
//
//   video_regions_bench [google benchmark flags]
//   video_regions_bench --write DIR   the mask as raw float64 (mask.f64),
//                                     for bench/video_regions_vs_scipy.py
//
// Frame a is a coarse random field spread bilinearly plus noise; frame b
// adds 60 to every channel where a second such field is above 128 and
// fresh noise everywhere (standard deviation 20), so at threshold 25 the
// mask holds large irregular moving regions with holes and tens of
// thousands of specks of noise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/video/frames.h"
#include "raw_file.h"

namespace vorn::lib::video_regions {
std::vector<int64_t> motion_boxes_between_frames(const std::vector<double>& frames, int64_t width, int64_t height,
                                                 int64_t channels, int64_t a, int64_t b, double threshold,
                                                 int64_t max_boxes);
}

namespace {

namespace video = vorn::lib::video;

constexpr int64_t kW = 3840, kH = 2160, kC = 3;
constexpr double kThreshold = 25.0;

std::vector<double> field(std::mt19937_64& rng, int coarse_w, int coarse_h) {
  std::uniform_real_distribution<double> u(0.0, 256.0);
  std::vector<double> coarse(static_cast<std::size_t>((coarse_w + 1) * (coarse_h + 1)));
  for (double& v : coarse) v = u(rng);
  std::vector<double> out(kW * kH);
  for (int64_t y = 0; y < kH; ++y)
    for (int64_t x = 0; x < kW; ++x) {
      const double fy = static_cast<double>(y) * coarse_h / kH, fx = static_cast<double>(x) * coarse_w / kW;
      const int cy = static_cast<int>(fy), cx = static_cast<int>(fx);
      const double ty = fy - cy, tx = fx - cx;
      const auto at = [&](int yy, int xx) { return coarse[static_cast<std::size_t>(yy * (coarse_w + 1) + xx)]; };
      const double top = at(cy, cx) * (1 - tx) + at(cy, cx + 1) * tx;
      const double bottom = at(cy + 1, cx) * (1 - tx) + at(cy + 1, cx + 1) * tx;
      out[static_cast<std::size_t>(y * kW + x)] = top * (1 - ty) + bottom * ty;
    }
  return out;
}

struct Data {
  std::vector<double> frames, mask;
  video::Geometry g;
  Data() {
    std::mt19937_64 rng(2160);
    const std::vector<double> base = field(rng, 48, 27), motion = field(rng, 64, 36);
    std::normal_distribution<double> noise(0.0, 20.0);
    frames.resize(2 * kW * kH * kC);
    for (int64_t p = 0; p < kW * kH; ++p)
      for (int64_t c = 0; c < kC; ++c) {
        const double a = base[static_cast<std::size_t>(p)] + noise(rng);
        const double b = a + (motion[static_cast<std::size_t>(p)] > 128 ? 60.0 : 0.0) + noise(rng);
        frames[static_cast<std::size_t>(p * kC + c)] = a;
        frames[static_cast<std::size_t>((kW * kH + p) * kC + c)] = b;
      }
    g = video::frame_geometry(frames.size(), kW, kH, kC);
    std::vector<double> ia(g.pixels), ib(g.pixels);
    video::frame_intensities(frames, g, 0, ia.data());
    video::frame_intensities(frames, g, 1, ib.data());
    mask.resize(g.pixels);
    for (uint64_t p = 0; p < g.pixels; ++p) mask[p] = std::abs(ia[p] - ib[p]) >= kThreshold ? 255.0 : 0.0;
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_ComponentBoxesAll(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(video::component_boxes(d.mask, kW, kH, INT64_MAX, 128.0));
}

void BM_ComponentBoxes16(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(video::component_boxes(d.mask, kW, kH, 16, 128.0));
}

void BM_MotionBoxesBetweenFrames(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vorn::lib::video_regions::motion_boxes_between_frames(d.frames, kW, kH, kC, 0, 1, kThreshold, 16));
}

BENCHMARK(BM_ComponentBoxesAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComponentBoxes16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MotionBoxesBetweenFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const bool ok = write_raw(std::string(argv[2]) + "/mask.f64", data().mask);
    if (!ok) std::fprintf(stderr, "cannot write the mask to %s\n", argv[2]);
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
