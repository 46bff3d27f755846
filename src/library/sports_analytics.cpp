// sports_analytics: baseball, football, basketball and rating formulas.
// Results are fractions, not percentages. Each step rounds once, in the order
// written; fma where fused. A zero denominator is refused, except where the
// rate is truly infinite (runs or base runners over no innings); a
// denominator summed from counts is tested through the counts (each refused
// when negative), never through a rounded sum.
#include <cfloat>
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::sports_analytics {

using argument_checks::over_nonzero;
using argument_checks::require_non_negative;

namespace {

double clamp_component(double v) { return rt::min(2.375, rt::max(0.0, v)); }

// a per b innings: over no innings a count above 0 is an infinite rate (returned), none has no rate.
double per_innings(double a, double innings) {
  if (innings == 0 && a == 0) fail("innings must not be zero when nothing was allowed");
  return a / innings;
}

}  // namespace

// The Elo expected score of a player against an opponent, 1 / (1 + 10^((opponent - rating) / 400));
// a huge gap saturates to 0 or 1.
// Returns: the expected score, in [0, 1].
//
// 10^x through the runtime's ln 10; a huge gap saturates to 0 or 1.
double elo_expected_score(double rating, double opponent) {
  return 1 / (rt::exp10((opponent - rating) / 400) + 1);
}

// The Elo rating update, rating + k (actual - expected).
// Returns: the new rating.
double elo_new_rating(double rating, double k, double actual, double expected) {
  return rt::fma(k, actual - expected, rating);
}

// Bill James's Pythagorean expectation, RS^x / (RS^x + RA^x), with runs (or points) scored and
// allowed and the exponent x (2 for baseball). scored = 0 answers 0.0 and allowed = 0 answers 1.0
// (the limits for x > 0); negative runs, or none either way, are refused. Where a power leaves the
// normal Float64 range the fraction is taken as 1 / (1 + (RA / RS)^x), so equal runs answer 0.5 at
// any scale.
// Returns: the expected winning fraction.
//
// Powers through ln and exp, never by squaring.
double pythagorean_wins(double scored, double allowed, double exponent) {
  if (scored < 0) fail("scored must not be negative, got " + num::format_float64(scored));
  if (allowed < 0) fail("allowed must not be negative, got " + num::format_float64(allowed));
  if (scored == 0 && allowed == 0) fail("scored and allowed must not both be zero");
  if (scored == 0) return 0.0;
  if (allowed == 0) return 1.0;
  const double p = rt::exp(exponent * rt::ln(scored));
  const double q = rt::exp(exponent * rt::ln(allowed));
  if (p >= DBL_MIN && q >= DBL_MIN && p + q <= DBL_MAX) return p / (p + q);
  // The powers under- or overflowed: x ln(RA / RS), the ratio's logarithm from the quotient where
  // that is a normal number.
  const double r = allowed / scored;
  const double l = r >= DBL_MIN && r <= DBL_MAX ? rt::ln(r) : rt::ln(allowed) - rt::ln(scored);
  return 1 / (1 + rt::exp(exponent * l));
}

// The batting average, hits / at-bats. Zero at-bats are refused.
// Returns: the average as a fraction (.300 = 0.3).
double batting_average(double hits, double at_bats) { return over_nonzero("at_bats", hits, at_bats); }

// The on-base percentage (H + BB + HBP) / (AB + BB + HBP + SF). A negative count is refused, and so
// is a denominator of no at-bats, walks, hit-by-pitches or sacrifice flies at all.
// Returns: OBP as a fraction.
double on_base_percentage(double hits, double walks, double hbp, double at_bats, double sac_flies) {
  require_non_negative("hits", hits);
  require_non_negative("walks", walks);
  require_non_negative("hbp", hbp);
  require_non_negative("at_bats", at_bats);
  require_non_negative("sac_flies", sac_flies);
  if (at_bats == 0 && walks == 0 && hbp == 0 && sac_flies == 0) {
    fail("AB + BB + HBP + SF must not be zero, got at_bats = " + num::format_float64(at_bats) +
         ", walks = " + num::format_float64(walks) + ", hbp = " + num::format_float64(hbp) +
         " and sac_flies = " + num::format_float64(sac_flies));
  }
  return ((hits + walks) + hbp) / (((at_bats + walks) + hbp) + sac_flies);
}

// The slugging percentage, total bases / at-bats. Zero at-bats are refused.
// Returns: SLG as a fraction.
double slugging_percentage(double total_bases, double at_bats) {
  return over_nonzero("at_bats", total_bases, at_bats);
}

// On-base plus slugging, OBP + SLG.
// Returns: OPS.
double ops(double obp, double slg) { return obp + slg; }

// The earned run average, 9 * earned runs / innings pitched. Earned runs over zero innings are an
// infinite ERA (non_finite_result); none over zero innings is refused.
// Returns: ERA (runs per nine innings).
double era(double earned_runs, double innings) { return per_innings(earned_runs, innings) * 9; }

// Walks plus hits per inning pitched, (BB + H) / IP. A negative count of walks or hits is refused.
// Runners over zero innings are an infinite WHIP (non_finite_result); none over zero innings is
// refused.
// Returns: WHIP.
double whip(double walks, double hits, double innings) {
  require_non_negative("walks", walks);
  require_non_negative("hits", hits);
  return per_innings(walks + hits, innings);
}

// The NFL passer rating: the four components (completion rate, yards per attempt, touchdown rate,
// interception rate) each clamped to [0, 2.375], summed, divided by 6 and scaled by 100. Zero
// attempts are refused.
// Returns: the rating, 0 to 158.3.
double passer_rating_nfl(double completions, double attempts, double yards, double touchdowns, double interceptions) {
  if (attempts == 0) fail("attempts must not be zero");
  const double a = clamp_component((completions / attempts - 0.3) * 5);
  const double b = clamp_component((yards / attempts - 3) * 0.25);
  const double c = clamp_component((touchdowns / attempts) * 20);
  const double d = clamp_component(2.375 - (interceptions / attempts) * 25);
  return ((((a + b) + c) + d) / 6) * 100;
}

// True shooting percentage, points / (2 (FGA + 0.44 FTA)). A negative count is refused, and so are
// no attempts at all (fga = fta = 0).
// Returns: TS% as a fraction.
double true_shooting_percentage(double points, double fga, double fta) {
  require_non_negative("points", points);
  require_non_negative("fga", fga);
  require_non_negative("fta", fta);
  if (fga == 0 && fta == 0) {
    fail("shooting attempts FGA + 0.44 FTA must not be zero, got fga = " + num::format_float64(fga) +
         " and fta = " + num::format_float64(fta));
  }
  const double t = rt::fma(fta, 0.44, fga);
  // Only a subnormal fta alone rounds t to 0: no points stay 0, others overflow.
  if (t == 0 && points == 0) return 0.0;
  return points / (t + t);
}

// An approximate player efficiency rating, (a + b + c + d + e - debit) / divisor * scale / 100:
// five credit terms less the debit, per divisor (for example minutes), scaled. divisor = 0 is
// refused.
// Returns: the rating figure.
double player_efficiency_rating_approx(double a, double b, double c, double d, double e, double debit, double divisor,
                                       double scale) {
  if (divisor == 0) fail("divisor must not be zero");
  const double s = ((((a + b) + c) + d) + e) - debit;
  return (s / divisor) * (scale / 100);
}

const Module& module() {
  static const Module m{"sports_analytics",
                        {
                            fn("elo_expected_score", &elo_expected_score),
                            fn("elo_new_rating", &elo_new_rating),
                            fn("pythagorean_wins", &pythagorean_wins),
                            fn("batting_average", &batting_average),
                            fn("on_base_percentage", &on_base_percentage),
                            fn("slugging_percentage", &slugging_percentage),
                            fn("ops", &ops),
                            fn("era", &era),
                            fn("whip", &whip),
                            fn("passer_rating_nfl", &passer_rating_nfl),
                            fn("true_shooting_percentage", &true_shooting_percentage),
                            fn("player_efficiency_rating_approx", &player_efficiency_rating_approx),
                        }};
  return m;
}

}  // namespace vorn::lib::sports_analytics
