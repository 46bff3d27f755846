// Module regex_engine: a small byte-wise pattern matcher (literals, ".",
// backslash escapes, classes without negation, greedy "*", "+", "?", "^" as
// the first and "$" as the last byte) and a few literal string functions.
//
// What the matcher guarantees:
// - A pattern is a chain of single-byte atoms, each optionally quantified,
//   so "the pattern from atom k matches the text from t" is a question of
//   existence: backtracking in any order gives the same Bool. The chain is
//   run as a set of positions (a lazily built DFA over position sets), never
//   recursively, so the answer of every pattern is the backtracking one
//   without its exponential time or its stack depth.
// - Beyond single passes over the pattern and the text, the work of one
//   call is building DFA states, each paid by its size as it is built; a
//   call that spends the budget fails with the generic failure, never with
//   false.
// - regex_match's working pattern ends in the end anchor: a final "$" that
//   begins an atom in the left-to-right atom scan is the anchor; otherwise
//   one "$" is appended (after a trailing lone backslash it is escaped, and
//   that pattern is then a prefix match, as documented).
// - regex_find_first answers the leftmost start in [0, max(n - 1, 0)] and the
//   shortest end of a regex_match candidate: a forward scan finds the
//   earliest end of any match, a backward scan of the reversed chain from
//   there the leftmost start, and a forward scan from it the first end.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::regex_engine {

namespace {

// The leftmost occurrence at or after `at` by memmem, or npos.
std::size_t find_tail(const char* h, std::size_t size, std::string_view needle, std::size_t at) {
  const void* hit = ::memmem(h + at, size - at, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - h) : std::string_view::npos;
}

#if defined(__x86_64__)
// Candidates of a needle of two or more bytes: positions whose byte is the
// needle's first and whose byte needle.size() - 1 later is its last, checked
// in full; once checks have cost more than the scan itself, the rest is left
// to memmem, so the search stays linear whatever the bytes. Both widths give
// the leftmost occurrence at or after from, or npos.
[[gnu::target("avx2")]] std::size_t find_pairs_avx2(const char* h, std::size_t size, std::string_view needle,
                                                     std::size_t from) {
  const std::size_t m = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]), last = _mm256_set1_epi8(needle[m - 1]);
  std::size_t i = from, checked = 0;
  for (; i + m - 1 + 32 <= size; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + m - 1));
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + at + 1, needle.data() + 1, m - 2) == 0) return at;
      checked += m;
      mask &= mask - 1;
    }
    if (checked > i - from + 4096) break;
  }
  return find_tail(h, size, needle, i);
}

std::size_t find_pairs_sse2(const char* h, std::size_t size, std::string_view needle, std::size_t from) {
  const std::size_t m = needle.size();
  const __m128i first = _mm_set1_epi8(needle[0]), last = _mm_set1_epi8(needle[m - 1]);
  std::size_t i = from, checked = 0;
  for (; i + m - 1 + 16 <= size; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + at + 1, needle.data() + 1, m - 2) == 0) return at;
      checked += m;
      mask &= mask - 1;
    }
    if (checked > i - from + 4096) break;
  }
  return find_tail(h, size, needle, i);
}
#endif

// Leftmost occurrence of needle in hay at or after from (npos if none), in
// linear time whatever the bytes (std::string::find can be quadratic).
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from > hay.size()) return std::string_view::npos;
#if defined(__x86_64__)
  if (needle.size() >= 2 && needle.size() <= hay.size() - from)
    return cpu::has_avx2_fma() ? find_pairs_avx2(hay.data(), hay.size(), needle, from)
                               : find_pairs_sse2(hay.data(), hay.size(), needle, from);
#endif
  return find_tail(hay.data(), hay.size(), needle, from);
}

bool is_quantifier(char c) { return c == '*' || c == '+' || c == '?'; }

