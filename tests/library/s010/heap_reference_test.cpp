// heap on random lists against Python: heapq.nsmallest and nlargest for the
// k smallest and largest, sorted() for a merge of sorted lists, and
// statistics.median for running medians; and, without a reference layout,
// the heap property and pop order after heapify, push and pop.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Checks the worker's heap calls in two ways. Selection, merging and running medians are compared
// for exact equality with one Python script per round, whose printed numbers are consumed in
// order. The in-place calls are chained instead: the list each reply returns becomes the input of
// the next call, and local checks judge it after each step. Fixed generator seeds make both
// sequences repeatable.
constexpr char kWorker[] = WORKER_S010_BIN;

class HeapReference : public LibrarySuite<kWorker> {};

// Values on a coarse grid so repeats occur and every mean of two is exact.
std::vector<double> random_values(std::mt19937_64& rng, std::size_t len) {
  std::vector<double> v(len);
  // The cast comes before the subtraction because unsigned 3 - 20 would wrap. Results run from
  // -5.0 to 5.0 in steps of 0.25.
  for (double& x : v) x = static_cast<double>(static_cast<int64_t>(rng() % 41) - 20) / 4.0;
  return v;
}

std::string py_list(const std::vector<double>& v) { return json_list(v); }

// The list under "0" of a {"result":...,"mutated_args":{"0":[...]}} reply.
std::vector<double> mutated_list(const std::string& reply) {
  const std::size_t at = reply.find(R"("0":)");
  if (at == std::string::npos) return {};
  // Skips the four characters of the key and drops the two closing braces, then wraps the list as
  // a plain result for reply_numbers. This needs "0" to be the last entry in the reply. A reply
  // without the key gives an empty list.
  return reply_numbers(R"({"result":)" + reply.substr(at + 4, reply.size() - at - 6) + "}");
}

TEST_F(HeapReference, SelectionMergeAndMediansMatchPython) {
  std::mt19937_64 rng(4242);
  for (int round = 0; round < 20; ++round) {
    const std::vector<double> values = random_values(rng, rng() % 60);
    // Ranges from -5 to 64 against lists of 0 to 59 values, so negative and oversized k both
    // occur. The worker gets k unclamped, while the script clamps it to m.
    const auto k = static_cast<int64_t>(rng() % 70) - 5;
    std::vector<std::vector<double>> lists(rng() % 6);
    for (auto& l : lists) {
      l = random_values(rng, rng() % 12);
      std::sort(l.begin(), l.end());
    }
    std::string lists_json = "[", lists_py = "[";
    for (std::size_t i = 0; i < lists.size(); ++i) {
      lists_json += (i ? "," : "") + json_list(lists[i]);
      lists_py += (i ? "," : "") + py_list(lists[i]);
    }
    lists_json += "]";
    lists_py += "]";
    const std::string label = "round " + std::to_string(round), ks = std::to_string(k);
    // Both selections are printed in ascending order, so k_largest is compared that way too. Empty
    // results print blank lines and add no numbers, which keeps the size formula below valid.
    const std::vector<double> want = python_numbers(
        "import heapq, statistics\nv = " + py_list(values) + "\nk = " + ks + "\nL = " + lists_py +
            "\nm = max(0, min(k, len(v)))\n"
            "print(len(v), m)\n"
            "print(*sorted(heapq.nsmallest(m, v)))\n"
            "print(*sorted(heapq.nlargest(m, v)))\n"
            "print(*sorted(x for l in L for x in l))\n"
            "print(*[statistics.median(v[:p]) for p in range(1, len(v) + 1)])\n",
        "heap_selection");
    ASSERT_GE(want.size(), 2u) << label;
    const auto len = static_cast<std::size_t>(want[0]), m = static_cast<std::size_t>(want[1]);
    std::size_t total = 0;
    for (const auto& l : lists) total += l.size();
    ASSERT_EQ(want.size(), 2 + 2 * m + total + len) << label;
    auto at = want.begin() + 2;
    // Hands out the next count values and moves on. The calls must follow the print order: m, m,
    // total, len. Dropping one would shift the slices after it.
    const auto take = [&](std::size_t count) {
      std::vector<double> part(at, at + static_cast<std::ptrdiff_t>(count));
      at += static_cast<std::ptrdiff_t>(count);
      return part;
    };
    const std::string args = "[" + json_list(values) + "," + ks + "]";
    EXPECT_EQ(reply_numbers(call("heap", "k_smallest", args)), take(m)) << label;
    EXPECT_EQ(reply_numbers(call("heap", "k_largest", args)), take(m)) << label;
    EXPECT_EQ(reply_numbers(call("heap", "merge_sorted_lists", "[" + lists_json + "]")), take(total)) << label;
    EXPECT_EQ(reply_numbers(call("heap", "running_median", "[" + json_list(values) + "]")), take(len)) << label;
  }
}

bool min_heap(const std::vector<double>& h) {
  // Starts at 1 because the root has no parent and (0 - 1) would wrap. Nodes 3 and 4 both compare
  // with node 1; equal values are allowed.
  for (std::size_t i = 1; i < h.size(); ++i)
    if (h[(i - 1) / 2] > h[i]) return false;
  return true;
}

bool max_heap(const std::vector<double>& h) {
  for (std::size_t i = 1; i < h.size(); ++i)
    if (h[(i - 1) / 2] < h[i]) return false;
  return true;
}

// Heapify, then push and pop at random: the heap property holds after every
// call, is_min_heap agrees with it, and pops come out in order.
TEST_F(HeapReference, HeapsKeepTheirPropertyAndPopInOrder) {
  std::mt19937_64 rng(77);
  for (const bool is_min : {true, false}) {
    const std::string suffix = is_min ? "_min" : "_max";
    for (int round = 0; round < 12; ++round) {
      std::vector<double> heap = mutated_list(
          call("heap", "heapify" + suffix, "[" + json_list(random_values(rng, rng() % 40)) + "]"));
      ASSERT_TRUE(is_min ? min_heap(heap) : max_heap(heap)) << round;
      for (int step = 0; step < 40; ++step) {
        // Two turns in three push, so the heap tends to grow; a pop turn on an empty heap makes no
        // pop call.
        if (rng() % 3 != 0) {
          const double v = static_cast<double>(static_cast<int64_t>(rng() % 41) - 20) / 4.0;
          heap = mutated_list(call("heap", "heap_push" + suffix, "[" + json_list(heap) + "," + json_number(v) + "]"));
        } else if (!heap.empty()) {
          // Found by scanning the whole list before the pop, so the expected value does not rely
          // on the root being right.
          const double top = is_min ? *std::min_element(heap.begin(), heap.end())
                                    : *std::max_element(heap.begin(), heap.end());
          const std::string reply = call("heap", "heap_pop" + suffix, "[" + json_list(heap) + "]");
          // Cuts the reply before the mutated list and restores the closing brace, leaving just
          // the popped value to parse.
          const std::vector<double> popped = reply_numbers(reply.substr(0, reply.find(R"(,"mutated_args")")) + "}");
          ASSERT_EQ(popped.size(), 1u) << reply;
          EXPECT_EQ(popped[0], top) << round;
          const std::size_t before = heap.size();
          heap = mutated_list(reply);
          EXPECT_EQ(heap.size() + 1, before);
        }
        ASSERT_TRUE(is_min ? min_heap(heap) : max_heap(heap)) << round << " step " << step;
        if (is_min) {
          EXPECT_EQ(call("heap", "is_min_heap", "[" + json_list(heap) + "]"), R"({"result":true})");
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
