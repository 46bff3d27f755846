#include "core/members.h"

#include <algorithm>
#include <array>

#include "core/error.h"
#include "core/json_text.h"
#include "core/reply.h"

namespace vorn::json {

namespace {

constexpr std::size_t kNear = 2;

// Levenshtein distance of a and b when it is at most kNear, else kNear + 1:
// the table's band of width 2 kNear + 1 around its diagonal, a row at a time.
std::size_t banded_distance(std::string_view a, std::string_view b) {
  const std::size_t m = a.size(), n = b.size();
  if ((m > n ? m - n : n - m) > kNear) return kNear + 1;
  constexpr std::size_t kFar = kNear + 1, kWidth = 2 * kNear + 1;
  // row[k] is the distance of a[0, i) and b[0, i + k - kNear).
  std::array<std::size_t, kWidth> row{}, next{};
  for (std::size_t k = 0; k < kWidth; ++k) row[k] = k >= kNear ? k - kNear : kFar;
  for (std::size_t i = 1; i <= m; ++i) {
    std::size_t best = kFar;
    for (std::size_t k = 0; k < kWidth; ++k) {
      const std::size_t j = i + k;  // j - kNear is the column
      if (j < kNear || j - kNear > n) {
        next[k] = kFar;
        continue;
      }
      const std::size_t col = j - kNear;
      std::size_t d = kFar;
      if (col == 0) {
        d = i;
      } else {
        d = row[k] + (a[i - 1] == b[col - 1] ? 0 : 1);               // diagonal
        if (k + 1 < kWidth) d = std::min(d, row[k + 1] + 1);          // from above
        if (k > 0) d = std::min(d, next[k - 1] + 1);                  // from the left
      }
      next[k] = std::min(d, kFar);
      best = std::min(best, next[k]);
    }
    if (best > kNear) return kFar;
    row = next;
  }
  const std::size_t k = n + kNear - m;
  return k < kWidth ? row[k] : kFar;
}

}  // namespace

std::string_view nearest_name(std::string_view key, MemberNames known) {
  std::string_view best;
  std::size_t best_d = kNear + 1;
  for (std::string_view name : known) {
    const std::size_t d = banded_distance(key, name);
    if (d < best_d) best_d = d, best = name;
  }
  return best;
}

std::optional<std::string_view> unknown_member(std::string_view t, MemberNames known) {
  const std::size_t n = t.size();
  std::size_t p = skip_ws(t, 0);
  if (p >= n || t[p] != '{') return std::nullopt;
  ++p;
  while (true) {
    p = skip_ws(t, p);
    if (p >= n || t[p] != '"') return std::nullopt;
    const std::size_t key_end = skip_value(t, p);
    if (key_end < p + 2 || key_end > n) return std::nullopt;
    const std::string_view key = t.substr(p + 1, key_end - p - 2);
    if (std::find(known.begin(), known.end(), key) == known.end()) return key;
    p = skip_ws(t, key_end);
    if (p >= n || t[p] != ':') return std::nullopt;
    p = skip_value(t, p + 1);
    p = skip_ws(t, p);
    if (p >= n || t[p] != ',') return std::nullopt;
    ++p;
  }
}

std::string unknown_member_message(std::string_view key, std::string_view where, MemberNames known) {
  std::string m = "unknown member '";
  m.append(reply::quoted_text(key)).append("' in ").append(where);
  if (const std::string_view near = nearest_name(key, known); !near.empty())
    m.append(" (did you mean '").append(near).append("'?)");
  m.append("; known members: ");
  for (std::size_t i = 0; i < known.size(); ++i) m.append(i ? ", " : "").append(known[i]);
  return m;
}

std::string check_members(std::string_view object, std::string_view where, MemberNames known) {
  if (const auto key = unknown_member(object, known)) return unknown_member_message(*key, where, known);
  return {};
}

void require_known_members(std::string_view object, std::string_view where, MemberNames known) {
  if (std::string m = check_members(object, where, known); !m.empty()) refuse_invalid(m);
}

}  // namespace vorn::json
