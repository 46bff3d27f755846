// The members a query_execute request is read for, each with the form its
// value takes: the request itself, its named tables, each op kind and the
// objects an op holds (an expression and its nodes, an aggregate's pairs).
// A member outside them, or one whose value is of another form, is refused,
// so that a misspelt name never runs as if it had been left out and a value
// of the wrong type is never read as the default. A member that is null is
// as if it were absent.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json_index.h"

namespace vorn::query {

// The message naming the first member of the request, or of a declaration
// of its `tables`, that the query does not read (core/members.h's form) or
// whose value is not of its form ("<where>: member '<key>': expected ...,
// got ..."); empty when there is none.
std::string request_member_refusal(json::MemberIndex& request);

// The same of the ops (the elements of the request's `ops`) and the objects
// they hold. An element that is not an object is refused; an op of no known
// kind is not looked at beyond its `op`: it fails as it runs.
std::string op_member_refusal(const std::vector<std::string_view>& ops);

}  // namespace vorn::query
