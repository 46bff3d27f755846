// Module sketch end to end on worker_s021. Hash values were checked with an
// independent model of the hashes.
#include <string>
#include <vector>

#include "s021_fixture.h"

namespace vorn::testing {
namespace {

// Sends JSON calls to the worker and compares whole replies with expected text. The builders cms,
// hll and registers write records in wire form, and the same text serves as argument and as
// expected result. State travels inside these records: an add takes the record as its first
// argument and answers null together with the changed record, so the rows of a table do not depend
// on one another. Creation, hashing, updates and estimates come first, then records that are
// refused, then argument counts.
class Sketch : public S021Suite {};

const std::string M = "sketch";

// The fields are positional: counter rows, width, depth, then one seed per row. create_cms takes
// width before depth, so "[3,2]" yields two rows of three counters.
std::string cms(const std::string& fields) { return R"({"__corvane_struct":"CountMinSketch","v":[)" + fields + "]}"; }
std::string hll(const std::string& fields) { return R"({"__corvane_struct":"HyperLogLog","v":[)" + fields + "]}"; }

// A register list of m entries, zero but for the given (index, rank) pairs.
std::string registers(int m, const std::vector<std::pair<int, int>>& set = {}) {
  // m must not be negative, since the cast would turn it into a huge size, and an index in set
  // must lie in 0..m-1 because the writes below are unchecked.
  std::vector<int> r(static_cast<std::size_t>(m), 0);
  // A repeated index keeps the last rank given, not the highest.
  for (auto [i, v] : set) r[static_cast<std::size_t>(i)] = v;
  std::string out = "[";
  // The comma goes before an entry and is skipped for the first, so m = 0 still yields a valid
  // "[]".
  for (int i = 0; i < m; ++i) out += (i ? "," : "") + std::to_string(r[static_cast<std::size_t>(i)]);
  return out + "]";
}

// An empty 3 by 2 sketch. The second seed is the first plus 1000003, and the expectations for
// create_cms rely on these same two values.
const std::string kCms32 = cms("[[0,0,0],[0,0,0]],3,2,[7,1000010]");

TEST_F(Sketch, CountMinCreateHashAddQuery) {
  // Item 1 falls in column 0 of both rows. For the first row this is the cms_hash case [1,7,3]
  // below, which answers 0.
  const std::string once = cms("[[1,0,0],[1,0,0]],3,2,[7,1000010]");
  const std::string twice = cms("[[2,0,0],[2,0,0]],3,2,[7,1000010]");
  // cms_hash takes item, seed and width; a width of 0 answers 0 and a negative width gives a
  // result of zero or below. An add without a count adds 1, while a given count may be negative: 2
  // with -5 becomes -3 in both rows. Counters wrap at 64 bits, so the largest value plus 1 becomes
  // the smallest. At depth 0 an add has no row to change, yet the record is still reported.
  expect_replies(M,
                 {
                     {"create_cms", "[3,2]", ok(kCms32)},
                     {"create_cms", "[3,0]", ok(cms("[],3,0,[]"))},
                     {"create_cms", "[0,2]", ok(cms("[[],[]],0,2,[7,1000010]"))},
                     {"create_cms", "[-4,1]", ok(cms("[[]],-4,1,[7]"))},
                     {"cms_hash", "[1,7,3]", ok("0")},
                     {"cms_hash", "[42,7,100]", ok("11")},
                     {"cms_hash", "[0,7,10]", ok("7")},
                     {"cms_hash", "[-5,7,10]", ok("8")},
                     {"cms_hash", "[5,7,0]", ok("0")},
                     {"cms_hash", "[2,7,-5]", ok("-4")},  // floored by a negative width
                     {"cms_hash", "[42,1000010,100]", ok("11")},
                     {"cms_hash", "[-9223372036854775808,-1,1000]", ok("328")},  // products wrap
                     {"cms_hash", "[4611686018427387904,4,7]", ok("3")},
                     {"cms_add", "[" + kCms32 + ",1]", mutated("null", once)},
                     {"cms_add", "[" + once + ",1,1]", mutated("null", twice)},
                     {"cms_query", "[" + twice + ",1]", ok("2")},
                     {"cms_query", "[" + twice + ",2]", ok("0")},
                     {"cms_add", "[" + twice + ",1,-5]", mutated("null", cms("[[-3,0,0],[-3,0,0]],3,2,[7,1000010]"))},
                     {"cms_add", "[" + cms("[[9223372036854775807,0,0]],3,1,[7]") + ",1]",
                      mutated("null", cms("[[-9223372036854775808,0,0]],3,1,[7]"))},
                     {"cms_query", "[" + cms("[[4,0,0]],3,0,[7]") + ",1]", ok("4")},  // row 0 is read at depth 0
                     {"cms_add", "[" + cms("[[4,0,0]],3,0,[7]") + ",1]", mutated("null", cms("[[4,0,0]],3,0,[7]"))},
                 });
}

TEST_F(Sketch, HyperLogLogCreateHashAddCount) {
  // The expected registers follow from reading the hash as 31 bits: the top p bits choose the
  // register, and the rank is one more than the leading zeros in the rest. Item 1 hashes to
  // 824515495; with p = 4, shifting right by 27 gives register 6, and the remainder 19209127 has
  // two leading zeros in 27 bits, hence rank 3. Item 0 leaves 27 zero bits, hence rank 28. Items
  // are cut to 32 bits before hashing, so 4294967297 matches item 1.
  expect_replies(M, {
                        {"create_hll", "[]", ok(hll(registers(1024) + ",1024,10"))},
                        {"create_hll", "[4]", ok(hll(registers(16) + ",16,4"))},
                        {"create_hll", "[0]", ok(hll("[0],1,0"))},
                        {"hll_hash", "[0]", ok("0")},
                        {"hll_hash", "[1]", ok("824515495")},
                        {"hll_hash", "[2]", ok("1722258072")},
                        {"hll_hash", "[-1]", ok("539527247")},
                        {"hll_hash", "[4294967297]", ok("824515495")},
                        {"hll_add", "[" + hll(registers(16) + ",16,4") + ",1]",
                         mutated("null", hll(registers(16, {{6, 3}}) + ",16,4"))},
                        {"hll_add", "[" + hll(registers(16) + ",16,4") + ",2]",
                         mutated("null", hll(registers(16, {{12, 1}}) + ",16,4"))},
                        {"hll_add", "[" + hll(registers(16) + ",16,4") + ",0]",
                         mutated("null", hll(registers(16, {{0, 28}}) + ",16,4"))},
                        {"hll_add", "[" + hll(registers(1024) + ",1024,10") + ",1]",
                         mutated("null", hll(registers(1024, {{393, 3}}) + ",1024,10"))},
                        // a second add of the same item changes nothing but still reports the record
                        {"hll_add", "[" + hll(registers(16, {{6, 3}}) + ",16,4") + ",1]",
                         mutated("null", hll(registers(16, {{6, 3}}) + ",16,4"))},
                        {"hll_count", "[" + hll(registers(16) + ",16,4") + "]", ok("0.0")},
                        // 16 ln(16/15) through the runtime's ln (about 1.03262)
                        {"hll_count", "[" + hll(registers(16, {{6, 3}}) + ",16,4") + "]", ok("1.0326163382216307")},
                        {"hll_count", "[" + hll("[],0,0") + "]", non_finite(M, "hll_count")},
                    });
}

TEST_F(Sketch, LeadingZerosForEveryWidth) {
  // The second argument is the width, 32 when left out. Bits above the width are ignored:
  // 4294967296 has only bit 32 set, so it counts as 0 and answers 32. With width 8, the value 1
  // has seven zeros ahead of its lowest bit.
  expect_replies(M, {
                        {"leading_zeros", "[0]", ok("32")},
                        {"leading_zeros", "[1]", ok("31")},
                        {"leading_zeros", "[2147483648]", ok("0")},
                        {"leading_zeros", "[-1]", ok("0")},
                        {"leading_zeros", "[4294967296]", ok("32")},
                        {"leading_zeros", "[1,8]", ok("7")},
                        {"leading_zeros", "[0,5]", ok("5")},
                        {"leading_zeros", "[1,64]", ok("63")},
                        {"leading_zeros", "[-1,64]", ok("0")},
                        // widths outside 1..64: nothing to count below 1, sign extension above 64
                        {"leading_zeros", "[1,0]", ok("0")},
                        {"leading_zeros", "[1,-3]", ok("0")},
                        {"leading_zeros", "[1,70]", ok("69")},
                        {"leading_zeros", "[0,100]", ok("100")},
                        {"leading_zeros", "[-1,70]", ok("0")},
                    });
}

// Records are checked against every index the call would touch; a refused
// call answers no mutated_args.
TEST_F(Sketch, RecordsThatDoNotCoverTheirIndicesAreRefused) {
  // The records fail for different reasons: a missing or extra field, too few rows or seeds, a row
  // too short for the item's column, or a precision that does not fit the hash. Width -5 ties in
  // with the cms_hash case above, where item 2 gets column -4. Width 0 hashes to column 0, which
  // an empty row lacks, and a query at depth 0 still needs row 0. The large create_cms sizes must
  // be turned down before allocation: 10000000 by 4 is 40 million counters, about 80 MB as text.
  expect_replies(M, {
                        {"cms_add", "[" + cms("[[0,0,0],[0,0,0]],3,2") + ",1]", generic(M, "cms_add")},
                        {"cms_query", "[" + cms("[[0,0,0]],3,2,[7,1000010]") + ",1]", generic(M, "cms_query")},
                        {"cms_add", "[" + cms("[[0,0,0],[0,0,0]],3,2,[7]") + ",1]", generic(M, "cms_add")},
                        {"cms_add", "[" + cms("[[0,0,0],[0]],3,2,[7,1000010]") + ",2]", generic(M, "cms_add")},
                        {"cms_add", "[" + cms("[[0,0,0]],-5,1,[7]") + ",2]", generic(M, "cms_add")},
                        {"cms_add", "[" + cms("[[],[]],0,2,[7,1000010]") + ",2]", generic(M, "cms_add")},
                        {"cms_query", "[" + cms("[],3,0,[]") + ",1]", generic(M, "cms_query")},
                        {"hll_add", "[" + hll(registers(16) + ",16,4,0") + ",1]", generic(M, "hll_add")},
                        {"hll_add", "[" + hll(registers(4) + ",16,4") + ",1]", generic(M, "hll_add")},
                        {"hll_add", "[" + hll(registers(16) + ",16,40") + ",1]", generic(M, "hll_add")},
                        {"hll_add", "[" + hll(registers(16) + ",16,-1") + ",1]", generic(M, "hll_add")},
                        {"hll_count", "[" + hll(registers(4) + ",16,4") + "]", generic(M, "hll_count")},
                        {"create_hll", "[32]", generic(M, "create_hll")},
                        {"create_hll", "[-1]", generic(M, "create_hll")},
                        {"create_hll", "[25]", generic(M, "create_hll")},  // 2^25 registers exceed a 64 MB reply
                        {"create_cms", "[10000000,4]", generic(M, "create_cms")},
                        {"create_cms", "[1,9223372036854775807]", generic(M, "create_cms")},
                        {"create_cms", "[9223372036854775807,9223372036854775807]", generic(M, "create_cms")},
                    });
}

TEST_F(Sketch, ArityAndNames) {
  // The last two arguments of arity are the accepted counts as worded in the message and the count
  // actually sent. Optional parameters show up as "2 or 3", "0 or 1" and "1 or 2". The bare 1
  // passed to hll_add is no record, yet the count is what gets reported.
  expect_replies(M, {
                        {"create_cms", "[1]", arity(M, "create_cms", "2", 1)},
                        {"cms_hash", "[1,2]", arity(M, "cms_hash", "3", 2)},
                        {"cms_add", "[" + kCms32 + "]", arity(M, "cms_add", "2 or 3", 1)},
                        {"cms_query", "[]", arity(M, "cms_query", "2", 0)},
                        {"create_hll", "[1,2]", arity(M, "create_hll", "0 or 1", 2)},
                        {"hll_hash", "[]", arity(M, "hll_hash", "1", 0)},
                        {"leading_zeros", "[]", arity(M, "leading_zeros", "1 or 2", 0)},
                        {"hll_add", "[1]", arity(M, "hll_add", "2", 1)},
                        {"hll_count", "[1,2]", arity(M, "hll_count", "1", 2)},
                        {"hll_merge", "[]", unknown_function(M, "hll_merge")},
                    });
}

}  // namespace
}  // namespace vorn::testing
