// Module vector_kernels.batch_ranker: the planner's view of a batch ranking
// result, its best entry's index and score with the result's value and flags.
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::vector_kernels::batch_ranker {

struct TopKEntry {
  uint32_t index = 0;
  float score = 0.0f;
  float detail1 = 0.0f;
  float detail2 = 0.0f;
};
VORN_RECORD_TAGGED(TopKEntry, "TopKEntry__vector_kernels_batch_ranker", index, score, detail1, detail2)

struct RankResult {
  uint8_t has_top = 0;
  bool flag = false;
  float value = 0.0f;
  std::vector<TopKEntry> entries;
  uint8_t flags = 0;
  uint8_t code = 0;
};
VORN_RECORD_TAGGED(RankResult, "RankResult__vector_kernels_batch_ranker", has_top, flag, value, entries, flags, code)

struct PlannerResolution {
  uint32_t index = 0;
  float score = 0.0f;
  float value = 0.0f;
  bool flag0 = false;
  bool flag = false;
  bool flag1 = false;
};
VORN_RECORD(PlannerResolution, index, score, value, flag0, flag, flag1)

// Reduces a batch ranking result to what the planner needs: its best (first) entry's index and
// score, the result's value and its flags. A result with has_top set but no entries is refused with
// the generic failure.
// Returns: {index and score of the first entry (0 and 0.0 when has_top is 0), value (copied), flag0
// (bit 0 of flags), flag (copied), flag1 (bit 1 of flags)}.
PlannerResolution to_planner_resolution(const RankResult& r) {
  PlannerResolution p;
  if (r.has_top != 0) {
    if (r.entries.empty()) fail("has_top without entries");
    p.index = r.entries.front().index;
    p.score = r.entries.front().score;
  }
  p.value = r.value;
  p.flag0 = (r.flags & 1u) != 0;
  p.flag = r.flag;
  p.flag1 = (r.flags & 2u) != 0;
  return p;
}

const Module& module() {
  static const Module m{"vector_kernels.batch_ranker", {fn("to_planner_resolution", &to_planner_resolution)}};
  return m;
}

}  // namespace vorn::lib::vector_kernels::batch_ranker
