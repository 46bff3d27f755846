// assignment_solve of optimization.assignment on random dense matrices
// (500 x 500, 1000 x 1000, 2000 x 2000 and 4000 agents x 1000 tasks) and
// max_flow_dinic of optimization.flow on random integer networks of 100,000
// nodes and 1,000,000 edges, called in-process (validation, the solve, the
// certificate and fresh result lists).
//
//   assignment_flow_bench [google benchmark flags]
//   assignment_flow_bench --write DIR     the same inputs as raw files, for
//                                         bench/assignment_flow_vs_scipy.py
//
// Costs are uniform in [0, 1). The "uniform" network draws every endpoint
// at random; the "fan" network sends 1% of its edges out of the source and
// 1% into the sink, so the flow crosses the whole graph. Capacities are
// integers 1..100; no self-loops.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/optimization/assignment.h"
#include "library/optimization/detail/flow_core.h"
#include "raw_file.h"

namespace {

namespace assign = vorn::lib::optimization::assignment;
namespace flow = vorn::lib::optimization::flow;

struct Matrix {
  int64_t rows, cols;
  std::vector<double> cost;
};

Matrix make_matrix(int64_t rows, int64_t cols, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Matrix m{rows, cols, {}};
  m.cost.resize(static_cast<std::size_t>(rows * cols));
  for (double& c : m.cost) c = u(rng);
  return m;
}

constexpr int64_t kNodes = 100'000;
constexpr int64_t kEdges = 1'000'000;

struct Network {
  std::vector<int64_t> tail, head;
  std::vector<double> capacity;
};

Network make_network(bool fan, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> node(0, kNodes - 1), cap(1, 100);
  Network g;
  for (int64_t e = 0; e < kEdges; ++e) {
    int64_t u = node(rng), v = node(rng);
    if (fan && e % 100 == 0) u = 0;
    if (fan && e % 100 == 1) v = kNodes - 1;
    if (u == v) v = (v + 1) % kNodes;
    g.tail.push_back(u);
    g.head.push_back(v);
    g.capacity.push_back(static_cast<double>(cap(rng)));
  }
  return g;
}

const Matrix& matrix(int which) {
  static const Matrix m[] = {make_matrix(500, 500, 1), make_matrix(1000, 1000, 2), make_matrix(2000, 2000, 3),
                             make_matrix(4000, 1000, 4)};
  return m[which];
}

const Network& network(bool fan) {
  static const Network uniform = make_network(false, 5), fanned = make_network(true, 6);
  return fan ? fanned : uniform;
}

void BM_AssignmentSolve(benchmark::State& state) {
  const Matrix& m = matrix(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    assign::Assignment a = assign::assignment_solve(m.cost, m.rows, m.cols);
    if (a.status != 0) state.SkipWithError("not solved");
    benchmark::DoNotOptimize(a);
  }
}

void BM_MaxFlowDinic(benchmark::State& state) {
  const Network& g = network(state.range(0) != 0);
  for (auto _ : state) {
    flow::MaxFlow f = flow::max_flow_dinic(g.tail, g.head, g.capacity, kNodes, 0, kNodes - 1);
    if (f.status != 0) state.SkipWithError("not solved");
    benchmark::DoNotOptimize(f);
  }
}

BENCHMARK(BM_AssignmentSolve)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxFlowDinic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    bool ok = true;
    for (int k = 0; k < 4; ++k) ok = ok && write_raw(dir + "/cost" + std::to_string(k), matrix(k).cost);
    for (int fan = 0; fan < 2; ++fan) {
      const Network& g = network(fan != 0);
      const std::string base = dir + "/net" + std::to_string(fan);
      ok = ok && write_raw(base + ".tail", g.tail) && write_raw(base + ".head", g.head) &&
           write_raw(base + ".capacity", g.capacity);
    }
    if (!ok) std::fprintf(stderr, "cannot write the inputs to %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