// Body of a class starting at `start` (just past its "["), and the index
// just past its "]" (the pattern's length when there is none).
std::string_view class_body(std::string_view p, std::size_t start, std::size_t& after) {
  if (start >= p.size()) {
    after = start;
    return {};
  }
  const std::size_t close = p.find(']', start);
  if (close == std::string_view::npos) {
    after = p.size();
    return p.substr(start);
  }
  after = close + 1;
  return p.substr(start, close - start);
}

std::size_t atom_end(std::string_view p, std::size_t pos) {
  if (pos >= p.size()) return pos;
  if (p[pos] == '\\') return pos + 2;
  if (p[pos] == '[') {
    std::size_t after;
    class_body(p, pos + 1, after);
    return after;
  }
  return pos + 1;
}

using ByteSet = std::array<uint64_t, 4>;

// Bytes lo..hi (none when lo > hi), a word at a time.
void add_range(ByteSet& s, unsigned lo, unsigned hi) {
  for (unsigned w = lo >> 6; lo <= hi && w <= hi >> 6; ++w) {
    const unsigned first = w == lo >> 6 ? lo & 63 : 0, last = w == hi >> 6 ? hi & 63 : 63;
    s[w] |= (~uint64_t{0} >> (63 - last)) & (~uint64_t{0} << first);
  }
}

// Items x "-" y are inclusive ranges (none when x > y), every other byte a
// single member.
ByteSet class_members(std::string_view body) {
  ByteSet s{};
  std::size_t i = 0;
  while (i < body.size()) {
    if (i + 2 < body.size() && body[i + 1] == '-') {
      add_range(s, static_cast<unsigned char>(body[i]), static_cast<unsigned char>(body[i + 2]));
      i += 3;
    } else {
      add_range(s, static_cast<unsigned char>(body[i]), static_cast<unsigned char>(body[i]));
      i += 1;
    }
  }
  return s;
}

// A chain element: one atom, taken once, at most once, or any number of
// times ("x+" is compiled as "x x*"). Matchers below 256 are that byte;
// kAny and kNone are "." and a trailing lone backslash; the others index
// Program::classes.
enum class Rep : uint8_t { one, opt, star };
constexpr uint32_t kAny = 256, kNone = 257, kFirstClass = 258;

struct Element {
  uint32_t matcher;
  Rep rep;
};

struct Program {
  std::vector<Element> chain;  // position chain.size() means the chain is used up
  std::vector<ByteSet> classes;
  bool end_anchor = false;     // a "$" that must stand at the end of the text follows the chain

  bool matches(uint32_t m, unsigned char c) const {
    if (m < 256) return m == c;
    if (m == kAny) return true;
    if (m == kNone) return false;
    const ByteSet& s = classes[m - kFirstClass];
    return (s[c >> 6] >> (c & 63)) & 1;
  }
};

// The pattern's atoms from `start` on, in the order the matcher meets them.
Program compile(std::string_view p, std::size_t start) {
  guard::check_allocation(2 * uint64_t{p.size()} + 1, sizeof(Element));
  Program prog;
  std::size_t classes = 0;
  for (char c : p) classes += c == '[';
  guard::check_allocation(classes, sizeof(ByteSet));
  std::size_t pos = start;
  const std::size_t end = p.size();
  // An atom read and its elements stored, at most one a byte: paid before,
  // reported as they are made so that the CPU backstop looks.
  guard::charge(end - start + 1, guard::kFewOps);
  guard::PaidPasses paid(guard::kFewOps);
  while (pos < end) {
    paid.pass();
    if (pos == end - 1 && p[pos] == '$') {
      prog.end_anchor = true;
      break;
    }
    const std::size_t i = atom_end(p, pos);
    uint32_t m;
    if (p[pos] == '\\') {
      m = pos + 1 < end ? static_cast<unsigned char>(p[pos + 1]) : kNone;
    } else if (p[pos] == '[') {
      std::size_t after;
      prog.classes.push_back(class_members(class_body(p, pos + 1, after)));
      m = kFirstClass + static_cast<uint32_t>(prog.classes.size() - 1);
    } else if (p[pos] == '.') {
      m = kAny;
    } else {
      m = static_cast<unsigned char>(p[pos]);
    }
    if (i < end && is_quantifier(p[i])) {
      if (p[i] == '+') {
        prog.chain.push_back({m, Rep::one});
        prog.chain.push_back({m, Rep::star});
      } else {
        prog.chain.push_back({m, p[i] == '*' ? Rep::star : Rep::opt});
      }
      pos = i + 1;
    } else {
      prog.chain.push_back({m, Rep::one});
      pos = i;
    }
  }
  return prog;
}

