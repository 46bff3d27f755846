// Module contest_strategy: a round-based contest simulated many times on
// common random numbers, for one contestant's service options (option_board)
// and for every contestant's finishing position (outcome_distribution).
//
// Every random number is a keyed Philox-4x64-10 word (core/philox.h) under
// key (seed, family), addressed by what it is for:
//   stream 1/2  interruption of kind 1/2 starting in round r   (r, 0xFFFF)
//   stream 4    round-time noise of contestant i in round r     (r, i), normal
//   stream 5    service times and decisions, planned rounds     (r or j, i)
//   stream 6    failure of contestant i                         (0, i)
//   stream 7    pass attempt of contestant i in round r         (r, i)
//   stream 8    pace offset of contestant i                     (0, i), normal
//   stream 9    bootstrap index j of replicate b (c0 = b)       (0, 0xFFFF), position j
// c0 is the scenario. No draw depends on which work item, thread or option
// asks for it, so the four options of a scenario share every draw that does
// not depend on the option, and a board is the same bit for bit for every
// number of workers: scenarios run in work items with flush-to-zero and
// denormals-are-zero set, each writing only its own slots (or its own count
// block), and the calling thread merges them in scenario order after the
// floating-point mode is restored.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/philox.h"
#include "core/philox_draws.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::contest_strategy {

using Values = std::vector<double>;

struct StrategyBoard {
  Values beat_rival_prob;
  Values gain;
  Values gain_lower;
  Values gain_upper;
  Values expected_position;
  Values win_prob;
  Values top3_prob;
  int64_t recommended = 0;
  int64_t verdict = 2;
  int64_t scenarios = 0;
  double crn_variance_ratio = 0.0;
};
VORN_RECORD(StrategyBoard, beat_rival_prob, gain, gain_lower, gain_upper, expected_position, win_prob, top3_prob,
            recommended, verdict, scenarios, crn_variance_ratio)

struct OracleBoard {
  Values win_prob;
  Values top3_prob;
  Values top10_prob;
  Values expected_position;
  int64_t favourite = 0;
  int64_t scenarios = 0;
  double mean_abs_position_change = 0.0;
};
VORN_RECORD(OracleBoard, win_prob, top3_prob, top10_prob, expected_position, favourite, scenarios,
            mean_abs_position_change)

namespace {

// Indices into the parameter vector.
enum Param : int {
  kServiceLoss,
  kRoundNoiseSd,
  kFailureRate,
  kKind1Rate,
  kKind1RoundFactor,
  kKind1ServiceFactor,
  kKind2Rate,
  kKind2RoundFactor,
  kKind2ServiceFactor,
  kAttackGap,
  kBlockedLoss,
  kLoadPerRound,
  kPostServiceLoss,
  kServiceFixedLoss,
  kServiceDelayMean,
  kMinGain,
  kGainTolerance,
  kPassIntercept,
  kPassPaceCoef,
  kFollowGap,
  kBunchGap,
  kPlanJitter,
  kPaceOffsetSd,
  kKind1Rounds,
  kKind2Rounds,
  kPassAgeCoef,
  kWearKnee,
  kWearSlope,
  kOtherServiceAge,
  kOtherServiceRate,
  kParamCount
};

constexpr double kDefaults[kParamCount] = {21.0, 0.18, 0.00273, 0.0191, 1.4, 0.45,  0.0082, 1.22,  0.65, 1.2,
                                           0.35, 0.05, 1.2,     0.6,    0.9, 0.02,  0.01,   -2.44, 0.87, 0.35,
                                           0.8,  0.1,  0.952,   5.0,    2.0, 0.046, 28.0,   0.08,  28.0, 0.34};

constexpr int64_t kMaxRounds = int64_t{1} << 24;
// Largest rounds x contestants table of cached noise per work item.
constexpr uint64_t kNoiseCacheEntries = uint64_t{1} << 20;

constexpr uint64_t kStreamKind1 = 1, kStreamKind2 = 2, kStreamNoise = 4, kStreamService = 5, kStreamFailure = 6,
                   kStreamPass = 7, kStreamPace = 8, kStreamBootstrap = 9;
constexpr uint64_t kTrackDim = 0xFFFF;

using philox::Block;
using philox::word_to_unit_closed;

double wear(double rate, double age, double knee, double slope) {
  const double base = age * rate;
  return age > knee ? rt::fma(age - knee, slope, base) : base;
}

// The shared inputs of every run of one call.
struct Field {
  int64_t n = 0;
  int64_t rounds = 0;  // rounds_left, negative read as 0 (no round either way)
  const double* base_pace = nullptr;
  const double* elapsed = nullptr;
  const double* age = nullptr;
  const double* running = nullptr;
  const double* p = nullptr;  // the first 30 parameters
  Values rate, start_penalty;
  uint64_t seed = 0, family = 0;
  double fail_prob = 0.0;  // chance to fail within the simulated rounds

