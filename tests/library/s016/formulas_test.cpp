// The formulas of worker_s016 that pass through the runtime's ln or e^x, over
// generated arguments, against the same formulas in Python's math (correctly
// rounded exp and log): they agree to 1e-9 relative. The runtime's ln 10,
// 2.3025850927331404, is part of the formulas and used as written; the ranges
// keep each result well away from 0, where ln's absolute error would count.
#include <cstdint>
#include <string>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;

class ShardFormulas : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s016_", &call); }
};

TEST_F(ShardFormulas, QueueWaitPercentileAgreesWithPythonMath) {
  expect_sweep({"observability", "batch_queue_wait_percentile", {{50, 200}, {0.1, 2}, {0.01, 0.99}},
                "a[0] + a[1] * (-1.2816 * math.log(1 - a[2] + 1e-10))"},
               1);
}

TEST_F(ShardFormulas, OphthalmologyAgreesWithPythonMath) {
  expect_sweep({"ophthalmology", "critical_flicker_frequency", {{1e-3, 1e4, true}, {20, 40}, {1, 4}},
                "a[1] + a[2] * (math.log(a[0]) / 2.3025850927331404)"},
               2);
  expect_sweep({"ophthalmology", "dark_adaptation_kinetics", {{0, 30}, {0.5, 5}, {0.01, 1}},
                "a[1] + 3 * math.exp(-a[2] * a[0])"},
               3);
}

TEST_F(ShardFormulas, MetropolisAcceptanceAgreesWithPythonMath) {
  // A worse candidate (y > c) at a positive temperature: exp(-(y - c) / T).
  expect_sweep({"optimization_meta", "acceptance_probability", {{-5, 5}, {5, 30}, {0.5, 20}},
                "math.exp(-(a[1] - a[0]) / a[2])"},
               4);
}

}  // namespace
}  // namespace vorn::testing
