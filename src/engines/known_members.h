// The members each engine reads, checked before anything runs: a request, a
// configuration or any object inside them that holds a member the engine
// does not read is refused as invalid_arguments (core/members.h words it),
// so that a misspelt name never runs as if it had been left out. The lists
// themselves are core/member_tables.h's.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/members.h"

namespace vorn::engines {

// Refuses the first member of the object text not among known; where() names
// the object, and is only asked for once one is found. Text that is not an
// object holds no member.
template <class Where>
void require_known(std::string_view object, Where&& where, json::MemberNames known) {
  if (const auto key = json::unknown_member(object, known))
    refuse_invalid(json::unknown_member_message(*key, where(), known));
}

// "<list>[<index>]"
inline std::string element_place(std::string_view list, std::size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

// The request's own members: the router's (sim::router_members()) and the
// engine's own, refused as "the <engine> request". decoded: the engine's
// members it reads through the Python-semantics reader, which decodes a
// key's escapes (a key decoding to one of them is known too).
void require_request_members(std::string_view request, std::string_view engine, json::MemberNames own,
                             json::MemberNames decoded = {});

}  // namespace vorn::engines
