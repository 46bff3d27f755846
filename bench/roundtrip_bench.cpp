// Round trips of a worker against a minimal framed echo server over the same
// kind of socket: ping, and a library call carrying a 1 MB argument. Then
// pings on a worker that has just answered a large request beside pings on
// a fresh worker of the same build, in turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_client.h"

namespace {

using vorn::testing::Client;
using vorn::testing::WorkerProcess;

struct Peer {
  std::unique_ptr<WorkerProcess> process;
  std::unique_ptr<Client> client;
};

// VORN_ROUNDTRIP_WORKER names another worker binary (an older build, say)
// to measure in place of this tree's.
const char* worker_binary() {
  const char* other = std::getenv("VORN_ROUNDTRIP_WORKER");
  return other && *other ? other : WORKER_BIN;
}

Peer& peer(const char* binary) {
  static Peer worker, echo;
  const bool is_worker = std::string(binary) == WORKER_BIN;
  Peer& p = is_worker ? worker : echo;
  if (!p.process) {
    p.process = std::make_unique<WorkerProcess>(is_worker ? worker_binary() : binary);
    p.client = std::make_unique<Client>(p.process->connect());
  }
  return p;
}

std::string big_call() {
  // The router reads the whole frame (UTF-8 check, member scans) before it
  // refuses the unknown module, so this measures transport and parsing.
  std::string payload(1 << 20, 'x');
  return R"({"type":"library_execute","module":"zz","function":"f","args":[")" + payload + "\"]}";
}

void run(benchmark::State& state, const char* binary, const std::string& request) {
  Peer& p = peer(binary);
  // Header and payload in one write, as a caller sends a frame.
  const auto n = static_cast<uint32_t>(request.size());
  const std::string frame = std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                        static_cast<char>(n >> 8), static_cast<char>(n)} +
                            request;
  for (auto _ : state) {
    std::optional<std::string> r;
    if (p.client->send_raw(frame)) r = p.client->read_frame();
    if (!r) state.SkipWithError("connection closed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}

std::string frame_of(const std::string& request) {
  const auto n = static_cast<uint32_t>(request.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         request;
}

// The mean microseconds of a window of `n` pings back to back.
double ping_window_us(Client& c, int n) {
  const std::string frame = frame_of(R"({"type":"ping"})");
  const auto a = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (!c.send_raw(frame) || !c.read_frame()) return -1;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count() / n;
}

// The resident set of process `pid` in MB (0 when it cannot be read).
double resident_mb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * 4096 / 1e6 : 0;
}

// VORN_ROUNDTRIP_LARGE_WORKER names another build of the large request's
// worker to measure in place of this tree's.
const char* large_worker_binary() {
  const char* other = std::getenv("VORN_ROUNDTRIP_LARGE_WORKER");
  return other && *other ? other : LARGE_WORKER_BIN;
}

// A 98 MB request: kalman.mat_scale of a 7,000 x 7,000 matrix of zeros,
// decoded whole (392 MB of doubles) and then refused as its reply would
// pass the frame cap.
std::string large_request() {
  std::string row = "[0";
  for (int c = 1; c < 7000; ++c) row += ",0";
  row += ']';
  std::string r = R"({"type":"library_execute","module":"kalman","function":"mat_scale","args":[[)";
  r.reserve(r.size() + 7000 * (row.size() + 1) + 8);
  for (int k = 0; k < 7000; ++k) {
    if (k) r += ',';
    r += row;
  }
  return r + "],2]}";
}

// Each iteration: one window of 200 pings on the worker that answered the
// large request, and one on a fresh worker of the same build, in turns
// (which goes first alternates). The counters are the windows' medians.
void BM_PingAfterLargeRequest(benchmark::State& state) {
  WorkerProcess fresh_process(large_worker_binary()), large_process(large_worker_binary());
  Client fresh = fresh_process.connect(), large = large_process.connect();
  if (!large.send_raw(frame_of(large_request())) || !large.read_frame()) {
    state.SkipWithError("large request failed");
    return;
  }
  std::vector<double> after, first;
  bool large_first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == large_first) after.push_back(ping_window_us(large, 200));
      else first.push_back(ping_window_us(fresh, 200));
    }
    large_first = !large_first;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["after_large_us"] = median(after);
  state.counters["fresh_us"] = median(first);
  state.counters["ratio"] = median(first) > 0 ? median(after) / median(first) : 0;
  state.counters["after_large_MB"] = resident_mb(large_process.pid);
  state.counters["fresh_MB"] = resident_mb(fresh_process.pid);
}

void BM_PingWorker(benchmark::State& s) { run(s, WORKER_BIN, R"({"type":"ping"})"); }
void BM_PingEcho(benchmark::State& s) { run(s, ECHO_BIN, R"({"type":"ping"})"); }
void BM_Call1MBWorker(benchmark::State& s) { run(s, WORKER_BIN, big_call()); }
void BM_Call1MBEcho(benchmark::State& s) { run(s, ECHO_BIN, big_call()); }

BENCHMARK(BM_PingWorker);
BENCHMARK(BM_PingEcho);
BENCHMARK(BM_Call1MBWorker);
BENCHMARK(BM_Call1MBEcho);
BENCHMARK(BM_PingAfterLargeRequest)->Iterations(10)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
