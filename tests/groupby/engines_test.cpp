// Every group-by engine against the serial engine on the same random inputs,
// on both sides of each threshold, with the engine that ran made visible.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "columnar/hash_index.h"
#include "core/parallel.h"
#include "groupby/groupby.h"

namespace vorn::groupby {
namespace {

using columnar::column_from_values;

// range is read by the integer kinds and few_floats, where it must be positive because it is a
// modulus. Plain floats ignore it, so specs may pass 0 there.
struct ColSpec {
  enum Kind { small_int, int_range, floats, few_floats } kind = floats;
  int64_t range = 1000;
  double null_rate = 0.0, nan_rate = 0.0, negzero_rate = 0.0;
};

Column make_column(const ColSpec& s, int64_t n, std::mt19937_64& rng) {
  std::vector<double> v(n);
  std::vector<uint8_t> ok(n, 1);
  std::uniform_real_distribution<double> u(0, 1);
  for (int64_t i = 0; i < n; ++i) {
    switch (s.kind) {
      case ColSpec::small_int:
      case ColSpec::int_range: v[i] = static_cast<double>(rng() % static_cast<uint64_t>(s.range)); break;
      // The shift leaves 53 random bits, which a double holds exactly. Scaling by 2^-40 gives [0,
      // 8192), and the offset moves that to [-2000, 6192).
      case ColSpec::floats: v[i] = std::ldexp(static_cast<double>(rng() >> 11), -40) - 2000.0; break;
      // Values run 0.25, 1.75, 3.25 and so on. They are exact doubles and none is an integer, so a
      // column of them can't serve as integer key codes.
      case ColSpec::few_floats: v[i] = 0.25 + static_cast<double>(rng() % static_cast<uint64_t>(s.range)) * 1.5; break;
    }
    // One draw decides among the special cases, so they exclude each other. With rates 0.05, 0.02
    // and 0.01, a draw of 0.03 makes a null, 0.06 a NaN and 0.075 a negative zero.
    double x = u(rng);
    if (x < s.null_rate) ok[i] = 0, v[i] = 0;
    else if (x < s.null_rate + s.nan_rate) v[i] = std::nan("");
    else if (x < s.null_rate + s.nan_rate + s.negzero_rate) v[i] = -0.0;
  }
  return column_from_values(std::move(v), ok);
}

// All columns draw from one generator in order, so changing a spec or adding a column in the
// middle also changes the data of the columns after it.
Batch make_batch(const std::vector<ColSpec>& specs, int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Batch b;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    b.names.push_back("c" + std::to_string(i));
    b.types.push_back(0);
    b.columns.push_back(make_column(specs[i], n, rng));
  }
  b.n_rows = n;
  return b;
}

// Unlike ==, this tells -0.0 from 0.0 and lets a NaN equal itself. NaNs with different payloads
// still differ, so expect_same accepts a pair of NaNs separately.
bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// exact: every cell bit for bit; otherwise sum/avg/var/std within rounding.
void expect_same(const GroupResult& got, const GroupResult& want, bool exact, const std::string& what) {
  // Sizes are checked before the loops so that keys and values are indexed within both results. A
  // failed ASSERT returns from this function alone, and the calling test goes on.
  ASSERT_EQ(got.key_width, want.key_width) << what;
  ASSERT_EQ(got.keys.size(), want.keys.size()) << what;
  // Keys are compared by position, so an engine must also return its groups in the serial engine's
  // order, not just the same set of groups.
  for (std::size_t i = 0; i < got.keys.size(); ++i)
    ASSERT_EQ(columnar::normalise_key(got.keys[i]), columnar::normalise_key(want.keys[i])) << what << " key " << i;
  ASSERT_EQ(got.values.size(), want.values.size()) << what;
  EXPECT_EQ(got.null_key_rows, want.null_key_rows) << what;
  for (std::size_t i = 0; i < got.values.size(); ++i) {
    ASSERT_EQ(got.valid[i], want.valid[i]) << what << " cell " << i;
    ASSERT_EQ(got.counts[i], want.counts[i]) << what << " cell " << i;
    // Cells are stored group by group, one per aggregate. With three aggregates, cell 7 is
    // aggregate 1 of group 2.
    int64_t code = want.codes[i % static_cast<std::size_t>(want.n_aggs)];
    double a = got.values[i], b = want.values[i];
    // Min, max, count and median do not depend on the order of additions, so they must match to
    // the bit even in the loose mode. A wanted NaN goes this way too, because ASSERT_NEAR can't
    // accept one.
    if (exact || code == 2 || code == 3 || code == 4 || code == 7 || std::isnan(b)) {
      ASSERT_TRUE(same_bits(a, b) || (std::isnan(a) && std::isnan(b))) << what << " cell " << i << ": " << a << " vs " << b;
    } else {
      // The tolerance is relative for large values and absolute near zero: 1e-9 for a result of 0,
      // about 1e-6 for 1000.
      ASSERT_NEAR(a, b, 1e-9 * (1 + std::fabs(b))) << what << " cell " << i;
    }
  }
}

int64_t workers_for(int64_t rows) { return rows < 65536 ? 1 : std::min<int64_t>(parallel::physical_cores(), rows); }

// values and codes pair up by position: aggregate k applies codes[k] to column values[k]. Both
// keys and values are indices into cols.
struct EngineCase {
  const char* name;
  std::vector<ColSpec> cols;  // keys first
  IntList keys, values, codes;
  const char* engine_at_scale;  // engine that runs at 65,536 rows and more
  bool exact;
};

const IntList kAll = {0, 1, 2, 3, 4, 5, 6, 7};

std::vector<EngineCase> cases() {
  // Fifty thousand non-integral keys also keep the integer-keyed engines out of these cases.
  ColSpec many_floats{ColSpec::few_floats, 50000};  // enough distinct keys for the radix engines
  // Nulls, NaN and negative zeros are mixed into the values here. clean_vals has none of them,
  // which the fused case needs because null values send a query to the radix engine.
  ColSpec vals{ColSpec::floats, 0, 0.05, 0.02, 0.01};
  ColSpec clean_vals{ColSpec::floats};
  return {
      {"coded_dense", {{ColSpec::int_range, 1000}, clean_vals}, {0}, {1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, "coded_dense", false},
      {"coded_dense_sparse", {{ColSpec::int_range, 3000, 0.01}, vals}, {0}, {1, 1}, {0, 4}, "coded_dense", false},
      {"dense", {{ColSpec::small_int, 4000, 0.01}, vals}, {0}, {1, 1, 1}, {5, 6, 7}, "dense", false},
      {"banded", {{ColSpec::few_floats, 900, 0.01, 0.01, 0.01}, vals}, {0}, {1, 1, 1, 1, 1, 1, 1, 1}, kAll, "banded", false},
      {"radix", {many_floats, vals}, {0}, {1, 1, 1, 1, 1, 1, 1, 1}, kAll, "radix", true},
      {"radix_multi", {many_floats, {ColSpec::few_floats, 5, 0.01}, vals}, {0, 1}, {2, 2, 2}, {0, 3, 7}, "radix", true},
      {"fused", {many_floats, clean_vals}, {0}, {1, 1, 1, 1}, {0, 1, 4, 7}, "fused", true},
      {"packed_key", {{ColSpec::int_range, 40}, {ColSpec::int_range, 30, 0.01}, vals}, {0, 1}, {2, 2}, {0, 5}, "packed_key", false},
      // Every aggregate of one column and two of another: the aggregates of a column share its accumulator.
      {"packed_key_shared", {{ColSpec::int_range, 40}, {ColSpec::int_range, 30, 0.01}, vals, {ColSpec::floats, 0, 0.02, 0.05}},
       {0, 1}, {2, 3, 2, 2, 2, 2, 2, 3, 2, 2}, {0, 2, 1, 2, 3, 4, 5, 3, 6, 7}, "packed_key", false},
      {"whole_table", {vals}, {}, {0, 0, 0, 0}, {0, 1, 5, 7}, "whole_table", false},
  };
}

class EachEngine : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EachEngine, EqualsTheSerialEngineAcrossThresholds) {
  // Each case gets its own block of ten seeds and uses at most four: case 0 takes 12 to 15 and
  // case 1 starts at 22. No two runs share their data.
  uint64_t seed = 11 + 10 * GetParam();
  {
    const EngineCase c = cases()[GetParam()];
    for (int64_t n : {65535, 65536, 262144, 1000000}) {
      // "coded" is matched as a part of the name and the other two as whole names, so
      // coded_dense_sparse runs at a million rows while radix_multi stops at 262,144.
      if (n == 1000000 && std::string(c.name).find("coded") == std::string::npos && std::string(c.name) != "fused" &&
          std::string(c.name) != "radix")
        continue;  // the largest size for the engines with row stores
      Batch b = make_batch(c.cols, n, ++seed);
      // A million rows of near-unique keys: two aggregates keep the accumulators small.
      IntList values = c.values, codes = c.codes;
      if (n == 1000000 && values.size() > 2) {
        values.resize(2);
        // The first and last codes are kept: the radix case goes on with sum and median,
        // coded_dense with sum and count.
        codes = {c.codes.front(), c.codes.back()};
      }
      // The reference takes the same trimmed lists as the engine under test. A query without keys
      // has its own entry point, so whole_table is compared with a direct call to it.
      GroupResult serial = c.keys.empty() ? group_whole_table(b, values, codes)
                                          : group_by_serial(b, c.keys, values, codes);
      // The fused engine's memory rule depends on the worker count: it is
      // checked at eight workers, so the test does not depend on the machine.
      const int64_t W = std::string(c.name) == "fused" ? std::min<int64_t>(8, workers_for(n)) : workers_for(n);
      GroupResult got = group_by_composed(b, c.keys, values, codes, W);
      std::string what = std::string(c.name) + " at " + std::to_string(n) + " ran " + got.engine;
      // 65535 and 65536 rows sit on the two sides of the switch. Below it the exact engine is
      // checked just for the cases that expect coded_dense or whole_table; the others must merely
      // not report fused.
      if (n >= 65536 || std::string(c.engine_at_scale) == "whole_table" || std::string(c.engine_at_scale) == "coded_dense")
        EXPECT_STREQ(got.engine, c.engine_at_scale) << what;
      else
        EXPECT_STRNE(got.engine, "fused") << what;
      // Bit equality is asked for from 65,536 rows on, where the named engine is known to have
      // run. Below that, a case marked exact may have been served by another engine.
      expect_same(got, serial, c.exact && n >= 65536, what);
    }
  }
}

// The upper bound must equal the number of entries in cases(). An entry added there without
// raising it would not be run, and a larger bound would index past the end.
INSTANTIATE_TEST_SUITE_P(GroupByEngines, EachEngine, ::testing::Range<std::size_t>(0, 10),
                         [](const ::testing::TestParamInfo<std::size_t>& i) { return std::string(cases()[i.param].name); });

TEST(GroupByEngines, EnginesCalledDirectlyAgreeWithSerialOnSmallSkewedInputs) {
  // The group-by functions are called by name here because group_by_composed would not pick these
  // engines at 5,000 rows. Null, NaN and negative zero all occur among the keys.
  Batch b = make_batch({{ColSpec::few_floats, 50, 0.1, 0.05, 0.05}, {ColSpec::floats, 0, 0.1, 0.05}}, 5000, 3);
  GroupResult serial = group_by_serial(b, {0}, {1, 1, 1, 1}, {0, 3, 5, 7});
  for (int64_t w : {2, 3, 8}) {
    expect_same(group_by_banded(b, {0}, {1, 1, 1, 1}, {0, 3, 5, 7}, w), serial, false, "banded");
    expect_same(group_by_many_radix(b, {0}, {1, 1, 1, 1}, {0, 3, 5, 7}, w), serial, true, "radix");
  }
  Batch ints = make_batch({{ColSpec::small_int, 20, 0.1}, {ColSpec::floats, 0, 0.1}}, 5000, 4);
  GroupResult s2 = group_by_serial(ints, {0}, {1, 1}, {0, 4});
  // Mind the argument order: group_by_dense takes the workers and then the domain at the end,
  // while group_by_coded_dense takes the domain right after the key column. Both are integers, so
  // a swap would compile.
  auto [st, dense] = group_by_dense(ints, 0, {1, 1}, {0, 4}, 4, 20);
  ASSERT_EQ(st, plan_ok);
  expect_same(dense, s2, false, "dense");
  auto [st2, coded] = group_by_coded_dense(ints, 0, 20, {1, 1}, {0, 4}, 3, true);
  ASSERT_EQ(st2, plan_ok);
  expect_same(coded, s2, false, "coded");
  // Keys run from 0 to 19, so a domain of 19 leaves key 19 outside. The engine must report this
  // through its status.
  EXPECT_EQ(group_by_dense(ints, 0, {1}, {0}, 4, 19).first, plan_bad_key);
  EXPECT_EQ(group_by_coded_dense(ints, 0, 19, {1}, {0}, 4, false).first, plan_bad_key);
  // The coded engine takes codes 0 to 4, as the cases above use them. Variance, code 5, is refused
  // with a status of its own.
  EXPECT_EQ(group_by_coded_dense(ints, 0, 20, {1}, {5}, 4, false).first, plan_unsupported_aggregation);
}

// Columns without an entry in valid count as fully valid. n_rows comes from the last column, so
// the columns must have equal lengths.
Batch table(std::vector<std::vector<double>> cols, std::vector<std::vector<uint8_t>> valid = {}) {
  Batch b;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    b.n_rows = static_cast<int64_t>(cols[i].size());
    std::vector<uint8_t> ok = i < valid.size() ? valid[i] : std::vector<uint8_t>(cols[i].size(), 1);
    b.names.push_back("c" + std::to_string(i));
    b.types.push_back(0);
    b.columns.push_back(column_from_values(cols[i], ok));
  }
  return b;
}

