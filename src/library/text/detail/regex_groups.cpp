#include "library/text/detail/regex_groups.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::text::detail {

std::size_t read_atom(std::string_view pat, std::size_t i, std::size_t end, AtomSpec& a) {
  a = AtomSpec{};
  const char c = pat[i];
  if (c == '\\') {
    if (i + 1 >= end) {
      a.literal = '\\';
      return i + 1;
    }
    switch (pat[i + 1]) {
      case 'd': a.kind = AtomKind::digit; break;
      case 'w': a.kind = AtomKind::word; break;
      case 's': a.kind = AtomKind::space; break;
      case 'D': a.kind = AtomKind::not_digit; break;
      case 'W': a.kind = AtomKind::not_word; break;
      case 'S': a.kind = AtomKind::not_space; break;
      default: a.literal = static_cast<unsigned char>(pat[i + 1]);
    }
    return i + 2;
  }
  if (c == '.') {
    a.kind = AtomKind::any;
    return i + 1;
  }
  if (c == '[') {
    a.kind = AtomKind::cls;
    ++i;
    if (i < end && pat[i] == '^') {
      a.negated = true;
      ++i;
    }
    std::size_t close = i;
    while (close < end && pat[close] != ']') ++close;
    a.members = pat.substr(i, close - i);
    return close < end ? close + 1 : end;
  }
  a.literal = static_cast<unsigned char>(c);
  return i + 1;
}

namespace {

using ByteSet = std::array<uint64_t, 4>;

bool has(const ByteSet& s, unsigned char b) { return (s[b >> 6] >> (b & 63)) & 1; }

constexpr uint32_t kNoMax = UINT32_MAX;       // a count without upper bound
constexpr uint64_t kMaxCount = 4294967294u;   // the largest count written
constexpr std::size_t kMaxDepth = 500;        // groups inside groups
// Counted repetitions of groups are written out as copies while the whole
// program stays within this many instructions; past it they run as counted
// loops, which cost no more memory whatever the counts.
constexpr uint64_t kMaxExpanded = uint64_t{1} << 18;

// The parsed pattern. Children always precede their parent.
struct Node {
  enum Kind : uint8_t { atom, seq, alt, repeat };
  Kind kind = atom;
  uint32_t a = 0;                 // atom: its byte set; repeat: the repeated node
  uint32_t first = 0, count = 0;  // seq, alt: the children kids[first, first + count)
  uint32_t min = 1, max = 1;      // atom, repeat: the counts
};

enum class Op : uint8_t {
  run,     // bytes of set a, at least min and at most max of them, most first
  split,   // go on at a; failing that, at b
  jump,    // go on at a
  repeat,  // a counted loop over register a begins: its until is b
  until,   // the counted loop over register a: another pass (body at b) or out
  end,     // the position must be the text's end
  match,   // the path succeeds
};

constexpr uint32_t kNoMemo = UINT32_MAX;

struct Inst {
  Op op = Op::match;
  uint32_t memo = kNoMemo;  // the place's index among those whose failures are kept
  uint32_t a = 0, b = 0;
  uint32_t min = 1, max = 1;
};

}  // namespace

struct GroupProgram {
  std::vector<ByteSet> sets;
  std::vector<std::array<uint8_t, 256>> tables;  // the same sets, a byte a member
  std::vector<Inst> code;
  uint32_t registers = 0;
  uint32_t memo_places = 0;
  // Where the pattern cannot match the empty text, the bytes a match may
  // begin with (filter set when they are not all bytes).
  bool filter = false;
  std::array<bool, 256> first{};
};

namespace {

std::string at_offset(std::size_t i) { return " at offset " + std::to_string(i); }

class Parser {
 public:
  Parser(std::string_view pat, std::size_t end, bool alternation, GroupProgram& prog)
      : pat_(pat), end_(end), alternation_(alternation), prog_(prog) {}

  // Alternatives separated by "|", up to a ")" or the range's end.
  uint32_t alternatives(std::size_t& i, std::size_t depth) {
    std::vector<uint32_t> branches{sequence(i, depth)};
    while (alternation_ && i < end_ && pat_[i] == '|') {
      ++i;
      branches.push_back(sequence(i, depth));
    }
    return branches.size() == 1 ? branches[0] : add_list(Node::alt, branches);
  }

