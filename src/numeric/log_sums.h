// Running sums of the runtime's ln over whole numbers, where a result's bits
// fix the order of the sum: each term ln i added to the running sum in
// increasing i.
#pragma once
#include <cstdint>

namespace vorn::numeric {

// s + ln(from + 1) + ln(from + 2) + ... + ln(to), each term rt::ln of the
// whole number (below 2^53) and added in increasing order; s itself for
// to <= from. The logarithms are taken four at a time where the processor
// runs AVX2 (the same bits), the sum one term at a time.
double add_ln_run(double s, uint64_t from, uint64_t to);

}  // namespace vorn::numeric
