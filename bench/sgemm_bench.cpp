// The blocked product of gemm.blocked (sgemm_flat's kernel, no JSON) at
// m = n = k in {256, 512, 1024, 2048} on one core and on every core, and
// sgemm_flat end to end through library_execute on a real worker_s009.
//
//   sgemm_bench [google benchmark flags]
//   sgemm_bench --write DIR   A, B and the one-core C of each size as raw
//                             files for bench/sgemm_vs_numpy.py, after
//                             checking that every core count gives C's bits
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "numeric/gemm.h"
#include "raw_file.h"
#include "support/test_client.h"

namespace {

namespace gemm = vorn::numeric::gemm;

struct Operands {
  std::vector<double> a, b;
  explicit Operands(int64_t n) : a(static_cast<std::size_t>(n * n)), b(static_cast<std::size_t>(n * n)) {
    std::mt19937_64 rng(42 + static_cast<uint64_t>(n));
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (double& v : a) v = val(rng);
    for (double& v : b) v = val(rng);
  }
};

const Operands& operands(int64_t n) {
  static std::unique_ptr<Operands> cache[4];
  int slot = n == 256 ? 0 : n == 512 ? 1 : n == 1024 ? 2 : 3;
  if (!cache[slot]) cache[slot] = std::make_unique<Operands>(n);
  return *cache[slot];
}

std::vector<double> product(int64_t n, int cores) {
  vorn::parallel::set_physical_cores_for_testing(cores);
  const Operands& o = operands(n);
  std::vector<double> c(static_cast<std::size_t>(n * n), 0.0);
  gemm::blocked_product(o.a, o.b, 1.0, n, n, n, c);
  vorn::parallel::set_physical_cores_for_testing(0);
  return c;
}

// Kernel only: C = A.B into zeroed storage; range(1) is the core count
// (0 = every physical core).
void BM_Kernel(benchmark::State& state) {
  const int64_t n = state.range(0);
  const Operands& o = operands(n);
  std::vector<double> c(static_cast<std::size_t>(n * n));
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::fill(c.begin(), c.end(), 0.0);
    gemm::blocked_product(o.a, o.b, 1.0, n, n, n, c);
    benchmark::DoNotOptimize(c.data());
  }
  vorn::parallel::set_physical_cores_for_testing(0);
  state.counters["cores"] = static_cast<double>(gemm::blocked_workers(n, n));
  state.counters["GFLOPS"] =
      benchmark::Counter(2.0 * static_cast<double>(n * n * n), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::kIs1000);
}

// End to end: one library_execute round trip on a worker's socket with the
// operands in the byte form (values 0..255, so C prints short), decoding,
// the product on every core, and the reply's text.
void BM_EndToEnd(benchmark::State& state) {
  const int64_t n = state.range(0);
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::mt19937_64 rng(7);
  for (int64_t i = 0; i < n * n; ++i) bytes.push_back(static_cast<char>(rng() & 0xff));
  std::string text = "\"@u8:";
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    text += b64[(v >> 18) & 63];
    text += b64[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? b64[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? b64[v & 63] : '=';
  }
  text += "\"";
  const std::string dims = std::to_string(n);
  const std::string request = R"({"type":"library_execute","module":"gemm.blocked","function":"sgemm_flat","args":[)" +
                              text + "," + text + "," + dims + "," + dims + "," + dims + ",1,0,false,false]}";
  vorn::testing::WorkerProcess worker(WORKER_BIN);
  vorn::testing::Client client = worker.connect();
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto reply = client.request(request);
    if (!reply || reply->rfind(R"({"result":)", 0) != 0) {
      state.SkipWithError("no product in the reply");
      break;
    }
    reply_bytes = reply->size();
  }
  state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}

BENCHMARK(BM_Kernel)
    ->ArgsProduct({{256, 512, 1024, 2048}, {1, 0}})
    ->ArgNames({"n", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EndToEnd)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->ArgName("n")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    for (const int64_t n : {256, 512, 1024, 2048}) {
      const std::vector<double> one = product(n, 1), all = product(n, 0);
      if (std::memcmp(one.data(), all.data(), one.size() * sizeof(double)) != 0) {
        std::fprintf(stderr, "n = %lld: one core and every core differ\n", static_cast<long long>(n));
        return 1;
      }
      const std::string tag = std::to_string(n);
      const Operands& o = operands(n);
      if (!write_raw(dir + "/a" + tag, o.a) || !write_raw(dir + "/b" + tag, o.b) || !write_raw(dir + "/c" + tag, one)) {
        std::fprintf(stderr, "cannot write to %s\n", dir.c_str());
        return 1;
      }
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
