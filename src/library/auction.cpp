// Module auction: single-item auction outcomes over a list of bids in bidder
// order, and closed forms of the symmetric model with uniform values.
//
// Only the leading n_bidders bids take part; n_bidders = 0 means no bidders
// and never reads the list, a negative n_bidders (no count of bidders) is
// refused, and n_bidders above the list's length fails (a bid past the end
// cannot be read). A later bid replaces the leader only when strictly
// greater, so ties go to the lowest index. The second-highest scan starts
// its runner-up at 0.0, so a negative bid below the leader never becomes the
// price.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"

namespace vorn::lib::auction {

using Bids = std::vector<double>;

namespace {

// The number of bids that take part (0 for none); fails past the list's end.
std::size_t taking_part(const Bids& bids, int64_t n) {
  argument_checks::require_count("n_bidders", n);
  if (n == 0) return 0;
  if (static_cast<uint64_t>(n) > bids.size())
    fail("n_bidders = " + num::format_int(n) + " exceeds the bid list's " + std::to_string(bids.size()) + " bids");
  return static_cast<std::size_t>(n);
}

struct Scan {
  std::size_t winner = 0;
  double top = 0.0;
  double second = 0.0;
};

// The leader and the runner-up of the first n >= 1 bids.
Scan leader_scan(const Bids& b, std::size_t n) {
  Scan s;
  s.top = b[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (b[i] > s.top) {
      s.second = s.top;
      s.top = b[i];
      s.winner = i;
    } else if (b[i] > s.second) {
      s.second = b[i];
    }
  }
  return s;
}

double highest_bid(const Bids& b, std::size_t n) { return n == 0 ? 0.0 : leader_scan(b, n).top; }

double second_highest_bid(const Bids& b, std::size_t n) {
  if (n == 0) return 0.0;
  if (n == 1) return b[0];
  return leader_scan(b, n).second;
}

}  // namespace

// First-price sealed-bid auction over the first n_bidders bids (in bidder order): the highest bid
// wins and pays itself; ties go to the lowest index. n_bidders of 0 means no bidders; a negative
// n_bidders or more than the list holds is refused.
// Returns: [winner's 0-based index, price paid], or [-1, 0] with no bidders.
std::vector<double> first_price_sealed(const Bids& bids, int64_t n_bidders) {
  const std::size_t n = taking_part(bids, n_bidders);
  if (n == 0) return {-1.0, 0.0};
  const Scan s = leader_scan(bids, n);
  return {static_cast<double>(s.winner), s.top};
}

// Second-price (Vickrey) sealed-bid auction over the first n_bidders bids: the highest bid wins
// (ties to the lowest index) and pays the second-highest bid, taken as 0 when no other bid is above
// 0. n_bidders above the list's length is refused.
// Returns: [winner's 0-based index, price paid]; [0, 0] for a single bidder, [-1, 0] with none.
std::vector<double> second_price_sealed(const Bids& bids, int64_t n_bidders) {
  const std::size_t n = taking_part(bids, n_bidders);
  if (n == 0) return {-1.0, 0.0};
  if (n == 1) return {0.0, 0.0};
  const Scan s = leader_scan(bids, n);
  return {static_cast<double>(s.winner), s.second};
}

// Revenue of an English (ascending) auction among the first n_bidders bids as private values: the
// price stops at the second-highest value (runner-up floored at 0; a lone bidder pays its own bid).
// No bidders answer 0.0; n_bidders above the list's length is refused.
// Returns: the revenue, in the bids' currency.
double english_auction_revenue(const Bids& bids, int64_t n_bidders) {
  return second_highest_bid(bids, taking_part(bids, n_bidders));
}

// Revenue of a Dutch (descending) auction among the first n_bidders bids: the highest bid, where
// the first bidder stops the clock. No bidders answer 0.0; n_bidders above the list's length is
// refused.
// Returns: the revenue, in the bids' currency.
double dutch_auction_revenue(const Bids& bids, int64_t n_bidders) {
  return highest_bid(bids, taking_part(bids, n_bidders));
}

// Revenue of an all-pay auction: every one of the first n_bidders bids is paid, win or lose. No
// bidders answer 0.0; n_bidders above the list's length is refused.
// Returns: the sum of the bids.
double all_pay_revenue(const Bids& bids, int64_t n_bidders) {
  const std::size_t n = taking_part(bids, n_bidders);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += bids[i];
  return sum;
}

// Checks revenue equivalence on the first n_bidders bids: the Dutch revenue (highest bid) and the
// English revenue (second-highest) agree when their gap is under 20% of their mean, or both are
// below 1e-12 in magnitude (so no bidders agree). n_bidders above the list's length is refused.
// Returns: true when the two revenues agree.
//
// The relative gap is divided by the mean itself, not its magnitude: two negative revenues always
// agree.
bool revenue_equivalence_check(const Bids& bids, int64_t n_bidders) {
  const std::size_t n = taking_part(bids, n_bidders);
  const double d = highest_bid(bids, n);
  const double e = second_highest_bid(bids, n);
  if (std::fabs(d) < 1e-12 && std::fabs(e) < 1e-12) return true;
  const double m = (d + e) * 0.5;
  return std::fabs(d - e) / m < 0.2 || std::fabs(m) < 1e-12;
}

// VCG (Clarke pivot) payment of one bidder in a single-item auction: the highest bid among the
// other first n_bidders bidders, floored at 0 (bidder is a 0-based index; one outside the range
// excludes nobody). n_bidders above the list's length is refused.
// Returns: the payment, in the bids' currency.
//
// The highest bid among the others, floored at 0.0; a bidder outside the range excludes nobody.
double vcg_payment(const Bids& bids, int64_t n_bidders, int64_t bidder) {
  const std::size_t n = taking_part(bids, n_bidders);
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<int64_t>(i) != bidder && bids[i] > best) best = bids[i];
  return best;
}

