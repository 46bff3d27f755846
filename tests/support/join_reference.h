// The pairs of an equality join from a map of each non-null key (-0.0 as
// 0.0) to its right rows, in left-row order, each left row's matches in
// right-row order: the reference the query engine's join tests compare with.
#pragma once
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "query/join.h"

namespace vorn::test {

struct Side {
  std::vector<double> v;
  std::vector<uint8_t> ok;
};

// left_in_order: every left row on exactly one pair, each key on one right row.
inline query::JoinIndices reference(const Side& left, const Side& right, bool keep) {
  std::map<double, std::vector<int64_t>> rows;
  for (std::size_t r = 0; r < right.v.size(); ++r)
    if (right.ok[r] && !std::isnan(right.v[r])) rows[right.v[r] == 0 ? 0.0 : right.v[r]].push_back(static_cast<int64_t>(r));
  query::JoinIndices out;
  bool one_each = true;
  for (std::size_t l = 0; l < left.v.size(); ++l) {
    const bool null = !left.ok[l] || std::isnan(left.v[l]);
    out.null_keys += null;
    const auto it = null ? rows.end() : rows.find(left.v[l] == 0 ? 0.0 : left.v[l]);
    if (it == rows.end()) {
      ++out.unmatched;
      one_each = one_each && keep;
      if (keep) out.left_rows.push_back(static_cast<int64_t>(l)), out.right_rows.push_back(-1);
      continue;
    }
    one_each = one_each && it->second.size() == 1;
    for (int64_t r : it->second) out.left_rows.push_back(static_cast<int64_t>(l)), out.right_rows.push_back(r);
  }
  bool unique = true;
  for (const auto& entry : rows) unique = unique && entry.second.size() == 1;
  out.left_in_order = unique && one_each;
  return out;
}

}  // namespace vorn::test