TEST(GroupByEngines, AccumulatorRulesAndMedian) {
  Batch b = table({{5, 3, 5, 7, 5, 3}, {1, 2, 3, 4, 2, NAN}});
  GroupResult r = group_by_serial(b, {0}, {1, 1, 1, 1, 1, 1, 1, 1}, kAll);
  // Groups come out in order of first appearance. With eight aggregates, group 5 fills cells 0 to
  // 7, group 3 cells 8 to 15 and group 7 cells 16 to 23, which is where the offsets below come
  // from.
  EXPECT_EQ(r.keys, (std::vector<double>{5, 3, 7}));
  // group 5 holds 1, 3, 2: sum 6, avg 2, min 1, max 3, count 3, var 1, std 1, median 2
  std::vector<double> g5(r.values.begin(), r.values.begin() + 8);
  EXPECT_EQ(g5, (std::vector<double>{6, 2, 1, 3, 3, 1, 1, 2}));
  // group 3 holds 2 and NaN: NaN never reaches min, max or median.
  EXPECT_EQ(r.values[8 + 2], 2.0);
  EXPECT_EQ(r.values[8 + 7], 2.0);
  // The sum does take in the NaN, unlike min, max and median.
  EXPECT_TRUE(std::isnan(r.values[8 + 0]));
  // group 7 holds one value: var and std null.
  EXPECT_EQ(r.valid[16 + 5], 0);
  EXPECT_EQ(r.valid[16 + 6], 0);
  Batch even = table({{1, 2, 3, 4}});
  GroupResult w = group_whole_table(even, {0, 0, 0}, {7, 5, 1});
  // For 1, 2, 3, 4 the median is the mean of the middle pair, 2.5. The squared deviations add up
  // to 5 and are divided by n - 1 = 3, the sample variance.
  EXPECT_EQ(w.values, (std::vector<double>{2.5, 5.0 / 3.0, 2.5}));
  Batch allnull = table({{1, 1}, {0, 0}}, {{1, 1}, {0, 0}});
  GroupResult n = group_by_serial(allnull, {0}, {1, 1, 1, 1, 1}, {0, 1, 4, 5, 7});
  // A group whose values are all null still appears. Its sum and count are valid cells, while
  // average, variance and median are null.
  EXPECT_EQ(n.valid, (std::vector<uint8_t>{1, 0, 1, 0, 0}));
  Batch zeros = table({{0.0, -0.0, NAN, -NAN}, {1, 2, 3, 4}}, {{1, 1, 1, 1}});
  GroupResult z = group_by_serial(zeros, {0}, {1}, {0});
  ASSERT_EQ(z.keys.size(), 2u);
  // Both zeros share a group, 1 + 2 = 3, and so do NaNs of either sign, 3 + 4 = 7.
  EXPECT_EQ(z.values, (std::vector<double>{3, 7}));
}