// The bytes of a chain of plain single-byte atoms, which needs no automaton.
bool plain_literal(const Program& prog, std::string& out) {
  out.clear();
  guard::charge(prog.chain.size(), guard::kOp);
  for (const Element& e : prog.chain) {
    if (e.rep != Rep::one || e.matcher >= 256) return false;
    out += static_cast<char>(e.matcher);
  }
  return true;
}

Program reversed(const Program& prog) {
  Program r = prog;
  std::reverse(r.chain.begin(), r.chain.end());
  r.end_anchor = false;
  return r;
}

// Whether a final "$" begins an atom when the atoms are scanned from start.
bool final_dollar_is_anchor(std::string_view p, std::size_t start) {
  if (p.empty() || p.back() != '$') return false;
  std::size_t pos = start;
  while (pos < p.size() - 1) {
    const std::size_t i = atom_end(p, pos);
    pos = i < p.size() && is_quantifier(p[i]) ? i + 1 : i;
  }
  return pos == p.size() - 1;
}

std::string working_pattern(std::string_view p, std::size_t start) {
  std::string w(p);
  if (!final_dollar_is_anchor(p, start)) w += '$';
  return w;
}

// Lazily built DFA over sets of chain positions. In floating mode every set
// also holds the start closure, so a match may begin at any text position.
class Dfa {
 public:
  Dfa(const Program& prog, bool floating) : prog_(prog), floating_(floating) {
    mark_.assign(prog.chain.size() + 1, 0);
    seeds_.clear();
    states_.clear();
    pool_.clear();
    // Most searches build a handful of states: no regrowth. Rows are filled
    // as their states are made.
    if (trans_.size() < 256 * kFirstStates) trans_.resize(256 * kFirstStates);
    slots_.assign(kFirstSlots, -1);
    seeds_.push_back(0);
    closure(start_set_);
    start_ = intern(start_set_);
  }

  int32_t start() const { return start_; }
  // The chain is used up in this state.
  bool done(int32_t s) const { return states_[s].done; }
  bool dead(int32_t s) const { return states_[s].size == 0; }

  // How many times every state but the start was forgotten.
  uint32_t flushes() const { return flushes_; }

  // The state s goes to on c when that transition is built, else -1.
  int32_t built(int32_t s, unsigned char c) const { return trans_[static_cast<std::size_t>(s) * 256 + c]; }

  int32_t next(int32_t s, unsigned char c) {
    const int32_t t = trans_[static_cast<std::size_t>(s) * 256 + c];
    return t >= 0 ? t : build(s, c);
  }

  // A floating start state that only a single byte leaves: that byte.
  int literal_lead() const {
    if (!floating_ || prog_.chain.empty() || prog_.chain[0].rep != Rep::one || prog_.chain[0].matcher >= 256)
      return -1;
    return static_cast<int>(prog_.chain[0].matcher);
  }

  // A floating start state that only the bytes of one class (or ".") leave:
  // those bytes; every other byte leads back to the start. False otherwise.
  bool lead_set(std::array<bool, 256>& set) const {
    if (!floating_ || prog_.chain.empty() || prog_.chain[0].rep != Rep::one || prog_.chain[0].matcher < 256)
      return false;
    for (unsigned c = 0; c < 256; ++c) set[c] = prog_.matches(prog_.chain[0].matcher, static_cast<unsigned char>(c));
    return true;
  }

 private:
  struct State {
    std::size_t begin, size;
    uint64_t hash;
    bool done;
  };