  Block block(uint64_t s, uint64_t stream, uint64_t dim0, uint64_t dim1) const {
    return philox::philox4x64_10(Block{s, stream | (dim1 << 16) | (dim0 << 32), 0, 0}, seed, family);
  }
};

Field make_field(const Values& base_pace, const Values& wear_rate, const Values& elapsed, const Values& age,
                 const Values& running, const Values& params, int64_t rounds_left, int64_t seed, int64_t family) {
  Field f;
  f.n = static_cast<int64_t>(base_pace.size());
  f.rounds = std::max<int64_t>(rounds_left, 0);
  f.base_pace = base_pace.data();
  f.elapsed = elapsed.data();
  f.age = age.data();
  f.running = running.data();
  f.p = params.data();
  f.seed = static_cast<uint64_t>(seed);
  f.family = static_cast<uint64_t>(family);
  const auto n = static_cast<std::size_t>(f.n);
  f.rate.resize(n);
  f.start_penalty.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = wear_rate[i];
    f.rate[i] = w > 0.22 ? 0.22 : (w < 0.0 ? 0.0 : w);
    f.start_penalty[i] = wear(f.rate[i], age[i], f.p[kWearKnee], f.p[kWearSlope]);
  }
  // A NaN exponent counts as the upper clamp end, so a rate above 1 gives
  // -inf here and nobody fails.
  const double x = static_cast<double>(f.rounds) * rt::ln(1.0 - f.p[kFailureRate]);
  f.fail_prob = 1.0 - rt::exp(rt::min(x, 709.437));
  return f;
}

// What one scenario draws before its runs.
struct Draws {
  std::vector<int8_t> round_kind;   // rounds entries
  Values pace_offset;               // n
  std::vector<int64_t> fail_round;  // n; rounds when the contestant does not fail
  std::vector<int64_t> plan;        // 5 per contestant, ascending, -1 unused
  Values noise;                     // rounds x n, when cached
};

void draw_round_kinds(const Field& f, uint64_t s, Draws& d) {
  std::fill(d.round_kind.begin(), d.round_kind.end(), int8_t{0});
  const int64_t R = f.rounds;
  int64_t r = 0;
  while (r < R) {
    const Block w = f.block(s, kStreamKind1, static_cast<uint64_t>(r), kTrackDim);
    int8_t kind = 0;
    double scale = 0.0;
    uint64_t duration = 0;
    if (f.p[kKind1Rate] > word_to_unit_closed(w[0])) {
      kind = 1;
      scale = f.p[kKind1Rounds];
      duration = w[1];
    } else {
      const Block w2 = f.block(s, kStreamKind2, static_cast<uint64_t>(r), kTrackDim);
      if (f.p[kKind2Rate] > word_to_unit_closed(w2[0])) {
        kind = 2;
        scale = f.p[kKind2Rounds];
        duration = w2[1];
      }
    }
    if (kind == 0) {
      ++r;
      continue;
    }
    // trunc as the hardware converts: out of range or NaN is the most negative Int
    const int64_t len = std::max<int64_t>(1, rt::to_int64_trunc(scale * word_to_unit_closed(duration)) + 1);
    const int64_t end = len >= R - r ? R : r + len;
    for (; r < end; ++r) d.round_kind[static_cast<std::size_t>(r)] = kind;
  }
}

void draw_pace_and_failures(const Field& f, uint64_t s, const double* pace_sd, double common_sd, Draws& d) {
  const auto R = static_cast<double>(f.rounds);
  for (int64_t i = 0; i < f.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double sd = pace_sd ? pace_sd[k] : common_sd;
    d.pace_offset[k] = philox::rng_normal(f.seed, f.family, s, 0, static_cast<uint64_t>(i), kStreamPace, 0) * sd;
    if (!(f.running[k] > 0.5)) {
      d.fail_round[k] = 0;
      continue;
    }
    const Block w = f.block(s, kStreamFailure, 0, static_cast<uint64_t>(i));
    if (f.fail_prob > word_to_unit_closed(w[0])) {
      const int64_t at = rt::to_int64_trunc(R * word_to_unit_closed(w[1]));
      d.fail_round[k] = at >= f.rounds ? f.rounds - 1 : at;
    } else {
      d.fail_round[k] = f.rounds;
    }
  }
}

void draw_service_plans(const Field& f, uint64_t s, const double* planned, Draws& d) {
  const auto R = static_cast<double>(f.rounds);
  const double jitter = f.p[kPlanJitter];
  for (int64_t i = 0; i < f.n; ++i) {
    int64_t* P = d.plan.data() + 5 * i;
    std::fill(P, P + 5, int64_t{-1});
    const int64_t m = std::clamp<int64_t>(rt::to_int64_trunc(planned[i]), 0, 5);
    for (int64_t j = 1; j <= m; ++j) {
      const Block w = f.block(s, kStreamService, static_cast<uint64_t>(j), static_cast<uint64_t>(i));
      const double u = word_to_unit_closed(w[1]);
      const double at = R * (static_cast<double>(j) / static_cast<double>(m + 1) + jitter * 2.0 * (u - 0.5));
      int64_t x = std::max<int64_t>(rt::to_int64_trunc(at), 1);
      if (j >= 2 && x <= P[j - 2]) x = P[j - 2] + 1;
      P[j - 1] = std::min(x, f.rounds - 1);
    }
  }
}

// Fills the noise table for every (round, contestant) that any run of the
// scenario reaches: a contestant running from the start, before its failure
// round. Runs differ only in the own contestant's service timing, never in
// who is running when.
void draw_noise(const Field& f, uint64_t s, Draws& d) {
  for (int64_t i = 0; i < f.n; ++i) {
    const int64_t until = std::min(d.fail_round[static_cast<std::size_t>(i)], f.rounds);
    for (int64_t r = 0; r < until; ++r)
      d.noise[static_cast<std::size_t>(r * f.n + i)] =
          philox::rng_normal(f.seed, f.family, s, static_cast<uint64_t>(r), static_cast<uint64_t>(i), kStreamNoise, 0);
  }
}