TEST(GroupByEngines, PlansFollowTheDomainRules) {
  Batch ym = table({{2020, 2021, 2022, 2023, 2022}, {1, 12, 5, 3, 5}});
  KeyDomainPlan kp = plan_key_domain(ym, {0, 1}, 65536);
  EXPECT_EQ(kp.status, plan_ok);
  // Four years times twelve months give 48 slots. The first key varies fastest: year offset 3 and
  // month offset 11 land on 3 + 11 * 4 = 47, the last slot.
  EXPECT_EQ(kp.domain, 48);
  EXPECT_EQ(kp.stride, (IntList{1, 4}));
  EXPECT_EQ(fused_segment_capacity(1000000, 8, 4096, 65536), 8580);
  // The column spans 2^20 codes, so naming it twice as a key asks for 2^40 slots, which must be
  // refused before anything of that size is allocated.
  Batch wide = table({{0, 1048575}});
  EXPECT_EQ(plan_key_domain(table({{3.5}}), {0}, 10).status, plan_bad_key);
  EXPECT_EQ(plan_key_domain(wide, {0, 0}, 10).status, plan_domain_refused);
  // The two calls differ just in the next-to-last argument, so the budget limit lies between 6 and
  // 7 for this domain and these aggregates.
  EXPECT_EQ(coded_dense_admit(200000, 4, {0, 0, 0, 0}, 6, true), plan_ok);
  EXPECT_EQ(coded_dense_admit(200000, 4, {0, 0, 0, 0}, 7, true), plan_over_budget);
}

}  // namespace
}  // namespace vorn::groupby