  bool structured = false;  // a group or a count was read
  std::vector<Node> nodes;
  std::vector<uint32_t> kids;

 private:
  uint32_t sequence(std::size_t& i, std::size_t depth) {
    std::vector<uint32_t> items;
    while (i < end_) {
      const char c = pat_[i];
      if (c == '|' && alternation_) break;
      if (c == ')') {
        if (depth == 0) fail("pattern: ')'" + at_offset(i) + " closes no group (write \"\\)\" for the byte)");
        break;
      }
      if (c == '^' || c == '$') {
        if (depth > 0)
          fail(std::string("pattern: '") + c + "'" + at_offset(i) +
               " stands inside a group; anchors are read only as the pattern's first and last byte");
        ++i;  // dropped; nothing after it is a quantifier
        continue;
      }
      if (c == '(') {
        const std::size_t open = i;
        if (depth >= kMaxDepth) fail("pattern: groups nest deeper than 500" + at_offset(open));
        ++i;
        if (i < end_ && pat_[i] == '?') {
          if (i + 1 >= end_ || pat_[i + 1] != ':')
            fail("pattern: '(?'" + at_offset(open) +
                 " is a group this matcher lacks: only \"(?:\" is read (no flags, lookarounds or named groups)");
          i += 2;
        }
        structured = true;
        uint32_t item = alternatives(i, depth + 1);
        if (i >= end_) fail("pattern: the group opened" + at_offset(open) + " is never closed");
        ++i;
        uint32_t min = 1, max = 1;
        if (quantifier(i, min, max)) item = repeat(item, min, max);
        items.push_back(item);
        continue;
      }
      AtomSpec spec;
      i = read_atom(pat_, i, end_, spec);
      Node atom;
      atom.a = add_set(spec);
      quantifier(i, atom.min, atom.max);
      items.push_back(add(atom));
    }
    return items.size() == 1 ? items[0] : add_list(Node::seq, items);
  }

  // Reads "*", "+", "?" or a count at pat[i] into min and max; false (i
  // kept) when none stands there.
  bool quantifier(std::size_t& i, uint32_t& min, uint32_t& max) {
    if (i >= end_) return false;
    switch (pat_[i]) {
      case '*': min = 0, max = kNoMax, ++i; return true;
      case '+': min = 1, max = kNoMax, ++i; return true;
      case '?': min = 0, max = 1, ++i; return true;
      case '{': break;
      default: return false;
    }
    std::size_t j = i + 1;
    if (j < end_ && pat_[j] == '}') return false;  // "{}" is two bytes
    const auto digits = [&](uint64_t& v) {
      const std::size_t from = j;
      while (j < end_ && pat_[j] >= '0' && pat_[j] <= '9')
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(pat_[j++] - '0'), kMaxCount + 1);
      return j > from;
    };
    uint64_t lo = 0, hi = 0;
    const bool lo_written = digits(lo);
    bool hi_written = lo_written;
    if (j < end_ && pat_[j] == ',') {
      ++j;
      hi_written = digits(hi);
    } else {
      hi = lo;
    }
    if (j >= end_ || pat_[j] != '}') return false;  // not a count: "{" is a byte
    if (lo > kMaxCount || hi > kMaxCount)
      fail("pattern: the count" + at_offset(i) + " is larger than 4294967294");
    if (hi_written && hi < lo)
      fail("pattern: the count" + at_offset(i) + " asks for at least " + std::to_string(lo) + " and at most " +
           std::to_string(hi));
    min = static_cast<uint32_t>(lo);
    max = hi_written ? static_cast<uint32_t>(hi) : kNoMax;
    i = j + 1;
    structured = true;
    return true;
  }

  uint32_t repeat(uint32_t item, uint32_t min, uint32_t max) {
    Node& n = nodes[item];
    if (n.kind == Node::atom && n.min == 1 && n.max == 1) {
      // A group of one byte-wide atom repeats as the atom.
      n.min = min;
      n.max = max;
      return item;
    }
    Node r;
    r.kind = Node::repeat;
    r.a = item;
    r.min = min;
    r.max = max;
    return add(r);
  }

