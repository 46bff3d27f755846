// The radix-2 transform of module fft, for code that calls it directly (the
// benchmark). Only lengths 0, 1 and powers of two are transformed; the
// twiddles are correctly rounded, so results differ from an exact transform
// by the butterflies' roundings alone (about 4e-16 root-mean-square
// relative).
#pragma once
#include <vector>

#include "core/bind.h"

namespace vorn::lib::fft {

struct Complex {
  double re = 0;
  double im = 0;
};
VORN_RECORD(Complex, re, im)

std::vector<Complex> fft(const std::vector<double>& signal);
std::vector<Complex> ifft(const std::vector<Complex>& spectrum);

}  // namespace vorn::lib::fft