namespace vorn::groupby {
namespace {

// Values that stress the accumulator rule: NaN, both zeros, overflowing
// sums, denormals (flushed in the pool's passes), ties and plain numbers.
std::vector<double> hard_values(int64_t n, std::mt19937_64& rng, bool denormals) {
  // Sums over these depend on their order: 1e16 + 1.0 rounds back to 1e16, and 1e308 twice
  // overflows to infinity unless a -1e308 comes between. A changed order of additions can
  // therefore show up in a bitwise comparison.
  const double pool[] = {NAN, -0.0, 0.0, 1e308, -1e308, 1e-300, 3.5, -2.25, 3.5, 7.0, -0.0, 1e16, 1.0};
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& x : v) {
    // Different bits of one draw choose the branch and the value. A quarter of the rows come from
    // the pool and, if asked for, one in sixteen is a denormal. The two remainders can't both
    // hold, so the order of the tests does not matter.
    uint64_t r = rng();
    if (r % 4 == 0) x = pool[(r >> 8) % (sizeof(pool) / sizeof(pool[0]))];
    else if (denormals && r % 16 == 1) x = (r >> 20) % 2 ? 5e-324 : -1e-310;
    else x = std::ldexp(static_cast<double>(r >> 11), -45) - 100.0;
  }
  return v;
}

Batch keyed_table(int64_t n, int64_t domain, uint64_t seed, double null_key_rate, double null_value_rate,
                  bool denormals) {
  std::mt19937_64 rng(seed);
  std::vector<double> keys(static_cast<std::size_t>(n));
  std::vector<uint8_t> key_ok(static_cast<std::size_t>(n), 1), val_ok(static_cast<std::size_t>(n), 1);
  std::uniform_real_distribution<double> u(0, 1);
  for (int64_t i = 0; i < n; ++i) {
    // Skewed: half the rows on a few hot codes, so groups span many chunks.
    keys[i] = static_cast<double>(rng() % 2 ? rng() % static_cast<uint64_t>(std::min<int64_t>(7, domain))
                                            : rng() % static_cast<uint64_t>(domain));
    if (u(rng) < null_key_rate) key_ok[i] = 0;
    if (u(rng) < null_value_rate) val_ok[i] = 0;
  }
  std::vector<double> a = hard_values(n, rng, denormals), b = hard_values(n, rng, denormals);
  // Null cells of a are set to 0, so an engine that overlooked the validity flag would add plain
  // zeros to its sums but still count too many rows.
  for (int64_t i = 0; i < n; ++i)
    if (!val_ok[i]) a[i] = 0;
  Batch t;
  t.names = {"k", "a", "b"};
  t.types = {0, 0, 0};
  t.columns = {column_from_values(keys, key_ok), column_from_values(a, val_ok),
               column_from_values(b, std::vector<uint8_t>(static_cast<std::size_t>(n), 1))};
  t.n_rows = n;
  return t;
}

// The destructor also runs when an ASSERT returns early, so a forced threshold does not carry over
// into later tests.
struct ThresholdReset {
  ~ThresholdReset() { set_coded_key_range_threshold_for_testing(0); }
};

TEST(GroupByEngines, CodedDenseKeyRangeFormEqualsTheChunkTables) {
  ThresholdReset reset;
  struct Case {
    int64_t rows, domain, workers;
    double null_keys, null_values;
    IntList values, codes;
  };
  const std::vector<Case> cases = {
      {5000, 40, 3, 0, 0, {1, 2, 1, 2, 1}, {0, 1, 2, 3, 4}},         // dense layout
      {5000, 40, 3, 0.02, 0.1, {1, 2, 1, 2, 1}, {0, 1, 2, 3, 4}},    // sparse layout, null keys
      {70000, 20000, 7, 0, 0, {1, 1}, {1, 0}},                       // many codes, chunks cut groups
      {70000, 20000, 1, 0.01, 0.05, {1, 2, 2}, {3, 2, 1}},           // one chunk
      {70000, 50000, 15, 0, 0.3, {1}, {0}},                           // more workers than hot codes
      {70000, 300000, 5, 0, 0.1, {1, 2}, {1, 3}},                     // more owner ranges than threads
      {3, 5, 8, 0, 0, {1, 2}, {0, 2}},                                // fewer rows than workers
  };
  uint64_t seed = 900;
  for (const Case& c : cases) {
    for (bool denormals : {false, true}) {
      Batch t = keyed_table(c.rows, c.domain, ++seed, c.null_keys, c.null_values, denormals);
      std::string what = "rows " + std::to_string(c.rows) + " domain " + std::to_string(c.domain) + " workers " +
                         std::to_string(c.workers) + (denormals ? " denormals" : "");
      // The huge threshold forces the chunk tables and the threshold of 1 forces the key ranges,
      // so both forms run on the same table whatever its size.
      set_coded_key_range_threshold_for_testing(int64_t{1} << 40);
      auto [s1, chunks] = group_by_coded_dense(t, 0, c.domain, c.values, c.codes, c.workers, true);
      set_coded_key_range_threshold_for_testing(1);
      auto [s2, ranges] = group_by_coded_dense(t, 0, c.domain, c.values, c.codes, c.workers, true);
      ASSERT_EQ(s1, plan_ok) << what;
      ASSERT_EQ(s2, plan_ok) << what;
      expect_same(ranges, chunks, true, what);
      // With one worker there are no partial sums to merge, so even the serial engine must agree
      // to the bit. Runs with denormals are left out because the pool's passes flush them.
      if (c.workers == 1 && !denormals) expect_same(ranges, group_by_serial(t, {0}, c.values, c.codes), true, what);
    }
  }
  // A key outside the domain, far down the table, is refused by both forms.
  Batch t = keyed_table(70000, 30000, 77, 0, 0, false);
  std::vector<double> keys = columnar::column_raw_values(t.columns[0]);
  // Valid codes for this domain end at 29,999, so 30,000 is the first one outside. Row 69,990 lies
  // in the last of the four workers' share, so a check of the leading rows alone would miss it.
  keys[69990] = 30000;
  t.columns[0] = column_from_values(keys, std::vector<uint8_t>(keys.size(), 1));
  set_coded_key_range_threshold_for_testing(1);
  EXPECT_EQ(group_by_coded_dense(t, 0, 30000, {1}, {0}, 4, true).first, plan_bad_key);
  // 2.5 is within the range but is not an integer, so a bounds check alone would let it through.
  keys[69990] = 2.5;
  t.columns[0] = column_from_values(keys, std::vector<uint8_t>(keys.size(), 1));
  EXPECT_EQ(group_by_coded_dense(t, 0, 30000, {1}, {0}, 4, true).first, plan_bad_key);
}

TEST(GroupByEngines, WholeTableEqualsTheRowLoopOfTheFullUpdate) {
  for (int64_t n : {1000, 65536, 200000}) {
    Batch t = keyed_table(n, 10, 500 + static_cast<uint64_t>(n), 0, 0.05, true);
    // The table has three columns, so index 7 names none, and its aggregate must come out null
    // instead of reading past the columns.
    const IntList values = {1, 2, 1, 1, 2, 1, 1, 2, 7}, codes = {0, 0, 1, 2, 3, 3, 4, 5, 6};
    // The expected result is built one row at a time, with one full accumulator per aggregate. The
    // comparison is bitwise, so the engine's sums and variances must equal those of a plain loop
    // in row order.
    std::vector<GroupAccumulator> want(values.size());
    for (int64_t r = 0; r < n; ++r)
      for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k] >= static_cast<int64_t>(t.columns.size())) continue;  // outside the batch: all null
        const Column& c = t.columns[static_cast<std::size_t>(values[k])];
        if (columnar::row_valid(c, r)) accumulate_full(want[k], columnar::column_raw_value(c, r));
      }
    GroupResult expected = finalize_groups({}, 0, want, static_cast<int64_t>(values.size()), codes, 0);
    expect_same(group_whole_table(t, values, codes), expected, true, "whole table at " + std::to_string(n));
  }
  // Ties between the zeros: the first in row order stays, in every chunk order.
  std::vector<double> zeros(100000, 1.0);
  zeros[40000] = -0.0;
  zeros[90000] = 0.0;
  Batch z;
  z.names = {"v"};
  z.types = {0};
  z.columns = {column_from_values(zeros, std::vector<uint8_t>(zeros.size(), 1))};
  z.n_rows = 100000;
  GroupResult r = group_whole_table(z, {0, 0}, {2, 3});
  // The zeros compare equal, so a value check would accept either. The sign bit shows that row
  // 40,000 won over row 90,000.
  EXPECT_TRUE(same_bits(r.values[0], -0.0));
  EXPECT_TRUE(same_bits(r.values[1], 1.0));
}