  uint32_t add(const Node& n) {
    guard::charge(guard::kFewOps);
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
  }

  uint32_t add_list(Node::Kind kind, const std::vector<uint32_t>& items) {
    guard::charge(items.size(), guard::kOp);
    Node n;
    n.kind = kind;
    n.first = static_cast<uint32_t>(kids.size());
    n.count = static_cast<uint32_t>(items.size());
    kids.insert(kids.end(), items.begin(), items.end());
    return add(n);
  }

  // The atom's bytes: a class's members set once each, other kinds tested
  // once per pattern (a literal once per byte value); equal sets are kept
  // once.
  uint32_t add_set(const AtomSpec& spec) {
    uint32_t* known = spec.kind == AtomKind::literal ? &literal_sets_[spec.literal]
                      : spec.kind == AtomKind::cls   ? nullptr
                                                     : &kind_sets_[static_cast<std::size_t>(spec.kind)];
    if (known != nullptr && *known != kNone) return *known;
    guard::charge(256 + spec.members.size(), guard::kOp);
    ByteSet s{};
    const auto set = [&s](unsigned b) { s[b >> 6] |= uint64_t{1} << (b & 63); };
    if (spec.kind == AtomKind::cls) {
      const std::string_view m = spec.members;
      for (std::size_t k = 0; k < m.size();) {
        if (k + 2 < m.size() && m[k + 1] == '-') {
          for (unsigned b = static_cast<unsigned char>(m[k]); b <= static_cast<unsigned char>(m[k + 2]); ++b) set(b);
          k += 3;
        } else {
          set(static_cast<unsigned char>(m[k]));
          k += 1;
        }
      }
      if (spec.negated)
        for (uint64_t& w : s) w = ~w;
    } else {
      for (unsigned b = 0; b < 256; ++b)
        if (atom_accepts(spec, static_cast<unsigned char>(b))) set(b);
    }
    guard::charge(guard::kFormula);
    const auto [it, fresh] = distinct_.try_emplace(s, static_cast<uint32_t>(prog_.sets.size()));
    if (fresh) prog_.sets.push_back(s);
    if (known != nullptr) *known = it->second;
    return it->second;
  }

