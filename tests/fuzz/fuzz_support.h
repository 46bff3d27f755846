// Shared by the fuzz targets: start-up, the test inventory and the reply
// oracle. Every target's LLVMFuzzerInitialize calls fuzz::initialize() first.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/pyjson.h"
#include "core/utf8.h"
#include "worker/library_router.h"

namespace vorn::lib::testing {
const Module& module();
}

namespace vorn::fuzz {

// The process's pool as a two-core machine has it: the caller and one helper.
// A pool sized for the whole machine wakes every helper for each parallel
// step of every input, which halved the executions per second of the engine
// and route targets; two threads still run every parallel path. The pool is
// created while this thread may use only two CPUs, then both threads take
// back the whole mask. Where those two CPUs share a core the process counts
// one core (parallel steps inline unless a request names its workers).
inline void start_two_thread_pool() {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++picked;
    }
  if (::sched_setaffinity(0, sizeof two, &two) != 0) return;
  const bool two_cores = parallel::physical_cores() == 2;  // detected once, now
  if (two_cores) {
    std::atomic<int> released{0};
    parallel::parallel_for(2, [&](int64_t) {
      ::sched_setaffinity(0, sizeof all, &all);
      released.fetch_add(1);
      while (released.load() < 2) std::this_thread::yield();  // so that each thread runs one task
    });
  }
  ::sched_setaffinity(0, sizeof all, &all);
}

// Streamed engine envelopes go to stdout, one flushed write per line, and
// filled the engine target's log by 100 MB in twenty minutes; libFuzzer
// reports on stderr.
inline void discard_stdout() {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  std::fflush(stdout);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
}

// Fuzzing limits on, stdout discarded, then the small pool.
inline void initialize() {
  guard::set_fuzzing_limits();
  discard_stdout();
  start_two_thread_pool();
}

inline const worker::Inventory& test_inventory() {
  static const worker::Inventory inventory{{&lib::testing::module}, {"testing"}};
  return inventory;
}

[[noreturn]] inline void reject(std::string_view why, std::string_view input, std::string_view reply) {
  std::fprintf(stderr, "reply check failed: %.*s\nrequest (first 400 bytes): %.*s\nreply (first 400 bytes): %.*s\n",
               static_cast<int>(why.size()), why.data(), static_cast<int>(std::min<std::size_t>(input.size(), 400)),
               input.data(), static_cast<int>(std::min<std::size_t>(reply.size(), 400)), reply.data());
  std::abort();
}

inline bool all_finite(const pyjson::Value& root) {
  std::vector<const pyjson::Value*> todo{&root};
  while (!todo.empty()) {
    const pyjson::Value* v = todo.back();
    todo.pop_back();
    if (v->kind == pyjson::Kind::Float && !std::isfinite(v->number)) return false;
    for (const auto& item : v->items) todo.push_back(&item);
    for (const auto& member : v->members) todo.push_back(&member.second);
  }
  return true;
}

// Strict JSON without NaN or infinity (the reader's nesting limit aside).
inline bool strict_json(std::string_view text) {
  try {
    return all_finite(pyjson::loads(text));
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Every reply a client can receive is valid UTF-8. When everything the
// worker was given is strict JSON, the reply is strict JSON too, without NaN
// or infinity (lenient input may be echoed as it came: dataset elements,
// batch items). An empty reply is the engines' "nothing to say"; replies
// deeper than the reader's nesting limit, or larger than 4 MiB (the reader
// would take seconds under the sanitizers), are judged for UTF-8 only.
inline void check_reply(std::string_view request, std::string_view reply, bool strict_input) {
  if (reply.empty()) return;
  if (!utf8::valid(reply)) reject("not valid UTF-8", request, reply);
  if (!strict_input || reply.size() > (std::size_t{4} << 20)) return;  // huge replies: UTF-8 only
  pyjson::Value v;
  try {
    v = pyjson::loads(reply);
  } catch (const std::runtime_error& e) {
    std::string_view what = e.what();
    if (what.find("maximum recursion depth") != std::string_view::npos) return;
    if (what.find("MemoryError") != std::string_view::npos) return;  // too large for the reader's guard
    reject(what, request, reply);
  }
  if (!all_finite(v)) reject("holds NaN or Infinity", request, reply);
}

// Inputs are split into request texts at the record separator 0x1E (as in
// JSON text sequences), so one input can open a dataset and then use it.
inline std::vector<std::string_view> split_requests(std::string_view data) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t p = data.find('\x1e', start);
    if (p == std::string_view::npos) {
      out.push_back(data.substr(start));
      return out;
    }
    out.push_back(data.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace vorn::fuzz