TEST(GroupByEngines, BandedOnCompactStateEqualsTheFullAccumulators) {
  struct Reset {
    ~Reset() { set_compact_state_for_testing(true); }
  } reset;
  for (int64_t workers : {2, 5, 15}) {
    Batch t = keyed_table(120000, 900, 40 + static_cast<uint64_t>(workers), 0.01, 0.05, true);
    // Naming column 0 twice leaves the groups as they are but widens the key to two, so the
    // multi-key form is tested on the same data.
    for (const IntList& keys : {IntList{0}, IntList{0, 0}}) {
      // Column 9 does not exist in this table, which checks that both state layouts treat a
      // missing column alike.
      const IntList values = {1, 2, 1, 2, 1, 9}, codes = {0, 1, 2, 3, 4, 1};
      set_compact_state_for_testing(false);
      GroupResult full = group_by_banded(t, keys, values, codes, workers);
      set_compact_state_for_testing(true);
      GroupResult compact = group_by_banded(t, keys, values, codes, workers);
      expect_same(compact, full, true, "banded at " + std::to_string(workers) + " workers, " +
                                           std::to_string(keys.size()) + " key(s)");
    }
  }
}

TEST(GroupByEngines, CompactRadixAndFusedEqualTheSerialEngine) {
  const IntList five = {0, 1, 2, 3, 4};
  for (uint64_t seed : {1u, 2u}) {
    std::mt19937_64 rng(seed);
    const int64_t n = 200000;
    std::vector<double> keys(n), vals = hard_values(n, rng, false);
    std::vector<uint8_t> ok(n, 1);
    for (int64_t i = 0; i < n; ++i) {
      // Adding 0.5 keeps these keys non-integral, so the engines for integer codes are ruled out.
      // 200,000 rows over 60,000 keys leave about three rows in a group.
      keys[i] = 0.5 + static_cast<double>(rng() % 60000);
      if (rng() % 5000 == 0) keys[i] = rng() % 2 ? -0.0 : 0.0;  // one group for both zeros
      if (rng() % 5000 == 1) keys[i] = NAN;
    }
    Batch t;
    t.names = {"k", "v", "w"};
    t.types = {0, 0, 0};
    t.columns = {column_from_values(keys, ok), column_from_values(vals, ok)};
    // The third column repeats the values of the second with about one in twenty null, so the
    // switch from fused to radix below is due to the nulls alone.
    for (int64_t i = 0; i < n; ++i) ok[i] = rng() % 20 != 0;
    t.columns.push_back(column_from_values(vals, ok));
    t.n_rows = n;
    GroupResult serial = group_by_serial(t, {0}, {1, 1, 1, 1, 1}, five);
    GroupResult fused = group_by_composed(t, {0}, {1, 1, 1, 1, 1}, five, 8);
    EXPECT_STREQ(fused.engine, "fused");
    expect_same(fused, serial, true, "fused, seed " + std::to_string(seed));
    // Null values send it to the radix engine.
    GroupResult serial_nulls = group_by_serial(t, {0}, {2, 2, 2, 2, 2}, five);
    GroupResult radix = group_by_composed(t, {0}, {2, 2, 2, 2, 2}, five, 8);
    EXPECT_STREQ(radix.engine, "radix");
    expect_same(radix, serial_nulls, true, "radix, seed " + std::to_string(seed));
    expect_same(group_by_many_radix(t, {0, 0}, {2, 1}, {2, 0}, 5), group_by_serial(t, {0, 0}, {2, 1}, {2, 0}), true,
                "radix, two keys");
  }
}