  static constexpr uint32_t kNone = UINT32_MAX;
  std::map<ByteSet, uint32_t> distinct_;
  std::array<uint32_t, 256> literal_sets_ = filled();
  std::array<uint32_t, 9> kind_sets_{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  static std::array<uint32_t, 256> filled() {
    std::array<uint32_t, 256> a;
    a.fill(kNone);
    return a;
  }
  std::string_view pat_;
  std::size_t end_;
  bool alternation_;
  GroupProgram& prog_;
};

// Instructions a node takes, written out (expand) or with counted loops.
struct Sizes {
  std::vector<uint64_t> expanded, looped;
  std::vector<bool> nullable;
  std::vector<ByteSet> first;
};

// Whether a repetition of a node runs as a counted loop. A repetition of a
// node that can match the empty text needs the loop's check of an empty
// pass unless at most one optional pass follows the required ones.
bool counted(const Node& r, bool child_nullable, bool expand) {
  if (r.max == 0 || (r.min == 0 && r.max == 1)) return false;
  const bool one_optional = r.max != kNoMax && r.max - r.min <= 1;
  if (child_nullable && !one_optional) return true;
  if (expand) return false;
  // Without copies: only "*" and "+" run as plain loops.
  return !(r.max == kNoMax && r.min <= 1) && !(r.min == 1 && r.max == 1);
}

uint64_t repeat_size(const Node& r, uint64_t s, bool child_nullable, bool expand) {
  using guard::saturating_product, guard::saturating_sum;
  // A node of no instructions matches the empty text only, and so do its repetitions.
  if (r.max == 0 || s == 0) return 0;
  if (counted(r, child_nullable, expand)) return saturating_sum(s, 2);
  if (r.max == kNoMax) return r.min == 0 ? saturating_sum(s, 2) : saturating_sum(saturating_product(r.min, s), 1);
  return saturating_sum(saturating_product(r.min, s), saturating_product(r.max - r.min, saturating_sum(s, 1)));
}

Sizes measure(const std::vector<Node>& nodes, const std::vector<uint32_t>& kids, const GroupProgram& prog) {
  Sizes z;
  const std::size_t n = nodes.size();
  guard::charge(n, guard::kFewOps);
  z.expanded.resize(n);
  z.looped.resize(n);
  z.nullable.resize(n);
  z.first.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Node& nd = nodes[i];
    switch (nd.kind) {
      case Node::atom:
        z.expanded[i] = z.looped[i] = nd.max == 0 ? 0 : 1;
        z.nullable[i] = nd.min == 0;
        if (nd.max > 0) z.first[i] = prog.sets[nd.a];
        break;
      case Node::seq:
      case Node::alt: {
        uint64_t e = 0, l = 0;
        bool empty = nd.kind == Node::seq, open = true;
        ByteSet f{};
        for (uint32_t k = 0; k < nd.count; ++k) {
          const uint32_t c = kids[nd.first + k];
          e = guard::saturating_sum(e, z.expanded[c]);
          l = guard::saturating_sum(l, z.looped[c]);
          if (nd.kind == Node::alt) {
            empty = empty || z.nullable[c];
          } else {
            empty = empty && z.nullable[c];
          }
          if (open)
            for (int w = 0; w < 4; ++w) f[w] |= z.first[c][w];
          // A sequence's first bytes stop at its first part that cannot be empty.
          if (nd.kind == Node::seq && !z.nullable[c]) open = false;
        }
        if (nd.kind == Node::alt && nd.count > 1) {
          e = guard::saturating_sum(e, 2 * uint64_t{nd.count - 1});
          l = guard::saturating_sum(l, 2 * uint64_t{nd.count - 1});
        }
        z.expanded[i] = e;
        z.looped[i] = l;
        z.nullable[i] = empty;
        z.first[i] = f;
        break;
      }
      case Node::repeat: {
        const uint32_t c = nd.a;
        z.expanded[i] = repeat_size(nd, z.expanded[c], z.nullable[c], true);
        z.looped[i] = repeat_size(nd, z.looped[c], z.nullable[c], false);
        z.nullable[i] = nd.min == 0 || z.nullable[c];
        if (nd.max > 0) z.first[i] = z.first[c];
        break;
      }
    }
  }
  return z;
}

class Emitter {
 public:
  Emitter(const std::vector<Node>& nodes, const std::vector<uint32_t>& kids, const Sizes& z, bool expand,
          GroupProgram& prog)
      : nodes_(nodes), kids_(kids), z_(z), expand_(expand), prog_(prog) {}

  void emit(uint32_t i, bool in_loop) {
    const Node& nd = nodes_[i];
    switch (nd.kind) {
      case Node::atom:
        if (nd.max > 0) push({Op::run, kNoMemo, nd.a, 0, nd.min, nd.max}, in_loop);
        return;
      case Node::seq:
        for (uint32_t k = 0; k < nd.count; ++k) emit(kids_[nd.first + k], in_loop);
        return;
      case Node::alt: {
        std::vector<std::size_t> jumps;
        for (uint32_t k = 0; k + 1 < nd.count; ++k) {
          // The later splits are reached only from the first, at its position.
          const std::size_t s = push({Op::split}, in_loop);
          if (k > 0) inner_.push_back(s);
          code()[s].a = here();
          emit(kids_[nd.first + k], in_loop);
          jumps.push_back(push({Op::jump}, in_loop));
          code()[s].b = here();
        }
        emit(kids_[nd.first + nd.count - 1], in_loop);
        for (const std::size_t j : jumps) code()[j].a = here();
        return;
      }
      case Node::repeat:
        emit_repeat(nd, in_loop);
        return;
    }
  }

