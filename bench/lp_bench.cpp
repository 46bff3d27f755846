// The dense LP core and branch and bound against GLPK on the same problems,
// side by side in one run.
//
// Timing, every side without process start or input parsing:
//   - Vorn: lp_solve / milp_solve / milp_knapsack called in-process on arrays
//     built once (validation, tableau construction and the whole simplex are
//     timed);
//   - Glpk: the library glpsol itself runs (libglpk.so.40, opened at run
//     time), in-process on the problem glpsol read from the same MPS file:
//     each iteration times what glpsol does after reading (scale, advanced
//     basis, primal simplex, then branch and bound for MILPs) on a fresh
//     copy, so no warm start carries over;
//   - Glpsol: each iteration runs `glpsol <problem>` and `glpsol <problem>
//     --check` (reads and checks the same file, then exits) back to back and
//     takes the difference in CPU time of the child. This is glpsol exactly as
//     a user runs it, but the start-up it subtracts costs about 8-15 ms on the
//     build machine and varies by a few ms, so it resolves only solves that
//     take longer than that. (glpsol's own "Time used" has 0.1 s steps.)
// Each problem is solved once by both before timing and the objectives are
// compared (counter `agree`: 1 when within 1e-7 relative). After the timed
// loop, the label holds the SHA-256 of the whole result record of the last
// solve, as its reply text (every field; doubles in shortest round-trip form,
// so equal text means equal bits): a speed-up must leave these unchanged.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/bind.h"
#include "core/sha256.h"
#include "library/lp/branch_bound.h"
#include "library/lp/core.h"

extern char** environ;

namespace {

namespace lp = vorn::lib::lp;

struct Problem {
  int64_t m = 0, n = 0;
  std::vector<double> c, a, b;
  std::vector<int64_t> sense, kind;  // kind: 0 continuous, 1 integer, 2 binary
  bool maximize = true;
  std::string mps;              // file holding the same problem
  double glpk_objective = NAN;  // from one untimed glpsol run
};

std::string temp_dir() {
  static std::string dir = [] {
    char t[] = "/tmp/vorn_lpbench_XXXXXX";
    if (!mkdtemp(t)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return std::string(t);
  }();
  return dir;
}

void write_mps(Problem& p, const std::string& name) {
  p.mps = temp_dir() + "/" + name + ".mps";
  std::ofstream f(p.mps);
  f.precision(17);
  f << "NAME " << name << "\nROWS\n N obj\n";
  for (int64_t i = 0; i < p.m; ++i) f << " " << "LEG"[p.sense[static_cast<std::size_t>(i)]] << " r" << i << "\n";
  f << "COLUMNS\n";
  bool in_int = false;
  for (int64_t j = 0; j < p.n; ++j) {
    const bool integral = !p.kind.empty() && p.kind[static_cast<std::size_t>(j)] != 0;
    if (integral != in_int) {
      f << " M" << j << " 'MARKER' " << (integral ? "'INTORG'" : "'INTEND'") << "\n";
      in_int = integral;
    }
    f << " x" << j << " obj " << p.c[static_cast<std::size_t>(j)] << "\n";
    for (int64_t i = 0; i < p.m; ++i) {
      const double v = p.a[static_cast<std::size_t>(i * p.n + j)];
      if (v != 0) f << " x" << j << " r" << i << " " << v << "\n";
    }
  }
  if (in_int) f << " MEND 'MARKER' 'INTEND'\n";
  f << "RHS\n";
  for (int64_t i = 0; i < p.m; ++i) f << " RHS r" << i << " " << p.b[static_cast<std::size_t>(i)] << "\n";
  f << "BOUNDS\n";
  for (std::size_t j = 0; j < p.kind.size(); ++j) {
    if (p.kind[j] == 1) f << " PL BND x" << j << "\n";
    if (p.kind[j] == 2) f << " UP BND x" << j << " 1\n";
  }
  f << "ENDATA\n";
}

// Runs glpsol with output discarded; CPU seconds of the child (user + system),
// or -1 when it failed.
double run_glpsol(const Problem& p, bool check_only, const std::string& raw = "") {
  std::vector<std::string> args = {"glpsol", "--freemps", p.mps};
  if (p.maximize) args.push_back("--max");
  if (check_only) args.push_back("--check");
  if (!raw.empty()) {
    args.push_back("-w");
    args.push_back(raw);
  }
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "glpsol", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Objective from glpsol's raw solution file ("s bas m n pst dst obj" or
// "s mip m n st obj"); NaN when not optimal.
double glpk_objective(const Problem& p, bool mip) {
  const std::string raw = p.mps + ".raw";
  if (run_glpsol(p, false, raw) < 0) return NAN;
  std::ifstream in(raw);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("s ", 0) != 0) continue;
    std::istringstream s(line);
    std::string tag, kind, st1, st2;
    int64_t m = 0, n = 0;
    double obj = NAN;
    s >> tag >> kind >> m >> n;
    if (mip) {
      s >> st1 >> obj;
      return st1 == "o" ? obj : NAN;
    }
    s >> st1 >> st2 >> obj;
    return st1 == "f" && st2 == "f" ? obj : NAN;
  }
  return NAN;
}

// The few GLPK entry points glpsol uses, looked up at run time (only the
// shared library is installed, not its header). Problems are opaque.
struct GlpkLib {
  bool ok = false;
  void* (*create_prob)() = nullptr;
  void (*delete_prob)(void*) = nullptr;
  int (*read_mps)(void*, int, const void*, const char*) = nullptr;
  void (*copy_prob)(void*, void*, int) = nullptr;
  void (*set_obj_dir)(void*, int) = nullptr;
  void (*scale_prob)(void*, int) = nullptr;
  void (*adv_basis)(void*, int) = nullptr;
  int (*simplex)(void*, const void*) = nullptr;
  int (*intopt)(void*, const void*) = nullptr;
  int (*get_status)(void*) = nullptr;
  double (*get_obj_val)(void*) = nullptr;
  int (*mip_status)(void*) = nullptr;
  double (*mip_obj_val)(void*) = nullptr;
  int (*term_out)(int) = nullptr;
};
// Constants of glpk.h (GLPK 5.0).
constexpr int kGlpMax = 2, kGlpMpsFile = 2, kGlpOff = 0, kGlpOpt = 5, kGlpSfAuto = 0x80;

const GlpkLib& glpk_lib() {
  static GlpkLib g = [] {
    GlpkLib l;
    void* h = dlopen("libglpk.so.40", RTLD_NOW);
    if (!h) return l;
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, name));
      return f != nullptr;
    };
    l.ok = get(l.create_prob, "glp_create_prob") && get(l.delete_prob, "glp_delete_prob") &&
           get(l.read_mps, "glp_read_mps") && get(l.copy_prob, "glp_copy_prob") &&
           get(l.set_obj_dir, "glp_set_obj_dir") && get(l.scale_prob, "glp_scale_prob") &&
           get(l.adv_basis, "glp_adv_basis") && get(l.simplex, "glp_simplex") && get(l.intopt, "glp_intopt") &&
           get(l.get_status, "glp_get_status") && get(l.get_obj_val, "glp_get_obj_val") &&
           get(l.mip_status, "glp_mip_status") && get(l.mip_obj_val, "glp_mip_obj_val") &&
           get(l.term_out, "glp_term_out");
    if (l.ok) l.term_out(kGlpOff);
    return l;
  }();
  return g;
}

