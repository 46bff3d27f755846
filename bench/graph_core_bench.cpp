// Dijkstra from one source and weak components of the shared graph core on
// a random directed graph of 200,000 nodes and 1,000,000 edges, called
// in-process on its CSR view (the module functions add the Graph decoding
// and the copy into that view).
//
//   graph_core_bench [google benchmark flags]
//   graph_core_bench --write DIR     the same edges as raw files (src, dst:
//                                    int64; weight: float64), for
//                                    bench/graph_core_vs_networkx.py
//
// Edges draw both ends uniformly (self-loops and repeats kept, as a Graph
// allows them) with weights uniform in [0, 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/graph/core.h"

namespace {

namespace graph = vorn::lib::graph;

constexpr int64_t kNodes = 200'000;
constexpr int64_t kEdges = 1'000'000;

struct Data {
  std::vector<int64_t> src, dst;
  std::vector<double> w;
  graph::CsrGraph csr;
  Data() {
    std::mt19937_64 rng(2026);
    std::uniform_int_distribution<int64_t> node(0, kNodes - 1);
    std::uniform_real_distribution<double> weight(0.0, 1.0);
    for (int64_t k = 0; k < kEdges; ++k) {
      src.push_back(node(rng));
      dst.push_back(node(rng));
      w.push_back(weight(rng));
    }
    csr = graph::csr_from_edge_list(kNodes, src, dst, w);
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_dijkstra(benchmark::State& state, graph::DijkstraRule rule) {
  const graph::CsrView g = data().csr.view();
  for (auto _ : state) {
    graph::DijkstraResult r = graph::dijkstra(g, 0, rule);
    benchmark::DoNotOptimize(r.dist.data());
  }
}
BENCHMARK_CAPTURE(BM_dijkstra, lazy_heap, graph::DijkstraRule::lazy_heap)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dijkstra, latest_push, graph::DijkstraRule::latest_push)->Unit(benchmark::kMillisecond);

void BM_weak_components(benchmark::State& state) {
  const graph::CsrView g = data().csr.view();
  for (auto _ : state) {
    std::vector<int64_t> labels = graph::weak_components(g);
    benchmark::DoNotOptimize(labels.data());
  }
}
BENCHMARK(BM_weak_components)->Unit(benchmark::kMillisecond);

template <class T>
bool write(const std::string& path, const std::vector<T>& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(v.data(), sizeof(T), v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    const Data& d = data();
    return write(dir + "/src", d.src) && write(dir + "/dst", d.dst) && write(dir + "/weight", d.w) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
