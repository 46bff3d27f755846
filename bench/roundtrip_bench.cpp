// Round trips of a worker against a minimal framed echo server over the same
// kind of socket: ping, and a library call carrying a 1 MB argument.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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

void BM_PingWorker(benchmark::State& s) { run(s, WORKER_BIN, R"({"type":"ping"})"); }
void BM_PingEcho(benchmark::State& s) { run(s, ECHO_BIN, R"({"type":"ping"})"); }
void BM_Call1MBWorker(benchmark::State& s) { run(s, WORKER_BIN, big_call()); }
void BM_Call1MBEcho(benchmark::State& s) { run(s, ECHO_BIN, big_call()); }

BENCHMARK(BM_PingWorker);
BENCHMARK(BM_PingEcho);
BENCHMARK(BM_Call1MBWorker);
BENCHMARK(BM_Call1MBEcho);

}  // namespace

BENCHMARK_MAIN();
