// The decode-step kernels of llmk.gemv_fast and llmk.residual in process, on
// one pool item and on one per physical core, at the shapes of a 7B-class
// decoder layer; and one call split into its decoding, computing and
// encoding through the library dispatcher, plus the whole round trip on a
// worker_s012 socket.
//
//   llmk_bench [google benchmark flags]
//   llmk_bench --write DIR   each product's A, x and y, and the residual's
//                            a, b and sum, as raw files for
//                            bench/llmk_vs_numpy.py, after checking that
//                            one core and every core give the same bits
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/huge_pages.h"
#include "core/parallel.h"
#include "library/llmk/gemv_fast.h"
#include "library/llmk/residual.h"
#include "support/test_client.h"
#include "raw_file.h"

namespace vorn::lib::llmk::gemv_fast {
const Module& module();
}

namespace {

namespace llmk = vorn::lib::llmk;
using Floats = std::vector<double>;

constexpr int64_t kResidualN = int64_t{1} << 24;

// The operands sit on huge pages, as NumPy's allocator puts its arrays of
// 4 MiB and more: both sides then read the same kind of pages.
Floats uniform(std::size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  Floats v;
  vorn::huge_pages::assign_zeros(v, n);
  for (double& x : v) x = val(rng);
  return v;
}

struct Product {
  Floats a, x;
};

const Product& product(int64_t k, int64_t n) {
  static std::map<std::pair<int64_t, int64_t>, Product> cache;
  auto it = cache.find({k, n});
  if (it == cache.end()) {
    const auto seed = static_cast<uint64_t>(k * 31 + n);
    it = cache.emplace(std::make_pair(k, n), Product{uniform(static_cast<std::size_t>(k * n), seed),
                                                     uniform(static_cast<std::size_t>(k), seed + 1)})
             .first;
  }
  return it->second;
}

const std::pair<Floats, Floats>& residual_operands() {
  static const std::pair<Floats, Floats> ab{uniform(kResidualN, 5), uniform(kResidualN, 6)};
  return ab;
}

// range(2) / range(1): the core count, 0 for every physical core.
void BM_Gemv(benchmark::State& state) {
  const int64_t k = state.range(0), n = state.range(1);
  const Product& p = product(k, n);
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(llmk::gemv_fast::gemv_transposed_parallel_flat(p.a, p.x, k, n));
  state.counters["cores"] = vorn::parallel::physical_cores();
  vorn::parallel::set_physical_cores_for_testing(0);
  state.counters["GBps"] = benchmark::Counter(8.0 * static_cast<double>(k * n), benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
}

void BM_Residual(benchmark::State& state) {
  const auto& [a, b] = residual_operands();
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(llmk::residual::residual_add_flat(a, b, kResidualN));
  state.counters["cores"] = vorn::parallel::physical_cores();
  vorn::parallel::set_physical_cores_for_testing(0);
  state.counters["GBps"] = benchmark::Counter(24.0 * static_cast<double>(kResidualN),
                                              benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

// One call at (4096, 4096) with A and x in the byte form (values 0..255),
// so that the request fits one frame; the values, and the argument text.
struct Call {
  Floats a, x;
  std::string ok, refused;
};

std::string byte_form(const Floats& v) {
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = "\"@u8:";
  for (std::size_t i = 0; i < v.size(); i += 3) {
    uint32_t w = static_cast<uint32_t>(v[i]) << 16;
    if (i + 1 < v.size()) w |= static_cast<uint32_t>(v[i + 1]) << 8;
    if (i + 2 < v.size()) w |= static_cast<uint32_t>(v[i + 2]);
    text += b64[(w >> 18) & 63];
    text += b64[(w >> 12) & 63];
    text += i + 1 < v.size() ? b64[(w >> 6) & 63] : '=';
    text += i + 2 < v.size() ? b64[w & 63] : '=';
  }
  return text + "\"";
}

const Call& call_operands() {
  static Call c;
  if (c.ok.empty()) {
    std::mt19937_64 rng(11);
    c.a.resize(4096 * 4096);
    c.x.resize(4096);
    for (double& v : c.a) v = static_cast<double>(rng() & 0xff);
    for (double& v : c.x) v = static_cast<double>(rng() & 0xff);
    const std::string lists = byte_form(c.a) + "," + byte_form(c.x);
    c.ok = "[" + lists + ",4096,4096]";
    c.refused = "[" + lists + ",4096,4095]";  // A's length mismatches: decoded, then refused
  }
  return c;
}

const std::string& call_args(bool refused) { return refused ? call_operands().refused : call_operands().ok; }

// The product alone on the call's values, on every core.
void BM_CallCompute(benchmark::State& state) {
  const Call& c = call_operands();
  for (auto _ : state) benchmark::DoNotOptimize(llmk::gemv_fast::gemv_transposed_parallel_flat(c.a, c.x, 4096, 4096));
}

// Decoding only: the same text with a shape that the status refuses.
void BM_CallDecode(benchmark::State& state) {
  const std::string& args = call_args(true);
  for (auto _ : state)
    benchmark::DoNotOptimize(vorn::lib::dispatch(llmk::gemv_fast::module(), "gemv_transposed_parallel_flat", args));
}

// Decoding, the product on every core and the reply text.
void BM_CallWhole(benchmark::State& state) {
  const std::string& args = call_args(false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = vorn::lib::dispatch(llmk::gemv_fast::module(), "gemv_transposed_parallel_flat", args);
    bytes = reply.size();
  }
  state.counters["args_MB"] = static_cast<double>(args.size()) / 1e6;
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}

// The round trip on a worker's socket.
void BM_CallWorker(benchmark::State& state) {
  const std::string request =
      R"({"type":"library_execute","module":"llmk.gemv_fast","function":"gemv_transposed_parallel_flat","args":)" +
      call_args(false) + "}";
  vorn::testing::WorkerProcess worker(WORKER_BIN);
  vorn::testing::Client client = worker.connect();
  for (auto _ : state) {
    auto reply = client.request(request);
    if (!reply || reply->rfind(R"({"result":)", 0) != 0) {
      state.SkipWithError("no product in the reply");
      break;
    }
  }
}

BENCHMARK(BM_Gemv)
    ->ArgsProduct({{4096}, {4096, 11008}, {1, 0}})
    ->ArgsProduct({{11008}, {4096}, {1, 0}})
    ->ArgNames({"k", "n", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Residual)->Arg(1)->Arg(0)->ArgName("cores")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CallCompute)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CallDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CallWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CallWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class F>
bool same_bits_on_every_pool(F run, Floats& one) {
  vorn::parallel::set_physical_cores_for_testing(1);
  const auto first = run();
  one.assign(first.begin(), first.end());
  vorn::parallel::set_physical_cores_for_testing(0);
  const auto all = run();
  return one.size() == all.size() && std::memcmp(one.data(), all.data(), one.size() * sizeof(double)) == 0;
}

int write_all(const std::string& dir) {
  const std::pair<int64_t, int64_t> shapes[] = {{4096, 4096}, {4096, 11008}, {11008, 4096}};
  for (const auto& shape : shapes) {
    const int64_t k = shape.first, n = shape.second;
    const Product& p = product(k, n);
    Floats y;
    if (!same_bits_on_every_pool([&] { return llmk::gemv_fast::gemv_transposed_parallel_flat(p.a, p.x, k, n).output; },
                                 y)) {
      std::fprintf(stderr, "(%lld, %lld): one core and every core differ\n", static_cast<long long>(k),
                   static_cast<long long>(n));
      return 1;
    }
    const std::string tag = std::to_string(k) + "x" + std::to_string(n);
    if (!write_raw(dir + "/a" + tag, p.a) || !write_raw(dir + "/x" + tag, p.x) || !write_raw(dir + "/y" + tag, y))
      return 1;
  }
  const auto& operands = residual_operands();
  const auto& a = operands.first;
  const auto& b = operands.second;
  Floats sum;
  if (!same_bits_on_every_pool([&] { return llmk::residual::residual_add_flat(a, b, kResidualN).output; }, sum)) {
    std::fprintf(stderr, "residual: one core and every core differ\n");
    return 1;
  }
  return write_raw(dir + "/ra", a) && write_raw(dir + "/rb", b) && write_raw(dir + "/rsum", sum) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
