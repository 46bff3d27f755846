// text.regex's atoms, and its matcher for patterns with groups or counted
// repetition.
//
// Atoms (both matchers): a literal byte, "." (any byte but a line feed), a
// class "[...]" or "[^...]" whose members run to the first "]" as written
// ("x-y" ranges, no escapes inside), \d \w \s \D \W \S (ASCII), "\" before
// any other byte for that byte, a trailing lone "\" for itself.
//
// The group matcher adds "( )" and "(?: )" (they capture nothing: only where
// a match ends is asked), "|" inside groups, and the counts {n}, {n,},
// {n,m} and {,m} after an atom or a group ("{" in any other form is a
// byte). It answers as a backtracking matcher that tries, in order, more
// repetitions before fewer and alternatives left to right, the first path
// that reaches the end of the pattern; a repetition of a group that can
// match the empty text stops once an optional pass matched nothing (as
// Python's re does), so no loop runs forever. Paths that revisit a
// position at a place of the pattern known to fail from there are cut
// (no repeated work where the place's outcome cannot depend on the path),
// choice points live on an explicit stack, and every step, byte read and
// frame is charged to the call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vorn::lib::text::detail {

enum class AtomKind : uint8_t { literal, any, cls, digit, word, space, not_digit, not_word, not_space };

struct AtomSpec {
  AtomKind kind = AtomKind::literal;
  unsigned char literal = 0;
  std::string_view members;  // a class's bytes as written, ranges unexpanded
  bool negated = false;
};

// Reads the atom that begins at pat[i] (i < end; not an anchor): returns the
// offset just past it.
std::size_t read_atom(std::string_view pat, std::size_t i, std::size_t end, AtomSpec& a);

inline bool is_digit_byte(unsigned char b) { return b >= '0' && b <= '9'; }
inline bool is_word_byte(unsigned char b) {
  return is_digit_byte(b) || b == '_' || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
inline bool is_space_byte(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// Whether b is among a class's members, read from the left: "x-y" where a
// byte follows the dash is a range, any other byte a member of its own.
inline bool class_hit(std::string_view m, unsigned char b) {
  std::size_t k = 0;
  while (k < m.size()) {
    if (k + 2 < m.size() && m[k + 1] == '-') {
      if (static_cast<unsigned char>(m[k]) <= b && b <= static_cast<unsigned char>(m[k + 2])) return true;
      k += 3;
    } else {
      if (static_cast<unsigned char>(m[k]) == b) return true;
      k += 1;
    }
  }
  return false;
}

// Whether the atom accepts the byte b.
inline bool atom_accepts(const AtomSpec& a, unsigned char b) {
  switch (a.kind) {
    case AtomKind::literal: return b == a.literal;
    case AtomKind::any: return b != '\n';
    case AtomKind::cls: return class_hit(a.members, b) != a.negated;
    case AtomKind::digit: return is_digit_byte(b);
    case AtomKind::word: return is_word_byte(b);
    case AtomKind::space: return is_space_byte(b);
    case AtomKind::not_digit: return !is_digit_byte(b);
    case AtomKind::not_word: return !is_word_byte(b);
    case AtomKind::not_space: return !is_space_byte(b);
  }
  return false;
}

struct GroupProgram;

// A pattern range [begin, end) compiled for the group matcher.
class GroupRegex {
 public:
  // Parses the range; with `alternation` a "|" outside a class separates
  // alternatives, else it is a byte. "^" and "$" outside groups are
  // dropped. With `whole` a match must end at the text's end. Refuses
  // (vorn::fail) a ")" that closes nothing, a group never closed, "(?"
  // other than "(?:", an anchor inside a group, a count below its least,
  // a count past 4294967294, or groups nested deeper than 500, naming the
  // offset in the pattern.
  GroupRegex(std::string_view pattern, std::size_t begin, std::size_t end, bool alternation, bool whole);
  ~GroupRegex();
  GroupRegex(const GroupRegex&) = delete;
  GroupRegex& operator=(const GroupRegex&) = delete;

  // Whether the range holds a group or a count; if not, no program is
  // built and the plain matcher answers.
  bool used() const { return program_ != nullptr; }

  // The matching of one text.
  class Matcher {
   public:
    Matcher(const GroupRegex& re, std::string_view text);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    // End of the first path from position p (at most the text's length), or -1.
    int64_t match(std::size_t p);
    // The first position at or after p where a match may begin: the text's
    // length plus one when none can.
    std::size_t next_start(std::size_t p);

   private:
    struct State;
    std::unique_ptr<State> s_;
  };

 private:
  std::unique_ptr<GroupProgram> program_;
};

}  // namespace vorn::lib::text::detail
