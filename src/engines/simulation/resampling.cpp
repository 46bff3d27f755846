// Bootstrap, MCMC and time-series paths: engines that draw uniforms and
// normals from the process-wide random state directly.
#include <cmath>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>

#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/output.h"
#include "engines/simulation/stats.h"
#include "numeric/introsort.h"

namespace vorn::engines::sim {

namespace {

// Statistic of a list as the observed value and the replicates compute it.
enum class Statistic { mean, median, std, sum, min, max, sharpe, range };

// Names match exactly and case-sensitively; anything unlisted, an empty name included, is computed
// as the mean.
Statistic statistic_of(const std::string& name) {
  if (name == "median") return Statistic::median;
  if (name == "std") return Statistic::std;
  if (name == "sum") return Statistic::sum;
  if (name == "min") return Statistic::min;
  if (name == "max") return Statistic::max;
  if (name == "sharpe") return Statistic::sharpe;
  if (name == "range") return Statistic::range;
  return Statistic::mean;
}

// Calls take(series[i]) for the n picks of one replicate in draw order, i =
// trunc(u n) from one uniform each (n - 1 at most). The index kAhead picks
// ahead is drawn and its value prefetched before a pick is taken, so that
// over an array past the caches the misses overlap instead of queueing; the
// draws, their order and the values taken are those of drawing one at a time.
template <class Take>
void for_each_pick(random::WordsAhead& words, const double* series, int64_t n, Take&& take) {
  constexpr int64_t kAhead = 32;
  int64_t ring[kAhead];
  const double scale = static_cast<double>(n);
  auto draw = [&]() {
    int64_t i = static_cast<int64_t>(words.uniform() * scale);
    // A uniform just below 1 times n can round up to n itself, which would read one past the
    // series. For n = 5, u = 0.99 gives 4.95 and so index 4.
    if (i > n - 1) i = n - 1;
    __builtin_prefetch(series + i);
    return i;
  };
  // A series shorter than the ring fills only n slots, so no uniform is drawn that no pick uses.
  const int64_t lead = n < kAhead ? n : kAhead;
  for (int64_t k = 0; k < lead; ++k) ring[k] = draw();
  for (int64_t k = 0; k < n; ++k) {
    const int64_t slot = k % kAhead;
    // The index has to be read before the slot is refilled: pick k + kAhead shares slot k % kAhead
    // and overwrites it on the next line.
    const int64_t i = ring[slot];
    if (k + kAhead < n) ring[slot] = draw();
    take(series[i]);
  }
}

}  // namespace

// Resamples the series with replacement, computes the statistic on each resample, and reports how
// the replicates spread around the value observed on the series itself. Missing input comes back
// as a JSON error text before any uniform is drawn, so a refused request leaves the random state
// untouched.
std::string run_bootstrap(const SimulationRequest& r) {
  if (!r.has_bootstrap_config) return "{\"error\":\"bootstrap_config required for bootstrap engine\"}";
  if (r.historical_count == 0) return "{\"error\":\"bootstrap_config.historical_data required\"}";
  const int64_t n = r.historical_count, reps = r.runs;
  // The series' sorted copy and resampling buffer, the replicates, their
  // sorted copy and the sort's scratch.
  check_alloc(2.0 * static_cast<double>(n) + static_cast<double>(reps) * (2.0 + kSortScratch), sizeof(double));
  // Both limits are checked in double, where a huge reps times n cannot wrap as an integer product
  // would.
  check_work(static_cast<double>(reps) * static_cast<double>(n));
  const Statistic stat = statistic_of(r.statistic);
  const std::vector<double>& series = r.historical_data;

  // The request is const and the picks index the series in its given order, so the sort works on a
  // copy. Sorting the original would make the same uniforms pick different values.
  std::vector<double> sorted = series;
  numeric::introsort(sorted, n);
  const double mean = stats_mean(sorted, n);
  double observed = mean;
  // Min, max, range and median read positions of the sorted copy; mean is already in place as the
  // starting value.
  switch (stat) {
    case Statistic::median: observed = stats_percentile_sorted(sorted, n, 50); break;
    case Statistic::std: observed = std::sqrt(stats_sample_variance(sorted, n, mean)); break;
    case Statistic::sum: observed = static_cast<double>(n) * mean; break;
    case Statistic::min: observed = sorted.front(); break;
    case Statistic::max: observed = sorted.back(); break;
    case Statistic::range: observed = sorted.back() - sorted.front(); break;
    case Statistic::sharpe: {
      double v = stats_sample_variance(sorted, n, mean);
      // A constant series has zero variance and would divide by zero, so its ratio is reported as
      // 0. The replicates follow the same rule.
      observed = v > 0.0 ? mean / std::sqrt(v) : 0.0;
      break;
    }
    case Statistic::mean: break;
  }

  std::vector<double> replicates, buffer;
  replicates.reserve(static_cast<std::size_t>(reps));
  // These three need the whole resample at once, for a sort or for a second pass around its mean.
  // The others fold each pick as it comes and need no buffer.
  const bool buffered = stat == Statistic::median || stat == Statistic::std || stat == Statistic::sharpe;
  if (buffered) buffer.resize(static_cast<std::size_t>(n));
  // n picks (a uniform each) a replicate, a formula's steps: 4.4 ns a pick
  // within the caches, 7.2 to 7.6 ns past them (measured); a median's sort
  // pays for itself.
  guard::charge(static_cast<uint64_t>(reps), static_cast<uint64_t>(n), guard::kFormula);
  const double* const data = series.data();
  {
    // The words end (and hand the state back) with the picks.
    random::WordsAhead words(random::process_random_state());
    for (int64_t rep = 0; rep < reps; ++rep) {
      double value = 0.0;
      if (buffered) {
        // The write position restarts at the front for each replicate. All n entries are
        // overwritten, so the order left behind by the previous median sort has no effect.
        double* out = buffer.data();
        for_each_pick(words, data, n, [&](double x) { *out++ = x; });
        if (stat == Statistic::median) {
          // Sorting in place is harmless because the buffer holds this replicate alone, and the
          // percentile needs ascending order.
          numeric::introsort(buffer, n);
          value = stats_percentile_sorted(buffer, n, 50);
        } else {
          double m = stats_mean(buffer, n), v = stats_sample_variance(buffer, n, m);
          value = stat == Statistic::std ? std::sqrt(v) : (v > 0.0 ? m / std::sqrt(v) : 0.0);
        }
      } else if (stat == Statistic::min || stat == Statistic::max || stat == Statistic::range) {
        // The first pick seeds both bounds. Starting from the zeros instead would report a minimum
        // of 0 for picks 3 and 5.
        bool first = true;
        double lo = 0.0, hi = 0.0;
        for_each_pick(words, data, n, [&](double x) {
          if (first) {
            lo = hi = x;
            first = false;
            return;
          }
          if (x < lo) lo = x;
          if (x > hi) hi = x;
        });
        value = stat == Statistic::min ? lo : (stat == Statistic::max ? hi : hi - lo);
      } else {
        // Summed in draw order, without a sort; a different order could change the last bits of
        // the result.
        double sum = 0.0;
        for_each_pick(words, data, n, [&](double x) { sum = sum + x; });
        value = stat == Statistic::sum ? sum : sum / static_cast<double>(n);
      }
      replicates.push_back(value);
      // Settles one replicate's share, n times kFormula, of the amount charged for all replicates
      // before the loop.
      guard::settle_paid(guard::saturating_product(static_cast<uint64_t>(n), guard::kFormula));
    }
  }

  // The mean of the replicates serves twice: as the centre of their variance, and as the bias once
  // the observed value is subtracted.
  const double boot_mean = stats_mean(replicates, reps);
  const double boot_var = stats_sample_variance(replicates, reps, boot_mean);
  // The replicates stay in draw order for the summary at the end; only this copy is sorted, for
  // the two percentiles.
  std::vector<double> sorted_reps = replicates;
  numeric::introsort(sorted_reps, reps);
  // The interval runs from the 2nd to the 97th percentile, which spans 95 points with 2 left below
  // and 3 above.
  const double lower = stats_percentile_sorted(sorted_reps, reps, 2);
  const double upper = stats_percentile_sorted(sorted_reps, reps, 97);

  JsonText frag;
  // The fragment is one JSON member without a comma at either end. The statistic is echoed as the
  // request spelled it, hence the escaping.
  frag.raw("\"bootstrap_result\":{\"statistic\":\"").escaped(r.statistic).raw("\"");
  frag.raw(",\"observed_value\":").num(observed).raw(",\"n_observations\":").integer(n);
  frag.raw(",\"n_resamples\":").integer(reps).raw(",\"confidence_interval\":{\"lower\":").num(lower);
  frag.raw(",\"upper\":").num(upper).raw("},\"bias\":").num(boot_mean - observed);
  // The standard error is the sample standard deviation of the replicates, with no further
  // division by their number.
  frag.raw(",\"standard_error\":").num(std::sqrt(boot_var)).raw("}");
  return summarize_samples(replicates, reps, {"0.7.0-vorn-bootstrap", "bootstrap", "bootstrap"},
                           r.expected_value_weight, r.downside_risk_weight, frag);
}

namespace {

// Unnormalised log posterior of a normal model's mu and sigma, or of a lognormal one's on the log
// scale. x is borrowed, so the list must outlive the object; here it belongs to the request.
struct Posterior {
  const std::vector<double>* x;
  double m, tau, sigma_low, sigma_high;
  bool lognormal;

