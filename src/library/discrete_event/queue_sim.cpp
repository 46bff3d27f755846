// Module discrete_event.queue_sim: keyed M/M/c draws, the steady-state
// closed forms and one simulated replication of the queue.
#include "library/discrete_event/queue_sim.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/philox_draws.h"
#include "library/erlang.h"

namespace vorn::lib::discrete_event::queue_sim {

namespace st = contract::status;

namespace {

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

std::vector<double> stream_draws(int64_t stream, int64_t n, int64_t seed, int64_t replication, double rate) {
  if (n < 1 || n > contract::kMaxCustomers || seed < 0 || replication < 0 || !positive_finite(rate)) return {};
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    out.push_back(philox::rng_exponential(static_cast<uint64_t>(seed), 0, static_cast<uint64_t>(replication),
                                          static_cast<uint64_t>(i), 0, static_cast<uint64_t>(stream), rate, 0));
  return out;
}

ClosedForm closed_failure(int64_t status) {
  ClosedForm f;
  f.status = status;
  return f;
}

}  // namespace

std::vector<double> qs_interarrival_draws(int64_t n, int64_t seed, int64_t replication, double rate) {
  return stream_draws(contract::stream_id(contract::kArrivalStreamName), n, seed, replication, rate);
}

std::vector<double> qs_service_draws(int64_t n, int64_t seed, int64_t replication, double rate) {
  return stream_draws(contract::stream_id(contract::kServiceStreamName), n, seed, replication, rate);
}

std::vector<double> qs_arrival_times_draws(int64_t n, int64_t seed, int64_t replication, double rate) {
  std::vector<double> times = qs_interarrival_draws(n, seed, replication, rate);
  double s = 0.0;
  for (double& t : times) {
    s = s + t;
    if (!std::isfinite(s)) return {};
    t = s;
  }
  return times;
}

ClosedForm qs_closed_form(int64_t c, double lambda, double mu) {
  if (!positive_finite(lambda) || !positive_finite(mu)) return closed_failure(st::rate_out_of_range);
  if (c < 1 || c > contract::kMaxServers) return closed_failure(st::capacity_out_of_range);
  const double g = mu * static_cast<double>(c);
  if (!positive_finite(g)) return closed_failure(st::rate_out_of_range);
  const double rho = lambda / g;
  if (std::isinf(rho)) return closed_failure(st::rate_out_of_range);
  ClosedForm f;
  f.status = st::ok;
  f.servers = c;
  f.rho = rho;
  if (rho >= 1.0) return f;
  if (c == 1) {
    const double h = lambda / mu;
    const double wq = h / (mu - lambda);
    const double w = 1.0 / (mu - lambda);
    const double l = h / (1.0 - h);
    const double lq = h * h / (1.0 - h);
    if (!std::isfinite(wq) || !std::isfinite(w) || !std::isfinite(l) || !std::isfinite(lq))
      return closed_failure(st::rate_out_of_range);
    f.stable = true;
    f.wq = wq;
    f.w = w;
    f.l = l;
    f.lq = lq;
    f.p_wait_ok = true;
    f.p_wait = rho;
    return f;
  }
  const double erlang_c = erlang::mmc_erlang_c(c, lambda, mu);
  const double wq = erlang_c / (g - lambda);
  if (!std::isfinite(wq) || wq < 0.0) return closed_failure(st::rate_out_of_range);
  const double w = 1.0 / mu + wq;
  const double lq = lambda * wq;
  const double l = lambda * w;
  if (!std::isfinite(w) || !std::isfinite(lq) || !std::isfinite(l)) return closed_failure(st::rate_out_of_range);
  f.stable = true;
  f.wq = wq;
  f.w = w;
  f.l = l;
  f.lq = lq;
  f.p_wait_ok = erlang_c >= 0.0 && erlang_c <= 1.0;
  f.p_wait = f.p_wait_ok ? erlang_c : 0.0;
  return f;
}

namespace {

std::vector<double> qs_interarrivals(double rate, int64_t n, int64_t seed, int64_t replication) {
  return qs_interarrival_draws(n, seed, replication, rate);
}
std::vector<double> qs_service_times(double rate, int64_t n, int64_t seed, int64_t replication) {
  return qs_service_draws(n, seed, replication, rate);
}
std::vector<double> qs_arrival_times(double rate, int64_t n, int64_t seed, int64_t replication) {
  return qs_arrival_times_draws(n, seed, replication, rate);
}
ClosedForm qs_closed_form_flat(double lambda, double mu, int64_t c) { return qs_closed_form(c, lambda, mu); }

}  // namespace

const Module& module() {
  static const Module m{"discrete_event.queue_sim",
                        {
                            fn("qs_interarrivals", &qs_interarrivals),
                            fn("qs_service_times", &qs_service_times),
                            fn("qs_arrival_times", &qs_arrival_times),
                            fn("qs_closed_form_flat", &qs_closed_form_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::queue_sim
