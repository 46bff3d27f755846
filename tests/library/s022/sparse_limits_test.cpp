// The size and work limits of sparse_numerics.spmv and .diagnostics, with
// inputs too long for a case file: each refusal comes before the work, and
// the worker answers the next call.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class SparseLimits : public LibrarySuite<kWorker> {};

const std::string kSpmv = "sparse_numerics.spmv";
const std::string kDiag = "sparse_numerics.diagnostics";

std::string range_list(int n) {
  std::string s = "[";
  for (int i = 0; i <= n; ++i) s += (i ? "," : "") + std::to_string(i);
  return s + "]";
}

std::string repeat_list(int n, const std::string& v) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + v;
  return s + "]";
}

// Flat arrays of an n x 1 column of ones and of a 1 x n row of ones.
std::string column_of_ones(int n) {
  return range_list(n) + "," + repeat_list(n, "0") + "," + repeat_list(n, "1") + "," + std::to_string(n) + ",1";
}
std::string row_of_ones(int n) {
  return "[0," + std::to_string(n) + "]," + range_list(n - 1) + "," + repeat_list(n, "1") + ",1," + std::to_string(n);
}
std::string record(const std::string& flat) {
  return R"({"__corvane_struct":"CSRMatrix","v":[)" + flat + ",false,false]}";
}

const std::string kSmallProduct = R"([[0,1],[0],[2],1,1,[0,1],[0],[3],1,1])";
const std::string kSmallAnswer = R"({"__corvane_struct":"SpmvMatrix","v":[0,1,1,1,true,true,[0,1],[0],[6.0]]})";

// 3,400 x 3,400 stored products cannot fit one reply: counted first, then
// refused as the empty matrix (record form) or status 8 (flat form).
TEST_F(SparseLimits, SpgemmRefusesAProductTooLargeToAnswer) {
  const int n = 3400;
  EXPECT_EQ(call(kSpmv, "spmv_spgemm", "[" + record(column_of_ones(n)) + "," + record(row_of_ones(n)) + "]"),
            ok(R"({"__corvane_struct":"CSRMatrix","v":[[0],[],[],0,0,true,true]})"));
  EXPECT_EQ(call(kSpmv, "spmv_spgemm_driver", "[" + column_of_ones(n) + "," + row_of_ones(n) + "]"),
            ok(R"({"__corvane_struct":"SpmvMatrix","v":[8,0,0,0,true,true,[],[],[]]})"));
  EXPECT_EQ(call(kSpmv, "spmv_spgemm_driver", kSmallProduct), ok(kSmallAnswer));
}

// Outer products of 50,000 and 70,000 ones hold far more entries than a
// reply: counting stops once the count is past it, whatever the pairs'
// work, so status 8 is the answer, not the spent budget.
TEST_F(SparseLimits, SpgemmAnswersTooLargeBeforeTheWorkOfThePairs) {
  for (const int n : {50000, 70000}) {
    EXPECT_EQ(call(kSpmv, "spmv_spgemm_driver", "[" + column_of_ones(n) + "," + row_of_ones(n) + "]"),
              ok(R"({"__corvane_struct":"SpmvMatrix","v":[8,0,0,0,true,true,[],[],[]]})"))
        << n;
  }
  EXPECT_EQ(call(kSpmv, "spmv_spgemm_driver", kSmallProduct), ok(kSmallAnswer));
}

// A 1 x 1 matrix of 104,000 duplicate entries times a row of 104,000 ones:
// a product of 104,000 entries, but 1.08e10 pairs to visit, ten times the
// budget.
TEST_F(SparseLimits, SpgemmRefusesWorkBeyondTheBudget) {
  const int n = 104000;
  const std::string duplicates =
      "[0," + std::to_string(n) + "]," + repeat_list(n, "0") + "," + repeat_list(n, "1") + ",1,1";
  EXPECT_EQ(call(kSpmv, "spmv_spgemm_driver", "[" + duplicates + "," + row_of_ones(n) + "]"),
            generic(kSpmv, "spmv_spgemm_driver"));
  EXPECT_EQ(call(kSpmv, "spmv_spgemm_driver", kSmallProduct), ok(kSmallAnswer));
}

// The dense inverse is built up to order 4,096, whatever max_n allows.
TEST_F(SparseLimits, ConditionEstimateCapsTheOrder) {
  const int big = 4097;
  const std::string empty_big = repeat_list(big + 1, "0") + ",[],[]," + std::to_string(big) + "," + std::to_string(big);
  EXPECT_EQ(call(kDiag, "sparse_condition_estimate_driver", "[" + empty_big + ",1000000000]"),
            ok(R"({"__corvane_struct":"SparseConditionEstimate","v":[21,false,4097,0.0,0.0,false]})"));
  const int n = 600;
  const std::string identity = range_list(n) + "," + range_list(n - 1) + "," + repeat_list(n, "1") + "," +
                               std::to_string(n) + "," + std::to_string(n);
  EXPECT_EQ(call(kDiag, "sparse_condition_estimate_driver", "[" + identity + ",4096]"),
            ok(R"({"__corvane_struct":"SparseConditionEstimate","v":[0,true,600,1.0,1.0,false]})"));
}

}  // namespace
}  // namespace vorn::testing
