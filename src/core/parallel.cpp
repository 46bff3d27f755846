/*
 * Runs indexed tasks on a lazily started set of helper threads, with the submitting thread working
 * beside them. A submission publishes one shared job under the pool's mutex and bumps a generation
 * number to wake the helpers. Threads then claim indices from an atomic counter, so a slow item
 * holds up only its own thread. The submitter returns once the count of unfinished items reaches
 * zero, and rethrows the first exception there. A thread-local flag sends nested calls down a
 * serial path, which keeps them from waiting on the submission lock their own job holds.
 */
#include "core/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text_marks.h"
#include "core/work_meter.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VORN_HAVE_MXCSR 1
#endif

namespace vorn::parallel {
namespace {

// Zero means no override. It changes what physical_cores() reports, not the pool's size, which
// comes from the detected count.
std::atomic<int> g_forced_cores{0};

int detect_physical_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Hardware threads of one core share a (package, core) pair, so the set counts them once.
  std::set<std::pair<long, long>> cores;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &set)) continue;
      std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      std::ifstream pkg(base + "physical_package_id"), core(base + "core_id");
      long p = -1, c = -1;
      if (!(pkg >> p) || !(core >> c)) {
        // One unreadable entry discards the partial set, since a partial count would be too low;
        // the fallback below then decides.
        cores.clear();
        break;
      }
      cores.insert({p, c});
    }
  }
  if (!cores.empty()) return static_cast<int>(cores.size());
  unsigned hc = std::thread::hardware_concurrency();
  return hc == 0 ? 1 : static_cast<int>(hc);
}

struct FpScope {
#ifdef VORN_HAVE_MXCSR
  unsigned saved = 0;
  bool active = false;
  explicit FpScope(FpMode mode) {
    if (mode == FpMode::flush_denormals) {
      saved = _mm_getcsr();
      _mm_setcsr(saved | 0x8040u);  // FTZ | DAZ
      active = true;
    }
  }
  ~FpScope() {
    if (active) _mm_setcsr(saved);
  }
#else
  explicit FpScope(FpMode) {}
#endif
};

struct Job {
  const std::function<void(int64_t)>* task = nullptr;
  int64_t count = 0;
  FpMode mode = FpMode::keep;
  guard::CallMeter* meter = nullptr;  // the submitting call's, charged by every task
  const json::TextMarks* marks = nullptr;  // the submitting frame's
  std::atomic<int64_t> next{0};
  std::atomic<int64_t> remaining{0};
  std::mutex m;
  std::condition_variable done_cv;
  std::exception_ptr error;
  std::atomic<bool> failed{false};  // an item threw: the items not begun are skipped, as in a serial loop

  // Runs items until none are left; returns after the last one it ran. A
  // pool thread charges the submitting call's meter, which may be gone once
  // no item is left running: each item adopts it and lets it go before it
  // counts as done. The submitting thread (`submitter`) keeps its own.
  void work(bool submitter) {
    FpScope fp(mode);
    const guard::PoolTask marked;
    const json::MarksScope frame(marks);
    while (true) {
      int64_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      if (!failed.load(std::memory_order_relaxed)) {
        std::optional<guard::AdoptCallMeter> call;
        if (!submitter) call.emplace(meter);
        try {
          (*task)(i);
          guard::settle_charges();
        } catch (...) {
          // Only the first exception is kept; later ones from items already running are dropped.
          std::lock_guard<std::mutex> lock(m);
          if (!error) error = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      // Skipped items are counted down too, or the submitter would wait forever. The release half
      // of this step makes the task's writes visible to the submitter's acquire load.
      if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Taking the lock keeps the notification from falling between the submitter's check of
        // remaining and its sleep.
        std::lock_guard<std::mutex> lock(m);
        done_cv.notify_all();
      }
    }
  }
};

thread_local bool t_inside_task = false;

struct Pool {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::thread> threads;
  std::shared_ptr<Job> job;
  uint64_t generation = 0;
  bool stop = false;
  std::mutex submit;  // one job at a time

  explicit Pool(int helpers) {
    for (int t = 0; t < helpers; ++t) threads.emplace_back([this] { loop(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
  }
  void loop() {
    t_inside_task = true;
    uint64_t seen = 0;
    while (true) {
      std::shared_ptr<Job> j;
      {
        std::unique_lock<std::mutex> lock(m);
        // Comparing generations filters out spurious wakeups and lets a thread that starts late
        // still notice a job already published.
        cv.wait(lock, [&] { return stop || generation != seen; });
        if (stop) return;
        seen = generation;
        j = job;
      }
      // A late helper may find the job already reset, or its indices used up; in neither case does
      // it touch the task, which belongs to the caller.
      if (j) j->work(false);
    }
  }
};

Pool& pool() {
  // The submitter fills the remaining core, so one core means no helpers.
  static Pool p(std::max(0, detect_physical_cores() - 1));
  return p;
}

}  // namespace

int physical_cores() {
  int forced = g_forced_cores.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  static const int detected = detect_physical_cores();
  return detected;
}

void set_physical_cores_for_testing(int n) { g_forced_cores.store(n > 0 ? n : 0, std::memory_order_relaxed); }

Range chunk_range(int64_t i, int64_t n, int64_t workers) {
  Range r;
  if (workers < 1 || n <= 0 || i < 0) return r;
  // Rounds up: n = 10 with 4 workers gives size 3 and chunks [0,3), [3,6), [6,9), [9,10). With n =
  // 5 the size is 2 and the last chunk is [5,5), empty.
  int64_t size = n / workers + (n % workers != 0 ? 1 : 0);
  if (i >= workers) return {n, n};
  r.begin = std::min(i * size, n);
  r.end = std::min(r.begin + size, n);
  return r;
}

void parallel_for(int64_t workers, const std::function<void(int64_t)>& task, FpMode mode) {
  if (workers <= 0) return;
  if (workers == 1 || t_inside_task) {
    FpScope fp(mode);
    const guard::PoolTask marked;
    for (int64_t i = 0; i < workers; ++i) task(i);
    return;
  }
  Pool& p = pool();
  std::lock_guard<std::mutex> one_job(p.submit);
  auto j = std::make_shared<Job>();
  j->task = &task;
  j->count = workers;
  j->mode = mode;
  j->meter = guard::current_call_meter();
  j->marks = json::marks_in_scope();
  j->remaining.store(workers, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(p.m);
    p.job = j;
    ++p.generation;
  }
  p.cv.notify_all();
  // Marks the submitter as well, so a nested call from its own items runs inline instead of
  // locking submit twice.
  t_inside_task = true;
  j->work(true);
  t_inside_task = false;
  {
    std::unique_lock<std::mutex> lock(j->m);
    j->done_cv.wait(lock, [&] { return j->remaining.load(std::memory_order_acquire) == 0; });
  }
  {
    std::lock_guard<std::mutex> lock(p.m);
    p.job.reset();
  }
  guard::resume_after_join();
  if (j->error) std::rethrow_exception(j->error);
}

}  // namespace vorn::parallel