// One run's state, allocated once per work item.
struct RunState {
  Values E, A, Es;
  std::vector<char> run, served;
  std::vector<int64_t> done;
  std::vector<int64_t> order;

  explicit RunState(int64_t n)
      : E(static_cast<std::size_t>(n)),
        A(E.size()),
        Es(E.size()),
        run(E.size()),
        served(E.size()),
        done(E.size()),
        order(E.size()) {}
};

// Stable insertion sort of the running order by E: an entry moves forward
// only past entries with strictly greater E (a NaN never moves), which is
// cheap on an order that changes by a few swaps per round.
void sort_order(RunState& st) {
  auto& order = st.order;
  for (std::size_t k = 1; k < order.size(); ++k) {
    const int64_t x = order[k];
    const double e = st.E[static_cast<std::size_t>(x)];
    std::size_t j = k;
    while (j > 0 && st.E[static_cast<std::size_t>(order[j - 1])] > e) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = x;
    guard::settle_paid(k - j + 1);  // the shifts are uncharged: only lets the clock be read
  }
}

void start_run(const Field& f, RunState& st) {
  for (int64_t i = 0; i < f.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    st.E[k] = f.elapsed[k];
    st.A[k] = f.age[k];
    st.run[k] = f.running[k] > 0.5;
    st.done[k] = 0;
    st.order[k] = i;
  }
  sort_order(st);
}

// After a round of kind 1 no running contestant is more than bunch_gap
// behind the running one ahead of it.
void bunch(const Field& f, RunState& st) {
  int64_t prev = -1;
  for (const int64_t c : st.order) {
    const auto k = static_cast<std::size_t>(c);
    if (!st.run[k]) continue;
    if (prev >= 0) {
      const double ep = st.E[static_cast<std::size_t>(prev)];
      st.E[k] = ep + rt::max(0.0, rt::min(f.p[kBunchGap], st.E[k] - ep));
    }
    prev = c;
  }
}

// One round's running context.
struct Round {
  uint64_t s = 0;
  int64_t r = 0;
  int kind = 0;
  double round_factor = 1.0, service_factor = 1.0;
};

Round make_round(const Field& f, const Draws& d, uint64_t s, int64_t r) {
  Round rd;
  rd.s = s;
  rd.r = r;
  rd.kind = d.round_kind[static_cast<std::size_t>(r)];
  if (rd.kind != 0) {
    rd.round_factor = f.p[rd.kind == 1 ? kKind1RoundFactor : kKind2RoundFactor];
    rd.service_factor = f.p[rd.kind == 1 ? kKind1ServiceFactor : kKind2ServiceFactor];
  }
  return rd;
}

// Round time of running contestant i before service, pass and losses.
double round_time(const Field& f, const Draws& d, const RunState& st, const Round& rd, int64_t i, double z) {
  const auto k = static_cast<std::size_t>(i);
  double b = ((f.base_pace[k] + d.pace_offset[k]) + wear(f.rate[k], st.A[k], f.p[kWearKnee], f.p[kWearSlope])) -
             f.start_penalty[k];
  b = rt::fma(static_cast<double>(f.rounds - rd.r), f.p[kLoadPerRound], b);
  return rd.round_factor * rt::fma(z, f.p[kRoundNoiseSd], b);
}

// A service: the lost time, with an exponential extra of mean
// service_delay_mean from u (nothing at u = 0), resets the wear age.
void serve(const Field& f, RunState& st, const Round& rd, int64_t i, double u, double& t) {
  double x = rd.service_factor * f.p[kServiceLoss];
  if (u > 0.0 && u < 1.0) x = rt::fma(-rt::ln(u), f.p[kServiceDelayMean], x);
  st.A[static_cast<std::size_t>(i)] = 0.0;
  st.served[static_cast<std::size_t>(i)] = 1;
  t = t + (x + f.p[kServiceFixedLoss]);
}

double pace(const Field& f, const Draws& d, const RunState& st, std::size_t j) {
  return (f.base_pace[j] + d.pace_offset[j]) + wear(f.rate[j], st.A[j], f.p[kWearKnee], f.p[kWearSlope]);
}

// The pass attempt of i on the contestant ahead; true when it fails, which
// costs blocked_loss.
bool pass_fails(const Field& f, const Draws& d, const RunState& st, const Round& rd, int64_t i, int64_t ahead,
                double& t) {
  if (rd.kind != 0 || ahead < 0) return false;
  const auto a = static_cast<std::size_t>(ahead), k = static_cast<std::size_t>(i);
  if (st.served[a]) return false;
  const double g = st.Es[k] - st.Es[a];
  if (!(g >= 0.0 && g < f.p[kAttackGap])) return false;
  const double logit =
      rt::fma(st.A[a] - st.A[k], f.p[kPassAgeCoef],
               rt::fma(pace(f, d, st, a) - pace(f, d, st, k), f.p[kPassPaceCoef], f.p[kPassIntercept]));
  const double p = 1.0 / (1.0 + rt::exp(rt::min(-logit, 709.437)));
  const Block w = f.block(rd.s, kStreamPass, static_cast<uint64_t>(rd.r), static_cast<uint64_t>(i));
  if (word_to_unit_closed(w[0]) >= p) {
    t = t + f.p[kBlockedLoss];
    return true;
  }
  return false;
}