// What glpsol does after reading, with its defaults: automatic scaling,
// advanced initial basis, primal simplex; then branch and bound from that
// optimal basis for MILPs. Returns the objective (NaN when not optimal).
double glpk_solve(const GlpkLib& g, void* prob, bool mip) {
  g.scale_prob(prob, kGlpSfAuto);
  g.adv_basis(prob, 0);
  if (g.simplex(prob, nullptr) != 0 || g.get_status(prob) != kGlpOpt) return NAN;
  if (!mip) return g.get_obj_val(prob);
  if (g.intopt(prob, nullptr) != 0 || g.mip_status(prob) != kGlpOpt) return NAN;
  return g.mip_obj_val(prob);
}

// Dense m x n LP, maximise c.x: positive coefficients, rows le / eq / ge in
// turn, right-hand sides around A.x0 for a random x0 >= 0 so the problem is
// feasible, and bounded because every variable sits in a positive le row.
Problem& dense_lp(int64_t size) {
  static std::map<int64_t, Problem> cache;
  auto it = cache.find(size);
  if (it != cache.end()) return it->second;
  Problem& p = cache[size];
  std::mt19937_64 rng(static_cast<uint64_t>(size) * 7919u + 1);
  std::uniform_real_distribution<double> coef(0.1, 1.0), x0(0.0, 1.0), gap(0.1, 1.0);
  p.m = p.n = size;
  for (int64_t j = 0; j < p.n; ++j) p.c.push_back(coef(rng));
  std::vector<double> x(static_cast<std::size_t>(p.n));
  for (auto& v : x) v = x0(rng);
  for (int64_t i = 0; i < p.m; ++i) {
    double act = 0.0;
    for (int64_t j = 0; j < p.n; ++j) {
      const double v = coef(rng);
      p.a.push_back(v);
      act += v * x[static_cast<std::size_t>(j)];
    }
    const int64_t s = i % 3;
    p.sense.push_back(s);
    p.b.push_back(s == 0 ? act + gap(rng) : s == 1 ? act : act - gap(rng));
  }
  write_mps(p, "lp" + std::to_string(size));
  p.glpk_objective = glpk_objective(p, false);
  return p;
}

