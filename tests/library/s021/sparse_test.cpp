// Module sparse end to end on worker_s021.
#include "library/sparse.h"

#include <string>
#include <vector>

#include "s021_fixture.h"

namespace vorn::testing {
namespace {

class Sparse : public S021Suite {};

const std::string M = "sparse";

std::string entry(const std::string& fields) { return R"({"__corvane_struct":"COOEntry","v":[)" + fields + "]}"; }

// A matrix from its entries ("r,c,v" each) and its dimensions.
std::string coo(const std::vector<std::string>& entries, const std::string& rows, const std::string& cols) {
  std::string list = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) list += (i ? "," : "") + entry(entries[i]);
  return R"({"__corvane_struct":"SparseMatrixCOO","v":[)" + list + "]," + rows + "," + cols + "]}";
}

TEST_F(Sparse, FromDense) {
  expect_replies(
      M,
      {
          {"sparse_from_dense", "[[[1,0],[0,2.5]]]", ok(coo({"0,0,1.0", "1,1,2.5"}, "2", "2"))},
          {"sparse_from_dense", "[[[1,0],[0,2.5]],0]", ok(coo({"0,0,1.0", "0,1,0.0", "1,0,0.0", "1,1,2.5"}, "2", "2"))},
          {"sparse_from_dense", "[[[1e-16,-1e-16,1e-14,-1e-14]]]", ok(coo({"0,2,1e-14", "0,3,-1e-14"}, "1", "4"))},
          {"sparse_from_dense", "[[]]", ok(coo({}, "0", "0"))},
          {"sparse_from_dense", "[[[1,2],[3,4,5]]]",
           ok(coo({"0,0,1.0", "0,1,2.0", "1,0,3.0", "1,1,4.0", "1,2,5.0"}, "2", "2"))},
          // a row may come as null elements or as base64 bytes (0, 1)
          {"sparse_from_dense", R"([[[1.5,null],"@u8:AAE="],-1])",
           ok(coo({"0,0,1.5", "0,1,0.0", "1,0,0.0", "1,1,1.0"}, "2", "2"))},
          {"sparse_from_dense", "[[[1,2]],1e999]", generic(M, "sparse_from_dense")},
          {"sparse_from_dense", "[[[1,1e999]]]", generic(M, "sparse_from_dense")},
      });
}

TEST_F(Sparse, MatrixVectorProduct) {
  const std::string dup = coo({"0,0,2", "1,1,3", "0,0,1"}, "2", "2");
  expect_replies(
      M, {
             {"sparse_matvec", "[" + dup + ",[1,1]]", ok("[3.0,3.0]")},
             {"sparse_matvec", "[" + dup + ",[1]]", ok("[]")},  // x shorter than cols
             {"sparse_matvec", "[" + coo({"2,0,1"}, "2", "2") + ",[1,1]]", ok("[]")},
             {"sparse_matvec", "[" + coo({"-1,0,1"}, "2", "2") + ",[1,1]]", ok("[]")},
             {"sparse_matvec", "[" + coo({}, "0", "0") + ",[]]", ok("[]")},
             // a column equal to cols but inside x uses that element of x
             {"sparse_matvec", "[" + coo({"0,2,4"}, "1", "2") + ",[1,1,5]]", ok("[20.0]")},
             {"sparse_matvec", "[" + coo({"0,3,4"}, "1", "2") + ",[1,1,5]]", ok("[]")},
             {"sparse_matvec", "[" + coo({}, "67108865", "0") + ",[]]", ok("[]")},
             {"sparse_matvec", "[" + coo({}, "-1", "0") + ",[]]", ok("[]")},
             {"sparse_matvec", "[" + dup + ",[1,1e999]]", ok("[]")},
             // one rounding per entry: a product rounded before the sum would give 1.7000000000000002
             {"sparse_matvec", "[" + coo({"0,0,0.1", "0,1,0.1"}, "1", "2") + ",[10,7]]", ok("[1.7]")},
             {"sparse_matvec", "[" + coo({"0,0,1e308", "0,0,1e308"}, "1", "1") + ",[10]]", generic(M, "sparse_matvec")},
             // 2^24 + 1 rows: the zero vector alone would not fit a 64 MB reply
             {"sparse_matvec", "[" + coo({}, "16777217", "0") + ",[]]", generic(M, "sparse_matvec")},
         });
}

TEST_F(Sparse, AddTransposeDensityTrace) {
  const std::string two = coo({"0,1,1.5"}, "2", "2");
  const std::string five = coo({"4,4,2.0", "0,1,1.0"}, "5", "5");
  expect_replies(
      M, {
             {"sparse_add", "[" + two + "," + five + "]", ok(coo({"0,1,1.5", "4,4,2.0", "0,1,1.0"}, "2", "2"))},
             {"sparse_transpose", "[" + coo({"0,2,4"}, "2", "3") + "]", ok(coo({"2,0,4.0"}, "3", "2"))},
             {"sparse_density", "[" + coo({}, "0", "5") + "]", ok("0.0")},
             {"sparse_density", "[" + coo({"0,0,1", "0,0,2", "1,1,0"}, "2", "2") + "]", ok("0.75")},
             {"sparse_density", "[" + coo({"0,0,1"}, "-1", "2") + "]", ok("-0.5")},
             {"sparse_trace", "[" + coo({"0,0,1", "0,0,2", "1,0,5", "7,7,4"}, "2", "2") + "]", ok("7.0")},
             {"sparse_trace", "[" + coo({"1,0,5"}, "2", "2") + "]", ok("0.0")},
             {"sparse_trace", "[" + coo({"0,0,1e308", "1,1,1e308"}, "2", "2") + "]", non_finite(M, "sparse_trace")},
         });
}

TEST_F(Sparse, UndecodableMatricesAndArity) {
  expect_replies(
      M, {
             {"sparse_trace", R"([{"__corvane_struct":"SparseMatrixCOO","v":[[],2]}])", generic(M, "sparse_trace")},
             {"sparse_trace", "[" + coo({"0,0"}, "2", "2") + "]", generic(M, "sparse_trace")},
             {"sparse_trace", "[" + coo({"0,0,1e999"}, "2", "2") + "]", generic(M, "sparse_trace")},
             {"sparse_density", R"([{"__corvane_struct":"SparseMatrixCOO","v":["x",2,2]}])", ok("0.0")},
             {"sparse_from_dense", "[]", arity(M, "sparse_from_dense", "1 or 2", 0)},
             {"sparse_matvec", "[1]", arity(M, "sparse_matvec", "2", 1)},
             {"sparse_add", "[1,2,3]", arity(M, "sparse_add", "2", 3)},
             {"sparse_transpose", "[]", arity(M, "sparse_transpose", "1", 0)},
             {"sparse_trace", "[1,2]", arity(M, "sparse_trace", "1", 2)},
             {"sparse_multiply", "[]", unknown_function(M, "sparse_multiply")},
         });
}

// The record's codec is shared with other builds: its text form round-trips.
TEST(SparseRecord, SharedCodecRoundTrips) {
  using vorn::lib::sparse::SparseMatrixCOO;
  const std::string text = coo({"0,2,4.0", "1,0,-0.5"}, "2", "3");
  SparseMatrixCOO m = codec::decode<SparseMatrixCOO>(text);
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[1].value, -0.5);
  EXPECT_EQ(codec::encode(m), text);
  EXPECT_THROW(codec::decode<SparseMatrixCOO>(coo({"0,0,1e999"}, "1", "1")), std::exception);
}

}  // namespace
}  // namespace vorn::testing