// Elapsed after the round; a failed pass leaves the contestant at least
// follow_gap behind the one ahead.
void finish_step(const Field& f, RunState& st, int64_t i, int64_t ahead, double t, bool blocked) {
  const auto k = static_cast<std::size_t>(i);
  st.E[k] = t + st.Es[k];
  if (blocked) st.E[k] = rt::max(st.E[k], st.E[static_cast<std::size_t>(ahead)] + f.p[kFollowGap]);
}

// False when contestant i is skipped in round r: not running, or stopping at
// this round.
bool still_running(const Draws& d, RunState& st, int64_t r, int64_t i) {
  const auto k = static_cast<std::size_t>(i);
  if (!st.run[k]) return false;
  if (r >= d.fail_round[k]) {
    st.run[k] = 0;
    return false;
  }
  return true;
}

// A round starts from a copy of the elapsed times, nobody served yet.
void begin_round(RunState& st) {
  st.Es = st.E;
  std::fill(st.served.begin(), st.served.end(), char{0});
}

struct OptionResult {
  double position = 0.0;
  double beat = 0.0;
};

// Option k of the own contestant: no service (k = 0) or a service in round
// k - 1; the other contestants serve at random.
OptionResult run_option(const Field& f, const Draws& d, RunState& st, uint64_t s, int64_t own, int64_t rival, int64_t k,
                        bool cached_noise) {
  start_run(f, st);
  const int64_t R = f.rounds, n = f.n;
  const int64_t service_round = k - 1;
  for (int64_t r = 0; r < R; ++r) {
    const Round rd = make_round(f, d, s, r);
    begin_round(st);
    int64_t ahead = -1;
    for (std::size_t idx = 0; idx < st.order.size(); ++idx) {
      const int64_t i = st.order[idx];
      if (!still_running(d, st, r, i)) continue;
      const auto ki = static_cast<std::size_t>(i);
      const double z = cached_noise ? d.noise[static_cast<std::size_t>(r * n + i)]
                                    : philox::rng_normal(f.seed, f.family, s, static_cast<uint64_t>(r),
                                                         static_cast<uint64_t>(i), kStreamNoise, 0);
      double t = round_time(f, d, st, rd, i, z);
      bool blocked = false;
      if (i == own) {
        if (k >= 1 && r == service_round) {
          const Block w = f.block(s, kStreamService, 0, static_cast<uint64_t>(own));
          serve(f, st, rd, i, word_to_unit_closed(w[0]), t);
        } else {
          if (k >= 1 && r == service_round + 1) t = t + f.p[kPostServiceLoss];
          st.A[ki] = st.A[ki] + 1.0;
          blocked = pass_fails(f, d, st, rd, i, ahead, t);
        }
      } else {
        bool serving = false;
        if (R - r >= 7 && st.A[ki] >= f.p[kOtherServiceAge]) {
          const Block w = f.block(s, kStreamService, static_cast<uint64_t>(r), static_cast<uint64_t>(i));
          if (f.p[kOtherServiceRate] > word_to_unit_closed(w[2])) {
            serve(f, st, rd, i, word_to_unit_closed(w[3]), t);
            serving = true;
          }
        }
        if (!serving) {
          st.A[ki] = st.A[ki] + 1.0;
          blocked = pass_fails(f, d, st, rd, i, ahead, t);
        }
      }
      finish_step(f, st, i, ahead, t, blocked);
      ahead = i;
    }
    sort_order(st);
    if (rd.kind == 1) bunch(f, st);
  }
  // Finish: equal elapsed times are not ahead; among stopped contestants the
  // later failure is ahead, then the lower index.
  const auto o = static_cast<std::size_t>(own), v = static_cast<std::size_t>(rival);
  const auto& F = d.fail_round;
  int64_t ahead_count = 0;
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    if (j == o) continue;
    if (st.run[o] ? (st.run[j] && st.E[j] < st.E[o]) : (st.run[j] || F[j] > F[o] || (F[j] == F[o] && j < o)))
      ++ahead_count;
  }
  bool beat;
  if (st.run[o])
    beat = !st.run[v] || st.E[o] < st.E[v];
  else
    beat = !st.run[v] && (F[v] < F[o] || (F[v] == F[o] && o < v));
  return {static_cast<double>(1 + ahead_count), beat ? 1.0 : 0.0};
}

