// Module trie: a byte-keyed prefix tree held in five parallel Int lists that
// the caller threads from call to call (trie_insert hands the changed record
// back as mutated argument 0).
//
// Records come back from callers unchecked: every link is checked against
// the list lengths, and every walk is iterative and visits each node at most
// once per call, a node seen before ending the chain that reached it. Records
// made by trie_insert are trees, for which this changes nothing; cyclic or
// shared chains still finish in time linear in the record.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::lib::trie {

using IntList = std::vector<int64_t>;

struct Trie {
  IntList chars;
  IntList parents;
  IntList is_end;
  IntList first_child;
  IntList next_sibling;
};
VORN_RECORD(Trie, chars, parents, is_end, first_child, next_sibling)

namespace {

std::size_t shortest(const Trie& t) {
  std::size_t n = t.chars.size();
  for (const IntList* l : {&t.parents, &t.is_end, &t.first_child, &t.next_sibling})
    if (l->size() < n) n = l->size();
  return n;
}

bool all_same_length(const Trie& t) {
  const std::size_t n = t.chars.size();
  return t.parents.size() == n && t.is_end.size() == n && t.first_child.size() == n && t.next_sibling.size() == n;
}

// One call's walk over a record: valid indices and the nodes already seen.
class Walk {
 public:
  explicit Walk(const Trie& t) : t_(t), limit_(shortest(t)), seen_(limit_, 0) {}

  bool valid(int64_t i) const { return i >= 0 && static_cast<uint64_t>(i) < limit_; }
  bool enter(int64_t i) {
    if (!valid(i) || seen_[static_cast<std::size_t>(i)]) return false;
    seen_[static_cast<std::size_t>(i)] = 1;
    return true;
  }

  // The child of valid node p for byte b, or -1.
  int64_t child(int64_t p, int64_t b) {
    for (int64_t c = t_.first_child[static_cast<std::size_t>(p)]; enter(c); c = t_.next_sibling[static_cast<std::size_t>(c)])
      if (t_.chars[static_cast<std::size_t>(c)] == b) return c;
    return -1;
  }

  // The node the text leads to from the root, or -1.
  int64_t follow(const std::string& text) {
    int64_t cur = 0;
    for (unsigned char b : text) {
      if (!valid(cur)) return -1;
      cur = child(cur, b);
    }
    return valid(cur) ? cur : -1;
  }

  // A node appended to the record (all lists one longer).
  void grow() {
    ++limit_;
    seen_.push_back(1);
  }

  bool ends_word(int64_t i) const { return t_.is_end[static_cast<std::size_t>(i)] == 1; }

  // Pre-order from valid node `top` (already entered), children in chain
  // order: visit(i) for each node reached, top first.
  template <typename Visit>
  void preorder(int64_t top, Visit visit) {
    visit(top);
    std::vector<int64_t> cursors{t_.first_child[static_cast<std::size_t>(top)]};
    while (!cursors.empty()) {
      const int64_t c = cursors.back();
      if (!enter(c)) {
        cursors.pop_back();
        continue;
      }
      cursors.back() = t_.next_sibling[static_cast<std::size_t>(c)];
      visit(c);
      cursors.push_back(t_.first_child[static_cast<std::size_t>(c)]);
    }
  }

 private:
  const Trie& t_;
  std::size_t limit_;
  std::vector<uint8_t> seen_;
};

// The reply of an insert, from the record's values before it is written:
// {"result":null,"mutated_args":{"0":<record>}}.
void check_record_reply(const Trie& t) {
  uint64_t lists = 0;
  for (const IntList* l : {&t.chars, &t.parents, &t.is_end, &t.first_child, &t.next_sibling}) {
    uint64_t digits = 0;
    for (int64_t v : *l) digits += num::int_text_bytes(v);
    lists += guard::least_list_of_texts(l->size(), digits);
  }
  constexpr uint64_t kAround = sizeof("null,\"mutated_args\":{\"0\":}") - 1;
  guard::check_result_text(kAround + guard::least_record_text(sizeof("Trie") - 1, 5, lists));
}

// Bytes of a string's JSON text.
uint64_t escaped_bytes(const std::string& s) {
  uint64_t n = 3;  // quotes and separator
  for (unsigned char c : s) n += (c == '"' || c == '\\' || c == '\t' || c == '\n' || c == '\r') ? 2 : c < 0x20 ? 6 : 1;
  return n;
}

}  // namespace

