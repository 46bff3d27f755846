// The simulation engines. Each reads the parsed request, draws in the order
// its contract fixes and returns its reply text: the result envelope, its own
// {"error":...} object, or {"error":"non_finite_result"}. Sizes beyond the
// limits below throw std::length_error before anything large is allocated.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "engines/formula.h"
#include "engines/simulation/request.h"
#include "engines/work_limits.h"

namespace vorn::engines::sim {

// What one request holds at once: count elements of element_bytes each, in
// all its lists together, at most kMaxHeldBytes.
using engines::kMaxHeldBytes;
using engines::kSortScratch;
using engines::max_work_units;
void check_alloc(double count, double element_bytes);
void check_work(double units);

// What a streamed Monte Carlo run answers after writing its lines to stdout:
// the empty text (input mode) or the final envelope as well (server mode).
enum class StreamReply { empty, envelope };

std::string run_monte_carlo(const SimulationRequest& req, StreamReply stream_reply);
std::string run_lhs(const SimulationRequest& req);
std::string run_qmc_sobol(const SimulationRequest& req);
std::string run_sensitivity(const SimulationRequest& req);
std::string run_importance_sampling(const SimulationRequest& req);
std::string run_bootstrap(const SimulationRequest& req);
std::string run_mcmc(const SimulationRequest& req);
std::string run_time_series(const SimulationRequest& req);

// The samples of the parallel kernel for W chunks. With use_pool false the
// chunks run one after another on the calling thread (the result is the same).
std::vector<double> parallel_samples(const SimulationRequest& req, const formula::ParsedFormula& objective,
                                     bool has_objective, int64_t workers, bool use_pool);
// Which build of the parallel kernel's chunk body and of the serial loop's
// batch body runs: chosen by the CPU (automatic), or forced by tests. Both
// give the same samples; fma falls back to portable on a CPU without FMA and
// AVX2. Tests may also turn off the batched objective program (each run then
// calls eval_formula; the serial loop then draws run by run from the
// process-wide state).
enum class KernelPath { automatic, portable, fma };
void set_kernel_path_for_testing(KernelPath path, bool batched_objective = true);
bool kernel_fma_available();
// The build the next run uses (portable or fma).
KernelPath kernel_path_in_use();
// False only while a test has turned the batched objective off.
bool batched_objective_in_use();
// The worker count the parallel path uses for a request.
int64_t parallel_worker_count(const SimulationRequest& req);

// The objective (first piece) as the engines parse it: a root of -1 when the
// text is empty or there are no variables.
struct Objective {
  formula::ParsedFormula parsed;
  bool present = false;
};
Objective parse_objective(const SimulationRequest& req, std::size_t index);
// Formula value, else the first value, else 0.
double outcome(const Objective& obj, const std::vector<double>& values);

// Call-meter steps of one run's draws (draw_steps of every variable) and of
// one outcome(obj) (the formula's eval_steps). The engines pay for their runs
// up front: a run has no early exit.
uint64_t draws_steps(const SimulationRequest& req);
uint64_t draws_steps(const SimulationRequest& req, const Variable& v);
uint64_t outcome_steps(const Objective& obj);

}  // namespace vorn::engines::sim