// Every contestant takes its planned services; positions into pos (1 = first).
void run_outcome(const Field& f, const Draws& d, RunState& st, uint64_t s, std::vector<int64_t>& pos) {
  start_run(f, st);
  const int64_t R = f.rounds, n = f.n;
  for (int64_t r = 0; r < R; ++r) {
    const Round rd = make_round(f, d, s, r);
    begin_round(st);
    int64_t ahead = -1;
    for (std::size_t idx = 0; idx < st.order.size(); ++idx) {
      const int64_t i = st.order[idx];
      if (!still_running(d, st, r, i)) continue;
      const auto ki = static_cast<std::size_t>(i);
      const double z =
          philox::rng_normal(f.seed, f.family, s, static_cast<uint64_t>(r), static_cast<uint64_t>(i), kStreamNoise, 0);
      double t = round_time(f, d, st, rd, i, z);
      const int64_t* P = d.plan.data() + 5 * i;
      bool serving = false, after = false;
      for (int q = 0; q < 5; ++q) {
        if (P[q] < 0) continue;
        serving = serving || P[q] == r;
        after = after || P[q] == r - 1;
      }
      bool blocked = false;
      if (!serving) blocked = pass_fails(f, d, st, rd, i, ahead, t);
      if (after) t = t + f.p[kPostServiceLoss];
      if (serving) {
        const Block w = f.block(s, kStreamService, static_cast<uint64_t>(r), static_cast<uint64_t>(i));
        serve(f, st, rd, i, word_to_unit_closed(w[0]), t);
      } else {
        st.A[ki] = st.A[ki] + 1.0;
      }
      finish_step(f, st, i, ahead, t, blocked);
      ahead = i;
      st.done[ki] = st.done[ki] + 1;
    }
    sort_order(st);
    if (rd.kind == 1) bunch(f, st);
  }
  // Finish: running before stopped; running by elapsed, then index; stopped
  // by rounds completed, then failure round, then index.
  const auto& F = d.fail_round;
  for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c) {
    int64_t ahead_count = 0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
      if (j == c) continue;
      bool is_ahead;
      if (st.run[j] && st.run[c])
        is_ahead = st.E[j] < st.E[c] || (st.E[j] == st.E[c] && j < c);
      else if (st.run[j] || st.run[c])
        is_ahead = st.run[j];
      else
        is_ahead = st.done[j] > st.done[c] || (st.done[j] == st.done[c] && (F[j] > F[c] || (F[j] == F[c] && j < c)));
      if (is_ahead) ++ahead_count;
    }
    pos[c] = 1 + ahead_count;
  }
}

Draws make_draws(const Field& f, bool plans, bool noise) {
  Draws d;
  d.round_kind.resize(static_cast<std::size_t>(f.rounds));
  d.pace_offset.resize(static_cast<std::size_t>(f.n));
  d.fail_round.resize(static_cast<std::size_t>(f.n));
  if (plans) d.plan.resize(static_cast<std::size_t>(5 * f.n));
  if (noise) d.noise.resize(static_cast<std::size_t>(f.rounds * f.n));
  return d;
}

// Work items: W = min(cores, S), item q covering chunk_range(q, S, W).
int64_t work_items(int64_t scenarios) { return std::min<int64_t>(std::max(parallel::physical_cores(), 1), scenarios); }

// Every work item keeps a table of the rounds.
void check_rounds(int64_t rounds_left) {
  if (rounds_left > kMaxRounds) fail("too many rounds");
}

uint64_t add_sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

StrategyBoard zero_strategy_board() {
  StrategyBoard z;
  for (Values* v :
       {&z.beat_rival_prob, &z.gain, &z.gain_lower, &z.gain_upper, &z.expected_position, &z.win_prob, &z.top3_prob})
    v->assign(4, 0.0);
  return z;
}

OracleBoard zero_oracle_board(int64_t n) {
  OracleBoard z;
  const auto k = static_cast<std::size_t>(std::max<int64_t>(n, 0));
  for (Values* v : {&z.win_prob, &z.top3_prob, &z.top10_prob, &z.expected_position}) v->assign(k, 0.0);
  return z;
}

}  // namespace

// Version tag of the contest simulation (its model and random-number layout), for telling results
// of different releases apart.
// Returns: the version text "contest-strategy-crn/v1".
std::string contest_strategy_version() { return "contest-strategy-crn/v1"; }

// Number of parallel workers the contest simulations split their scenarios over on this machine
// (its physical cores, at least 1). Results do not depend on it.
// Returns: the worker count.
int64_t contest_worker_count() { return std::max(parallel::physical_cores(), 1); }

// The default 30-entry parameter vector that `contest_strategy.option_board` and
// `contest_strategy.outcome_distribution` take.
// Returns: the 30 values, by 0-based index: 0 service loss (21.0), 1 round noise sd (0.18), 2
// failure rate per round (0.00273), 3 interruption kind 1 rate (0.0191), 4 its round-time factor
// (1.4), 5 its service-loss factor (0.45), 6 interruption kind 2 rate (0.0082), 7 its round-time
// factor (1.22), 8 its service-loss factor (0.65), 9 attack gap (1.2), 10 blocked loss (0.35), 11
// load per round (0.05), 12 post-service loss (1.2), 13 fixed service loss (0.6), 14 mean service
// delay (0.9), 15 minimum gain (0.02), 16 gain tolerance (0.01), 17 pass-model intercept (-2.44), 18
// pass-model pace coefficient (0.87), 19 follow gap (0.35), 20 bunch gap (0.8), 21 plan jitter
// (0.1), 22 pace offset sd (0.952), 23 kind 1 duration in rounds (5.0), 24 kind 2 duration in
// rounds (2.0), 25 pass-model age coefficient (0.046), 26 wear knee in rounds (28.0), 27 wear slope
// (0.08), 28 other contestants' service age (28.0), 29 other contestants' service rate (0.34).
Values default_contest_params() { return Values(std::begin(kDefaults), std::end(kDefaults)); }

// Maps a service option to the simulated round in which it serves the own contestant: option k from
// 1 to 3 serves in round k - 1 (round 0 is the next round); option 0 takes no service in the window.
// Any other value is no option and is refused as unknown (invalid_arguments) rather than read as
// option 0.
// Returns: the 0-based service round, or -1 for no service (option 0).
int64_t option_service_round(int64_t option) {
  if (option < 0 || option > 3)
    refuse_invalid("contest_strategy.option_service_round: unknown service option " + std::to_string(option) +
                   " for option (argument 1); known: 0 no service, 1 round 0, 2 round 1, 3 round 2");
  return option - 1;
}

