// The members of one object text, found by one walk.
//
// A handler that asks several questions of one request text asks them of a
// MemberIndex over it: each member's value is walked over at most once, and
// the walk goes only as far as the questions need. Every answer is the one
// the free accessor of core/json_text.h gives on the same text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace vorn::json {

// get_array_text(t, key) and, into elements, split_array of it, in one walk.
std::string_view get_array_elements(std::string_view t, std::string_view key, std::vector<std::string_view>& elements);
// get_string's (into out, which keeps its room) and get_array_elements'
// readings of the value at v (a find_member answer, npos for none), for a
// reader that has found it.
void string_at_value(std::string_view t, std::size_t v, std::string& out);
std::string_view array_elements_at_value(std::string_view t, std::size_t v, std::vector<std::string_view>& elements);

class MemberIndex {
 public:
  explicit MemberIndex(std::string_view text) : text_(text) {}
  MemberIndex(const MemberIndex&) = delete;
  MemberIndex& operator=(const MemberIndex&) = delete;

  std::string_view text() const { return text_; }

  // find_member(text(), key).
  std::size_t find(std::string_view key);
  // get_string, get_float, get_int, get_object_text, get_array_text of text().
  std::string get_string(std::string_view key);
  double get_float(std::string_view key, double def);
  int64_t get_int(std::string_view key, int64_t def);
  std::string_view get_object_text(std::string_view key);
  std::string_view get_array_text(std::string_view key);
  // get_array_elements(text(), key, elements).
  std::string_view get_array_elements(std::string_view key, std::vector<std::string_view>& elements);
  // skip_value(text(), v), remembered for each member's value once walked
  // over, so that no value is read twice.
  std::size_t value_end(std::size_t v);
  // Every member, (key, value position) in text order: the walk goes on to
  // the end of the object. A key is its text: one written with escapes is
  // held decoded.
  const std::vector<std::pair<std::string_view, std::size_t>>& all();

 private:
  bool next();  // walks to the next member; false once there is none
  [[gnu::noinline, gnu::cold]] std::string_view decoded(std::string_view key);  // a key written with escapes, kept
  std::string_view bracketed(std::size_t v, char open);

  std::string_view text_;
  std::vector<std::pair<std::string_view, std::size_t>> members_;  // (key, value position)
  std::forward_list<std::string> decoded_;  // the keys written with escapes, decoded
  std::vector<std::size_t> ends_;  // where each member's value ends, once walked over (npos before)
  std::size_t resume_ = 0;  // the value of members_.back(), or the start
  std::size_t resume_end_ = npos;  // where that value ends, once known
  bool started_ = false, done_ = false;
};

}  // namespace vorn::json