  // Working storage kept by the thread between calls (small searches build
  // a few states each: no allocation per call), one set per live automaton.
  struct Buffers {
    std::vector<uint32_t> mark, seeds, scratch, start_set, pool;
    std::vector<State> states;
    std::vector<int16_t> trans;  // a row of 256 per state (kMaxStates fits), -1 where not built
    std::vector<int32_t> slots;
  };
  class Lease {
   public:
    Lease() {
      if (spare().empty()) {
        own_ = std::make_unique<Buffers>();
      } else {
        own_ = std::move(spare().back());
        spare().pop_back();
      }
    }
    ~Lease() {
      // Large tables go back to the allocator.
      if (own_->trans.capacity() <= 256 * kFirstStates * 4 && own_->pool.capacity() <= 4096 && spare().size() < 4)
        spare().push_back(std::move(own_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Buffers& get() { return *own_; }

   private:
    static std::vector<std::unique_ptr<Buffers>>& spare() {
      thread_local std::vector<std::unique_ptr<Buffers>> kept;
      return kept;
    }
    std::unique_ptr<Buffers> own_;
  };

  static constexpr std::size_t kMaxStates = 2048;
  static constexpr std::size_t kFirstStates = 16;
  static constexpr std::size_t kMaxPooled = std::size_t{1} << 22;
  static constexpr std::size_t kFirstSlots = 64;

  // The start position (floating) and seeds_, closed under skipping "?" and
  // "*" elements, into out, ascending. seeds_ arrive ascending, and each
  // closes into a run of consecutive positions that ends at the first "once"
  // element: a seed already marked lies in an earlier run, which holds its
  // whole run too. seeds_ is consumed.
  void closure(std::vector<uint32_t>& out) {
    if (++generation_ == 0) {
      std::fill(mark_.begin(), mark_.end(), 0);
      generation_ = 1;
    }
    out.clear();
    const uint32_t used_up = static_cast<uint32_t>(prog_.chain.size());
    auto close = [&](uint32_t q) {
      while (mark_[q] != generation_) {
        mark_[q] = generation_;
        out.push_back(q);
        if (q == used_up || prog_.chain[q].rep == Rep::one) break;
        ++q;
      }
    };
    if (floating_) close(0);
    for (uint32_t q : seeds_) close(q);
    seeds_.clear();
    // Closing, hashing, comparing and storing the set: four passes of a
    // short step each (2-3 ns measured).
    guard::charge(out.size() + 1, 4 * guard::kFewOps);
  }

  // The state holding set, or -1; slots_ is open-addressed by hash.
  int32_t find(uint64_t h, const std::vector<uint32_t>& set) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i] >= 0; i = (i + 1) & mask) {
      const State& st = states_[slots_[i]];
      if (st.hash == h && st.size == set.size() && std::equal(set.begin(), set.end(), pool_.begin() + st.begin))
        return slots_[i];
    }
    return -1;
  }

  void index(int32_t id) {
    if (2 * (states_.size() + 1) > slots_.size()) {
      slots_.assign(2 * slots_.size(), -1);
      for (std::size_t k = 0; k + 1 < states_.size(); ++k) place(static_cast<int32_t>(k));
    }
    place(id);
  }

  void place(int32_t id) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = states_[id].hash & mask;
    while (slots_[i] >= 0) i = (i + 1) & mask;
    slots_[i] = id;
  }

  int32_t intern(const std::vector<uint32_t>& set) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t q : set) h = (h ^ q) * 1099511628211ull;
    int32_t id = find(h, set);
    if (id >= 0) return id;
    if (!states_.empty() && (states_.size() >= kMaxStates || pool_.size() + set.size() > kMaxPooled)) {
      flush();
      if ((id = find(h, set)) >= 0) return id;
    }
    id = static_cast<int32_t>(states_.size());
    const bool done = !set.empty() && set.back() == prog_.chain.size();
    states_.push_back({pool_.size(), set.size(), h, done});
    pool_.insert(pool_.end(), set.begin(), set.end());
    const std::size_t row = static_cast<std::size_t>(id) * 256;
    if (trans_.size() < row + 256) trans_.resize(std::max(2 * trans_.size(), row + 256));
    int16_t* const r = trans_.data() + row;
