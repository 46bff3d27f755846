// The parallel Monte Carlo path: W contiguous chunks of runs, each with its
// own xorshift64 stream seeded from a fixed base, the chunk index and the
// request's seed (chunk_state), so the samples depend on W and the seed only,
// never on how many pool threads run the chunks.
//
// A chunk draws its runs in batches: every variable of run i, in order, then
// run i + 1, exactly the serial order of the stream; the objective is then
// evaluated over the whole batch, operator by operator (each run's
// arithmetic unchanged, so every sample keeps its bits). The chunk body is
// compiled twice, for the baseline target and for CPUs with FMA and AVX2,
// where std::fma and the runtime's exp and ln are inlined with hardware
// fused steps; nothing else is contracted, so both give the same bits.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "numeric/opcodes.h"
#include "numeric/xorshift64.h"
#include "core/page_release.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/rtmath_inline.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/objective_program.h"
#include "engines/simulation/output.h"
#include "engines/simulation/samplers.h"
#include "core/cpu_features.h"

namespace vorn::engines::sim {

namespace {

#define VORN_KERNEL_INLINE [[gnu::always_inline]] inline

// One variable as the chunk draws it: kind, parameters and the gamma
// constants its sampler would recompute on every draw.
struct VarPlan {
  int64_t kind = 0;
  double p0 = 0, p1 = 0, p2 = 0, p3 = 0;
  KindShapes sh;
  double scale = 0;  // neg_binomial's gamma scale
};

VarPlan plan_variable(int64_t kind, double p0, double p1, double p2, double p3) {
  VarPlan v;
  v.kind = kind;
  v.p0 = p0;
  v.p1 = p1;
  v.p2 = p2;
  v.p3 = p3;
  v.sh = kind_shapes(kind, p0, p1, p2, p3);
  // The kernel's own neg_binomial scale: p and the scale kept at 1e-15 or more.
  if (kind == kNegBinomial) v.scale = rt::max((1.0 - p1) / rt::max(p1, 1e-15), 1e-15);
  return v;
}

// The chunk's uniforms and its samplers: Draws' rules over this stream where
// they are the serial sampler's to the bit, its own where they differ.
struct Stream {
  uint64_t x;

  explicit Stream(uint64_t state) : x(state) {}
  VORN_KERNEL_INLINE static double ln(double v) { return rt::detail::ln_inline(v); }
  VORN_KERNEL_INLINE static double exp(double v) { return rt::detail::exp_inline(v); }
  VORN_KERNEL_INLINE Draws<Stream> rules() { return Draws<Stream>{*this}; }
  VORN_KERNEL_INLINE void step() { x = numeric::xorshift64::step(x); }
  VORN_KERNEL_INLINE double uniform() {
    step();
    return static_cast<double>(x >> 11) * 0x1p-53;
  }
  VORN_KERNEL_INLINE double uniform_positive() {
    step();
    return std::fma(static_cast<double>(x >> 11), 0x1p-53, 1e-300);
  }
  // r and cos(2 pi u2) of one normal pair; z = r * c.
  VORN_KERNEL_INLINE void normal_pair(double& r, double& c) {
    r = std::sqrt(-2.0 * rt::detail::ln_inline(uniform_positive()));
    c = std::cos(kTwoPi * uniform());
  }
  VORN_KERNEL_INLINE double normal() {
    double r, c;
    normal_pair(r, c);
    return r * c;
  }

  // g is gamma_shape(shape). Not the serial sampler's: 1000 attempts, a
  // rejected v counted as one, ln's arguments kept at 1e-300 or more.
  VORN_KERNEL_INLINE double gamma(double shape, double scale, GammaShape g) {
    if (shape < 1.0) {
      double u = uniform();
      scale = scale * rt::pow(rt::max(u, 1e-15), 1.0 / shape);
    }
    const double d = g.d;
    const double c = g.c;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      double z = normal();
      double v = 1.0 + c * z;
      if (v <= 0.0) continue;
      double u = uniform();
      double w = v * v * v;
      if (u < 1.0 - 0.0331 * (z * z) * (z * z) ||
          rt::detail::ln_inline(rt::max(u, 1e-300)) <
              0.5 * (z * z) + d * (1.0 - w + rt::detail::ln_inline(rt::max(w, 1e-300))))
        return (d * scale) * w;
    }
    return d * scale;
  }

