// The members an object may hold. A request, an op, a configuration or a
// budget that meets a member it does not read refuses it, naming the member,
// where it is and the members it reads (with the nearest of them when one is
// within two edits), so that a misspelt name never runs as if it had been
// left out. Keys compare as raw bytes, as every accessor reads them.
#pragma once
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::json {

using MemberNames = std::span<const std::string_view>;

// The key of the first member of the object text that is not among known;
// none when every member is known or the text is not an object.
std::optional<std::string_view> unknown_member(std::string_view object, MemberNames known);

// "unknown member '<key>' in <where> (did you mean '<near>'?); known
// members: <known, in their order>"
std::string unknown_member_message(std::string_view key, std::string_view where, MemberNames known);

// The message for the first unknown member of the object, or empty.
std::string check_members(std::string_view object, std::string_view where, MemberNames known);

// The same, refused as invalid_arguments (core/error.h's refuse_invalid).
void require_known_members(std::string_view object, std::string_view where, MemberNames known);

// The known name within two edits of key that is nearest (the first of the
// nearest), or empty.
std::string_view nearest_name(std::string_view key, MemberNames known);

}  // namespace vorn::json
