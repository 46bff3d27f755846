// Module set_ops end to end on worker_s021.
#include "s021_fixture.h"

namespace vorn::testing {
namespace {

// Tables of calls and whole reply texts run through expect_replies, one table per group of
// functions. The inputs deliberately include unsorted lists and lists with repeats, since the
// functions take any list without sorting it first; to_set is the one that sorts and removes
// repeats. The expected values therefore fix what the walks do on such input, not only the results
// for proper sets.
class SetOps : public S021Suite {};

const std::string M = "set_ops";

// Equal heads advance both lists together, so repeats pair off one to one. The union of [1,1] and
// [1] emits the shared 1 and then the 1 left over, giving [1,1]; the difference of the same lists
// drops one pair and keeps the other 1.
TEST_F(SetOps, MergeWalksFollowTheirBranchesOnAnyInput) {
  expect_replies(M, {
                        {"set_union", "[[1,3],[2,3]]", ok("[1,2,3]")},
                        {"set_union", "[[],[]]", ok("[]")},
                        {"set_union", "[[1,1],[1]]", ok("[1,1]")},  // a repeat inside one input survives
                        {"set_union", "[[-5,0],[-7,9]]", ok("[-7,-5,0,9]")},
                        {"set_intersection", "[[1,1],[1,1]]", ok("[1,1]")},
                        {"set_intersection", "[[1,1],[1]]", ok("[1]")},
                        {"set_intersection", "[[1,2],[]]", ok("[]")},
                        {"set_difference", "[[1,2,3],[2]]", ok("[1,3]")},
                        {"set_difference", "[[1,1],[1]]", ok("[1]")},
                        {"set_difference", "[[],[1]]", ok("[]")},
                        {"set_symmetric_difference", "[[1,2],[2,3]]", ok("[1,3]")},
                        {"set_symmetric_difference", "[[1],[]]", ok("[1]")},
                    });
}

// is_subset uses up an element of the second list per match and never goes back. [2,1] in [1,2]
// fails because finding 2 has already passed the 1, and [1,1] in [1] fails for want of a second 1.
TEST_F(SetOps, TestsAndSearch) {
  expect_replies(M, {
                        {"is_subset", "[[],[]]", ok("true")},
                        {"is_subset", "[[1],[]]", ok("false")},
                        {"is_subset", "[[2],[1,2,3]]", ok("true")},
                        {"is_subset", "[[1,1],[1]]", ok("false")},
                        {"is_subset", "[[2,1],[1,2]]", ok("false")},
                        {"is_subset", "[[1,4],[1,2,3]]", ok("false")},
                        {"is_superset", "[[1,2,3],[2]]", ok("true")},
                        {"is_superset", "[[2],[1,2,3]]", ok("false")},
                        {"set_equals", "[[1,2],[2,1]]", ok("false")},
                        {"set_equals", "[[],[]]", ok("true")},
                        {"set_equals", "[[1,1],[1,1]]", ok("true")},
                        {"set_contains", "[[1,3,5],3]", ok("true")},
                        {"set_contains", "[[1,3,5],5]", ok("true")},
                        {"set_contains", "[[1,3,5],4]", ok("false")},
                        {"set_contains", "[[],0]", ok("false")},
                        {"set_contains", "[[5,1,3],5]", ok("false")},  // the search assumes ascending order
                        {"set_cardinality", "[[2,2,3]]", ok("3")},
                        {"to_set", "[[3,1,3,2]]", ok("[1,2,3]")},
                        {"to_set", "[[-1,-1,-7]]", ok("[-7,-1]")},
                        {"to_set", "[[]]", ok("[]")},
                    });
}

// 2^62 is the largest power of two an Int64 holds, so 63 and above answer -1, while a negative
// size answers 0. The argument 3.9 is cut to 3, giving 8. Two empty sets have Jaccard index 1.0,
// which avoids 0 / 0.
TEST_F(SetOps, NumbersJaccardAndPowerSet) {
  expect_replies(M, {
                        {"jaccard_index", "[[],[]]", ok("1.0")},
                        {"jaccard_index", "[[1],[]]", ok("0.0")},
                        {"jaccard_index", "[[1,2],[2,3]]", ok("0.3333333333333333")},
                        {"power_set_size", "[0]", ok("1")},
                        {"power_set_size", "[62]", ok("4611686018427387904")},
                        {"power_set_size", "[63]", ok("-1")},
                        {"power_set_size", "[1000]", ok("-1")},
                        {"power_set_size", "[-1]", ok("0")},
                        {"power_set_size", "[3.9]", ok("8")},
                    });
}

// Elements of the wrong type still count: 1.7 becomes 1 and "x" becomes 0, hence [0,1]. An object
// or a string in place of a list reads as empty.
TEST_F(SetOps, LenientListsAndRefusals) {
  expect_replies(M, {
                        {"set_cardinality", R"([[1.7,"x",true]])", ok("3")},
                        {"to_set", R"([[1.7,"x"]])", ok("[0,1]")},
                        {"set_union", R"([{"a":1},"s"])", ok("[]")},
                        {"to_set", "[[1],[2]]", arity(M, "to_set", "1", 2)},
                        {"set_union", "[[1]]", arity(M, "set_union", "2", 1)},
                        {"power_set_size", "[]", arity(M, "power_set_size", "1", 0)},
                        {"union", "[[1],[2]]", unknown_function(M, "union")},
                    });
}

}  // namespace
}  // namespace vorn::testing
