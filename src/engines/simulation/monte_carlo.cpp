// Monte Carlo: the serial and streaming paths draw from the process-wide
// random state in batches of runs (words taken ahead, the state left as
// run-by-run drawing leaves it); the correlated path draws run by run; the
// parallel path (parallel_kernel.cpp) takes large simple requests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "core/numtext.h"
#include "core/page_release.h"
#include "core/parallel.h"
#include "core/random_state.h"
#include "core/rtmath_inline.h"
#include "core/rtmath_lanes.h"
#include "core/work_meter.h"
#include "engines/simulation/correlation.h"
#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/objective_program.h"
#include "engines/simulation/output.h"
#include "engines/simulation/samplers.h"
#include "engines/simulation/stats.h"

namespace vorn::engines::sim {

namespace {

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Streaming {
  int64_t n = 0;
  double mean = 0, m2 = 0, min = 1e300, max = -1e300;
  int64_t losses = 0;

  void add(double x) {
    ++n;
    if (x < 0.0) ++losses;
    double delta = x - mean;
    mean = mean + delta / static_cast<double>(n);
    m2 = rt::fma(delta, x - mean, m2);
    if (x < min) min = x;
    if (x > max) max = x;
  }

  std::string progress_line(int64_t runs) const {
    double sd = n >= 2 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0.0;
    JsonText j;
    j.raw("{\"type\":\"progress\",\"runs_completed\":").integer(n).raw(",\"runs_total\":").integer(runs);
    j.raw(",\"progress\":").num(static_cast<double>(n) / static_cast<double>(runs));
    j.raw(",\"mean\":").num(mean).raw(",\"std\":").num(sd).raw(",\"min\":").num(min).raw(",\"max\":").num(max);
    j.raw(",\"probability_of_loss\":").num(static_cast<double>(losses) / static_cast<double>(n)).raw("}");
    if (!j.non_finite) return j.s;
    // The line keeps its place in the stream but carries no nan or inf.
    JsonText e;
    e.raw("{\"type\":\"progress\",\"runs_completed\":").integer(n).raw(",\"runs_total\":").integer(runs);
    e.raw(",\"error\":\"non_finite_result\"}");
    return e.s;
  }
};

// The process-wide state's words drawn ahead, with the runtime's ln and exp
// inlined into the FMA build (kInlined), whose fused steps are then the
// instruction, and called elsewhere (rt::ln and rt::exp run those bodies built
// for FMA where the CPU has it). The same bits either way.
template <bool kInlined>
struct AheadSource {
  random::WordsAhead& w;
  [[gnu::always_inline]] double uniform() { return w.uniform(); }
  [[gnu::always_inline]] double normal(double mean, double std) { return w.normal<kInlined>(mean, std); }
  [[gnu::always_inline]] static double ln(double x) {
    if constexpr (kInlined)
      return rt::detail::ln_inline(x);
    else
      return rt::ln(x);
  }
  [[gnu::always_inline]] static double exp(double x) {
    if constexpr (kInlined)
      return rt::detail::exp_inline(x);
    else
      return rt::exp(x);
  }
};

template <bool kInlined>
using Sampler = Draws<AheadSource<kInlined>>;

struct DrawPlan {
  int64_t kind = kConstant;
  double p0 = 0, p1 = 0, p2 = 0, p3 = 0;
  std::span<const double> values, cumulative;
  KindShapes shapes;
  // Normal and lognormal: the words are taken in the draw loop, the
  // transform runs after it over the whole batch (independent runs overlap).
  bool deferred = false;
  // A deferred variable's row of second uniforms in the batch loop's u2.
  int64_t u2_row = -1;
};

// The run loop in batches of kBatch runs: every variable of run i in order,
// then run i + 1 (the stream's order), then each objective over the batch.
struct BatchLoop {
  std::vector<DrawPlan> plan;
  const std::vector<Objective>* objectives = nullptr;
  std::vector<ObjectiveProgram> programs;
  std::vector<double> cols, stack, values;
  // A deferred variable's second uniforms, a row of kBatch for each; its
  // first uniforms are drawn into its own columns and transformed in place.
  std::vector<double> u2;
  // Objective k of runs [first, first + n) goes to out[k] + first.
  std::vector<double*> out;
};

BatchLoop batch_loop(const SimulationRequest& r, const std::vector<Objective>& objectives, std::vector<double*> out) {
  const std::size_t nv = r.variables.size();
  BatchLoop b;
  b.plan.resize(nv);
  int64_t deferred_rows = 0;
  for (std::size_t v = 0; v < nv; ++v) {
    const Variable& var = r.variables[v];
    DrawPlan& p = b.plan[v];
    p.kind = var.kind;
    p.p0 = var.p0, p.p1 = var.p1, p.p2 = var.p2, p.p3 = var.p3;
    VariableLists l = lists_of(r, var);
    if (l.values) p.values = *l.values, p.cumulative = *l.cumulative;
    p.shapes = kind_shapes(p.kind, p.p0, p.p1, p.p2, p.p3);
    p.deferred = p.kind == kNormal || p.kind == kLognormal;
    if (p.deferred) p.u2_row = deferred_rows++;
  }
  b.objectives = &objectives;
  int64_t height = 1;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const Objective& o = objectives[k];
    b.programs.push_back(o.present ? compile_objective(o.parsed, static_cast<int64_t>(nv)) : ObjectiveProgram{});
    height = std::max(height, b.programs.back().max_height);
  }
  b.cols.resize(std::max<std::size_t>(nv, 1) * kBatch);
  b.u2.resize(static_cast<std::size_t>(deferred_rows * kBatch));
  b.stack.resize(static_cast<std::size_t>(height * kBatch));
  b.values.resize(nv);
  b.out = std::move(out);
  return b;
}

#if defined(__x86_64__)
// x[j] = rt::ln(x[j]) four at a time from the start while the values are
// positive normal numbers (a uniform above 0 always is); the index reached.
[[gnu::target("avx2,fma")]] int64_t ln_lanes(double* x, int64_t n) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d v = _mm256_loadu_pd(x + j);
    if (!rt::lanes::all_positive_normal(v)) break;
    _mm256_storeu_pd(x + j, rt::lanes::ln4_normal(v));
  }
  return j;
}

