// group_by_composed in process on tables shaped like the group-by workloads
// of bench/query_vs_duckdb.py (1,000,000 rows; same key and value
// distributions, own generator), so the engines' share of a request's time
// can be read apart from the request path. Prints the engine that ran, the
// median and the least time of each workload, and a digest of the result's
// bits (equal digests across builds: equal results).
//
//     groupby_engines_bench [NAME-FILTER] [REPS]
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include "core/parallel.h"
#include "core/sha256.h"
#include "groupby/groupby.h"
using namespace vorn;
using namespace vorn::groupby;
// Times group_by_composed over four generated tables and a list of workloads, each naming its
// table, key columns, value columns and codes. One generator fills the tables in turn, so each
// table depends on the draws made before it. A selected workload is repeated, its times are
// sorted, and the last repetition's result is hashed.
static Column col(std::vector<double> v, std::vector<uint8_t> ok) { return columnar::column_from_values(std::move(v), ok); }
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  int reps = argc > 2 ? atoi(argv[2]) : 7;
  const int64_t n = 1000000;
  std::mt19937_64 rng(42);
  auto ri = [&](int64_t m) { return static_cast<double>(rng() % static_cast<uint64_t>(m)); };
  // The top 53 bits scaled by 2^-53 are uniform in [0, 1) and become a multiple of 1/d from 0 to
  // 1000. With d = 100, 0.3751234 gives 37512.34, rounds to 37512 and yields 375.12.
  auto ru = [&](double d) { return std::round(std::ldexp(static_cast<double>(rng() >> 11), -53) * 1000 * d) / d; };
  std::vector<uint8_t> ones(n, 1);
  Batch base, gint, gflt, gmix;
  {
    std::vector<double> g(n), v(n);
    for (int64_t i = 0; i < n; ++i) g[i] = ri(1000), v[i] = ru(100);
    base.columns = {col(g, ones), col(v, ones)}; base.n_rows = n; base.names = {"g", "v"}; base.types = {0, 0};
  }
  {
    std::vector<double> a(n), b(n), c(n), v(n);
    // A million draws from a million possible keys hit about 1 - 1/e of them, hence the 632k in
    // the names of the workloads on c.
    for (int64_t i = 0; i < n; ++i) a[i] = ri(1000), b[i] = ri(100000), c[i] = ri(1000000), v[i] = ru(100);
    gint.columns = {col(a, ones), col(b, ones), col(c, ones), col(v, ones)}; gint.n_rows = n; gint.names = {"a","b","c","v"}; gint.types = {0,0,0,0};
  }
  {
    std::vector<double> a(n), b(n), c(n), v(n);
    // The added fractions make a and b non-integers without changing how many groups they form. c
    // has ten million steps of 0.0001, so most of its keys occur once.
    for (int64_t i = 0; i < n; ++i) a[i] = ri(1000) + 0.25, b[i] = ri(100000) + 0.5, c[i] = ru(10000), v[i] = ru(100);
    gflt.columns = {col(a, ones), col(b, ones), col(c, ones), col(v, ones)}; gflt.n_rows = n; gflt.names = {"a","b","c","v"}; gflt.types = {0,0,0,0};
  }
  {
    std::vector<double> a(n), b(n), c(n), v(n);
    std::vector<uint8_t> ok(n, 1);
    for (int64_t i = 0; i < n; ++i) {
      a[i] = ri(100), b[i] = ri(50), c[i] = ri(100000) + 0.5;
      // About 1% of the values are null. Such a row skips the ru draw, which shifts every later
      // draw.
      if (rng() % 100 == 0) ok[i] = 0, v[i] = 0; else v[i] = ru(100);
    }
    gmix.columns = {col(a, ones), col(b, ones), col(c, ones), col(v, ok)}; gmix.n_rows = n; gmix.names = {"a","b","c","v"}; gmix.types = {0,0,0,0};
  }
  IntList five = {0, 1, 2, 3, 4};
  // keys and vals are column positions in *b. vals and codes pair up by index: {3, 3} with {5, 6}
  // applies two codes to column 3.
  struct W { const char* name; const Batch* b; IntList keys; IntList vals; IntList codes; };
  std::vector<W> ws = {
      {"aggregate by g (1k, 5)", &base, {0}, {1, 1, 1, 1, 1}, five},
      {"int key 1k sum", &gint, {0}, {3}, {0}},
      {"int key 1k var+std", &gint, {0}, {3, 3}, {5, 6}},
      {"int key 100k sum", &gint, {1}, {3}, {0}},
      {"int key 632k sum", &gint, {2}, {3}, {0}},
      {"int key 632k 5", &gint, {2}, {3, 3, 3, 3, 3}, five},
      {"float key 1k 5", &gflt, {0}, {3, 3, 3, 3, 3}, five},
      {"float key 100k 5", &gflt, {1}, {3, 3, 3, 3, 3}, five},
      {"float key 1M 5", &gflt, {2}, {3, 3, 3, 3, 3}, five},
      {"float key 100k null", &gmix, {2}, {3, 3, 3, 3, 3}, five},
      {"two int keys 5", &gmix, {0, 1}, {3, 3, 3, 3, 3}, five},
      {"no key 5", &gint, {}, {3, 3, 3, 3, 3}, five},
      {"no key var std", &gmix, {}, {3, 3, 3}, {5, 6, 1}},
  };
  int64_t workers = parallel::physical_cores();
  for (const W& w : ws) {
    if (*only && !strstr(w.name, only)) continue;
    std::vector<double> ts;
    GroupResult r;
    for (int i = 0; i < reps; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      r = group_by_composed(*w.b, w.keys, w.vals, w.codes, workers);
      ts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // Sorted, ts[0] is the least time and ts[size / 2] the median: index 3 of the default 7, the
    // upper middle for an even count.
    std::sort(ts.begin(), ts.end());
    std::string bytes;
    auto add = [&](const void* p, size_t k) { bytes.append(static_cast<const char*>(p), k); };
    // Raw bytes are hashed, so a different group order, or -0.0 in place of 0.0, changes the
    // digest.
    add(r.keys.data(), r.keys.size() * 8); add(r.values.data(), r.values.size() * 8);
    add(r.valid.data(), r.valid.size()); add(r.counts.data(), r.counts.size() * 8); add(&r.null_key_rows, 8);
    std::string h = vorn::sha256::sha256_hex(bytes).substr(0, 16);
    std::printf("%-26s %-12s median %8.2f ms  min %8.2f  groups %zu  %s\n", w.name, r.engine, ts[ts.size() / 2], ts[0],
                r.keys.size(), h.c_str());
  }
}
