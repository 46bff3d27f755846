// Routines of module signal.dsp that module signal.filter binds under its
// own names and the benchmarks call in-process.
// - moving_average: the centred mean over h = min(w, n) div 2 samples each
//   side, the window cut at the ends; [] for an empty signal; refuses a w
//   below 1 (vorn::fail). Each
//   window is summed directly, in ascending order from 0.0 (a running sum
//   would change bits). Refuses (vorn::fail) n * (2h + 1) above the work
//   budget.
// - diff: x[i + 1] - x[i]; [] below two samples.
// - convolve: the full linear convolution, n + m - 1 values, each summed
//   directly by fused multiply-adds over the kernel index ascending from 0.0;
//   [] when either list is empty. Refuses n * m above the work budget.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::signal::dsp {

std::vector<double> moving_average(const std::vector<double>& x, int64_t w);
std::vector<double> diff(const std::vector<double>& x);
std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& k);

}  // namespace vorn::lib::signal::dsp