// Time that wear adds to a round after `age` rounds on the current service: age * wear_rate, plus
// (age - wear_knee) * wear_slope when age is strictly above wear_knee. No clamp is applied to the
// rate here (the simulations clamp it to [0, 0.22]).
// Returns: the wear penalty, in round-time units.
double wear_penalty(double wear_rate, double age, double wear_knee, double wear_slope) {
  return wear(wear_rate, age, wear_knee, wear_slope);
}

// Monte Carlo comparison of the own contestant's four service options (0: no service in the window;
// 1 to 3: service in round 0, 1 or 2) for finishing ahead of a rival, over `scenarios` simulated
// scenarios of rounds_left rounds, each run under all four options on common random numbers. The
// lists give per contestant (0-based own and rival indices) its base round time, wear rate, elapsed
// time (smaller is ahead), rounds since service and running flag (> 0.5); params holds the 30
// parameters of `contest_strategy.default_contest_params`. Gains over option 0 get simultaneous
// 90-percent bootstrap bounds from `replicates` resamples. Draws are Philox-4x64-10 words keyed by
// (seed, family), so a board is reproducible and the same for any worker count. A negative
// scenarios or replicates is refused; no scenario, replicate or contestant answers the all-zero
// board; lists shorter than the contestants,
// fewer than 30 parameters, an own or rival index outside the contestants, more than 2^24 rounds or
// work past the call's budget are refused (a zero board there would read as a simulated one).
// Returns: a StrategyBoard: per option (4 entries each) beat_rival_prob, gain over option 0,
// gain_lower and gain_upper (bounds), expected_position (1 = first), win_prob and top3_prob;
// recommended (option 0 to 3), verdict (1 decided, 2 inconclusive), scenarios (number simulated, 0
// when refused) and crn_variance_ratio (bootstrap variance of the option-1 gain over that of
// independent sampling).
StrategyBoard option_board(const Values& base_pace, const Values& wear_rate, const Values& elapsed, const Values& age,
                           const Values& running, int64_t own, int64_t rival, int64_t rounds_left, const Values& params,
                           int64_t scenarios, int64_t replicates, int64_t seed, int64_t family) {
  argument_checks::require_count("scenarios", scenarios);
  argument_checks::require_count("replicates", replicates);
  const int64_t n = static_cast<int64_t>(base_pace.size()), S = scenarios, B = replicates;
  if (S < 1 || B < 1 || n < 1) return zero_strategy_board();
  const auto un = static_cast<std::size_t>(n);
  if (wear_rate.size() < un || elapsed.size() < un || age.size() < un || running.size() < un ||
      params.size() < kParamCount)
    fail("contest lists shorter than the contestants or the parameters");
  if (own < 0 || own >= n) fail("own outside the contestants");
  if (rival < 0 || rival >= n) fail("rival outside the contestants");
  const auto uS = static_cast<uint64_t>(S), uB = static_cast<uint64_t>(B);
  const uint64_t rounds = static_cast<uint64_t>(std::max<int64_t>(rounds_left, 1));
  using guard::saturating_product;
  check_rounds(rounds_left);
  // beat and position: 8 values per scenario; D and the largest deviations:
  // 5 per replicate.
  guard::check_allocation(uS, 8 * sizeof(double));
  guard::check_allocation(uB, 5 * sizeof(double));
  // Contestant steps (runs x rounds x contestants), bootstrap draws and the
  // critical value's scans, all certain: measured 9 to 11 ns each of wall
  // time with the work items spread over the pool.
  guard::charge(add_sat(add_sat(saturating_product(saturating_product(uS, 4 * rounds), static_cast<uint64_t>(n)),
                                saturating_product(uB, uS)),
                        saturating_product(uB, 120)),
                guard::kFormula);

  const Field f = make_field(base_pace, wear_rate, elapsed, age, running, params, rounds_left, seed, family);
  const double* p = f.p;
  const bool cache_noise = static_cast<uint64_t>(f.rounds) * un <= kNoiseCacheEntries;
  Values beat(4 * uS, 0.0), position(4 * uS, 0.0);
  const uint64_t scenario_steps = saturating_product(saturating_product(4 * rounds, un), guard::kFormula);
  const int64_t W = work_items(S);
  parallel::parallel_for(
      W,
      [&](int64_t q) {
        const parallel::Range range = parallel::chunk_range(q, S, W);
        if (range.begin >= range.end) return;
        Draws d = make_draws(f, false, cache_noise);
        RunState st(n);
        for (int64_t s = range.begin; s < range.end; ++s) {
          const auto us = static_cast<uint64_t>(s);
          guard::settle_paid(scenario_steps);
          draw_round_kinds(f, us, d);
          draw_pace_and_failures(f, us, nullptr, p[kPaceOffsetSd], d);
          if (cache_noise) draw_noise(f, us, d);
          for (int64_t k = 0; k < 4; ++k) {
            const OptionResult o = run_option(f, d, st, us, own, rival, k, cache_noise);
            beat[static_cast<std::size_t>(4 * s + k)] = o.beat;
            position[static_cast<std::size_t>(4 * s + k)] = o.position;
          }
        }
      },
      parallel::FpMode::flush_denormals);

  StrategyBoard b = zero_strategy_board();
  const auto Sd = static_cast<double>(S);
  for (std::size_t k = 0; k < 4; ++k) {
    double sum_beat = 0.0, sum_pos = 0.0;
    int64_t wins = 0, top3 = 0;
    for (std::size_t s = 0; s < uS; ++s) {
      sum_beat += beat[4 * s + k];
      sum_pos += position[4 * s + k];
      wins += position[4 * s + k] <= 1.0;
      top3 += position[4 * s + k] <= 3.0;
    }
    b.beat_rival_prob[k] = sum_beat / Sd;
    b.expected_position[k] = sum_pos / Sd;
    b.win_prob[k] = static_cast<double>(wins) / Sd;
    b.top3_prob[k] = static_cast<double>(top3) / Sd;
  }
  for (std::size_t k = 0; k < 4; ++k) b.gain[k] = b.beat_rival_prob[k] - b.beat_rival_prob[0];

  // Bootstrap: replicate b resamples the scenarios with replacement, the
  // four options always together.
  Values D(4 * uB);
  for (uint64_t r = 0; r < uB; ++r) {
    guard::settle_paid(saturating_product(uS, guard::kFormula));
    double T[4] = {0.0, 0.0, 0.0, 0.0};
    Block w{};
    for (uint64_t j = 0; j < uS; ++j) {
      if ((j & 3) == 0)
        w = philox::philox4x64_10(Block{r, kStreamBootstrap | (kTrackDim << 16), j >> 2, 0}, f.seed, f.family);
      const uint64_t idx = w[j & 3] % uS;
      for (std::size_t k = 0; k < 4; ++k) T[k] += beat[4 * idx + k];
    }
    for (std::size_t k = 0; k < 4; ++k) D[4 * r + k] = T[k] / Sd - T[0] / Sd;
  }
  double sd[4];
  const auto Bd = static_cast<double>(B);
  for (std::size_t k = 0; k < 4; ++k) {
    double sum = 0.0;
    for (uint64_t r = 0; r < uB; ++r) sum += D[4 * r + k];
    const double mean = sum / Bd;
    double ss = 0.0;
    for (uint64_t r = 0; r < uB; ++r) {
      const double dev = D[4 * r + k] - mean;
      ss = rt::fma(dev, dev, ss);
    }
    sd[k] = std::sqrt(B == 1 ? ss : ss / (Bd - 1.0));
  }
  // Critical value: the 90 % quantile of each replicate's largest
  // standardised deviation over options 1 to 3, by forty bisection steps.
  Values largest(uB, 0.0);
  for (uint64_t r = 0; r < uB; ++r)
    for (std::size_t k = 1; k < 4; ++k)
      if (sd[k] > 0.0) largest[r] = std::max(largest[r], std::fabs((D[4 * r + k] - b.gain[k]) / sd[k]));
  const int64_t need = rt::to_int64_trunc(0.9 * Bd);
  double lo = 0.0, hi = 20.0;
  for (int step = 0; step < 40; ++step) {
    guard::settle_paid(saturating_product(uB, 3 * guard::kFormula));
    const double mid = (lo + hi) * 0.5;
    int64_t count = 0;
    for (uint64_t r = 0; r < uB; ++r) count += largest[r] <= mid;
    (count >= need ? hi : lo) = mid;
  }
  const double crit = hi;
  for (std::size_t k = 0; k < 4; ++k) {
    b.gain_lower[k] = rt::fma(-crit, sd[k], b.gain[k]);
    b.gain_upper[k] = rt::fma(crit, sd[k], b.gain[k]);
  }
  std::size_t best = 1;
  for (std::size_t k = 2; k < 4; ++k)
    if (b.gain[k] > b.gain[best]) best = k;
  const double min_gain = p[kMinGain];
  if (b.gain_lower[best] > min_gain) {
    b.verdict = 1;
    b.recommended = static_cast<int64_t>(best);
    for (std::size_t k = 1; k < best; ++k)
      if (b.gain[best] - b.gain[k] <= p[kGainTolerance] && b.gain_lower[k] > min_gain) {
        b.recommended = static_cast<int64_t>(k);
        break;
      }
  } else {
    b.recommended = 0;
    b.verdict = min_gain > b.gain_upper[best] ? 1 : 2;
  }
  b.scenarios = S;
  b.crn_variance_ratio = 1.0;
  if (sd[1] > 0.0) {
    const double p0 = b.beat_rival_prob[0], p1 = b.beat_rival_prob[1];
    const double v = rt::fma(p1, 1.0 - p1, p0 * (1.0 - p0)) / Sd;
    if (v > 0.0) b.crn_variance_ratio = sd[1] * sd[1] / v;
  }
  return b;
}