// 0-1 knapsack: values and weights uniform 1..100, capacity half the weight.
Problem& knapsack(int64_t n) {
  static std::map<int64_t, Problem> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Problem& p = cache[n];
  std::mt19937_64 rng(static_cast<uint64_t>(n) * 104729u + 3);
  std::uniform_int_distribution<int> d(1, 100);
  p.m = 1;
  p.n = n;
  double total = 0.0;
  for (int64_t j = 0; j < n; ++j) {
    p.c.push_back(d(rng));
    p.a.push_back(d(rng));
    total += p.a.back();
  }
  p.sense = {0};
  p.b = {std::floor(total / 2)};
  p.kind.assign(static_cast<std::size_t>(n), 2);
  write_mps(p, "knap" + std::to_string(n));
  p.glpk_objective = glpk_objective(p, true);
  return p;
}

// General integer program: n integer variables, m le rows, coefficients and
// costs 1..20, right-hand sides 2.5 times the row sum (so a few units each).
Problem& small_milp(int64_t n) {
  static std::map<int64_t, Problem> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Problem& p = cache[n];
  std::mt19937_64 rng(static_cast<uint64_t>(n) * 15485863u + 5);
  std::uniform_int_distribution<int> d(1, 20);
  p.n = n;
  p.m = n / 2;
  for (int64_t j = 0; j < n; ++j) p.c.push_back(d(rng));
  for (int64_t i = 0; i < p.m; ++i) {
    double row = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      p.a.push_back(d(rng));
      row += p.a.back();
    }
    p.sense.push_back(0);
    p.b.push_back(std::floor(2.5 * row / static_cast<double>(n)) + 0.5 * static_cast<double>(d(rng)));
  }
  p.kind.assign(static_cast<std::size_t>(n), 1);
  write_mps(p, "milp" + std::to_string(n));
  p.glpk_objective = glpk_objective(p, true);
  return p;
}

// Hash of a result record's reply text, outside any timed region.
template <class T>
std::string record_hash(const T& record) {
  return "sha256=" + vorn::sha256::sha256_hex(vorn::codec::encode(record));
}

double agree(double ours, double theirs) {
  return std::fabs(ours - theirs) <= 1e-7 * std::fmax(1.0, std::fabs(theirs)) ? 1.0 : 0.0;
}

void glpsol(benchmark::State& st, const Problem& p) {
  if (std::isnan(p.glpk_objective)) {
    st.SkipWithError("glpsol missing or not optimal");
    return;
  }
  double total = 0.0, check = 0.0;
  for (auto _ : st) {
    const double t_full = run_glpsol(p, false);
    const double t_check = run_glpsol(p, true);
    if (t_full < 0 || t_check < 0) {
      st.SkipWithError("glpsol failed");
      break;
    }
    total += t_full;
    check += t_check;
    st.SetIterationTime(std::fmax(t_full - t_check, 1e-9));
  }
  const auto k = static_cast<double>(st.iterations());
  st.counters["glpsol_cpu_ms"] = 1e3 * total / k;
  st.counters["check_cpu_ms"] = 1e3 * check / k;
  st.counters["objective"] = p.glpk_objective;
}

// GLPK in-process on a fresh copy of the problem read from the MPS file.
void glpk_in_process(benchmark::State& st, const Problem& p, bool mip) {
  const GlpkLib& g = glpk_lib();
  if (!g.ok) {
    st.SkipWithError("libglpk.so.40 not found");
    return;
  }
  void* base = g.create_prob();
  if (g.read_mps(base, kGlpMpsFile, nullptr, p.mps.c_str()) != 0) {
    g.delete_prob(base);
    st.SkipWithError("glp_read_mps failed");
    return;
  }
  if (p.maximize) g.set_obj_dir(base, kGlpMax);
  double objective = NAN;
  for (auto _ : st) {
    void* work = g.create_prob();
    g.copy_prob(work, base, kGlpOff);
    const auto t0 = std::chrono::steady_clock::now();
    objective = glpk_solve(g, work, mip);
    const auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    g.delete_prob(work);
  }
  g.delete_prob(base);
  st.counters["objective"] = objective;
  st.counters["agree"] = agree(objective, p.glpk_objective);
}

