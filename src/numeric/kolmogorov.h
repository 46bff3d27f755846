// Tails of the one-sample Kolmogorov-Smirnov statistics for a finite sample.
#pragma once

#include <cstdint>

namespace vorn::numeric {

// P(D+_n >= x), Smirnov's one-sided tail for n draws: the Birnbaum-Tingey sum
// x sum_j C(n, j) (1 - x - j/n)^(n-j) (x + j/n)^(j-1), j = 0 .. floor(n (1 - x)),
// its terms positive, each as a binomial probability in log space (a few
// units in the last place of the logarithm). 1 for x <= 0, 0 for x >= 1.
// Charges a term's work for each of its n (1 - x) terms.
double smirnov_one_sided_sf(double x, uint64_t n);

// P(D_n >= x) for the two-sided statistic D_n = sup |F_n - F| of n draws,
// region by region as SciPy's kstwo.sf takes it (Simard and L'Ecuyer's
// choice): the closed forms for n x <= 1 and n x >= n - 1, twice Smirnov's
// one-sided tail for x >= 1/2 (exact there) and in the far tail (n x^2 > 4
// up to n = 140, n x^2 >= 2.2 above; 0 from n x^2 = 370 above n = 140),
// otherwise 1 minus the distribution function: Durbin's matrix (Marsaglia,
// Tsang and Wang, with the scale kept in a binary exponent) up to n = 140,
// and above it while n x^1.5 <= 1.4 and n <= 100000; the Pelz-Good
// expansion to n^-3/2 beyond. Clipped to [0, 1]; 1 for x <= 0, 0 for x >= 1.
// The matrix is at most 2 n x + 1 wide: its cells are checked against the
// allocation bound and the products charged before they are formed.
double kolmogorov_two_sided_sf(double x, uint64_t n);

}  // namespace vorn::numeric
