// Module option_greeks_batch: Black-Scholes price, delta, gamma, vega and
// theta for a whole chain of calls and puts in one call.
//
// Options with no time left or no volatility take the intrinsic value
// against the discounted strike and zero sensitivities. Puts use 1 - N(x)
// rather than N(-x). The chain is valued one option at a time (a vector
// path would have to match these bits exactly). exp and ln are the
// runtime's; erf is the C library's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::option_greeks_batch {

using List = std::vector<double>;

struct ChainGreeksResult {
  List prices;
  List deltas;
  List gammas;
  List vegas;
  List thetas;
};
VORN_RECORD(ChainGreeksResult, prices, deltas, gammas, vegas, thetas)

namespace {

constexpr double kInvSqrt2Pi = 0.3989422804014327;

}  // namespace

// Black-Scholes price and greeks of a chain of European options, one option per index of six
// equally long lists: spot, strike, expiry (years), rate and vol (annual, continuous compounding,
// as fractions) and kind (above 0.5 a call, otherwise a put). Puts use 1 - N(x). An option with no
// time left or no volatility takes its intrinsic value against the discounted strike and zero
// greeks. Lists of different lengths, or a result too large for one reply, are refused with the
// generic failure.
// Returns: a ChainGreeksResult of five lists in input order: prices, deltas, gammas, vegas (per
// unit of volatility) and thetas (per year).
ChainGreeksResult chain_greeks(const List& spot, const List& strike, const List& expiry, const List& rate,
                               const List& vol, const List& kind) {
  const std::size_t n = spot.size();
  if (strike.size() != n || expiry.size() != n || rate.size() != n || vol.size() != n || kind.size() != n)
    fail("chain_greeks inputs must have equal lengths");
  // Five lists of n Float64s.
  guard::check_result_text(
      guard::least_record_text(17, 5, guard::saturating_product(5, guard::least_list_text(n, guard::kLeastFloatText))));
  ChainGreeksResult out{List(n), List(n), List(n), List(n), List(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double s = spot[i], k = strike[i], t = expiry[i], r = rate[i], sigma = vol[i];
    const bool call = kind[i] > 0.5;
    if (t > 0 && sigma > 0) {
      const double sqrt_t = std::sqrt(t);
      const double d1 = (rt::ln(s / k) + t * (r + (sigma * sigma) / 2)) / (sigma * sqrt_t);
      const double d2 = d1 - sigma * sqrt_t;
      const double n1 = numeric::normal_cdf_erf(d1), n2 = numeric::normal_cdf_erf(d2);
      const double pdf = rt::exp(-(d1 * d1) / 2) * kInvSqrt2Pi;
      const double disc = rt::exp(-r * t);
      const double decay = ((-s * pdf) * sigma) / (2 * sqrt_t);
      if (call) {
        out.prices[i] = s * n1 - (k * disc) * n2;
        out.deltas[i] = n1;
        out.thetas[i] = decay - ((r * k) * disc) * n2;
      } else {
        out.prices[i] = (k * disc) * (1 - n2) - s * (1 - n1);
        out.deltas[i] = n1 - 1;
        out.thetas[i] = decay + ((r * k) * disc) * (1 - n2);
      }
      out.gammas[i] = pdf / ((sqrt_t * s) * sigma);
      out.vegas[i] = (sqrt_t * s) * pdf;
    } else {
      const double disc = rt::exp(-r * rt::max(t, 0.0));
      out.prices[i] = call ? rt::max(s - k * disc, 0.0) : rt::max(k * disc - s, 0.0);
    }
  }
  return out;
}

const Module& module() {
  static const Module m{"option_greeks_batch", {
      fn("chain_greeks", &chain_greeks),
  }};
  return m;
}

}  // namespace vorn::lib::option_greeks_batch