// x[j] = rt::exp(x[j]) four at a time; the index reached.
[[gnu::target("avx2,fma")]] int64_t exp_lanes(double* x, int64_t n) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) _mm256_storeu_pd(x + j, rt::lanes::exp4(_mm256_loadu_pd(x + j)));
  return j;
}
#endif

// kLanes: the FMA/AVX2 build, which takes the deferred ln and exp four runs
// at a time (the same bits as the scalar calls).
template <bool kLanes>
[[gnu::always_inline]] inline void batch_body(BatchLoop& b, random::WordsAhead& words, int64_t first, int64_t n) {
  AheadSource<kLanes> src{words};
  Sampler<kLanes> d{src};
  const auto nv = static_cast<int64_t>(b.plan.size());
  double* cols = b.cols.data();
  double* u2 = b.u2.data();
  for (int64_t j = 0; j < n; ++j)
    for (int64_t v = 0; v < nv; ++v) {
      const DrawPlan& p = b.plan[static_cast<std::size_t>(v)];
      const int64_t at = v * kBatch + j;
      if (p.deferred)
        random::detail::normal_uniforms(words, cols[at], u2[p.u2_row * kBatch + j]);
      else
        cols[at] = d.distribution(p.kind, p.values, p.cumulative, p.p0, p.p1, p.p2, p.p3, &p.shapes);
    }
  for (int64_t v = 0; v < nv; ++v) {
    const DrawPlan& p = b.plan[static_cast<std::size_t>(v)];
    if (!p.deferred) continue;
    const int64_t at = v * kBatch;
    double* u1 = cols + at;
    const double* second = u2 + p.u2_row * kBatch;
    // In passes: the ln of every run first, then the rest (short loop bodies
    // let more runs overlap).
    int64_t j0 = 0;
#if defined(__x86_64__)
    if constexpr (kLanes) j0 = ln_lanes(u1, n);
#endif
    for (int64_t j = j0; j < n; ++j) u1[j] = AheadSource<kLanes>::ln(u1[j]);
    for (int64_t j = 0; j < n; ++j) cols[at + j] = random::detail::box_muller(p.p0, p.p1, u1[j], second[j]);
    if (p.kind == kLognormal) {
      int64_t k0 = 0;
#if defined(__x86_64__)
      if constexpr (kLanes) k0 = exp_lanes(cols + at, n);
#endif
      for (int64_t j = k0; j < n; ++j) cols[at + j] = AheadSource<kLanes>::exp(cols[at + j]);
    }
  }
  for (std::size_t k = 0; k < b.out.size(); ++k) {
    double* out = b.out[k] + first;
    const Objective& obj = (*b.objectives)[k];
    if (obj.present && b.programs[k].usable) {
      eval_batch(b.programs[k], cols, b.stack.data(), n, out);
    } else if (obj.present) {
      for (int64_t j = 0; j < n; ++j) {
        for (int64_t v = 0; v < nv; ++v) b.values[static_cast<std::size_t>(v)] = cols[v * kBatch + j];
        out[j] = outcome(obj, b.values);
      }
    } else {
      for (int64_t j = 0; j < n; ++j) out[j] = nv > 0 ? cols[j] : 0.0;
    }
  }
}