// The query's columns read no counts: the one-pass engines then build none,
// every other cell as with them.
TEST(GroupByEngines, SharedGroupsWithoutCountsKeepEveryOtherCell) {
  const IntList five = {0, 1, 2, 3, 4};
  std::mt19937_64 rng(31);
  // Past a million cells: the result's lists (without counts) are cleared
  // on the pool.
  const int64_t n = 400000;
  std::vector<double> fractional(n), integral(n), vals = hard_values(n, rng, false);
  for (int64_t i = 0; i < n; ++i) {
    // The two key columns differ in kind: the fractional one leads to the fused engine and the
    // integral one to coded_dense.
    fractional[i] = 0.5 + static_cast<double>(rng() % 400000);
    integral[i] = static_cast<double>(rng() % 400000);
  }
  const std::vector<uint8_t> ok(n, 1);
  Batch t;
  t.names = {"f", "i", "v"};
  t.types = {0, 0, 0};
  t.columns = {column_from_values(fractional, ok), column_from_values(integral, ok), column_from_values(vals, ok)};
  t.n_rows = n;
  struct Case {
    int64_t key, workers;
    const char* engine;
  };
  for (const Case& c : {Case{0, 8, "fused"}, Case{1, 8, "coded_dense"}, Case{1, 1, "coded_dense"}}) {
    const std::string what = std::string(c.engine) + ", " + std::to_string(c.workers) + " workers";
    // The runs differ just in the last argument, which asks for counts. Any other difference
    // between the results would mean that leaving out the counts changed the grouping or the
    // values.
    SharedGroups bare = group_by_shared(t, {c.key}, {2, 2, 2, 2, 2}, five, c.workers, 6);
    SharedGroups counted = group_by_shared(t, {c.key}, {2, 2, 2, 2, 2}, five, c.workers, 6, true);
    EXPECT_STREQ(bare.result.engine, c.engine) << what;
    EXPECT_TRUE(bare.result.counts.empty()) << what;
    // This confirms that the large path was taken. Drawing 400,000 times from 400,000 keys hits
    // about 253,000 of them, and five aggregates each give some 1.26 million cells, above 2^20 =
    // 1,048,576.
    EXPECT_GE(bare.result.values.size(), std::size_t{1} << 20) << what;
    ASSERT_EQ(bare.result.keys.size(), counted.result.keys.size()) << what;
    for (std::size_t i = 0; i < bare.result.keys.size(); ++i)
      ASSERT_TRUE(same_bits(bare.result.keys[i], counted.result.keys[i])) << what << " key " << i;
    ASSERT_EQ(bare.result.values.size(), counted.result.values.size()) << what;
    for (std::size_t i = 0; i < bare.result.values.size(); ++i) {
      ASSERT_EQ(bare.result.valid[i], counted.result.valid[i]) << what << " cell " << i;
      ASSERT_TRUE(same_bits(bare.result.values[i], counted.result.values[i])) << what << " cell " << i;
    }
    // The counted cells against the serial engine's: bit for bit where no
    // chunk sums are merged, else their counts and flags (the values' sums
    // cancel in other orders).
    GroupResult serial = group_by_serial(t, {c.key}, {2, 2, 2, 2, 2}, five);
    if (c.workers == 1 || c.key == 0) {
      expect_same(counted.result, serial, true, what);
    } else {
      ASSERT_EQ(counted.result.counts.size(), serial.counts.size()) << what;
      for (std::size_t i = 0; i < serial.counts.size(); ++i) {
        ASSERT_EQ(counted.result.counts[i], serial.counts[i]) << what << " cell " << i;
        ASSERT_EQ(counted.result.valid[i], serial.valid[i]) << what << " cell " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::groupby