#if defined(__x86_64__)
    // Plain stores: the compiler's own fill is a string instruction, slow to
    // start for one row (the empty asm hides the value, so the loop stays).
    __m128i none = _mm_set1_epi16(-1);
    asm("" : "+x"(none));
    for (int k = 0; k < 256; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(r + k), none);
#else
    std::fill_n(r, 256, int16_t{-1});
#endif
    index(id);
    return id;
  }

  // Forgets every state but the start; ids handed out before are void.
  void flush() {
    states_.clear();
    pool_.clear();
    std::fill(slots_.begin(), slots_.end(), -1);
    flushed_ = true;
    ++flushes_;
    start_ = intern(start_set_);
  }

  int32_t build(int32_t s, unsigned char c) {
    const State st = states_[s];
    guard::charge(st.size, guard::kFewOps);
    for (std::size_t k = 0; k < st.size; ++k) {
      const uint32_t q = pool_[st.begin + k];
      if (q == prog_.chain.size()) continue;
      const Element& e = prog_.chain[q];
      if (prog_.matches(e.matcher, c)) seeds_.push_back(e.rep == Rep::star ? q : q + 1);
    }
    closure(scratch_);
    flushed_ = false;
    const int32_t t = intern(scratch_);
    if (!flushed_) trans_[static_cast<std::size_t>(s) * 256 + c] = static_cast<int16_t>(t);
    return t;
  }

  const Program& prog_;
  const bool floating_;
  Lease lease_;
  Buffers& b_ = lease_.get();
  std::vector<uint32_t>& mark_ = b_.mark;
  uint32_t generation_ = 0;
  std::vector<uint32_t>&seeds_ = b_.seeds, &scratch_ = b_.scratch, &start_set_ = b_.start_set;
  std::vector<State>& states_ = b_.states;
  std::vector<uint32_t>& pool_ = b_.pool;
  std::vector<int16_t>& trans_ = b_.trans;
  std::vector<int32_t>& slots_ = b_.slots;
  int32_t start_ = -1;
  bool flushed_ = false;
  uint32_t flushes_ = 0;
};

// The one or two bytes after a lead byte on which the scan, from the start
// state, has already gone back to the start over built transitions through
// unfinished states: the same bytes do so again, without a look at the table,
// until the automaton is flushed.
class StartWalks {
 public:
  void sync(const Dfa& dfa) {
    if (dfa.flushes() == flushes_) return;
    flushes_ = dfa.flushes();
    one_ = {};
    std::fill(two_.begin(), two_.end(), 0);
  }
  bool one(unsigned char x) const { return (one_[x >> 6] >> (x & 63)) & 1; }
  bool two(unsigned char x, unsigned char y) const {
    const unsigned k = x << 8 | y;
    return !two_.empty() && ((two_[k >> 6] >> (k & 63)) & 1);
  }
  void add_one(unsigned char x) { one_[x >> 6] |= uint64_t{1} << (x & 63); }
  void add_two(unsigned char x, unsigned char y) {
    if (two_.empty()) two_.assign(1024, 0);
    const unsigned k = x << 8 | y;
    two_[k >> 6] |= uint64_t{1} << (k & 63);
  }

 private:
  uint32_t flushes_ = 0;
  std::array<uint64_t, 4> one_{};
  std::vector<uint64_t> two_;
};

