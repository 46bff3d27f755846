// The members an object may hold. A request, an op, a configuration or a
// budget that meets a member it does not read refuses it, naming the member,
// where it is and the members it reads (with the nearest of them when one is
// within two edits), so that a misspelt name never runs as if it had been
// left out. A key is its text, escapes decoded, as every accessor reads it.
#pragma once
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

class MemberIndex;

using MemberNames = std::span<const std::string_view>;

// The key of the first member of the object text that is not among known;
// none when every member is known or the text is not an object.
std::optional<std::string_view> unknown_member(std::string_view object, MemberNames known);

// "unknown member '<key>' in <where> (did you mean '<near>'?); known
// members: <known, in their order>"
std::string unknown_member_message(std::string_view key, std::string_view where, MemberNames known);

// The message for the first unknown member of the object, or empty.
std::string check_members(std::string_view object, std::string_view where, MemberNames known);
// The same through the object's index: its values are walked over once,
// and the ones read afterwards are not read again.
std::string check_members(MemberIndex& object, std::string_view where, MemberNames known);

// The same, refused as invalid_arguments (core/error.h's refuse_invalid).
void require_known_members(std::string_view object, std::string_view where, MemberNames known);

// The known name that differs from key only in ASCII case, else the one
// within two edits, and fewer edits than the shorter of the two has bytes,
// that is nearest (the first of the nearest), or empty.
std::string_view nearest_name(std::string_view key, MemberNames known);

// How a refusal of a name not known goes on, one routine for every kind of
// name: " (did you mean '<near>'?)" when nearest_name finds one,
// then "; known <noun>: <all of them, in their order>" when there are at
// most kListAllNames, else "; nearest known <noun> (10 of <count>): <the ten
// nearest by edit distance, the nearer first, ties in their order>".
inline constexpr std::size_t kListAllNames = 24;
std::string known_names_note(std::string_view key, MemberNames known, std::string_view noun);
// The same for a list of names held elsewhere.
std::string known_names_note(std::string_view key, const std::vector<std::string_view>& known,
                             std::string_view noun);

// Typed reads of a member of a request, an op or a configuration. An absent
// member, or one that is null, gives the default (an empty string or text);
// a value of another type is refused as invalid_arguments, "member 'runs':
// expected an Int, got a string", never read as the default or as a part of
// itself. An Int is a JSON number whose value is whole in any form ("1e3" is
// 1000), a fraction cut toward zero, within the Int range; a Float64 a JSON
// number within the Float64 range. What a member of the right type holds
// reads as core/json_text.h's accessors read it.
int64_t int_member(std::string_view object, std::string_view key, int64_t def);
double float_member(std::string_view object, std::string_view key, double def);
bool bool_member(std::string_view object, std::string_view key, bool def);
std::string string_member(std::string_view object, std::string_view key);
std::string_view object_member(std::string_view object, std::string_view key);
std::string_view array_member(std::string_view object, std::string_view key);

int64_t int_member(MemberIndex& object, std::string_view key, int64_t def);
double float_member(MemberIndex& object, std::string_view key, double def);
bool bool_member(MemberIndex& object, std::string_view key, bool def);
std::string string_member(MemberIndex& object, std::string_view key);
std::string_view object_member(MemberIndex& object, std::string_view key);
std::string_view array_member(MemberIndex& object, std::string_view key);
// array_member and, into elements, its elements (MemberIndex::get_array_elements).
std::string_view array_elements_member(MemberIndex& object, std::string_view key,
                                       std::vector<std::string_view>& elements);
// string_member (into out, which keeps its room) and array_elements_member
// of the member whose value starts at v in object (npos: absent), for a
// reader that has found it.
void string_member_at(std::string_view object, std::size_t v, std::string_view key, std::string& out);
std::string_view array_elements_member_at(std::string_view object, std::size_t v, std::string_view key,
                                          std::vector<std::string_view>& elements);

// The elements of a list member, read as strictly: an element of another
// type is refused as invalid_arguments, "member 'probabilities': element 2:
// expected a Float64, got a string" (elements count from 0). Numbers read
// as codec::decode_float64_arg and decode_int_arg read them (a Float64 past
// the range is refused; an Int is a whole number in any form, a fraction
// cut toward zero). A string element is its token as written, quotes and
// escapes kept; an object element its text.
double float64_element(std::string_view element, std::string_view key, std::size_t index);
int64_t int_element(std::string_view element, std::string_view key, std::size_t index);
std::string_view string_element(std::string_view element, std::string_view key, std::size_t index);
std::string_view object_element(std::string_view element, std::string_view key, std::size_t index);
// The refusals of an element, or of a member's value, that is not what it
// should hold (expected: "an object", "a number or a string"), for readers
// that walk an object's or a list's text themselves: "member 'price':
// expected an object, got a list".
[[noreturn]] void refuse_element(std::string_view element, std::string_view key, std::size_t index,
                                 std::string_view expected);
[[noreturn]] void refuse_member_value(std::string_view value, std::string_view key, std::string_view expected);

}  // namespace vorn::json