  // Normal in mu around m with width tau, and flat in sigma between its two bounds. Constant
  // factors are left out since only differences of the log posterior decide a move. Outside the
  // bounds the result is -1e30, which the sampler recognises by comparing with -1e29.
  double log_prior(double mu, double sigma) const {
    if (sigma > sigma_high || sigma < sigma_low) return -1e30;
    double d = (mu - m) / tau;
    return -0.5 * d * d;
  }
  // z_divisor differs from sigma only for the start state.
  double log_likelihood(double mu, double sigma, double z_divisor) const {
    double ln_sigma = rt::ln(sigma);
    double sum = 0.0;
    for (double xi : *x) {
      double y = xi;
      double shift = 0.0;
      if (lognormal) {
        // The logarithm does not exist for zero or negative values, so one such observation ends
        // the sum with the same -1e30 mark.
        if (xi <= 0.0) return -1e30;
        y = rt::ln(xi);
        // The lognormal density carries a factor 1 / x, which becomes a subtracted ln(x) in the
        // log density.
        shift = y;
      }
      double z = (y - mu) / z_divisor;
      // Gives -z * z / 2 - ln(sigma): with z = 2 and sigma = 1 that is -2.
      double term = rt::fma(-0.5 * z, z, -ln_sigma);
      if (lognormal) term = term - shift;
      term = term + -0.9189385332;
      sum = sum + term;
    }
    return sum;
  }
};

}  // namespace

// Random-walk Metropolis over mu and sigma. Each chain starts near the sample mean and spread,
// proposes both parameters together and keeps its states after the burn-in; the kept states of all
// chains are pooled. The chains run one after another on the process-wide random state, so the
// order of the draws decides the results.
std::string run_mcmc(const SimulationRequest& r) {
  if (!r.has_mcmc_config) return "{\"error\":\"mcmc_config required for mcmc engine\"}";
  if (r.observed_count == 0) return "{\"error\":\"mcmc_config.observed_data required\"}";
  const std::vector<double>& x = r.observed_data;
  const int64_t n = r.observed_count;

  double sum = 0.0;
  for (double xi : x) sum = sum + xi;
  const double m = sum / static_cast<double>(n > 1 ? n : 1);
  double acc = 0.0;
  for (double xi : x) acc = rt::fma(xi - m, xi - m, acc);
  // The divisor is n - 1 but never below 1: a single observation gives 0 / 1 rather than 0 / 0.
  const double v = acc / static_cast<double>(n - 1 > 1 ? n - 1 : 1);
  // Prior width, sigma bounds and step sizes are all multiples of s, so constant data or a single
  // value uses 1 to keep them from collapsing to zero.
  const double s = v > 0.0 ? std::sqrt(v) : 1.0;
  const bool lognormal = r.likelihood == "lognormal";
  // For s = 2 this gives tau = 6 and allows sigma from 0.02 to 40.
  Posterior post{&x, m, rt::max(3.0 * s, 1e-10), 0.01 * s, 20.0 * s, lognormal};

  const double chains = r.chains >= 1 ? static_cast<double>(r.chains) : 0.0;
  const double iterations = static_cast<double>(r.runs) + static_cast<double>(r.burn_in);
  // Mirrors the test t >= burn_in in the loop. A negative burn-in drops no state but shortens the
  // chain: runs = 1000 and burn_in = -200 make 800 iterations, all kept.
  const double kept_per_chain = iterations <= 0.0 ? 0.0 : (r.burn_in >= 0 ? static_cast<double>(r.runs) : iterations);
  // Both kept lists and the sort's scratch.
  check_alloc(chains * kept_per_chain * (2.0 + kSortScratch), sizeof(double));
  check_work(chains * (rt::max(iterations, 0.0) * (static_cast<double>(n) + 3.0) + 1.0));
  // runs + burn_in in 128 bits: both come from the request.
  const __int128 t_wide = static_cast<__int128>(r.runs) + r.burn_in;
  const int64_t T = t_wide > INT64_MAX ? INT64_MAX : (t_wide < INT64_MIN ? INT64_MIN : static_cast<int64_t>(t_wide));

  // Each iteration draws two normals and a uniform, takes a log and sums
  // the likelihood's n terms.
  const uint64_t per_iteration = 3 * guard::kElementary + guard::kFormula + static_cast<uint64_t>(n) * guard::kFewOps;
  // Both counts must be positive before the casts, because a negative one would turn into a huge
  // unsigned charge.
  if (r.chains >= 1 && T >= 1) guard::charge(static_cast<uint64_t>(r.chains), static_cast<uint64_t>(T), per_iteration);
  std::vector<double> mus, sigmas;
  mus.reserve(static_cast<std::size_t>(chains * kept_per_chain));
  sigmas.reserve(static_cast<std::size_t>(chains * kept_per_chain));
  int64_t total_accepted = 0;
  __int128 total_iterations = 0;
  for (int64_t chain = 0; chain < r.chains; ++chain) {
    double z = random::random_normal(0.0, 1.0);
    double u = random::random_uniform();
    double mu = rt::fma(0.1, s * z, m);
    // Sigma starts between 0.8 s and 1.2 s, inside the prior's bounds, so the prior term below is
    // written out without the range test.
    double sigma = s * rt::fma(0.4, u, 0.8);
    double d = (mu - m) / post.tau;
    double lp = -0.5 * d * d + post.log_likelihood(mu, sigma, rt::max(sigma, 1e-10));
    // Step sizes belong to the chain: tuning in one chain does not carry over to the next.
    double step_mu = 0.1 * s, step_sigma = 0.05 * s;
    int64_t accepted = 0;
    for (int64_t t = 0; t < T; ++t) {
      double z1 = random::random_normal(0.0, 1.0);
      double z2 = random::random_normal(0.0, 1.0);
      // Drawn before the proposal is judged, so an iteration makes the same three calls whether or
      // not the move is accepted.
      double ua = random::random_uniform();
      double mu_p = mu + step_mu * z1;
      // The absolute value reflects a step past zero back to the positive side, and the small
      // addend keeps the logarithm and the division finite. From sigma = 0.1 a move of -0.3 lands
      // at about 0.2.
      double sigma_p = std::fabs(sigma + step_sigma * z2) + 1e-10;
      guard::settle_paid(per_iteration);
      double lp_p = post.log_prior(mu_p, sigma_p);
      // A proposal outside the prior's bounds skips the pass over all n observations.
      if (lp_p > -1e29) lp_p += post.log_likelihood(mu_p, sigma_p, sigma_p);
      // The Metropolis rule in logs: a drop of 1 is accepted when ua is below about 0.37, a rise
      // whatever ua is. The floor avoids ln(0), and a NaN difference compares false and so rejects
      // the move.
      if (lp_p - lp > rt::ln(rt::max(ua, 1e-300))) {
        mu = mu_p;
        sigma = sigma_p;
        lp = lp_p;
        ++accepted;
      }
      // Every 200 iterations the acceptance rate since the chain's start adjusts both steps. At t
      // = 200, 15 acceptances of 201 give 0.07 and shrink them by a tenth; 100 give 0.50 and
      // enlarge them by a tenth.
      if (t > 0 && t % 200 == 0) {
        double rate = static_cast<double>(accepted) / static_cast<double>(t + 1);
        if (rate < 0.1) {
          step_mu *= 0.9;
          step_sigma *= 0.9;
        } else if (rate > 0.44) {
          step_mu *= 1.1;
          step_sigma *= 1.1;
        }
      }
      // A rejected move records the current state again; leaving repeats out would underweight the
      // states where the chain lingers. With burn_in = 500 and runs = 1000, t from 500 to 1499 is
      // kept.
      if (t >= r.burn_in) {
        mus.push_back(mu);
        sigmas.push_back(sigma);
      }
    }
    total_accepted += accepted;
    total_iterations += T;
  }
  const double rate = static_cast<double>(total_accepted) /
                      static_cast<double>(total_iterations > 1 ? total_iterations : __int128{1});
  const int64_t N = static_cast<int64_t>(mus.size());
  // Only the sorted lists are read from here on.
  std::vector<double>& sm = mus;
  std::vector<double>& ss = sigmas;
  // The two lists are sorted independently, which breaks the pairing of mu and sigma from one
  // iteration. Nothing that needs the pairs may be computed after this.
  numeric::introsort(sm, N);
  numeric::introsort(ss, N);
  auto posterior = [&](JsonText& j, const std::vector<double>& list) {
    double mean = stats_mean(list, N);
    j.raw("{\"mean\":").num(mean).raw(",\"std\":").num(std::sqrt(stats_sample_variance(list, N, mean)));
    j.raw(",\"hdi_lower\":").num(stats_percentile_sorted(list, N, 2));
    j.raw(",\"hdi_upper\":").num(stats_percentile_sorted(list, N, 97)).raw("}");
  };
  JsonText frag;
  frag.raw("\"mcmc_result\":{\"n_chains\":").integer(r.chains);
  frag.raw(",\"n_samples_per_chain\":").integer(r.runs).raw(",\"burn_in\":").integer(r.burn_in);
  frag.raw(",\"total_samples\":").integer(N).raw(",\"acceptance_rate\":").num(rate);
  frag.raw(",\"n_observations\":").integer(n).raw(",\"likelihood\":\"").escaped(r.likelihood).raw("\"");
  frag.raw(",\"posterior\":{\"mean\":");
  posterior(frag, sm);
  frag.raw(",\"sigma\":");
  posterior(frag, ss);
  // The flag tests only the overall acceptance rate, burn-in iterations included; the chains are
  // not compared with each other.
  frag.raw("},\"converged\":").boolean(0.05 < rate && rate < 0.9).raw("}");
  return summarize_samples(sm, N, {"0.7.0-vorn-mcmc-mh", "mcmc", "mcmc"}, r.expected_value_weight,
                           r.downside_risk_weight, frag);
}

// Simulates all paths up to the largest horizon, recording each horizon's values on the way, then
// reports the terminal distribution and one fan-chart entry per horizon.
std::string run_time_series(const SimulationRequest& r) {
  if (!r.has_time_series_config) return "{\"error\":\"time_series_config required for time_series engine\"}";
  static const std::vector<int64_t> kOneHorizon{1}, kLevels{5, 10, 25, 50, 75, 90, 95};
  const std::vector<int64_t>& horizons = r.horizons.empty() ? kOneHorizon : r.horizons;
  const std::vector<int64_t>& levels = r.pct_levels.empty() ? kLevels : r.pct_levels;
  const int64_t P = r.runs;
  const std::size_t H = horizons.size();
  // Element 0 exists because an empty request list was replaced by the default. If no horizon is
  // positive, no step is taken and each path ends at its initial value.
  int64_t N = horizons[0];
  for (int64_t h : horizons) N = h > N ? h : N;
  const double steps = N > 0 ? static_cast<double>(N) : 0.0;
  // Every horizon's values and the terminal ones, and a count per horizon.
  check_alloc(static_cast<double>(P) * (static_cast<double>(H) + 1.0) + static_cast<double>(H), sizeof(double));
  check_work(static_cast<double>(P) * (steps + 1.0) * (static_cast<double>(H) + 1.0));

  const double mu = r.drift, sigma = r.volatility, dt = r.dt, rho = r.autocorrelation;
  // Drift of the logarithm over one step, (mu - sigma * sigma / 2) * dt: mu = 0.08, sigma = 0.2
  // and dt = 1 give 0.06.
  const double a = rt::fma(sigma, -0.5 * sigma, mu) * dt;
  const double b = mu * dt;
  const double c = sigma * std::sqrt(dt);
  // Scales the fresh noise so that the autocorrelated shock tends to unit variance: rho = 0.6
  // gives 0.8. The floor at 0 keeps the root real when rho lies outside -1 to 1.
  const double k = std::sqrt(rt::max(rt::fma(-rho, rho, 1.0), 0.0));
  enum class Rule { gbm, arithmetic, ou, compound };
  // A model name matched by none of the tests below runs as gbm.
  Rule rule = Rule::gbm;
  if (r.model == "arithmetic" || r.model == "abm") rule = Rule::arithmetic;
  if (r.model == "ou") rule = Rule::ou;
  if (r.model == "compound") rule = Rule::compound;

  // Each step draws a normal, applies the rule (an exp for gbm) and checks
  // the horizons.
  if (P >= 1 && N >= 1)
    guard::charge(static_cast<uint64_t>(P), static_cast<uint64_t>(N), 2 * guard::kElementary + H * guard::kOp);
  const uint64_t per_path = guard::saturating_product(static_cast<uint64_t>(N > 0 ? N : 0), 2 * guard::kElementary + H * guard::kOp);
  // Horizon j's values, in path order, are recorded[j * P, j * P + counts[j]).
  const auto stride = static_cast<std::size_t>(P);
  // The array starts uninitialised, so only the first counts[j] entries of a row may be read. A
  // path passes each t once and adds at most one value per horizon, so a row of P entries
  // suffices.
  std::unique_ptr<double[]> recorded(new double[H * stride]);
  std::vector<int64_t> counts(H, 0);
  std::vector<double> terminal;
  terminal.reserve(stride);
  const double x0 = r.initial_value;
  for (int64_t path = 0; path < P; ++path) {
    double x = x0;
    double eps = 0.0;
    for (int64_t t = 1; t <= N; ++t) {
      double z = random::random_normal(0.0, 1.0);
      double kz = k * z;
      // The shock carries over from step to step: with rho = 0.6 and two normals of 1 it is 0.8,
      // then 0.48 + 0.8 = 1.28.
      eps = rt::fma(rho, eps, kz);
      double e = eps * c;
      switch (rule) {
        case Rule::gbm: x = x * rt::exp(e + a); break;
        case Rule::arithmetic: x = (x + b) + e; break;
        // Pulls x towards ou_mu: x = 100, ou_mu = 110, ou_theta = 0.5 and dt = 0.1 add 0.5 before
        // the noise.
        case Rule::ou: x = rt::fma((r.ou_mu - x) * r.ou_theta, dt, x) + e; break;
        case Rule::compound: x = x * ((e + b) + 1.0); break;
      }
      // Runs after the update, so horizon t sees exactly t steps. Repeated horizons each fill
      // their own row, and one below 1 never matches.
      for (std::size_t j = 0; j < H; ++j)
        if (horizons[j] == t) recorded[j * stride + static_cast<std::size_t>(counts[j]++)] = x;
    }
    terminal.push_back(x);
    guard::settle_paid(per_path);
  }

  // A loss is strictly below the initial value; ending level does not count. The list must not be
  // empty, or the division is 0 / 0.
  auto losses = [&](std::span<const double> list) {
    int64_t count = 0;
    for (double v : list)
      if (v < x0) ++count;
    return static_cast<double>(count) / static_cast<double>(list.size());
  };
  const double pl = losses(terminal);
  // Sorted in place, since path order is no longer needed; q and the tail mean below rely on it.
  numeric::introsort(terminal, P);
  const double m = stats_mean(terminal, P);
  const double sd = std::sqrt(stats_sample_variance(terminal, P, m));
  auto q = [&](int64_t level) { return stats_percentile_sorted(terminal, P, level); };
  const double score = envelope_score(m, pl, r.expected_value_weight, r.downside_risk_weight);

  JsonText out;
  out.raw("{\"_proto\":1,\"engine_version\":\"0.7.0-vorn-time-series\",\"engine_type\":\"time_series\"");
  out.raw(",\"simulation_model\":\"time_series\",\"scenarios_run\":").integer(P);
  out.raw(",\"summary\":{\"mean\":").num(m).raw(",\"median\":").num(q(50)).raw(",\"std\":").num(sd);
  out.raw(",\"variance\":").num(sd * sd).raw("}");
  out.raw(",\"percentiles\":{\"p5\":").num(q(5));
  for (int64_t level : {10, 25, 50, 75, 90, 95, 99}) out.raw(",\"p").integer(level).raw("\":").num(q(level));
  out.raw("},\"risk\":{\"probability_of_loss\":").num(pl).raw(",\"var_95\":").num(q(5));
  // The terminal values' finiteness is not checked here: every one is
  // compared with var_95.
  out.raw(",\"cvar_95\":").num(stats_tail_mean_sorted(terminal, P, 5, false)).raw("},\"score\":").num(score).raw(",");
  out.raw("\"time_series_result\":{\"model\":\"").escaped(r.model).raw("\",\"granularity\":\"").escaped(r.granularity);
  out.raw("\",\"dt_years\":").num(dt).raw(",\"initial_value\":").num(x0).raw(",\"n_steps\":").integer(N);
  // The fan chart, written in place: the reply stops at the frame.
  out.raw(",\"fan_chart\":[");
  for (std::size_t j = 0; j < H; ++j) {
    if (j) out.raw(",");
    out.raw("{\"t\":").integer(horizons[j]);
    const int64_t cnt = counts[j];
    // A horizon no path recorded is written with its t alone, which also keeps empty lists away
    // from the division in losses.
    if (cnt > 0) {
      std::span<double> list(recorded.get() + j * stride, static_cast<std::size_t>(cnt));
      // The loss count, the sort and the moments over the horizon's values,
      // then a percentile written for every level.
      guard::charge(static_cast<uint64_t>(cnt),
                    static_cast<uint64_t>(std::bit_width(static_cast<uint64_t>(cnt))) + 4 * guard::kOp);
      guard::charge(levels.size(), guard::kFormula);
      double horizon_pl = losses(list);
      // The span covers this horizon's row only, so sorting it leaves the rows still to be written
      // untouched.
      numeric::introsort(list, cnt);
      double mean = stats_mean(list, cnt);
      out.raw(",\"granularity\":\"").escaped(r.granularity).raw("\",\"mean\":").num(mean);
      out.raw(",\"std\":").num(std::sqrt(stats_sample_variance(list, cnt, mean)));
      for (int64_t level : levels) out.raw(",\"p").integer(level).raw("\":").num(stats_percentile_sorted(list, cnt, level));
      out.raw(",\"probability_of_loss\":").num(horizon_pl);
    }
    out.raw("}");
  }
  out.raw("]");
  out.raw(",\"terminal\":{\"mean\":").num(m).raw(",\"std\":").num(sd);
  for (int64_t level : {5, 25, 50, 75, 95}) out.raw(",\"p").integer(level).raw("\":").num(q(level));
  out.raw(",\"probability_of_loss\":").num(pl).raw("}}}");
  return out.finish();
}

}  // namespace vorn::engines::sim