// Monte Carlo distribution of every contestant's finishing position when each follows its own
// service plan, over `scenarios` simulated scenarios of rounds_left rounds. Per contestant the
// lists give its base round time, wear rate, pace-offset sd, elapsed time (smaller is ahead),
// rounds since service, running flag (> 0.5) and number of planned services (truncated, below 0
// counting as none, more than 5 refused rather than cut to 5); params holds the 30 parameters of
// `contest_strategy.default_contest_params`. Draws are Philox-4x64-10 words keyed by (seed,
// family), reproducible for any worker count. A negative scenarios is refused; no scenario or no
// contestant answers the all-zero board; lists shorter than the contestants, fewer than 30
// parameters, more than 2^24 rounds, or work past the call's budget, is refused.
// Returns: an OracleBoard: per contestant win_prob, top3_prob, top10_prob and expected_position;
// favourite (index of the highest win_prob, lowest index on ties), scenarios (number simulated, 0
// when refused) and mean_abs_position_change (mean over contestants of the expected |finishing
// position - current position|).
OracleBoard outcome_distribution(const Values& base_pace, const Values& wear_rate, const Values& pace_sd,
                                 const Values& elapsed, const Values& age, const Values& running,
                                 const Values& planned_services, int64_t rounds_left, const Values& params,
                                 int64_t scenarios, int64_t seed, int64_t family) {
  argument_checks::require_count("scenarios", scenarios);
  const int64_t n = static_cast<int64_t>(base_pace.size()), S = scenarios;
  const auto un = static_cast<std::size_t>(n);
  // Every board holds four lists of n values, two counts and a mean.
  guard::check_result_text(guard::least_record_text(
      11, 7,
      guard::saturating_sum(guard::saturating_product(4, guard::least_list_text(un, guard::kLeastFloatText)),
                            2 * guard::kLeastIntText + guard::kLeastFloatText)));
  if (S < 1 || n < 1) return zero_oracle_board(n);
  if (wear_rate.size() < un || pace_sd.size() < un || elapsed.size() < un || age.size() < un || running.size() < un ||
      planned_services.size() < un || params.size() < kParamCount)
    fail("contest lists shorter than the contestants or the parameters");
  for (std::size_t i = 0; i < un; ++i)
    if (rt::to_int64_trunc(planned_services[i]) > 5) fail("more than 5 planned services");
  const auto uS = static_cast<uint64_t>(S), un64 = static_cast<uint64_t>(n);
  const uint64_t rounds = static_cast<uint64_t>(std::max<int64_t>(rounds_left, 1));
  using guard::saturating_product;
  check_rounds(rounds_left);
  guard::check_allocation(un64 * un64, sizeof(double));
  // Contestant steps and finish comparisons, certain, as for option_board.
  guard::charge(saturating_product(uS, add_sat(saturating_product(rounds, un64), saturating_product(un64, un64 + 5))),
                guard::kFormula);
  // Fewer items when their count blocks would pass the allocation limit
  // together; the merged counts are the same for any number of items.
  const int64_t W = std::min<int64_t>(
      work_items(S), static_cast<int64_t>(std::max<uint64_t>(1, guard::kMaxAllocationBytes / (un64 * un64 * 8))));

  const Field f = make_field(base_pace, wear_rate, elapsed, age, running, params, rounds_left, seed, family);
  // Current positions: by elapsed, ties by index, running or not.
  std::vector<int64_t> cur(un);
  for (std::size_t c = 0; c < un; ++c) {
    int64_t before = 0;
    for (std::size_t j = 0; j < un; ++j)
      if (j != c && (elapsed[j] < elapsed[c] || (elapsed[j] == elapsed[c] && j < c))) ++before;
    cur[c] = 1 + before;
  }
  const std::size_t block = un * un;
  Values counts(static_cast<std::size_t>(W) * block, 0.0);
  parallel::parallel_for(
      W,
      [&](int64_t q) {
        const parallel::Range range = parallel::chunk_range(q, S, W);
        if (range.begin >= range.end) return;
        Draws d = make_draws(f, true, false);
        RunState st(n);
        std::vector<int64_t> pos(un);
        double* mine = counts.data() + static_cast<std::size_t>(q) * block;
        for (int64_t s = range.begin; s < range.end; ++s) {
          const auto us = static_cast<uint64_t>(s);
          draw_round_kinds(f, us, d);
          draw_pace_and_failures(f, us, pace_sd.data(), 0.0, d);
          draw_service_plans(f, us, planned_services.data(), d);
          run_outcome(f, d, st, us, pos);
          for (std::size_t c = 0; c < un; ++c) mine[c * un + static_cast<std::size_t>(pos[c] - 1)] += 1.0;
        }
      },
      parallel::FpMode::flush_denormals);
  for (int64_t q = 1; q < W; ++q)
    for (std::size_t e = 0; e < block; ++e) counts[e] += counts[static_cast<std::size_t>(q) * block + e];

  OracleBoard b = zero_oracle_board(n);
  const auto Sd = static_cast<double>(S);
  double M = 0.0, best = -1.0;
  for (std::size_t c = 0; c < un; ++c) {
    const double* row = counts.data() + c * un;
    b.win_prob[c] = row[0] / Sd;
    double top3 = 0.0, top10 = 0.0, expected = 0.0;
    for (std::size_t p = 1; p <= un; ++p) {
      const double prob = row[p - 1] / Sd;
      if (p <= 3) top3 += prob;
      if (p <= 10) top10 += prob;
      expected = rt::fma(static_cast<double>(p), prob, expected);
      const int64_t moved = static_cast<int64_t>(p) - cur[c];
      M = rt::fma(prob, static_cast<double>(moved < 0 ? -moved : moved), M);
    }
    b.top3_prob[c] = top3;
    b.top10_prob[c] = top10;
    b.expected_position[c] = expected;
    if (b.win_prob[c] > best) {
      b.favourite = static_cast<int64_t>(c);
      best = b.win_prob[c];
    }
  }
  b.scenarios = S;
  b.mean_abs_position_change = M / static_cast<double>(n);
  return b;
}

const Module& module() {
  static const Module m{"contest_strategy",
                        {
                            fn("contest_strategy_version", &contest_strategy_version),
                            fn("contest_worker_count", &contest_worker_count),
                            fn("default_contest_params", &default_contest_params),
                            fn("option_service_round", &option_service_round),
                            fn("wear_penalty", &wear_penalty),
                            fn("option_board", &option_board),
                            fn("outcome_distribution", &outcome_distribution),
                        }};
  return m;
}

}  // namespace vorn::lib::contest_strategy
