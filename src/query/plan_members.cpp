#include "query/plan_members.h"

#include <span>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/error.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/reply.h"
#include "query/plan_text.h"

namespace vorn::query {

namespace {

using members::Form;
using members::kOpKinds;
using members::Member;
using members::Members;
using members::Naming;
using members::OpKind;

// Where an object is, written only for a refusal: a root names itself, a
// held object its place in the object holding it.
struct Where {
  std::string root{};
  const Where* outer = nullptr;
  Naming naming = Naming::member;
  std::string_view member{};
  std::string_view object{};  // a table's declaration, for its name
  std::size_t index = 0;

  std::string text() const {
    if (outer == nullptr) return root;
    const std::string i = std::to_string(index);
    switch (naming) {
      case Naming::member: return outer->text() + "'s " + std::string(member);
      case Naming::indexed: return outer->text() + "'s " + std::string(member) + "[" + i + "]";
      case Naming::node: return outer->text() + " node " + i;
      case Naming::table: break;
    }
    const std::string name = plan_string_member(object, "name");
    return name.empty() ? "table " + i + " of tables" : "table '" + reply::quoted_text(name) + "' of tables";
  }
};

constexpr auto expected_text = members::form_text;

// What the value whose first byte is c is, as a refusal names it (the
// request is JSON: c begins a value).
const char* kind_text(char c) {
  switch (c) {
    case '"': return "a string";
    case 't': return "true";
    case 'f': return "false";
    case 'n': return "null";
    case '[': return "a list";
    case '{': return "an object";
    default: return "a number";
  }
}

bool is_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool is_flag(char c) { return c == 't' || c == 'f'; }

// Why the Int or number token is refused (its range), or empty.
std::string range_refusal(std::string_view token, bool integer) {
  try {
    if (integer) codec::decode_int_arg(token);
    else codec::decode_float64_arg(token);
  } catch (const ArgumentRefusal& e) {
    std::string why = e.what();
    constexpr std::string_view kCode = "non_finite_argument: ";
    if (why.starts_with(kCode)) why.erase(0, kCode.size());
    return why;
  }
  return {};
}

// The refusal of a list's elements, each to be a string, a flag or an Int.
std::string elements_refusal(std::string_view list, Form f) {
  std::string why;
  std::size_t i = 0;
  const bool texts = f == Form::texts || f == Form::text_or_texts;
  json::for_each_element(list, [&](std::string_view el) {
    const char c = el.empty() ? 'n' : el[0];
    const bool ok = f == Form::integers ? is_number(c) : texts ? c == '"' : is_flag(c);
    if (!ok) {
      why = std::string("expected ") + expected_text(f) + ", got a list whose element " + std::to_string(i) + " is " +
            kind_text(c);
    } else if (f == Form::integers) {
      if (std::string r = range_refusal(el, true); !r.empty()) why = "element " + std::to_string(i) + ": " + r;
    }
    ++i;
    return why.empty();
  });
  return why;
}

// Why the value of form f at t[v] (not null) is refused, or empty; a list of
// objects is looked into by its walk.
std::string value_refusal(std::string_view t, std::size_t v, Form f) {
  const char c = t[v];
  const auto value = [&] { return t.substr(v, json::skip_value(t, v) - v); };
  bool ok = false;
  switch (f) {
    case Form::text: ok = c == '"'; break;
    case Form::flag: ok = is_flag(c); break;
    case Form::integer:
    case Form::number:
      if (is_number(c)) return range_refusal(value(), f == Form::integer);
      break;
    case Form::text_or_integer:
      if (c == '"') return {};
      if (is_number(c)) return range_refusal(value(), true);
      break;
    case Form::list:
    case Form::objects: ok = c == '['; break;
    case Form::object: ok = c == '{'; break;
    case Form::text_or_texts:
    case Form::flag_or_flags:
      if (f == Form::text_or_texts ? c == '"' : is_flag(c)) return {};
      [[fallthrough]];
    case Form::texts:
    case Form::flags:
    case Form::integers:
      if (c == '[') return elements_refusal(value(), f);
      break;
  }
  if (ok) return {};
  return std::string("expected ") + expected_text(f) + ", got " + kind_text(c);
}

std::string member_refusal(const Where& where, std::string_view key, const std::string& why) {
  return where.text() + ": member '" + reply::quoted_text(key) + "': " + why;
}

// Calls f(key, value position) for each member of the object text, in
// order, until f answers a refusal; that refusal, or empty.
template <class F>
std::string first_member_refusal(std::string_view t, F&& f) {
  const std::size_t n = t.size();
  std::size_t p = json::skip_ws(t, 0);
  if (p >= n || t[p] != '{') return {};
  ++p;
  while (true) {
    p = json::skip_ws(t, p);
    if (p >= n || t[p] != '"') return {};
    const std::size_t key_end = json::skip_value(t, p);
    if (key_end < p + 2 || key_end > n) return {};
    const std::string_view key = t.substr(p + 1, key_end - p - 2);
    p = json::skip_ws(t, key_end);
    if (p >= n || t[p] != ':') return {};
    const std::size_t v = json::skip_ws(t, p + 1);
    if (v >= n) return {};
    if (std::string m = f(key, v); !m.empty()) return m;
    p = json::skip_ws(t, json::skip_value(t, v));
    if (p >= n || t[p] != ',') return {};
    ++p;
  }
}

std::string object_refusal(std::string_view object, Members members, const Where& where);

// The refusal of the objects a member holds: its object, or each element
// of its list of objects.
std::string held_refusal(std::string_view value, const Member& m, const Where& where) {
  if (m.form == Form::object)
    return object_refusal(value, m.held, Where{.outer = &where, .member = m.name});
  std::string why;
  std::size_t i = 0;
  json::for_each_element(value, [&](std::string_view el) {
    if (el.empty() || el[0] != '{')
      why = member_refusal(where, m.name,
                           std::string("expected ") + expected_text(Form::objects) + ", got a list whose element " +
                               std::to_string(i) + " is " + kind_text(el.empty() ? 'n' : el[0]));
    else
      why = object_refusal(el, m.held,
                           Where{.outer = &where, .naming = m.naming, .member = m.name, .object = el, .index = i});
    ++i;
    return why.empty();
  });
  return why;
}

// The refusal of the member key, whose value is at v of object and ends
// where value_end() says.
template <class End>
std::string member_refusal_at(std::string_view object, std::string_view key, std::size_t v, Members members,
                              const Where& where, End value_end) {
  const Member* m = nullptr;
  for (const Member& k : members)
    if (k.name == key) m = &k;
  if (m == nullptr && key.find('\\') != std::string_view::npos) {
    // A key is its text, whatever its escapes.
    std::string decoded;
    json::append_unescaped(decoded, key);
    for (const Member& k : members)
      if (k.name == decoded) m = &k;
  }
  if (m == nullptr) {
    std::vector<std::string_view> known;
    for (const Member& k : members) known.push_back(k.name);
    return json::unknown_member_message(key, where.text(), known);
  }
  if (object[v] == 'n') return {};  // null: as if absent
  if (std::string why = value_refusal(object, v, m->form); !why.empty()) return member_refusal(where, key, why);
  if (m->held.empty()) return {};
  return held_refusal(object.substr(v, value_end() - v), *m, where);
}

std::string object_refusal(std::string_view object, Members members, const Where& where) {
  return first_member_refusal(object, [&](std::string_view key, std::size_t v) {
    return member_refusal_at(object, key, v, members, where, [&] { return json::skip_value(object, v); });
  });
}

}  // namespace

std::string request_member_refusal(json::MemberIndex& request) {
  // Through the request's index: each member's value is walked over once,
  // and the reads after this one (the rows, the ops) find their ends there.
  const Where where{.root = "the query_execute request"};
  for (const auto& [key, at] : request.all()) {
    const std::size_t v = at;
    if (std::string m = member_refusal_at(request.text(), key, v, members::kQueryRequest, where, [&] { return request.value_end(v); });
        !m.empty())
      return m;
  }
  return {};
}

std::string op_member_refusal(const std::vector<std::string_view>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const std::string_view op = ops[i];
    const char c = op.empty() ? 'n' : op[0];
    if (c != '{')
      return "the query_execute request: member 'ops': expected a list of objects, got a list whose element " +
             std::to_string(i) + " is " + kind_text(c);
    // The op's name picks the members it reads: it must be a string.
    const std::size_t v = json::find_member(op, "op");
    if (v != json::npos && v < op.size() && op[v] != '"' && op[v] != 'n')
      return "op " + std::to_string(i) + ": member 'op': expected a string, got " + kind_text(op[v]);
    const std::string name = plan_string_member(op, "op");
    for (const OpKind& kind : kOpKinds) {
      if (kind.name != name) continue;
      if (std::string m = object_refusal(op, kind.members, Where{.root = "op " + std::to_string(i) + " (" + name + ")"});
          !m.empty())
        return m;
      break;
    }
  }
  return {};
}

}  // namespace vorn::query
