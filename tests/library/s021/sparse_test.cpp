// The sparse module's record codec, shared with other builds.
#include "library/sparse.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

namespace vorn::testing {
namespace {

std::string entry(const std::string& fields) { return R"({"__corvane_struct":"COOEntry","v":[)" + fields + "]}"; }

// A matrix from its entries ("r,c,v" each) and its dimensions.
std::string coo(const std::vector<std::string>& entries, const std::string& rows, const std::string& cols) {
  std::string list = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) list += (i ? "," : "") + entry(entries[i]);
  return R"({"__corvane_struct":"SparseMatrixCOO","v":[)" + list + "]," + rows + "," + cols + "]}";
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