void BM_LP_Vorn(benchmark::State& st) {
  const Problem& p = dense_lp(st.range(0));
  const lp::LPInput in{p.c, 0.0, p.a, p.m, p.n, p.sense, p.b, p.maximize, 1000000, 1e-9, 1e-9};
  lp::LPSolution s;
  for (auto _ : st) {
    s = lp::lp_solve(in);
    benchmark::DoNotOptimize(s);
  }
  st.counters["status"] = static_cast<double>(s.status);
  st.counters["pivots"] = static_cast<double>(s.iterations);
  st.counters["phase1"] = static_cast<double>(s.phase1_iterations);
  st.SetLabel(record_hash(s));
  st.counters["objective"] = s.objective;
  st.counters["agree"] = agree(s.objective, p.glpk_objective);
}
void BM_LP_Glpk(benchmark::State& st) { glpk_in_process(st, dense_lp(st.range(0)), false); }
void BM_LP_Glpsol(benchmark::State& st) { glpsol(st, dense_lp(st.range(0))); }

void BM_Knapsack_Vorn(benchmark::State& st) {
  const Problem& p = knapsack(st.range(0));
  lp::MILPResult r;
  for (auto _ : st) {
    r = lp::milp_knapsack(p.c, p.a, p.b[0], lp::kMaxNodes);
    benchmark::DoNotOptimize(r);
  }
  st.counters["status"] = static_cast<double>(r.status);
  st.counters["nodes"] = static_cast<double>(r.nodes_explored);
  st.counters["pivots"] = static_cast<double>(r.lp_iterations);
  st.SetLabel(record_hash(r));
  st.counters["objective"] = r.objective;
  st.counters["agree"] = agree(r.objective, p.glpk_objective);
}
void BM_Knapsack_Glpk(benchmark::State& st) { glpk_in_process(st, knapsack(st.range(0)), true); }
void BM_Knapsack_Glpsol(benchmark::State& st) { glpsol(st, knapsack(st.range(0))); }

void BM_MILP_Vorn(benchmark::State& st) {
  const Problem& p = small_milp(st.range(0));
  lp::MILPResult r;
  for (auto _ : st) {
    r = lp::milp_solve(p.c, 0.0, p.a, p.m, p.n, p.sense, p.b, p.maximize, p.kind, lp::kMaxNodes, 100000, 1e-9,
                       1e-9, 1e-9);
    benchmark::DoNotOptimize(r);
  }
  st.counters["status"] = static_cast<double>(r.status);
  st.counters["nodes"] = static_cast<double>(r.nodes_explored);
  st.counters["pivots"] = static_cast<double>(r.lp_iterations);
  st.SetLabel(record_hash(r));
  st.counters["objective"] = r.objective;
  st.counters["agree"] = agree(r.objective, p.glpk_objective);
}
void BM_MILP_Glpk(benchmark::State& st) { glpk_in_process(st, small_milp(st.range(0)), true); }
void BM_MILP_Glpsol(benchmark::State& st) { glpsol(st, small_milp(st.range(0))); }

// Side by side: each problem runs Vorn, GLPK in-process, then glpsol.
template <class F>
void add(const char* name, F fn, int64_t arg, bool manual, int64_t iterations) {
  auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(arg)->Unit(benchmark::kMillisecond);
  if (manual) b->UseManualTime();
  if (iterations > 0) b->Iterations(iterations);
}

void register_all() {
  for (int64_t n : {50, 200, 1000}) {
    add("LP_Vorn", BM_LP_Vorn, n, false, 0);
    add("LP_Glpk", BM_LP_Glpk, n, true, 0);
    add("LP_Glpsol", BM_LP_Glpsol, n, true, n <= 50 ? 100 : n <= 200 ? 40 : 2);
  }
  for (int64_t n : {20, 30, 40}) {
    add("Knapsack_Vorn", BM_Knapsack_Vorn, n, false, 0);
    add("Knapsack_Glpk", BM_Knapsack_Glpk, n, true, 0);
    add("Knapsack_Glpsol", BM_Knapsack_Glpsol, n, true, 100);
  }
  for (int64_t n : {10, 20}) {
    add("MILP_Vorn", BM_MILP_Vorn, n, false, 0);
    add("MILP_Glpk", BM_MILP_Glpk, n, true, 0);
    add("MILP_Glpsol", BM_MILP_Glpsol, n, true, 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --lp_parallel_cells=N: the LP core's parallel pivot threshold (tableau
  // cells; 0 keeps the default), to compare the serial and parallel passes.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--lp_parallel_cells=", 0) == 0) {
      lp::set_lp_parallel_cells_for_testing(std::atoll(a.c_str() + 20));
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    }
  }
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(temp_dir());
  return 0;
}
