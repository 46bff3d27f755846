#include "query/plan_members.h"

#include "core/json_text.h"
#include "core/members.h"
#include "core/reply.h"
#include "query/plan_text.h"

namespace vorn::query {

namespace {

using Names = json::MemberNames;

// Each list is what the code reads of that object, in every branch (the
// request's `type` is the router's).
constexpr std::string_view kRequest[] = {"type", "columns", "rows", "dataset", "tables", "ops", "strict"};
constexpr std::string_view kTable[] = {"name", "columns", "rows", "dataset"};

constexpr std::string_view kFilter[] = {"op", "predicate"};
constexpr std::string_view kProject[] = {"op", "expressions", "names", "columns"};
constexpr std::string_view kColumns[] = {"op", "columns"};
constexpr std::string_view kSort[] = {"op", "by", "desc", "nulls_last"};
constexpr std::string_view kTopK[] = {"op", "by", "k", "desc", "nulls_last"};
constexpr std::string_view kLimit[] = {"op", "offset", "count"};
constexpr std::string_view kAggregate[] = {"op", "by", "agg", "value", "aggs"};
constexpr std::string_view kJoin[] = {"op", "table", "on", "left_on", "right_on", "how", "method", "prefix"};
constexpr std::string_view kUnion[] = {"op", "tables"};
constexpr std::string_view kWindow[] = {"op", "fn", "as", "partition_by", "order_by", "desc", "nulls_last",
                                        "value", "agg", "offset", "preceding"};

constexpr std::string_view kPredicate[] = {"nodes", "root"};
constexpr std::string_view kExpressions[] = {"nodes", "roots"};
constexpr std::string_view kNode[] = {"op", "column", "value", "left", "right", "extra"};
constexpr std::string_view kPair[] = {"agg", "value"};

// An object an op holds under `member`: an expression ('{', whose nodes are
// read too) or an array of objects ('[').
struct Held {
  std::string_view member;
  char opener = 0;
  Names known;
};

struct OpKind {
  std::string_view name;
  Names known;
  Held held;
};

constexpr OpKind kOpKinds[] = {
    {"filter", kFilter, {"predicate", '{', kPredicate}},
    {"project", kProject, {"expressions", '{', kExpressions}},
    {"select", kColumns, {}},
    {"sort", kSort, {}},
    {"top_k", kTopK, {}},
    {"distinct", kColumns, {}},
    {"limit", kLimit, {}},
    {"aggregate", kAggregate, {"aggs", '[', kPair}},
    {"join", kJoin, {}},
    {"union", kUnion, {}},
    {"window", kWindow, {}},
};

// The message of the object's first unknown member, or empty; where() names
// the object, and is asked only then.
template <class Where>
std::string refusal(std::string_view object, Names known, Where&& where) {
  const auto key = json::unknown_member(object, known);
  if (!key) return {};
  return json::unknown_member_message(*key, where(), known);
}

// The message of the first element of the array that refuses, or empty.
template <class Check>
std::string first_refusal(std::string_view array, Check&& check) {
  std::string m;
  std::size_t i = 0;
  json::for_each_element(array, [&](std::string_view element) {
    m = check(element, i++);
    return m.empty();
  });
  return m;
}

std::string held_refusal(std::string_view op, const Held& held, const std::string& where_op) {
  const std::string_view text = plan_member_text(op, held.member, held.opener);
  const std::string where = where_op + "'s " + std::string(held.member);
  if (held.opener == '[')
    return first_refusal(text, [&](std::string_view item, std::size_t i) {
      return refusal(item, held.known, [&] { return where + "[" + std::to_string(i) + "]"; });
    });
  if (std::string m = refusal(text, held.known, [&] { return where; }); !m.empty()) return m;
  return first_refusal(plan_member_text(text, "nodes", '['), [&](std::string_view node, std::size_t i) {
    return refusal(node, kNode, [&] { return where + " node " + std::to_string(i); });
  });
}

}  // namespace

std::string unknown_request_member(json::MemberIndex& request) {
  if (std::string m = refusal(request.text(), kRequest, [] { return "the query_execute request"; }); !m.empty())
    return m;
  return first_refusal(plan_member_text(request, "tables", '['), [](std::string_view table, std::size_t i) {
    return refusal(table, kTable, [&] {
      const std::string name = plan_string_member(table, "name");
      return name.empty() ? "table " + std::to_string(i) + " of tables"
                          : "table '" + reply::quoted_text(name) + "' of tables";
    });
  });
}

std::string unknown_op_member(const std::vector<std::string_view>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const std::string name = plan_string_member(ops[i], "op");
    for (const OpKind& kind : kOpKinds) {
      if (kind.name != name) continue;
      const std::string where = "op " + std::to_string(i) + " (" + name + ")";
      if (std::string m = refusal(ops[i], kind.known, [&] { return where; }); !m.empty()) return m;
      if (!kind.held.member.empty())
        if (std::string m = held_refusal(ops[i], kind.held, where); !m.empty()) return m;
      break;
    }
  }
  return {};
}

}  // namespace vorn::query
