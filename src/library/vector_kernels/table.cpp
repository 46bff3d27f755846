// Module vector_kernels.table: rank requests, source and role codes, and
// candidate tables whose entries carry each name's 64-bucket vector.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "engines/profiling/column_ranker.h"
#include "library/vector_kernels/detail/scan.h"

namespace vorn::lib::vector_kernels::table {

struct Vec64 {
  std::vector<float> values;
  float reserved = 0.0f;
};
VORN_RECORD_TAGGED(Vec64, "_Vec64", values, reserved)

struct RankRequest {
  uint16_t source_id = 0;
  uint8_t role_id = 0;
  uint8_t top_k = 0;
  float inv_norm = 0.0f;
  Vec64 vector;
};
VORN_RECORD(RankRequest, source_id, role_id, top_k, inv_norm, vector)

struct CandidateEntry {
  uint32_t index = 0;
  uint16_t source_id = 0;
  uint8_t role_id = 0;
  float inv_norm = 0.0f;
  Vec64 vector;
};
VORN_RECORD(CandidateEntry, index, source_id, role_id, inv_norm, vector)

struct CandidateTable {
  std::vector<CandidateEntry> entries;
};
VORN_RECORD(CandidateTable, entries)

namespace {

Vec64 name_vector(std::string_view name, float& inv_norm) {
  std::array<float, 64> counts;
  inv_norm = profiling::hash_name_vec64(name, counts);
  return Vec64{std::vector<float>(counts.begin(), counts.end()), 0.0f};
}

// Shortest encoding of one entry: 64 "0.0" buckets and the record frames.
constexpr uint64_t kMinEntryText = 330;

}  // namespace

// Builds a rank request for a hint name: the given source and role codes and top_k, with the hint's
// 64-bucket character-pair vector and its inverse norm (as `vector_kernels.dot.build_vec64_f32`
// computes them).
// Returns: {source_id, role_id, top_k (as given), inv_norm (1 / ||vector||, 0 for a hint shorter
// than 2 bytes), vector {values: the 64 bucket counts, reserved 0}}.
RankRequest build_query(const std::string& hint, uint16_t source_id, uint8_t role_id, uint8_t top_k) {
  RankRequest r;
  r.source_id = source_id;
  r.role_id = role_id;
  r.top_k = top_k;
  r.vector = name_vector(hint, r.inv_norm);
  return r;
}

// Code of a data source name, matched exactly: "POS" 1, "BACKLOG" 2, "INVOICE" 3.
// Returns: the source code; 0 for any other name, the code of a source without a ranking prior
// (tables name sources of their own, so an unlisted one is not an error).
uint16_t source_id_of(const std::string& name) {
  if (name == "POS") return 1;
  if (name == "BACKLOG") return 2;
  if (name == "INVOICE") return 3;
  return 0;
}

// Code of a column role name, matched exactly: "unit_measure" 1, "derived_measure" 2.
// Returns: the role code; 0 for any other name, the code of a role without a ranking boost.
uint8_t role_id_of(const std::string& name) {
  if (name == "unit_measure") return 1;
  if (name == "derived_measure") return 2;
  return 0;
}

// Builds a candidate table from JSON-like text by a flat scan: the list runs from the first '[' to
// the first ']' after it, each object from a '{' to the first '}' after it; every object with a
// "name" becomes an entry with its "source" and "role" codes and the name's 64-bucket vector. An
// object's "id" (an integer) is its index, else its position in the list (objects without a name
// still count); an id outside the index range 0 to 4294967295 is refused.
// Returns: {entries: [{index, source_id, role_id, inv_norm, vector {values (64 counts), reserved
// 0}}, ...] in text order}; no entries when the text holds no bracketed list.
CandidateTable build_table_json(const std::string& text) {
  CandidateTable t;
  const std::size_t lb = text.find('[');
  if (lb == std::string::npos) return t;
  const std::size_t rb = text.find(']', lb);
  if (rb == std::string::npos) return t;
  const std::string_view all(text);
  std::size_t pos = lb + 1;
  uint64_t counter = 0;
  std::string_view object;
  while (pos < rb && next_flat_object(all, pos, rb, object)) {
    const std::string_view name = scan_member_text(object, "name");
    const std::string_view source = scan_member_text(object, "source");
    const std::string_view role = scan_member_text(object, "role");
    const std::string_view id = scan_member_text(object, "id");
    int64_t parsed = 0;
    const uint64_t index =
        !id.empty() && num::parse_int_standard(id, parsed) ? static_cast<uint64_t>(parsed) : counter;
    if (!name.empty()) {
      if (index > UINT32_MAX)
        fail("candidate " + std::to_string(counter) + ": id " + std::string(id) +
             " is outside the index range 0 to 4294967295");
      guard::check_result_at_least(t.entries.size() + 1, kMinEntryText);
      CandidateEntry e;
      e.index = static_cast<uint32_t>(index);
      e.source_id = source_id_of(std::string(source));
      e.role_id = role_id_of(std::string(role));
      e.vector = name_vector(name, e.inv_norm);
      t.entries.push_back(std::move(e));
    }
    ++counter;
  }
  return t;
}

const Module& module() {
  static const Module m{"vector_kernels.table",
                        {
                            fn("build_query", &build_query),
                            fn("source_id_of", &source_id_of),
                            fn("role_id_of", &role_id_of),
                            fn("build_table_json", &build_table_json),
                        }};
  return m;
}

}  // namespace vorn::lib::vector_kernels::table
