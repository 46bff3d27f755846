// The process's CPU worker pool.
//
// One pool per process, created on first use, one thread per physical core
// (the calling thread counts as one). parallel_for(W, task) runs task(i) for
// every i in [0, W) exactly once and returns when all have finished; tasks
// must write only their own outputs. Calls from inside a task run inline.
// Tasks charge the call that started them, and each settles when it ends,
// so that the CPU backstop reads its clock (core/work_meter.h).
#pragma once
#include <cstdint>
#include <functional>

namespace vorn::parallel {

// Physical cores available to this process: unique (package, core) pairs of
// the CPUs in its affinity mask; hardware_concurrency when that is unknown.
int physical_cores();

enum class FpMode {
  keep,             // tasks run with the caller's floating-point mode
  flush_denormals,  // tasks run with flush-to-zero and denormals-are-zero set
};

void parallel_for(int64_t workers, const std::function<void(int64_t)>& task, FpMode mode = FpMode::keep);

// Row range [begin, end) of chunk i when n items are cut into W chunks of
// ceil(n / W) items; trailing chunks may be short or empty.
struct Range {
  int64_t begin = 0;
  int64_t end = 0;
};
Range chunk_range(int64_t i, int64_t n, int64_t workers);

// Test-only: make physical_cores() report n (n <= 0 restores the real count).
void set_physical_cores_for_testing(int n);

}  // namespace vorn::parallel