  // Large lambda: lambda + sqrt(lambda) z at least 0, rounded half up.
  VORN_KERNEL_INLINE double poisson(double lambda) {
    if (lambda <= 0.0) return 0.0;
    if (lambda > 30.0) {
      double z = normal();
      return std::trunc(rt::max(0.0, lambda + std::sqrt(lambda) * z) + 0.5);
    }
    return rules().poisson_product(lambda);
  }

  // Three words skipped between the two gammas.
  VORN_KERNEL_INLINE double two_gamma_fraction(double a, double b, GammaShape ga, GammaShape gb) {
    double x = gamma(a, 1.0, ga);
    step();
    step();
    step();
    double y = gamma(b, 1.0, gb);
    return x + y == 0.0 ? 0.5 : x / (x + y);
  }

  // Not the serial sampler's: ln's argument kept at 1e-300 or more.
  VORN_KERNEL_INLINE double vonmises(double mu, double kappa) {
    if (kappa <= 0.0) return kTwoPi * uniform();
    double a = 1.0 + std::sqrt(1.0 + 4.0 * (kappa * kappa));
    double b = (a - std::sqrt(2.0 * a)) / (2.0 * kappa);
    double s = (1.0 + b * b) / (2.0 * b);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      double u1 = uniform();
      double y = u1 < 0.5 ? std::cos(kPi * u1) : -std::cos(kPi * (u1 - 0.5));
      double f = (1.0 + s * y) / (s + y);
      double c = kappa * (s - f);
      double u2 = uniform();
      if (c * (2.0 - c) > u2 || rt::detail::ln_inline(rt::max(c / rt::max(u2, 1e-300), 1e-300)) + 1.0 >= c) {
        f = rt::max(rt::min(f, 1.0), -1.0);
        double f3 = f * f * f;
        double theta = kPi / 2.0 - (f + f3 / 6.0 + 3.0 * (f3 * f * f) / 40.0);
        double u3 = uniform();
        return u3 <= 0.5 ? mu - theta : mu + theta;
      }
    }
    return mu;
  }

  // Large counts as the serial sampler's but for the normal: mean + sd * z,
  // z this stream's normal (the serial one scales r by sd first).
  VORN_KERNEL_INLINE double hypergeometric(double N, double K, double n) {
    if (n <= 0.0 || K <= 0.0 || N <= 0.0) return 0.0;
    constexpr double kLoopLimit = 2147483648.0;  // 2^31
    if (!std::isfinite(N) || !std::isfinite(K) || !std::isfinite(n) || N > kLoopLimit || K > kLoopLimit ||
        n > kLoopLimit) {
      double q = K / N;
      double mean = n * q;
      double var = n * q * (1.0 - q) * (N - n) / (N - 1.0);
      double x = std::nearbyint(mean + std::sqrt(rt::max(var, 0.0)) * normal());
      return rt::max(rt::min(x, rt::min(n, K)), rt::max(0.0, n + K - N));
    }
    return rules().hypergeometric_rounds(N, K, n);
  }