// The first position in [p, end) whose byte is lead and from which the scan,
// in the start state, would build a transition, meet a finished or dead
// state, or run out of text before it is back in the start state; end if
// none. From every position passed over the scan would only have followed
// transitions already built (no work charged, no state made) back to the
// start, or (a byte other than lead) stayed there. Candidates lie a few
// dozen bytes apart in ordinary text: the next one is looked for in the 128
// bytes that follow before memchr is called.
const unsigned char* next_start(const Dfa& dfa, StartWalks& walks, unsigned char lead, const unsigned char* p,
                                const unsigned char* const end) {
  constexpr int kLongestWalk = 16, kNearBlocks = 4;
  const int32_t start = dfa.start();
  walks.sync(dfa);
  while (true) {
    const unsigned char* at = nullptr;
#if defined(__x86_64__)
    const __m128i l = _mm_set1_epi8(static_cast<char>(lead));
    for (int w = 0; w < kNearBlocks && end - p >= 32; ++w) {
      const auto lo = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), l)));
      const auto hi = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), l)));
      if (const uint32_t m = lo | hi << 16; m != 0) {
        at = p + __builtin_ctz(m);
        break;
      }
      p += 32;
    }
#endif
    if (!at) {
      const void* hit = std::memchr(p, lead, static_cast<std::size_t>(end - p));
      if (!hit) return end;
      at = static_cast<const unsigned char*>(hit);
    }
    const std::ptrdiff_t left = end - at;
    if (left >= 2 && walks.one(at[1])) {
      p = at + 2;
      continue;
    }
    if (left >= 3 && walks.two(at[1], at[2])) {
      p = at + 3;
      continue;
    }
    int32_t s = start;
    const unsigned char* q = at;
    for (int k = 0; k < kLongestWalk && q != end; ++k) {
      s = dfa.built(s, *q++);
      if (s < 0 || s == start || dfa.done(s) || dfa.dead(s)) break;
    }
    if (s != start) return at;
    if (q - at == 2) walks.add_one(at[1]);
    else if (q - at == 3) walks.add_two(at[1], at[2]);
    p = q;
  }
}

// Whether the chain, begun at text position 0 (or, floating, at any
// position), is used up somewhere, or reaches its end anchor exactly at the
// end of the text.
bool run(const Program& prog, bool floating, std::string_view text) {
  std::string lit;
  if (plain_literal(prog, lit)) {
    if (prog.end_anchor) return floating ? text.ends_with(lit) : text == lit;
    return floating ? find_bytes(text, lit, 0) != std::string_view::npos : text.starts_with(lit);
  }
  Dfa dfa(prog, floating);
  int32_t s = dfa.start();
  const int lead = dfa.literal_lead();
  std::array<bool, 256> lead_set{};
  const bool by_set = lead < 0 && dfa.lead_set(lead_set);
  StartWalks walks;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p != end) {
    if (dfa.done(s) && !prog.end_anchor) return true;
    if (dfa.dead(s)) return false;
    if (s == dfa.start()) {
      if (lead >= 0) {
        p = next_start(dfa, walks, static_cast<unsigned char>(lead), p, end);
      } else if (by_set) {
        while (p != end && !lead_set[*p]) ++p;
      }
      if (p == end) break;
    }
    s = dfa.next(s, *p++);
  }
  return dfa.done(s);
}

}  // namespace

// Byte-for-byte equality of two strings (case-sensitive, no pattern syntax).
// Returns: true when a and b are identical.
bool match_literal(const std::string& a, const std::string& b) { return a == b; }

// Whether ".*" may span text positions start .. end, that is whether 0 <= start <= end <= the
// text's byte length; the text's bytes are not examined.
// Returns: true for a valid span, else false.
bool match_dot_star(const std::string& text, int64_t start, int64_t end) {
  return 0 <= start && start <= end && static_cast<uint64_t>(end) <= text.size();
}

// Whether the byte c (0 to 255) belongs to a character-class body as written between "[" and "]":
// items "x-y" are inclusive byte ranges (none when x > y) and every other byte is a member itself;
// there is no negation and no escaping. c outside 0 .. 255 or an empty body answers false.
// Returns: true when c is a member.
bool match_char_class(const std::string& body, int64_t c) {
  if (c < 0 || c > 255) return false;
  const ByteSet s = class_members(body);
  return (s[static_cast<unsigned>(c) >> 6] >> (c & 63)) & 1;
}