// Applies a reserve price to the first n_bidders bids: the bids at or above the reserve are kept.
// n_bidders above the list's length is refused.
// Returns: [number of bids kept, sum of the bids kept] (the count as a Float64).
std::vector<double> reserve_price_filter(const Bids& bids, int64_t n_bidders, double reserve) {
  const std::size_t n = taking_part(bids, n_bidders);
  double count = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bids[i] >= reserve) {
      count += 1.0;
      sum += bids[i];
    }
  }
  return {count, sum};
}

// Equilibrium bid of a first-price auction with values uniform on [0, max]: (n - 1) / n times the
// private value. Fewer than 2 bidders answer 0.0; a negative n_bidders is refused.
// Returns: the bid, in the value's currency.
double bid_shading_optimal(double private_value, int64_t n_bidders) {
  argument_checks::require_count("n_bidders", n_bidders);
  if (n_bidders < 2) return 0.0;
  const double n = static_cast<double>(n_bidders);
  return (static_cast<double>(n_bidders - 1) * private_value) / n;
}

// Expected revenue of a first- or second-price auction (equal by revenue equivalence) with
// n_bidders values uniform on [0, max_value]: (n - 1) / (n + 1) max_value. n_bidders of 0 answers
// 0.0; a negative n_bidders is refused.
// Returns: the expected revenue, in max_value's currency.
double expected_revenue_uniform(int64_t n_bidders, double max_value) {
  argument_checks::require_count("n_bidders", n_bidders);
  if (n_bidders == 0) return 0.0;
  // n + 1 in unsigned arithmetic: one rounding, and no overflow at the top.
  const double above = static_cast<double>(static_cast<uint64_t>(n_bidders) + 1);
  return (static_cast<double>(n_bidders - 1) / above) * max_value;
}

// Shades a common-value estimate against the winner's curse by (n - 1) / n for n bidders. Fewer
// than 2 bidders answer the estimate unchanged; a negative n_bidders is refused.
// Returns: the adjusted estimate, in the estimate's unit.
double winners_curse_adjustment(double estimate, int64_t n_bidders) {
  argument_checks::require_count("n_bidders", n_bidders);
  if (n_bidders < 2) return estimate;
  const double n = static_cast<double>(n_bidders);
  return (estimate * static_cast<double>(n_bidders - 1)) / n;
}

const Module& module() {
  static const Module m{"auction", {
      fn("first_price_sealed", &first_price_sealed),
      fn("second_price_sealed", &second_price_sealed),
      fn("english_auction_revenue", &english_auction_revenue),
      fn("dutch_auction_revenue", &dutch_auction_revenue),
      fn("all_pay_revenue", &all_pay_revenue),
      fn("revenue_equivalence_check", &revenue_equivalence_check),
      fn("vcg_payment", &vcg_payment),
      fn("reserve_price_filter", &reserve_price_filter),
      fn("bid_shading_optimal", &bid_shading_optimal),
      fn("expected_revenue_uniform", &expected_revenue_uniform),
      fn("winners_curse_adjustment", &winners_curse_adjustment),
  }};
  return m;
}

}  // namespace vorn::lib::auction