  void finish(bool whole) {
    if (whole) push({Op::end}, false);
    push({Op::match}, false);
    // Kept failures: at every choice (an alternation's first split) and
    // after every run that leaves one, outside counted loops (whose places
    // also depend on the loop's count).
    std::vector<Inst>& c = code();
    guard::charge(c.size(), guard::kOp);
    std::vector<bool> mark(c.size(), false);
    for (std::size_t pc = 0; pc < c.size(); ++pc) {
      if (c[pc].op == Op::split) mark[pc] = true;
      if (c[pc].op == Op::run && c[pc].min < c[pc].max && pc + 1 < c.size() && c[pc + 1].op != Op::match &&
          c[pc + 1].op != Op::end)
        mark[pc + 1] = true;
    }
    for (const std::size_t pc : inner_) mark[pc] = false;
    for (std::size_t pc = 0; pc < c.size(); ++pc)
      if (mark[pc] && !in_loop_[pc]) c[pc].memo = prog_.memo_places++;
  }

 private:
  void emit_repeat(const Node& r, bool in_loop) {
    const uint32_t x = r.a;
    if (r.max == 0 || (expand_ ? z_.expanded[x] : z_.looped[x]) == 0) return;
    if (r.min == 0 && r.max == 1) {
      const std::size_t s = push({Op::split}, in_loop);
      code()[s].a = here();
      emit(x, in_loop);
      code()[s].b = here();
      return;
    }
    if (counted(r, z_.nullable[x], expand_)) {
      const uint32_t reg = prog_.registers++;
      const std::size_t s = push({Op::repeat, kNoMemo, reg}, in_loop);
      const std::size_t body = here();
      emit(x, true);
      const std::size_t u = push({Op::until, kNoMemo, reg, static_cast<uint32_t>(body), r.min, r.max}, true);
      code()[s].b = static_cast<uint32_t>(u);
      return;
    }
    if (r.max == kNoMax) {
      if (r.min == 0) {
        const std::size_t head = push({Op::split}, in_loop);
        code()[head].a = here();
        emit(x, in_loop);
        push({Op::jump, kNoMemo, static_cast<uint32_t>(head)}, in_loop);
        code()[head].b = here();
        return;
      }
      for (uint32_t k = 1; k < r.min; ++k) emit(x, in_loop);
      const uint32_t top = here();
      emit(x, in_loop);
      const std::size_t s = push({Op::split, kNoMemo, top}, in_loop);
      code()[s].b = here();
      return;
    }
    for (uint32_t k = 0; k < r.min; ++k) emit(x, in_loop);
    std::vector<std::size_t> outs;
    for (uint32_t k = r.min; k < r.max; ++k) {
      const std::size_t s = push({Op::split}, in_loop);
      code()[s].a = here();
      outs.push_back(s);
      emit(x, in_loop);
    }
    for (const std::size_t s : outs) code()[s].b = here();
  }

  std::vector<Inst>& code() { return prog_.code; }
  uint32_t here() const { return static_cast<uint32_t>(prog_.code.size()); }
  std::size_t push(const Inst& in, bool in_loop) {
    guard::charge(guard::kFewOps);
    prog_.code.push_back(in);
    in_loop_.push_back(in_loop);
    return prog_.code.size() - 1;
  }

  const std::vector<Node>& nodes_;
  const std::vector<uint32_t>& kids_;
  const Sizes& z_;
  bool expand_;
  GroupProgram& prog_;
  std::vector<bool> in_loop_;
  std::vector<std::size_t> inner_;  // splits after an alternation's first
};

}  // namespace