// Whether the whole text matches the pattern of the module's small byte-wise syntax (literals, ".",
// backslash escapes, classes "[...]" without negation, greedy "*", "+", "?", "^" as the first and
// "$" as the last byte): the match is anchored at both ends ("$" is appended when the pattern does
// not end in one). An empty pattern matches only the empty text; no pattern is refused, but one
// whose matching spends the call's work budget fails with the generic failure.
// Returns: true when the pattern matches the entire text.
bool regex_match(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return text.empty();
  const std::size_t start = pattern[0] == '^' ? 1 : 0;
  return run(compile(working_pattern(pattern, start), start), false, text);
}

// Whether the pattern (syntax as `regex_engine.regex_match`) matches anywhere in the text: a
// leading "^" anchors it at the start and a final "$" at the end, otherwise the match may begin and
// stop anywhere (an empty match at the end counts). An empty pattern answers true; a call that
// spends the work budget fails with the generic failure.
// Returns: true when some substring from an allowed start matches.
bool regex_search(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return true;
  if (pattern[0] == '^') return run(compile(pattern, 1), false, text);
  return run(compile(pattern, 0), true, text);
}

// The leftmost substring that `regex_engine.regex_match` accepts whole, and for that start the
// shortest one (an empty match first): each candidate is matched on its own, so "^" and "$" anchor
// to the candidate, not the text ("^b" in "ab" finds [1, 2]). Positions are 0-based byte offsets.
// An empty pattern answers [0, 0]; so does any pattern that matches the empty text, an empty text
// included (as Python's re.search("a*", "") finds the empty match at 0).
// Returns: [start, end] with end exclusive (the match is text[start:end]), or [] when nothing
// matches.
std::vector<int64_t> regex_find_first(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return {0, 0};
  if (text.empty()) {
    if (regex_match(pattern, text)) return {0, 0};
    return {};
  }
  const std::size_t start = pattern[0] == '^' ? 1 : 0;
  // Each candidate is matched on its own, so the end anchor holds at every
  // candidate end: the leftmost start is the lowest position from which the
  // chain can be used up at all.
  const Program prog = compile(working_pattern(pattern, start), start);
  std::string lit;
  if (plain_literal(prog, lit)) {
    const std::size_t at = find_bytes(text, lit, 0);
    if (at == std::string_view::npos) return {};
    return {static_cast<int64_t>(at), static_cast<int64_t>(at + lit.size())};
  }
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The earliest end of any match. A match beginning further left can always
  // stop by then too (a path from an earlier start that has not reached the
  // end of the chain by then stays at or behind the later match's path, or
  // meets it and can follow it), so the leftmost start is found among the
  // matches that end by e1.
  std::size_t e1 = std::string_view::npos;
  {
    Dfa dfa(prog, true);
    int32_t s = dfa.start();
    const int lead = dfa.literal_lead();
    std::array<bool, 256> lead_set{};
    const bool by_set = lead < 0 && dfa.lead_set(lead_set);
    StartWalks walks;
    std::size_t p = 0;
    if (dfa.done(s)) return {0, 0};
    while (p < n) {
      if (s == dfa.start()) {
        if (lead >= 0) {
          p = static_cast<std::size_t>(next_start(dfa, walks, static_cast<unsigned char>(lead), t + p, t + n) - t);
          if (p == n) break;
        } else if (by_set) {
          while (p < n && !lead_set[t[p]]) ++p;
          if (p == n) break;
        }
      }
      s = dfa.next(s, t[++p - 1]);
      if (dfa.done(s)) {
        e1 = p;
        break;
      }
    }
  }
  if (e1 == std::string_view::npos) return {};
  // Backward from e1 over the reversed chain: every position where it is used
  // up begins a match. Once nothing but the start is alive again, no match
  // can begin further left (it would have ended before e1).
  std::size_t first = std::string_view::npos;
  {
    const Program back = reversed(prog);
    Dfa dfa(back, true);
    int32_t s = dfa.start();
    for (std::size_t p = e1; p-- > 0;) {
      s = dfa.next(s, t[p]);
      if (dfa.done(s))
        first = p;
      else if (s == dfa.start())
        break;
    }
  }
  if (first == std::string_view::npos) fail("no start found for the earliest match");
  Dfa dfa(prog, false);
  int32_t s = dfa.start();
  std::size_t e = first;
  while (!dfa.done(s)) {
    if (e == n || dfa.dead(s)) fail("no match from the start the backward scan found");
    s = dfa.next(s, t[e++]);
  }
  return {static_cast<int64_t>(first), static_cast<int64_t>(e)};
}