void batch_portable(BatchLoop& b, random::WordsAhead& words, int64_t first, int64_t n) {
  batch_body<false>(b, words, first, n);
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void batch_fma(BatchLoop& b, random::WordsAhead& words, int64_t first, int64_t n) {
  batch_body<true>(b, words, first, n);
}
#endif

// Faults the buffer's pages in on the pool (one write per page) instead of
// one by one on the calling thread as the run loop reaches them.
void touch_on_pool(double* data, std::size_t n) {
  if (n * sizeof(double) < pages::kReleaseMin) return;
  const int64_t w = parallel::physical_cores();
  const auto count = static_cast<int64_t>(n);
  parallel::parallel_for(w, [&](int64_t i) {
    const parallel::Range r = parallel::chunk_range(i, count, w);
    for (int64_t k = r.begin; k < r.end; k += 512) data[k] = 0.0;
  });
}

// A row of a Matrix past its values, in doubles: the vector and the
// allocator's header.
constexpr double kRowDoubles = (sizeof(std::vector<double>) + 16) / sizeof(double);

bool parallel_eligible(const SimulationRequest& r, bool correlated) {
  for (int64_t k : r.variable_kinds)
    if (k == kDiscrete || k == kCategorical) return false;
  return r.objective_count == 1 && r.runs >= 1000 && !r.stream && !correlated;
}

}  // namespace

std::string run_monte_carlo_parallel(const SimulationRequest& r, const Objective& objective);