GroupRegex::GroupRegex(std::string_view pattern, std::size_t begin, std::size_t end, bool alternation, bool whole) {
  // At most a node and an instruction a byte of the range, and a distinct
  // byte set with its table about every four (a class of members of its own
  // takes five bytes, but for the few of one or two members).
  guard::check_allocation(end - begin + 1,
                          sizeof(Node) + sizeof(uint32_t) + sizeof(Inst) + (sizeof(ByteSet) + 256) / 4);
  auto prog = std::make_unique<GroupProgram>();
  Parser parser(pattern, end, alternation, *prog);
  std::size_t i = begin;
  const uint32_t root = parser.alternatives(i, 0);
  if (!parser.structured) return;
  const Sizes z = measure(parser.nodes, parser.kids, *prog);
  const bool expand = z.expanded[root] <= kMaxExpanded;
  const uint64_t size = (expand ? z.expanded[root] : z.looped[root]) + 2;
  guard::check_allocation(size, sizeof(Inst));
  prog->code.reserve(size);
  guard::charge(prog->sets.size(), 256 * guard::kOp);
  prog->tables.resize(prog->sets.size());
  for (std::size_t k = 0; k < prog->sets.size(); ++k)
    for (unsigned b = 0; b < 256; ++b) prog->tables[k][b] = has(prog->sets[k], static_cast<unsigned char>(b));
  Emitter emitter(parser.nodes, parser.kids, z, expand, *prog);
  emitter.emit(root, false);
  emitter.finish(whole);
  if (!z.nullable[root]) {
    unsigned count = 0;
    for (unsigned b = 0; b < 256; ++b) count += prog->first[b] = has(z.first[root], static_cast<unsigned char>(b));
    prog->filter = count < 256;
  }
  program_ = std::move(prog);
}

GroupRegex::~GroupRegex() = default;

namespace {

// Places known to fail, by (place, position): a bit each, in blocks of
// 8 KiB made at the first failure they hold, found through a directory made
// at the first failure of all. Past 64 MiB of blocks, or where the directory
// would pass 8 MiB, further failures are not kept (they are only found again
// by work).
class FailMemo {
 public:
  FailMemo(uint32_t places, std::size_t positions)
      : positions_(positions), keys_(guard::saturating_product(places, positions)) {}

  bool failed(uint32_t place, std::size_t pos) const {
    const uint64_t key = uint64_t{place} * positions_ + pos;
    const uint64_t* block = find(key);
    return block != nullptr && ((block[(key & kBlockMask) >> 6] >> (key & 63)) & 1);
  }

  // The largest j' in [least, j] with place not known to fail at base + j',
  // else least; a step for each word of bits it reads.
  uint32_t highest_open(uint32_t place, std::size_t base, uint32_t j, uint32_t least) const {
    const uint64_t origin = uint64_t{place} * positions_ + base;
    uint64_t key = origin + j;
    const uint64_t low = origin + least;
    uint64_t reads = 0;
    for (;;) {
      ++reads;
      const uint64_t* block = find(key);
      if (block == nullptr) break;  // nothing known there
      // The bits at or below key's in its word that are not failed.
      const uint64_t open = ~block[(key & kBlockMask) >> 6] & (~uint64_t{0} >> (63 - (key & 63)));
      if (open != 0) {
        key = (key & ~uint64_t{63}) + static_cast<uint64_t>(63 - __builtin_clzll(open));
        break;
      }
      if ((key >> 6) == (low >> 6)) {
        key = low;
        break;
      }
      key = (key | 63) - 64;
    }
    guard::charge(reads, guard::kOp);
    return key <= low ? least : static_cast<uint32_t>(key - origin);
  }

  void add(uint32_t place, std::size_t pos) {
    const uint64_t key = uint64_t{place} * positions_ + pos;
    if (dir_.empty()) {
      const uint64_t entries = (keys_ >> kBlockBits) + 1;
      if (entries > kMaxEntries) return;
      guard::charge(entries, guard::kOp);
      dir_.resize(entries);
    }
    std::unique_ptr<uint64_t[]>& block = dir_[key >> kBlockBits];
    if (block == nullptr) {
      if (blocks_ == kMaxBlocks) return;
      guard::charge(guard::kScattered + kBlockWords * guard::kOp);
      block = std::make_unique<uint64_t[]>(kBlockWords);
      ++blocks_;
    }
    block[(key & kBlockMask) >> 6] |= uint64_t{1} << (key & 63);
  }

 private:
  static constexpr unsigned kBlockBits = 16;
  static constexpr uint64_t kBlockMask = (uint64_t{1} << kBlockBits) - 1;
  static constexpr std::size_t kBlockWords = std::size_t{1} << (kBlockBits - 6);
  static constexpr std::size_t kMaxBlocks = 8192;
  static constexpr uint64_t kMaxEntries = uint64_t{1} << 20;