// Counts the non-overlapping occurrences of a literal needle in the text, leftmost first ("aa"
// occurs twice in "aaaa"). An empty needle or one longer than the text answers 0.
// Returns: the number of occurrences.
int64_t count_matches(const std::string& needle, const std::string& text) {
  if (needle.empty() || needle.size() > text.size()) return 0;
  int64_t count = 0;
  for (std::size_t i = find_bytes(text, needle, 0); i != std::string_view::npos;
       i = find_bytes(text, needle, i + needle.size()))
    ++count;
  return count;
}

// Splits the text at every non-overlapping occurrence of a literal separator, leftmost first;
// adjacent separators give empty segments and a separator at either end an empty first or last
// segment. An empty separator or an empty text answers a one-element list holding the text.
// Returns: the segments in text order, separators removed.
std::vector<std::string> split_by_literal(const std::string& text, const std::string& separator) {
  if (separator.empty() || text.empty()) return {text};
  const std::size_t pieces = static_cast<std::size_t>(count_matches(separator, text)) + 1;
  guard::check_allocation(pieces, sizeof(std::string));
  // The pieces hold the text but for the separators, each quoted.
  const uint64_t bytes = text.size() - (pieces - 1) * separator.size();
  guard::check_result_text(guard::least_list_of_texts(pieces, guard::saturating_sum(bytes, 2 * uint64_t{pieces})));
  std::vector<std::string> out;
  out.reserve(pieces);
  std::size_t p = 0;
  for (std::size_t i = find_bytes(text, separator, 0); i != std::string_view::npos;
       i = find_bytes(text, separator, p)) {
    out.emplace_back(text, p, i - p);
    p = i + separator.size();
  }
  out.emplace_back(text, p);
  return out;
}

// A syntax check of a pattern by one pass: brackets must balance (an opening bracket inside a class
// counts too), each "*", "+" or "?" must follow a literal, escape, "." or closing bracket (not "^",
// "$", "[" or another quantifier), and a backslash may not be the last byte. The rules are the same
// inside and outside classes, so it is stricter or looser than the matcher in places; parentheses
// and "|" are not rejected. An empty pattern is valid.
// Returns: true when the pattern passes the check.
bool is_valid_pattern(const std::string& pattern) {
  int64_t depth = 0;
  bool can_repeat = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '[') {
      ++depth;
      can_repeat = false;
    } else if (c == ']') {
      if (depth <= 0) return false;
      --depth;
      can_repeat = true;
    } else if (is_quantifier(c)) {
      if (!can_repeat) return false;
      can_repeat = false;
    } else if (c == '\\') {
      if (i + 1 == pattern.size()) return false;
      can_repeat = true;
      ++i;
    } else {
      can_repeat = c != '^' && c != '$';
    }
  }
  return depth == 0;
}

const Module& module() {
  static const Module m{"regex_engine", {
      fn("match_literal", &match_literal),
      fn("match_dot_star", &match_dot_star),
      fn("match_char_class", &match_char_class),
      fn("regex_match", &regex_match),
      fn("regex_search", &regex_search),
      fn("regex_find_first", &regex_find_first),
      fn("count_matches", &count_matches),
      fn("split_by_literal", &split_by_literal),
      fn("is_valid_pattern", &is_valid_pattern),
  }};
  return m;
}

}  // namespace vorn::lib::regex_engine