  VORN_KERNEL_INLINE double draw(const VarPlan& vp) {
    const double p0 = vp.p0, p1 = vp.p1, p2 = vp.p2;
    switch (vp.kind) {
      case kNormal: {
        double r, c;
        normal_pair(r, c);
        return p0 + (p1 * r) * c;
      }
      case kUniform: return p0 + uniform() * (p1 - p0);
      case kTriangular: {
        double u = uniform();
        double w = p2 - p0;
        if (w == 0.0) return p0;
        if (u < (p1 - p0) / w) return p0 + std::sqrt((p1 - p0) * (u * w));
        return p2 - std::sqrt((p2 - p1) * ((1.0 - u) * w));
      }
      case kLognormal: return rt::detail::exp_inline(p0 + p1 * normal());
      case kBeta: return two_gamma_fraction(p0, p1, vp.sh.a, vp.sh.b);
      case kExponential: return -rt::detail::ln_inline(uniform_positive()) / p0;
      case kWeibull: return p1 * rt::pow(-rt::detail::ln_inline(uniform_positive()), 1.0 / p0);
      case kGamma: return gamma(p0, p1, vp.sh.a);
      case kPert: {
        if (p2 - p0 == 0.0) return p0;
        return p0 + (p2 - p0) * two_gamma_fraction(vp.sh.alpha, vp.sh.beta, vp.sh.a, vp.sh.b);
      }
      case kBernoulli: return uniform() < p0 ? 1.0 : 0.0;
      case kPoisson: return poisson(p0);
      case kStudentT: {
        double z = normal();
        double g = gamma(p0 / 2.0, 2.0, vp.sh.a);
        if (g <= 0.0) return p1;
        return p1 + (z * p2) / std::sqrt(g / p0);
      }
      case kCauchy: return rules().cauchy(p0, p1);
      case kLaplace: {  // ln's argument kept at 1e-15 or more
        double d = uniform() - 0.5;
        double m = rt::detail::ln_inline(rt::max(1.0 - 2.0 * std::fabs(d), 1e-15));
        return d >= 0.0 ? p0 - p1 * m : p0 + p1 * m;
      }
      case kPareto: return rules().pareto(p0, p1);
      case kGumbel: return rules().gumbel(p0, p1);
      case kRayleigh: return rules().rayleigh(p0);
      case kArcsine: return rules().arcsine(p0, p1);
      case kLogistic: return rules().logistic(p0, p1);
      case kHalfnormal: return p0 * std::fabs(normal());
      case kVonMises: return vonmises(p0, p1);
      case kNegBinomial: return poisson(gamma(p0, vp.scale, vp.sh.a));
      case kHypergeometric: return hypergeometric(p0, p1, p2);
      default: return p0;
    }
  }
};

struct KernelInput {
  const SimulationRequest* req;
  const VarPlan* plan;  // one for each variable, shared by the chunks
  const formula::ParsedFormula* objective;
  const ObjectiveProgram* program;
  bool has_objective;
  int64_t runs;
  int64_t workers;
  uint64_t per_run;  // steps a run was paid, before the runs began
};

// The start of chunk a's stream. Without a seed (a negative one) it is the
// chunk's own fixed state; a seed of 0 or more moves every chunk by its own
// stream word, so different seeds draw different runs and the same seed the
// same runs.
VORN_KERNEL_INLINE uint64_t chunk_state(int64_t a, int64_t seed) {
  if (seed < 0) return numeric::xorshift64::seeded_affine_unguarded(a);
  return numeric::xorshift64::seeded_affine(a ^ static_cast<int64_t>(numeric::xorshift64::seeded(seed)));
}

// Chunk a's runs [start, end): runs / workers each, the rest to the last.
struct ChunkRange {
  int64_t start, end;
};
VORN_KERNEL_INLINE ChunkRange chunk_range(int64_t a, const KernelInput& in) {
  const int64_t per = in.runs / in.workers;
  const int64_t start = a * per;
  return {start, a < in.workers - 1 ? start + per : in.runs};
}

// Chunk a's runs. The buffers are the chunk's own, sized by the caller.
VORN_KERNEL_INLINE void chunk_body(int64_t a, const KernelInput& in, double* samples, const VarPlan* plan,
                                   double* cols, double* stack, double* values) {
  const SimulationRequest& r = *in.req;
  const auto [start, end] = chunk_range(a, in);
  const auto nv = static_cast<int64_t>(r.variables.size());
  const bool batch_eval = in.has_objective && in.program->usable;
  Stream s(chunk_state(a, r.seed));
  for (int64_t i = start; i < end; i += kBatch) {
    const int64_t n = std::min(kBatch, end - i);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t v = 0; v < nv; ++v) {
        cols[v * kBatch + j] = s.draw(plan[v]);
        s.step();
      }
    }
    double* out = samples + i;
    if (batch_eval) {
      eval_batch(*in.program, cols, stack, n, out);
    } else if (in.has_objective) {
      for (int64_t j = 0; j < n; ++j) {
        for (int64_t v = 0; v < nv; ++v) values[v] = cols[v * kBatch + j];
        out[j] = formula::eval_formula(*in.objective, std::span<const double>(values, static_cast<std::size_t>(nv)));
      }
    } else {
      for (int64_t j = 0; j < n; ++j) out[j] = nv > 0 ? cols[j] : 0.0;
    }
    guard::settle_paid(guard::saturating_product(static_cast<uint64_t>(n), in.per_run));
  }
}