  const uint64_t* find(uint64_t key) const {
    return dir_.empty() ? nullptr : dir_[key >> kBlockBits].get();
  }

  uint64_t positions_;
  uint64_t keys_;
  std::vector<std::unique_ptr<uint64_t[]>> dir_;
  std::size_t blocks_ = 0;
};

constexpr uint32_t kNoPos = UINT32_MAX;

// A pending choice or an undo, in 32-bit positions (a text is shorter than
// its request frame).
struct Frame {
  enum Kind : uint8_t {
    alt,         // go on at pc, pos
    run_back,    // the run at pc from pos: the place after it at pos + j next, then j - 1 down to k
    until_exit,  // the counted loop at pc leaves at pos; its register first back to j (count) and k (last)
    undo,        // register pc back to j (count) and k (last)
    mark,        // place pc has failed at pos once this is reached
  };
  Kind kind;
  uint32_t pc, pos, j, k;
};

}  // namespace

struct GroupRegex::Matcher::State {
  State(const GroupProgram& p, std::string_view t)
      : prog(p), text(t), memo(p.memo_places, t.size() + 1), count(p.registers, 0), last(p.registers, kNoPos) {}

  const GroupProgram& prog;
  std::string_view text;
  FailMemo memo;
  std::vector<Frame> stack;
  std::vector<uint32_t> count, last;
  // The last run of each of a few runs: starts inside it end where it ends.
  struct Run {
    uint32_t pc = UINT32_MAX;
    std::size_t from = 0, end = 0;
  };
  std::array<Run, 8> runs{};

  void push(const Frame& f) {
    if (stack.size() == stack.capacity()) guard::check_allocation(std::max<std::size_t>(64, 2 * stack.size()), sizeof(Frame));
    stack.push_back(f);
  }

  std::size_t run_length(uint32_t pc, const Inst& in, std::size_t pos) {
    const std::size_t n = text.size();
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const ByteSet& set = prog.sets[in.a];
    if (in.max == 1) return pos < n && has(set, t[pos]) ? 1 : 0;
    const std::size_t limit = in.max == kNoMax ? n - pos : std::min<std::size_t>(in.max, n - pos);
    Run& r = runs[pc % runs.size()];
    if (r.pc == pc && r.from <= pos && pos <= r.end) return std::min(r.end - pos, limit);
    // A scan that reaches the kept run's start goes on at its end.
    const bool below = r.pc == pc && pos < r.from;
    const std::size_t stop = below ? std::min(pos + limit, r.from) : pos + limit;
    // Eight bytes a round through a byte table while they all belong.
    const std::array<uint8_t, 256>& in_set = prog.tables[in.a];
    std::size_t e = pos;
    while (e + 8 <= stop && (in_set[t[e]] & in_set[t[e + 1]] & in_set[t[e + 2]] & in_set[t[e + 3]] &
                             in_set[t[e + 4]] & in_set[t[e + 5]] & in_set[t[e + 6]] & in_set[t[e + 7]]))
      e += 8;
    while (e < stop && in_set[t[e]]) ++e;
    guard::charge(e - pos + 1, guard::kOp);
    if (below && e == r.from) e = std::min(r.end, pos + limit);
    if (e == n || !has(set, t[e])) r = {pc, pos, e};
    return e - pos;
  }
};

GroupRegex::Matcher::Matcher(const GroupRegex& re, std::string_view text) {
  if (text.size() >= kNoPos) fail("text: longer than 4294967294 bytes");
  s_ = std::make_unique<State>(*re.program_, text);
}

GroupRegex::Matcher::~Matcher() = default;

std::size_t GroupRegex::Matcher::next_start(std::size_t p) {
  const State& s = *s_;
  const std::size_t n = s.text.size();
  if (!s.prog.filter) return p;
  const auto* t = reinterpret_cast<const unsigned char*>(s.text.data());
  std::size_t q = p;
  while (q < n && !s.prog.first[t[q]]) ++q;
  guard::charge(q - p, guard::kOp);
  return q < n ? q : n + 1;
}