// Inserts a word, byte by byte, into a trie held as five parallel Int lists (chars, parents,
// is_end, first_child, next_sibling; -1 for no link). Node 0 is the root, so a new trie is the
// one-node record chars [0], parents [-1], is_end [0], first_child [-1], next_sibling [-1]; an
// empty record, or one whose lists differ in length, gains no nodes. A new child goes to the front
// of its parent's child chain. The record is updated in place and handed back as mutated argument
// 0.
// Returns: null; the updated trie comes back as mutated argument 0.
void trie_insert(Trie& t, const std::string& word) {
  Walk walk(t);
  const bool may_grow = all_same_length(t);
  if (may_grow) {
    guard::check_allocation(t.chars.size() + word.size(), sizeof(int64_t));
    guard::check_result_at_least(5 * (t.chars.size() + word.size()), 2);
  }
  int64_t cur = 0;
  for (unsigned char b : word) {
    if (!walk.valid(cur)) {
      cur = -1;
      continue;
    }
    const int64_t c = walk.child(cur, b);
    if (c >= 0) {
      cur = c;
    } else if (!may_grow) {
      cur = -1;
    } else {
      const auto n = static_cast<int64_t>(t.chars.size());
      t.chars.push_back(b);
      t.parents.push_back(cur);
      t.is_end.push_back(0);
      t.first_child.push_back(-1);
      t.next_sibling.push_back(t.first_child[static_cast<std::size_t>(cur)]);
      t.first_child[static_cast<std::size_t>(cur)] = n;
      walk.grow();
      cur = n;
    }
  }
  if (walk.valid(cur)) t.is_end[static_cast<std::size_t>(cur)] = 1;
  check_record_reply(t);
}

// Exact lookup of a word in a trie record: the byte path must exist from the root and end on a node
// marked as a word end.
// Returns: true when the word was inserted; false otherwise (also for an empty record).
bool trie_search(const Trie& t, const std::string& word) {
  if (shortest(t) == 0) return false;
  Walk walk(t);
  const int64_t n = walk.follow(word);
  return n >= 0 && walk.ends_word(n);
}

// Whether some path of the trie spells the prefix from the root, i.e. the prefix of a stored word
// (or a word itself).
// Returns: true when the path exists; true for the empty prefix, even on an empty record.
bool trie_starts_with(const Trie& t, const std::string& prefix) {
  if (prefix.empty()) return true;
  Walk walk(t);
  return walk.follow(prefix) >= 0;
}

// Number of words stored in a trie record: the nodes whose is_end flag is 1.
// Returns: the word count (each distinct inserted word once).
int64_t trie_count_words(const Trie& t) {
  int64_t n = 0;
  for (int64_t v : t.is_end) n += v == 1;
  return n;
}

// Number of nodes in a trie record, the root included (the length of its chars list).
// Returns: the node count; 1 for a trie holding only its root.
int64_t trie_count_nodes(const Trie& t) { return static_cast<int64_t>(t.chars.size()); }

// Counts the stored words that start with a prefix (the word equal to the prefix included), walking
// the subtree below the prefix's node; the empty prefix counts every word.
// Returns: the number of words with that prefix; 0 when no node matches the prefix.
int64_t trie_prefix_count(const Trie& t, const std::string& prefix) {
  Walk walk(t);
  const int64_t top = walk.follow(prefix);
  if (top < 0) return 0;
  if (top == 0) walk.enter(0);
  int64_t count = 0;
  walk.preorder(top, [&](int64_t i) { count += walk.ends_word(i); });
  return count;
}

// Lists the stored words by a pre-order walk from the root, each node's children in chain order
// (the most recently added child first), each word rebuilt from its parent links.
// Returns: the words in that order (not sorted); an empty list for an empty record.
std::vector<std::string> trie_word_list(const Trie& t) {
  std::vector<std::string> out;
  if (shortest(t) == 0) return out;
  Walk walk(t);
  walk.enter(0);
  const std::size_t node_count = t.chars.size();
  uint64_t reply_bytes = 2;
  walk.preorder(0, [&](int64_t i) {
    if (!walk.ends_word(i)) return;
    std::string word;
    if (i != 0) {
      // Climb to the root through the parent links, at most node_count bytes.
      int64_t cur = i;
      while (true) {
        word.push_back(static_cast<char>(static_cast<unsigned char>(t.chars[static_cast<std::size_t>(cur)])));
        const int64_t p = t.parents[static_cast<std::size_t>(cur)];
        if (p <= 0 || !walk.valid(p) || word.size() >= node_count) break;
        cur = p;
        guard::check_result_at_least(guard::saturating_sum(reply_bytes, word.size()), 1);
      }
      word.assign(word.rbegin(), word.rend());
    }
    reply_bytes += escaped_bytes(word);
    guard::check_result_at_least(reply_bytes, 1);
    out.push_back(std::move(word));
  });
  return out;
}

const Module& module() {
  static const Module m{"trie", {
      fn("trie_insert", &trie_insert),
      fn("trie_search", &trie_search),
      fn("trie_starts_with", &trie_starts_with),
      fn("trie_count_words", &trie_count_words),
      fn("trie_count_nodes", &trie_count_nodes),
      fn("trie_word_list", &trie_word_list),
      fn("trie_prefix_count", &trie_prefix_count),
  }};
  return m;
}

}  // namespace vorn::lib::trie
