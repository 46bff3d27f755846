// The members a query_execute request is read for: the request itself, its
// named tables, each op kind and the objects an op holds (an expression and
// its nodes, an aggregate's pairs). A member outside them is refused, so a
// misspelt name never runs as if it had been left out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json_index.h"

namespace vorn::query {

// The message naming the first member of the request, or of a declaration
// of its `tables`, that the query does not read (core/members.h's form);
// empty when there is none.
std::string unknown_request_member(json::MemberIndex& request);

// The same of the ops (the elements of the request's `ops`) and the objects
// they hold. An op of no known kind is not looked at: it fails as it runs.
std::string unknown_op_member(const std::vector<std::string_view>& ops);

}  // namespace vorn::query