std::string run_monte_carlo(const SimulationRequest& r, StreamReply stream_reply) {
  const std::size_t v_count = r.variables.size();
  std::vector<Objective> objectives;
  for (std::size_t i = 0; i < r.objectives.size(); ++i) objectives.push_back(parse_objective(r, i));

  std::vector<std::size_t> normals;
  std::size_t deferred = 0;
  for (std::size_t v = 0; v < v_count; ++v) {
    if (r.variables[v].kind == kNormal) normals.push_back(v);
    if (r.variables[v].kind == kNormal || r.variables[v].kind == kLognormal) ++deferred;
  }
  const bool correlated = r.correlation_count >= 1 && normals.size() >= 2;

  if (parallel_eligible(r, correlated)) return run_monte_carlo_parallel(r, objectives[0]);

  const bool batched = !correlated && batched_objective_in_use();
  const double runs = static_cast<double>(r.runs);
  const double multi = r.objective_count >= 2 ? static_cast<double>(r.objective_count) : 0.0;
  const double nv = static_cast<double>(v_count);
  const double m = static_cast<double>(normals.size());
  // In doubles: the samples, every objective's list and the sort's scratch,
  // a value and a normal's position for each variable, then what the path
  // builds. The batch loop: its columns of every variable, second uniforms
  // of the normals and lognormals, and a plan for each variable. Run by run:
  // the normals' draws, and with correlations the matrix and its factor (m
  // rows of m values) and the factor's row pointers.
  double held = runs * (1.0 + multi + kSortScratch) + 2.0 * nv;
  if (batched)
    held += (std::max(nv, 1.0) + static_cast<double>(deferred)) * kBatch +
            nv * static_cast<double>(sizeof(DrawPlan)) / sizeof(double);
  else
    held += 2.0 * m + (correlated ? 2.0 * m * (m + kRowDoubles) + 2.0 * m : 0.0);
  check_alloc(held + request_bytes(r) / sizeof(double), sizeof(double));
  check_work(runs * (nv + (correlated ? m * m : 0.0) + 1.0));

  Matrix lower;
  std::vector<int64_t> normal_pos(v_count, -1);
  for (std::size_t j = 0; j < normals.size(); ++j) normal_pos[normals[j]] = static_cast<int64_t>(j);
  if (correlated) {
    std::size_t m = normals.size();
    Matrix a(m, std::vector<double>(m, 0.0));
    for (std::size_t j = 0; j < m; ++j) a[j][j] = 1.0;
    auto last_position = [&](int64_t index) {
      int64_t found = -1;
      for (std::size_t j = 0; j < m; ++j)
        if (r.variable_names[normals[j]] == r.variable_names[static_cast<std::size_t>(index)])
          found = static_cast<int64_t>(j);
      return found;
    };
    for (const CorrelationPair& c : r.correlations) {
      int64_t pa = last_position(c.index_a), pb = last_position(c.index_b);
      if (pa < 0 || pb < 0) continue;
      a[static_cast<std::size_t>(pa)][static_cast<std::size_t>(pb)] = c.coefficient;
      a[static_cast<std::size_t>(pb)][static_cast<std::size_t>(pa)] = c.coefficient;
    }
    lower = cholesky_factor(a, m);
  }

  // Left uninitialised: every run writes its sample (the pages are then
  // touched in run order, and given back on the pool at the end).
  const auto n_runs = static_cast<std::size_t>(r.runs);
  std::unique_ptr<double[]> results(new double[n_runs]);
  touch_on_pool(results.get(), n_runs);
  std::vector<std::vector<double>> objective_lists;
  if (r.objective_count >= 2) objective_lists.assign(static_cast<std::size_t>(r.objective_count), {});
  for (auto& l : objective_lists) l.reserve(static_cast<std::size_t>(r.runs));

  Streaming acc;
  auto stream_runs = [&](const double* x, int64_t n) {
    for (int64_t j = 0; j < n; ++j) {
      acc.add(x[j]);
      if (acc.n % r.checkpoint_every == 0 || acc.n == r.runs) write_line(acc.progress_line(r.runs));
    }
  };
  if (batched) {
    for (auto& l : objective_lists) l.resize(static_cast<std::size_t>(r.runs));
    std::vector<double*> out{results.get()};
    for (std::size_t i = 1; i < objective_lists.size(); ++i) out.push_back(objective_lists[i].data());
    BatchLoop b = batch_loop(r, objectives, std::move(out));
    uint64_t per_run = draws_steps(r);
    for (std::size_t k = 0; k < b.out.size(); ++k)
      per_run += b.programs[k].usable ? program_steps(b.programs[k]) : outcome_steps(objectives[k]);
    guard::charge(static_cast<uint64_t>(r.runs), per_run);
    const bool fma = kernel_path_in_use() == KernelPath::fma;
    random::WordsAhead words(random::process_random_state());
    for (int64_t first = 0; first < r.runs; first += kBatch) {
      const int64_t n = std::min(kBatch, r.runs - first);
#if defined(__x86_64__)
      if (fma)
        batch_fma(b, words, first, n);
      else
#endif
        batch_portable(b, words, first, n);
      if (r.stream) stream_runs(results.get() + first, n);
      guard::settle_paid(guard::saturating_product(static_cast<uint64_t>(n), per_run));
    }
    // Objective 0's list is the primary results.
    if (!objective_lists.empty()) std::copy(results.get(), results.get() + n_runs, objective_lists[0].begin());
  } else {
    // A run draws every variable, correlates the normals and evaluates the
    // primary objective and every listed one.
    uint64_t per_run = draws_steps(r) + outcome_steps(objectives[0]);
    if (correlated) per_run += normals.size() * (normals.size() + 1) * guard::kOp;
    for (const Objective& o : objectives)
      if (!objective_lists.empty()) per_run += outcome_steps(o);
    guard::charge(static_cast<uint64_t>(r.runs), per_run);
    std::vector<double> values(v_count), z(normals.size()), c(normals.size());
    for (int64_t run = 1; run <= r.runs; ++run) {
      if (correlated) {
        for (double& zi : z) zi = random::random_normal(0.0, 1.0);
        correlate(lower, z, c);
      }
      for (std::size_t v = 0; v < v_count; ++v) {
        const Variable& var = r.variables[v];
        if (correlated && var.kind == kNormal) {
          values[v] = rt::fma(var.p1, c[static_cast<std::size_t>(normal_pos[v])], var.p0);
        } else {
          VariableLists l = lists_of(r, var);
          std::span<const double> vals, cum;
          if (l.values) vals = *l.values, cum = *l.cumulative;
          values[v] = sample_distribution(var.kind, vals, cum, var.p0, var.p1, var.p2, var.p3);
        }
      }
      double primary = outcome(objectives[0], values);
      results[static_cast<std::size_t>(run - 1)] = primary;
      if (r.stream) stream_runs(&primary, 1);
      for (std::size_t i = 0; i < objective_lists.size(); ++i) objective_lists[i].push_back(outcome(objectives[i], values));
      guard::settle_paid(per_run);
    }
  }

  std::string_view version = r.stream ? "0.7.0-vorn-streaming"
                                      : (correlated ? "0.7.0-vorn-universal-cholesky" : "0.7.0-vorn-universal");
  // The members after the envelope's, each led by a comma (the first one's
  // dropped below): the envelope names the model.
  JsonText frag;
  if (correlated) frag.raw(",\"correlated\":true");
  if (r.stream) frag.raw(",\"streamed\":true,\"checkpoint_every\":").integer(r.checkpoint_every);
  if (r.objective_count >= 2) {
    frag.raw(",\"multi_output\":[");
    for (std::size_t i = 0; i < objective_lists.size(); ++i) {
      std::vector<double>& list = objective_lists[i];
      double mean = stats_mean(list, r.runs);
      stats_sort_parallel(list, r.runs);  // the list is not needed in run order any more
      if (i) frag.raw(",");
      frag.raw("{\"objective\":\"").escaped(r.objectives[i]).raw("\"");
      frag.raw(",\"mean\":").num(mean).raw(",\"p5\":").num(stats_percentile_sorted(list, r.runs, 5));
      frag.raw(",\"p50\":").num(stats_percentile_sorted(list, r.runs, 50));
      frag.raw(",\"p95\":").num(stats_percentile_sorted(list, r.runs, 95)).raw("}");
    }
    frag.raw("]");
  }
  if (!frag.s.empty()) frag.s.erase(0, 1);
  std::string envelope = summarize_samples(std::span<double>(results.get(), n_runs), r.runs, {version, "monte_carlo", "monte_carlo"},
                                           r.expected_value_weight, r.downside_risk_weight, frag);
  pages::release_on_pool(results.get(), n_runs * sizeof(double));
  if (!r.stream) return envelope;
  write_line("{\"type\":\"final\",\"result\":" + envelope + "}");
  return stream_reply == StreamReply::envelope ? envelope : std::string();
}

}  // namespace vorn::engines::sim