int64_t GroupRegex::Matcher::match(std::size_t start) {
  // Steps as the plain matcher's: an attempt, and each instruction or
  // choice resumed; each byte a run reads is one more.
  constexpr uint64_t kAttempt = guard::kFormula, kVisit = guard::kFormula;
  State& s = *s_;
  const std::vector<Inst>& code = s.prog.code;
  const std::size_t n = s.text.size();
  s.stack.clear();
  guard::charge(kAttempt);
  uint32_t pc = 0;
  std::size_t pos = start;
  for (;;) {
    // Forward until the path fails.
    for (bool ok = true; ok;) {
      guard::charge(kVisit);
      const Inst& in = code[pc];
      if (in.memo != kNoMemo) {
        if (s.memo.failed(in.memo, pos)) break;
        s.push({Frame::mark, in.memo, static_cast<uint32_t>(pos), 0, 0});
      }
      switch (in.op) {
        case Op::run: {
          const std::size_t k = s.run_length(pc, in, pos);
          if (k < in.min) {
            ok = false;
            break;
          }
          if (k > in.min)
            s.push({Frame::run_back, pc, static_cast<uint32_t>(pos), static_cast<uint32_t>(k - 1), in.min});
          pos += k;
          ++pc;
          break;
        }
        case Op::split:
          s.push({Frame::alt, in.b, static_cast<uint32_t>(pos), 0, 0});
          pc = in.a;
          break;
        case Op::jump:
          pc = in.a;
          break;
        case Op::repeat:
          s.push({Frame::undo, in.a, 0, s.count[in.a], s.last[in.a]});
          s.count[in.a] = UINT32_MAX;  // no pass yet: the until adds one
          s.last[in.a] = kNoPos;
          pc = in.b;
          break;
        case Op::until: {
          const uint32_t r = in.a, c = s.count[r] + 1;
          if (c < in.min) {
            s.push({Frame::undo, r, 0, s.count[r], s.last[r]});
            s.count[r] = c;
            pc = in.b;
          } else if ((in.max == kNoMax || c < in.max) && pos != s.last[r]) {
            // Another pass first; out of the loop here if it fails. A pass
            // that matched nothing ends the loop.
            s.push({Frame::until_exit, pc, static_cast<uint32_t>(pos), s.count[r], s.last[r]});
            s.count[r] = c;
            s.last[r] = static_cast<uint32_t>(pos);
            pc = in.b;
          } else {
            ++pc;
          }
          break;
        }
        case Op::end:
          if (pos != n) ok = false;
          ++pc;
          break;
        case Op::match:
          return static_cast<int64_t>(pos);
      }
    }
    // Back to the latest choice.
    for (bool resumed = false; !resumed;) {
      if (s.stack.empty()) return -1;
      Frame& f = s.stack.back();
      switch (f.kind) {
        case Frame::mark:
          guard::charge(guard::kOp);
          s.memo.add(f.pc, f.pos);
          s.stack.pop_back();
          break;
        case Frame::undo:
          guard::charge(guard::kOp);
          s.count[f.pc] = f.j;
          s.last[f.pc] = f.k;
          s.stack.pop_back();
          break;
        case Frame::alt:
          guard::charge(kVisit);
          pc = f.pc;
          pos = f.pos;
          s.stack.pop_back();
          resumed = true;
          break;
        case Frame::until_exit:
          guard::charge(kVisit);
          s.count[code[f.pc].a] = f.j;
          s.last[code[f.pc].a] = f.k;
          pc = f.pc + 1;
          pos = f.pos;
          s.stack.pop_back();
          resumed = true;
          break;
        case Frame::run_back: {
          guard::charge(kVisit);
          // Counts whose place after the run is known to fail are passed in one loop.
          if (const uint32_t place = code[f.pc + 1].memo; place != kNoMemo)
            f.j = s.memo.highest_open(place, f.pos, f.j, f.k);
          pc = f.pc + 1;
          pos = std::size_t{f.pos} + f.j;
          if (f.j == f.k) s.stack.pop_back();
          else --f.j;
          resumed = true;
          break;
        }
      }
    }
  }
}

}  // namespace vorn::lib::text::detail
