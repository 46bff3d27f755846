// Reading a query_execute request in place: the plan text routines, the
// bare-literal check, inline and named tables, the ops array and its hash,
// expression nodes and aggregation names. Failures are thrown as
// std::runtime_error carrying the message the reply quotes.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "columnar/columnar.h"
#include "core/json_index.h"
#include "query/expr.h"

namespace vorn::query {

std::string plan_unescape(std::string_view body);
std::string plan_unquote(std::string_view token);
std::string plan_string_member(std::string_view object, std::string_view key);
// Whether the object has the member with a value other than null (a null
// member is as if absent).
bool plan_has_member(std::string_view object, std::string_view key);
std::string_view plan_member_text(std::string_view object, std::string_view key, char opener);
// The same of the request whose members `object` indexes.
std::string_view plan_member_text(json::MemberIndex& object, std::string_view key, char opener);
std::vector<std::string_view> plan_split_array(std::string_view array);
std::string plan_escape(std::string_view text);

enum class LiteralForm { byte, row };
std::string check_bare_literals(std::string_view text, LiteralForm form);

std::vector<std::string> read_column_names(std::string_view object);
std::vector<std::string> read_column_names(json::MemberIndex& object);
// The table of rows_text under the column names read_column_names gave;
// `dataset` names the resident dataset the rows are from (empty: the
// request's own rows) in the refusal of a table past the memory bound.
Batch build_inline_table(std::vector<std::string> names, std::string_view rows_text,
                         std::string_view dataset = {});

// The table of a resident dataset's rows read by the readers of plain rows
// and of rows with texts alone, each of which reads a row array exactly:
// none where rows_text is not such an array (the caller then finds the
// array's end and builds the table in full).
std::optional<Batch> read_dataset_rows(std::vector<std::string>& names, std::string_view rows_text);

struct NamedTables {
  std::vector<std::string> names;
  std::vector<std::shared_ptr<const Batch>> tables;
  uint64_t built_bytes = 0;  // of the tables built for this request (not kept before it)
};
// What the caller resolved for the declaration at the same position of
// "tables": a resident dataset's row array and column list (both empty when
// the declaration names none), and its parsed table when one is cached for
// the declaration's "columns" text. build_named_tables fills `parsed` with
// the table it had to build, so the caller may cache it.
struct ResolvedTable {
  std::string_view rows;
  std::string_view header;
  std::shared_ptr<const Batch> parsed;
  bool built = false;
};
NamedTables build_named_tables(json::MemberIndex& request, std::vector<ResolvedTable>& resolved);

// The request's plan, read before anything is built: its text checked for
// bare words, its ops counted and hashed, and every op and object they hold
// checked for members they do not read and values of the wrong type.
// error_reply is the refusal of the first that fails.
struct PlanOps {
  std::string_view ops_text;
  std::vector<std::string_view> ops;
  std::string hash;
  std::string error_reply;
};
PlanOps read_plan_ops(json::MemberIndex& request);
// The SHA-256 of the canonical ops text; empty for no text, or one that is
// not JSON.
std::string plan_hash(std::string_view ops_text);

std::vector<ExprNode> parse_expression_nodes(std::string_view expression, const std::vector<std::string>& names);

int64_t aggregation_code(std::string_view name);
// How the refusal of an aggregation name not known goes on: the names
// aggregation_code knows, or those a window frame takes (sum to count).
std::string aggregation_note(std::string_view name);
std::string window_aggregation_note(std::string_view name);

}  // namespace vorn::query