void chunk_portable(int64_t a, const KernelInput& in, double* samples, const VarPlan* plan, double* cols,
                    double* stack, double* values) {
  chunk_body(a, in, samples, plan, cols, stack, values);
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void chunk_fma(int64_t a, const KernelInput& in, double* samples,
                                           const VarPlan* plan, double* cols, double* stack, double* values) {
  chunk_body(a, in, samples, plan, cols, stack, values);
}

bool cpu_has_fma() {
  return cpu::has_avx2_fma();
}
#else
bool cpu_has_fma() { return false; }
#endif

KernelPath g_forced_path = KernelPath::automatic;
bool g_batched_objective = true;

bool use_fma_path() {
  return g_forced_path != KernelPath::portable && cpu_has_fma();
}

// Planned once, inside a pool task, so that the plan sees the tasks'
// floating-point mode as the per-draw computation did.
std::vector<VarPlan> plan_variables(const SimulationRequest& r) {
  std::vector<VarPlan> plan(r.variables.size());
  parallel::parallel_for(
      1, [&](int64_t) {
        for (std::size_t v = 0; v < plan.size(); ++v)
          plan[v] = plan_variable(r.variable_kinds[v], r.variable_p0[v], r.variable_p1[v], r.variable_p2[v],
                                  r.variable_p3[v]);
      },
      parallel::FpMode::flush_denormals);
  return plan;
}

// A run's values one by one, for an objective the batch program cannot take.
bool needs_values(const KernelInput& in) { return in.has_objective && !in.program->usable; }

void monte_carlo_chunk(int64_t a, const KernelInput& in, double* samples, bool fma) {
  const SimulationRequest& r = *in.req;
  const auto [start, end] = chunk_range(a, in);
  if (start >= end) return;
  const std::size_t nv = r.variables.size();
  std::vector<double> cols(std::max<std::size_t>(nv, 1) * kBatch);
  std::vector<double> stack(static_cast<std::size_t>(std::max<int64_t>(in.program->max_height, 1) * kBatch));
  std::vector<double> values(needs_values(in) ? std::max<std::size_t>(nv, 1) : 1);
#if defined(__x86_64__)
  if (fma) {
    chunk_fma(a, in, samples, in.plan, cols.data(), stack.data(), values.data());
    return;
  }
#endif
  (void)fma;
  chunk_portable(a, in, samples, in.plan, cols.data(), stack.data(), values.data());
}

}  // namespace

void set_kernel_path_for_testing(KernelPath path, bool batched_objective) {
  g_forced_path = path;
  g_batched_objective = batched_objective;
}
bool kernel_fma_available() { return cpu_has_fma(); }
KernelPath kernel_path_in_use() { return use_fma_path() ? KernelPath::fma : KernelPath::portable; }
bool batched_objective_in_use() { return g_batched_objective; }

int64_t parallel_worker_count(const SimulationRequest& req) {
  if (req.workers >= 1) return req.workers;
  int cores = parallel::physical_cores();
  return cores >= 1 ? cores : 1;
}

