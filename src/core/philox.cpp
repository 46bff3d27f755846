#include "core/philox.h"

#include <utility>

#include "core/error.h"
#include "core/work_meter.h"

namespace vorn::philox {

namespace {
constexpr uint64_t kMul0 = 0xD2E7470EE14C6C93ULL;
constexpr uint64_t kMul1 = 0xCA5A826395121157ULL;
constexpr uint64_t kWeyl0 = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kWeyl1 = 0xBB67AE8584CAA73BULL;

inline void mul_hi_lo(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  hi = static_cast<uint64_t>(p >> 64);
  lo = static_cast<uint64_t>(p);
}
}  // namespace

Block philox4x64_10(Block x, uint64_t k0, uint64_t k1) {
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += kWeyl0;
      k1 += kWeyl1;
    }
    uint64_t hi0, lo0, hi1, lo1;
    mul_hi_lo(kMul0, x[0], hi0, lo0);
    mul_hi_lo(kMul1, x[2], hi1, lo1);
    x = Block{hi1 ^ x[1] ^ k0, lo1, hi0 ^ x[3] ^ k1, lo0};
  }
  return x;
}

uint64_t philox4x64_10_word(uint64_t seed, uint64_t family, uint64_t scenario, uint64_t dim0, uint64_t dim1,
                            uint64_t stream, uint64_t position) {
  const uint64_t c1 = stream | (dim0 << 32) | (dim1 << 16);
  const Block out = philox4x64_10(Block{scenario, c1, position >> 2, 0}, seed, family);
  return out[position & 3];
}

std::vector<int64_t> keyed_permutation(int64_t n, uint64_t seed, uint64_t stream, uint64_t offset) {
  std::vector<int64_t> out;
  if (n <= 0) return out;
  // One list of n Ints: refuse what could not be allocated or sent back.
  if (n > (int64_t{1} << 22)) fail("keyed_permutation: n too large");
  out.resize(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
  // The draws are the caller's to pay; they report as they run, so that the
  // CPU backstop's clock is read over a long permutation.
  guard::PaidPasses drawn(guard::kFormula);
  for (int64_t i = n - 1; i >= 1; --i, drawn.pass()) {
    const uint64_t p = offset + static_cast<uint64_t>(n - 1 - i);
    const uint64_t w = philox4x64_10_word(seed, 0, 0, 0, 0, stream, p);
    const double u = word_to_unit(w);
    // u < 1 and i + 1 <= 2^63, so the product stays below 2^63 and converts.
    int64_t j = static_cast<int64_t>(u * static_cast<double>(i + 1));
    if (j > i) j = i;
    std::swap(out[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(j)]);
  }
  return out;
}

}  // namespace vorn::philox
