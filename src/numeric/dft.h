// The discrete Fourier transform of any length in O(n log n): mixed radix
// (butterflies of 4, 2 and 3, and a direct one for other small primes), and
// Bluestein's chirp convolution, on a transform of length 2^a 3^b, for lengths with
// a prime factor above 61.
//
// Every twiddle is the cosine and sine of 2 pi j / L from std::cos and
// std::sin, the index first reduced to the first eighth of a turn in exact
// integer arithmetic, so each is within about an ulp. The transform's error
// is then that of its butterflies: |X'[k] - X[k]| grows as eps log2(n) times
// the RMS of |X| (measured: the powers |X[k]|^2 within 8e-15
// sqrt(|X[k]|^2 mean |X|^2) of the exact ones up to n = 262,144, the chirp
// path the larger), so a bin keeps its relative digits unless it is far
// below the spectrum's RMS.
//
// Plans (twiddle tables) of up to 2^19 doubles are kept per thread, the two
// latest lengths.
// Callers charge real_transform_work(n) and check real_transform_scratch(n)
// doubles before calling.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorn::numeric {

// Steps (operations on values in cache) of one real_transform of n values,
// plan included, counted generously.
uint64_t real_transform_work(uint64_t n);
// Doubles the transform of n values holds besides its output.
uint64_t real_transform_scratch(uint64_t n);

// X[k] = sum_j x[j] e^(-2 pi i j k / n) for k = 0 .. n/2 into re[k], im[k]
// (n/2 + 1 values each); n is at least 1.
void real_transform(const double* x, std::size_t n, double* re, double* im);

}  // namespace vorn::numeric