namespace {

// The chunks that run together: one task per chunk (one in all when every
// run falls to the last), at most one on each pool thread.
int64_t tasks_at_once(const SimulationRequest& req, int64_t workers, bool use_pool) {
  const int64_t tasks = req.runs / workers > 0 ? workers : 1;
  return use_pool ? std::min<int64_t>(tasks, std::max(parallel::physical_cores(), 1)) : 1;
}

ObjectiveProgram kernel_program(const SimulationRequest& req, const formula::ParsedFormula& objective,
                                bool has_objective) {
  return has_objective && g_batched_objective
             ? compile_objective(objective, static_cast<int64_t>(req.variables.size()))
             : ObjectiveProgram{};
}

void check_kernel_sizes(const SimulationRequest& req, const ObjectiveProgram& program, bool has_objective,
                        int64_t workers, bool use_pool) {
  // In doubles: the samples and the sort's scratch, the parsed request, the
  // shared plan, and each running task's batch columns, stack and values.
  const double nv = static_cast<double>(req.variables.size());
  const double values = has_objective && !program.usable ? std::max(nv, 1.0) : 1.0;
  const double per_task =
      (std::max(nv, 1.0) + static_cast<double>(std::max<int64_t>(program.max_height, 1))) * kBatch + values;
  check_alloc(static_cast<double>(req.runs) * (1.0 + kSortScratch) + request_bytes(req) / sizeof(double) +
                  nv * static_cast<double>(sizeof(VarPlan)) / sizeof(double) +
                  static_cast<double>(tasks_at_once(req, workers, use_pool)) * per_task,
              sizeof(double));
  check_work(static_cast<double>(req.runs) * (nv + 1.0));
}

// Writes samples[0, runs): every index belongs to exactly one chunk.
void run_chunks(const SimulationRequest& req, const formula::ParsedFormula& objective,
                const ObjectiveProgram& program, bool has_objective, int64_t workers, bool use_pool, double* out) {
  uint64_t per_run = draws_steps(req);
  if (has_objective) per_run += program.usable ? program_steps(program) : formula::eval_steps(objective);
  guard::charge(static_cast<uint64_t>(req.runs), per_run);
  // The variables are planned once, and each task allocates its columns.
  guard::charge(1, 2 * guard::kScattered + req.variables.size() * guard::kOp);
  const std::vector<VarPlan> plan = plan_variables(req);
  KernelInput in{&req, plan.data(), &objective, &program, has_objective, req.runs, workers, per_run};
  const bool fma = use_fma_path();
  // With fewer runs than chunks only the last chunk has work: skip the rest.
  const bool all_chunks = req.runs / workers > 0;
  const int64_t tasks = all_chunks ? workers : 1;
  auto chunk_of = [&](int64_t t) { return all_chunks ? t : workers - 1; };
  guard::charge(static_cast<uint64_t>(tasks), 2 * guard::kScattered);
  if (use_pool) {
    parallel::parallel_for(
        tasks, [&](int64_t t) { monte_carlo_chunk(chunk_of(t), in, out, fma); }, parallel::FpMode::flush_denormals);
  } else {
    parallel::parallel_for(
        1, [&](int64_t) {
          for (int64_t t = 0; t < tasks; ++t) monte_carlo_chunk(chunk_of(t), in, out, fma);
        },
        parallel::FpMode::flush_denormals);
  }
}

}  // namespace

std::vector<double> parallel_samples(const SimulationRequest& req, const formula::ParsedFormula& objective,
                                     bool has_objective, int64_t workers, bool use_pool) {
  const ObjectiveProgram program = kernel_program(req, objective, has_objective);
  check_kernel_sizes(req, program, has_objective, workers, use_pool);
  std::vector<double> samples(static_cast<std::size_t>(req.runs));
  run_chunks(req, objective, program, has_objective, workers, use_pool, samples.data());
  return samples;
}

std::string run_monte_carlo_parallel(const SimulationRequest& r, const Objective& objective) {
  int64_t w = parallel_worker_count(r);
  const ObjectiveProgram program = kernel_program(r, objective.parsed, objective.present);
  check_kernel_sizes(r, program, objective.present, w, true);
  // Left uninitialised: the chunks write every sample, and touching the pages
  // first from the chunks spreads the page faults over the pool.
  const std::size_t n = static_cast<std::size_t>(r.runs);
  std::unique_ptr<double[]> samples(new double[n]);
  run_chunks(r, objective.parsed, program, objective.present, w, true, samples.get());
  JsonText frag;
  frag.raw("\"parallel\":true,\"workers\":").integer(w);
  std::string reply = summarize_samples(std::span<double>(samples.get(), n), r.runs,
                                        {"0.7.0-vorn-parallel", "monte_carlo", "monte_carlo"},
                                        r.expected_value_weight, r.downside_risk_weight, frag);
  pages::release_on_pool(samples.get(), n * sizeof(double));
  return reply;
}

}  // namespace vorn::engines::sim
