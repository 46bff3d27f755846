// Module text.regex: a small backtracking matcher over bytes.
//
// Atoms are literals, ".", classes "[...]" / "[^...]" (members taken as
// written, "x-y" ranges, no escapes inside) and the escapes \d \w \s \D \W
// \S; any other escaped byte is a literal. Each atom takes at most one of
// "*", "+", "?". "|" outside brackets separates alternatives, tried in order;
// a leading "^" and a trailing unescaped "$" anchor the whole pattern.
// Patterns with groups or counted repetition go to the group matcher of
// detail/regex_groups.h; the rest of this file matches those without.
//
// The matcher answers the end of the first path that succeeds (greedy runs,
// longest first) and never asks for another. It keeps its choice points on
// an explicit stack (no recursion, whatever the pattern). The call's work
// meter is charged for the work done: the pattern's atoms as they are
// built, each attempt, atom visit and choice point resumed, and each byte
// that a run, a tail or a scan reads; a call that spends the budget fails.
//
// Work that cannot succeed is passed over where that is cheaper:
// - when every alternative must begin with one byte of a known set (its
//   first atom is taken once or "+"), only positions holding such a byte run
//   the matcher;
// - going back inside a run to an atom taken once that fails at once (or,
//   where the two atoms share no byte, can only fail) is one tight loop or
//   one step;
// - the run of a quantified atom is kept, so starts inside it do not rescan;
// - a run followed only by atoms taken once finds the highest place in it
//   where they match;
// - a leading "+" run whose starts all fail is passed over whole, and the
//   starts of a literal pattern are tested sixteen at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/text/detail/regex_groups.h"

namespace vorn::lib::text::regex {

using Strings = std::vector<std::string>;

namespace {

// A byte set as at most four ranges lo..lo + span, tested 16 bytes at a
// time; a set of more ranges is not usable here.
struct ByteRanges {
  static constexpr unsigned kMax = 4;
  unsigned count = 0;
  std::array<unsigned char, kMax> lo{}, span{};

  template <class Member>
  void build(Member member) {
    for (unsigned b = 0; b < 256; ++b) {
      const bool in = member(b);
      if (in && (b == 0 || !member(b - 1))) {
        if (count < kMax) lo[count] = static_cast<unsigned char>(b);
        ++count;
      }
      if (in && (b == 255 || !member(b + 1)) && count <= kMax)
        span[count - 1] = static_cast<unsigned char>(b - lo[count - 1]);
    }
#if defined(__SSE2__)
    for (unsigned r = 0; r < kMax; ++r) {
      lo_v[r] = _mm_set1_epi8(static_cast<char>(lo[r]));
      span_v[r] = _mm_set1_epi8(static_cast<char>(span[r]));
    }
#endif
  }
  bool usable() const { return count <= kMax; }

#if defined(__SSE2__)
  // Bit i set where t[i] lies in the set.
  unsigned mask16(const unsigned char* t) const {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    __m128i in = _mm_setzero_si128();
    for (unsigned r = 0; r < count; ++r) {
      // x - lo, read unsigned, is at most the span exactly inside the range.
      const __m128i d = _mm_sub_epi8(x, lo_v[r]);
      in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(d, span_v[r]), d));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(in));
  }

  __m128i lo_v[kMax]{}, span_v[kMax]{};
#endif
};

using Kind = detail::AtomKind;
enum class Quant : uint8_t { none, star, plus, optional };

struct Atom {
  Kind kind = Kind::literal;
  unsigned char literal = 0;
  Quant quant = Quant::none;
  std::string_view members;  // a class's bytes as written, ranges unexpanded
  bool negated = false;
  // A quantified atom followed by one taken once that accepts none of its
  // bytes: going back inside this atom's run can never let the next one
  // match.
  bool next_disjoint = false;
  // For a "*" or "+" atom, how many atoms follow it when every one of them is
  // taken once (0 otherwise): the paths through its run then differ only in
  // where that fixed tail is tried.
  std::size_t tail = 0;
  // Whether this atom and every one after it are taken once.
  bool rest_once = false;
  // The bytes the atom accepts, one bit each.
  std::array<uint64_t, 4> bits{};
  bool has(unsigned char b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
  // The same bytes as ranges, for scanning runs.
  ByteRanges ranges;
};

using Alternative = std::vector<Atom>;

bool accepts(const Atom& a, unsigned char b) {
  return detail::atom_accepts({a.kind, a.literal, a.members, a.negated}, b);
}

Alternative parse_atoms(std::string_view pat, std::size_t i, std::size_t end) {
  Alternative atoms;
  while (i < end) {
    if (pat[i] == '^' || pat[i] == '$') {
      ++i;
      continue;
    }
    Atom a;
    detail::AtomSpec spec;
    i = detail::read_atom(pat, i, end, spec);
    a.kind = spec.kind;
    a.literal = spec.literal;
    a.members = spec.members;
    a.negated = spec.negated;
    if (i < end) {
      if (pat[i] == '*') a.quant = Quant::star;
      else if (pat[i] == '+') a.quant = Quant::plus;
      else if (pat[i] == '?') a.quant = Quant::optional;
      if (a.quant != Quant::none) ++i;
    }
    // Its byte table and ranges: each byte tested against the class as
    // written; and its copy into the list, which on a pattern of millions of
    // atoms is memory first touched.
    guard::charge(256, guard::kFewOps + guard::kOp + a.members.size() * guard::kOp);
    for (unsigned b = 0; b < 256; ++b)
      if (accepts(a, static_cast<unsigned char>(b))) a.bits[b >> 6] |= uint64_t{1} << (b & 63);
    a.ranges.build([&a](unsigned b) { return a.has(static_cast<unsigned char>(b)); });
    atoms.push_back(a);
  }
  // Known where either atom is a literal (one test, so parsing stays linear).
  for (std::size_t k = 0; k + 1 < atoms.size(); ++k) {
    const Atom &a = atoms[k], &b = atoms[k + 1];
    if (a.quant == Quant::none || b.quant != Quant::none) continue;
    if (b.kind == Kind::literal) atoms[k].next_disjoint = !accepts(a, b.literal);
    else if (a.kind == Kind::literal) atoms[k].next_disjoint = !accepts(b, a.literal);
  }
  // The last quantified atom, when it is a run, is followed by atoms taken once.
  for (std::size_t k = atoms.size(); k-- > 0;) {
    if (atoms[k].quant == Quant::none) {
      atoms[k].rest_once = true;
      continue;
    }
    if (atoms[k].quant != Quant::optional) atoms[k].tail = atoms.size() - 1 - k;
    break;
  }
  return atoms;
}

struct Pattern {
  bool start_anchored = false;
  bool end_anchored = false;
  std::vector<Alternative> alternatives;
};

// The pattern's range between a leading "^" and a trailing unescaped "$",
// and which of the two it has.
struct Range {
  bool start_anchored = false;
  bool end_anchored = false;
  std::size_t begin = 0, end = 0;
};

Range range_of(std::string_view pat) {
  Range r;
  r.end = pat.size();
  if (!pat.empty() && pat[0] == '^') {
    r.start_anchored = true;
    r.begin = 1;
  }
  if (!pat.empty() && pat.back() == '$' && (pat.size() == 1 || pat[pat.size() - 2] != '\\')) {
    r.end_anchored = true;
    r.end = pat.size() - 1;
  }
  if (r.end < r.begin) r.end = r.begin;
  return r;
}

// Whether the pattern holds a byte that can begin a group or a count; only
// then may the group matcher answer.
bool may_have_groups(std::string_view pat) { return pat.find_first_of("(){") != std::string_view::npos; }

Pattern compile(std::string_view pat, const Range& r) {
  Pattern p;
  p.start_anchored = r.start_anchored;
  p.end_anchored = r.end_anchored;
  const std::size_t begin = r.begin, end = r.end;
  std::size_t from = begin;
  bool in_brackets = false;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = pat[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '|' && !in_brackets) {
      guard::charge(guard::kScattered);  // the alternative's own list
      p.alternatives.push_back(parse_atoms(pat, from, i));
      from = i + 1;
    }
    in_brackets = c == '[' || (in_brackets && c != ']');
  }
  p.alternatives.push_back(parse_atoms(pat, from, end));
  return p;
}


// The bytes some alternative's first atom accepts, when every alternative
// needs one to begin; positions without such a byte (and the text's end)
// cannot start a match. Scanned with memchr for one byte, 16 bytes at a time
// for a few ranges, else through the table.
class FirstBytes {
 public:
  explicit FirstBytes(const Pattern& pat) {
    for (const Alternative& alt : pat.alternatives) {
      if (alt.empty() || alt[0].quant == Quant::star || alt[0].quant == Quant::optional) return;
      for (unsigned b = 0; b < 256; ++b) member_[b] = member_[b] || alt[0].has(static_cast<unsigned char>(b));
    }
    unsigned count = 0;
    for (unsigned b = 0; b < 256; ++b) count += member_[b];
    ranges_.build([this](unsigned b) { return member_[b]; });
    active_ = count < 256;
  }

  // Whether starts may be skipped at all.
  bool active() const { return active_; }

  // The first position at or after p whose byte may begin a match, or n.
  std::size_t next(const unsigned char* t, std::size_t p, std::size_t n) const {
    if (p < n && member_[t[p]]) return p;  // dense sets: most positions are candidates
    if (ranges_.count == 1 && ranges_.span[0] == 0) {
      const void* hit = p < n ? std::memchr(t + p, ranges_.lo[0], n - p) : nullptr;
      return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - t) : n;
    }
#if defined(__SSE2__)
    if (ranges_.usable()) {
      for (; p + 16 <= n; p += 16) {
        const unsigned mask = ranges_.mask16(t + p);
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
      }
    }
#endif
    while (p < n && !member_[t[p]]) ++p;
    return p;
  }

 private:
  std::array<bool, 256> member_{};
  ByteRanges ranges_;
  bool active_ = false;
};

class Matcher {
 public:
  explicit Matcher(std::string_view text) : text_(text) {}

  // End of the first successful path of atoms from position p, or -1.
  int64_t match_from(const Alternative& atoms, std::size_t p) {
    stack_.clear();
    guard::charge(kAttempt);
    if (atoms.size() > 1 && atoms[0].rest_once) {
      // No choice to come back to: the atoms that pass and the one that fails.
      return tail_matches(atoms.data(), atoms.size(), p) ? static_cast<int64_t>(p + atoms.size()) : -1;
    }
    std::size_t k = 0;
    const std::size_t n = text_.size();
    for (;;) {
      bool failed = false;
      while (!failed && k < atoms.size()) {
        const Atom& a = atoms[k];
        guard::charge(kVisit);
        switch (a.quant) {
          case Quant::none:
            if (p < n && test(a, p)) {
              ++k;
              ++p;
            } else {
              failed = true;
            }
            break;
          case Quant::star:
          case Quant::plus: {
            const std::size_t run = run_length(a, p);
            const std::size_t least = a.quant == Quant::plus ? 1 : 0;
            if (run < least) {
              failed = true;
              break;
            }
            if (a.tail > 0) {
              // Only the tail is left: the path taken is the highest position
              // of the run where it matches.
              std::size_t at = 0;
              if (tail_in_run(&a, p + least, p + run, at)) return static_cast<int64_t>(at + a.tail);
              failed = true;
              break;
            }
            if (run > least) stack_.push_back({k, p, run - 1, least});
            ++k;
            p += run;
            break;
          }
          case Quant::optional:
            if (p < n && test(a, p)) {
              stack_.push_back({k, p, 0, 0});
              ++k;
              ++p;
            } else {
              ++k;
            }
            break;
        }
      }
      if (!failed) return static_cast<int64_t>(p);
      if (!pass_failing_resumes(atoms)) return -1;
      Frame& c = stack_.back();
      k = c.k + 1;
      p = c.base + c.j;
      if (c.j == c.least) stack_.pop_back();
      else --c.j;
    }
  }

  // First end over the alternatives in order, or -1.
  int64_t match_alternatives(const Pattern& pat, std::size_t p) {
    for (const auto& alt : pat.alternatives) {
      const int64_t e = match_from(alt, p);
      if (e >= 0) return e;
    }
    return -1;
  }

  // For an alternative that begins with a "+" atom, either followed by one
  // taken once that shares none of its bytes or by a tail (see Atom::tail):
  // when no start inside the atom's run from q can match, answers the run's
  // end; else q.
  std::size_t pass_failing_run(const Alternative& atoms, std::size_t q) {
    const Atom& a = atoms[0];
    const std::size_t e = q + run_length(a, q);
    if (a.next_disjoint) {
      guard::charge(kVisit);
      return e < text_.size() && atoms[1].has(static_cast<unsigned char>(text_[e])) ? q : e;
    }
    // The tail tried at e down to q + 1 (a start p tries e down to p + 1).
    const Atom* tail = &a + 1;
    for (std::size_t x = e; x > q; --x)
      if (tail_matches(tail, a.tail, x)) return q;
    return e;
  }

  // For a pattern of one alternative of literal bytes (at most kMaxLiteral):
  // the first start from p where the bytes match, or n + 1 when there is
  // none. Sixteen starts at a time.
  std::size_t pass_literal(const Alternative& atoms, std::size_t p) {
    const std::size_t n = text_.size(), len = atoms.size();
    const auto* t = reinterpret_cast<const unsigned char*>(text_.data());
#if defined(__SSE2__)
    for (; p + 15 + len <= n; p += 16) {
      if (t[p] != atoms[0].literal) {
        // Starts up to the next first byte fail on it.
        const void* hit = std::memchr(t + p, atoms[0].literal, n - p);
        const std::size_t q = hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - t) : n;
        scanned(q - p);
        p = q;
        if (p + 15 + len > n) break;
      }
      guard::charge((len + 1) * guard::kFewOps);
      unsigned run = 0xFFFFu;  // bit i: the bytes so far match from start p + i
      for (std::size_t k = 0; k < len && run != 0; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p + k));
        run &= static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(atoms[k].literal)))));
      }
      if (run != 0) return p + static_cast<std::size_t>(__builtin_ctz(run));
    }
#endif
    for (; p <= n; ++p) {
      guard::charge(kAttempt);
      if (tail_matches(atoms.data(), len, p)) return p;
    }
    return n + 1;
  }

  // Charges `count` bytes passed over by a scan.
  void scanned(std::size_t count) { guard::charge(count * guard::kOp); }

 private:
  // Drops the resumes whose next atom, taken once, fails at once, in a tight
  // loop (one step where all of them are known to fail). False when no
  // choice is left.
  bool pass_failing_resumes(const Alternative& atoms) {
    const std::size_t n = text_.size();
    while (!stack_.empty()) {
      Frame& c = stack_.back();
      if (c.k + 1 == atoms.size() || atoms[c.k + 1].quant != Quant::none) return true;
      if (atoms[c.k].next_disjoint) {
        // Every resume lands inside the run (or on the optional byte).
        guard::charge(kVisit);
        stack_.pop_back();
        continue;
      }
      const Atom& a = atoms[c.k + 1];
      for (;;) {
        const std::size_t at = c.base + c.j;
        if (miss_.atom == &a && miss_.lo <= at && at <= miss_.hi) {
          // Known to fail from at down to miss_.lo: passed at once.
          const std::size_t low = std::max(miss_.lo, c.base + c.least);
          guard::charge(kVisit);
          if (low == c.base + c.least) break;
          c.j = low - 1 - c.base;
          if (miss_.hit_below) return true;
          continue;
        }
        if (at < n && test(a, at)) {
          if (miss_.atom == &a && miss_.lo == at + 1) miss_.hit_below = true;
          return true;
        }
        guard::charge(kVisit);
        if (miss_.atom == &a && miss_.lo == at + 1) {
          miss_.lo = at;
          miss_.hit_below = false;
        } else {
          miss_ = {&a, at, at, false};
        }
        if (c.j == c.least) break;
        --c.j;
      }
      stack_.pop_back();
    }
    return false;
  }


  // Steps of an attempt (about 8 ns even when the alternative is empty) and
  // of an atom visit or choice point resumed in the loop (about 9 ns in a
  // runaway backtracking); each byte a run, a tail or a scan reads is one
  // more.
  static constexpr uint64_t kAttempt = guard::kFormula;
  static constexpr uint64_t kVisit = guard::kFormula;
  // The atoms a 32 KiB first-level cache holds.
  static constexpr std::size_t kCachedAtoms = (std::size_t{32} << 10) / sizeof(Atom);

 public:
  static constexpr std::size_t kMaxLiteral = 16;

 private:

  bool test(const Atom& a, std::size_t p) const {
    return a.has(static_cast<unsigned char>(text_[p]));
  }

  // The run of bytes from p that atom a accepts. A run found from an
  // earlier position that covers p ends where p's run ends (starts inside
  // one word re-run the same "\w+"), so the last run of each atom is kept.
  std::size_t run_length(const Atom& a, std::size_t p) {
    Run& r = runs_[(reinterpret_cast<std::uintptr_t>(&a) / sizeof(Atom)) % kRunSlots];
    if (r.atom == &a && r.from <= p && p <= r.end) return r.end - p;
    const std::size_t n = text_.size();
    const auto* t = reinterpret_cast<const unsigned char*>(text_.data());
    std::size_t e = p;
    // Most runs end within a byte or two.
    for (const std::size_t stop = std::min(n, p + 2); e < stop; ++e) {
      if (!a.has(t[e])) {
        r = {&a, p, e};
        return e - p;
      }
    }
#if defined(__SSE2__)
    if (a.ranges.usable()) {
      for (; e + 16 <= n; e += 16) {
        const unsigned out = ~a.ranges.mask16(t + e) & 0xFFFFu;
        if (out != 0) {
          e += static_cast<std::size_t>(__builtin_ctz(out));
          r = {&a, p, e};
          return e - p;
        }
      }
    }
#endif
    while (e < n && a.has(t[e])) ++e;
    r = {&a, p, e};
    scanned(e - p);
    return e - p;
  }

  // Whether `count` atoms taken once match from q, charging the bytes
  // tested: those that pass and the one that fails.
  bool tail_matches(const Atom* tail, std::size_t count, std::size_t q) {
    const std::size_t n = text_.size();
    std::size_t m = 0;
    while (m < count && q + m < n && tail[m].has(static_cast<unsigned char>(text_[q + m]))) ++m;
    const bool full = m == count;
    // Past the first-level cache each byte's atom is a line of its own:
    // twice the cost (1.6 ns a byte measured on a 5,000-atom tail).
    const std::size_t read = full ? count : m + 1;
    scanned(count > kCachedAtoms ? 2 * read : read);
    return full;
  }

  // The tail of `run` (see Atom::tail) tried at end, end - 1, ..., lo: true
  // with the first position where it matches. What was tried is kept per
  // run: a later start inside the run asks again with a higher lo.
  [[gnu::noinline]] bool tail_in_run(const Atom* run, std::size_t lo, std::size_t end, std::size_t& at) {
    const Atom* tail = run + 1;
    const std::size_t count = run->tail;
    TailScan& s = tails_[(reinterpret_cast<std::uintptr_t>(run) / sizeof(Atom)) % kRunSlots];
    if (s.run != run || s.end != end) s = {run, end, end, tail_matches(tail, count, end)};
    while (!s.found && s.low > lo) {
      --s.low;
      s.found = tail_matches(tail, count, s.low);
    }
    if (s.found && s.low >= lo) {
      at = s.low;
      return true;
    }
    return false;
  }

  std::string_view text_;
  // A pending choice: atom k + 1 at base + j next, then j - 1 down to least.
  struct Frame {
    std::size_t k, base, j, least;
  };
  std::vector<Frame> stack_;
  struct Run {
    const Atom* atom = nullptr;
    std::size_t from = 0, end = 0;
  };
  static constexpr std::size_t kRunSlots = 8;
  std::array<Run, kRunSlots> runs_{};
  // Positions lo..hi where atom fails (and whether lo - 1 holds a hit), from
  // the last resumes that tested it: starts inside one run resume over the
  // same bytes.
  struct Misses {
    const Atom* atom = nullptr;
    std::size_t lo = 0, hi = 0;
    bool hit_below = false;
  };
  Misses miss_;
  // The tail of a run tried from its end down to low (matching at low when
  // found, nowhere above it).
  struct TailScan {
    const Atom* run = nullptr;
    std::size_t end = 0, low = 0;
    bool found = false;
  };
  std::array<TailScan, kRunSlots> tails_{};
};

// The scan of regex_find_all, regex_split and regex_replace over the starts
// 0..n, passing over those that cannot match.
class Skipper {
 public:
  Skipper(const Pattern& pat, std::string_view text, Matcher& m)
      : pat_(pat), first_(pat), text_(text), m_(m) {
    const Alternative& one = pat.alternatives[0];
    if (pat.alternatives.size() == 1 && !one.empty() && one.size() <= Matcher::kMaxLiteral &&
        std::all_of(one.begin(), one.end(),
                    [](const Atom& a) { return a.kind == Kind::literal && a.quant == Quant::none; }))
      literal_ = &one;
    // (Where every alternative is one atom, each first byte matches.)
    bool longer = false;
    fixed_ = &pat;
    for (const Alternative& alt : pat.alternatives) {
      if (alt.empty() || !alt[0].rest_once) fixed_ = nullptr;
      longer = longer || alt.size() > 1;
    }
    if (!longer) fixed_ = nullptr;
    const Alternative* alt = pat.alternatives.size() == 1 ? &pat.alternatives[0] : nullptr;
    if (alt != nullptr && !alt->empty() && (*alt)[0].quant == Quant::plus &&
        ((*alt)[0].next_disjoint || (*alt)[0].tail > 0))
      leading_run_ = alt;
  }

  // Moves p to the next start the matcher must try; false when none is
  // left (p is then past the text's end).
  bool to_candidate(std::size_t& p) {
    if (p > text_.size()) return false;
    if (!first_.active()) return true;
    if (literal_ != nullptr) return past_failing_literal(p);
    if (!next_first_byte(p)) return false;
    if (fixed_ != nullptr) return past_failing_fixed(p);
    return leading_run_ == nullptr || past_failing_runs(p);
  }

  // The end of the first alternative matching at p (a start to_candidate
  // gave), or -1.
  int64_t match(std::size_t p) {
    if (known_at_ == p) {
      known_at_ = kNone;
      return known_end_;
    }
    return m_.match_alternatives(pat_, p);
  }

 private:
  // Moves p to the next position holding a first byte, charging the bytes
  // passed over; false when none is left (the end never starts a match
  // here).
  bool next_first_byte(std::size_t& p) {
    const std::size_t n = text_.size();
    const std::size_t q = first_.next(reinterpret_cast<const unsigned char*>(text_.data()), p, n);
    m_.scanned(q - p);
    if (q < n) {
      p = q;
      return true;
    }
    p = n + 1;
    return false;
  }

  // From a first byte at p, passes over the leading runs whose starts all
  // fail.
  [[gnu::noinline]] bool past_failing_runs(std::size_t& p) {
    for (;;) {
      const std::size_t e = m_.pass_failing_run(*leading_run_, p);
      if (e == p) return true;
      p = e;
      if (!next_first_byte(p)) return false;
    }
  }

  // From a first byte at p, passes over the starts where no alternative
  // (each of atoms taken once) matches.
  [[gnu::noinline]] bool past_failing_literal(std::size_t& p) {
    p = m_.pass_literal(*literal_, p);
    return p <= text_.size();
  }

  // Runs the matcher itself: a start that matches keeps its end for match().
  [[gnu::noinline]] bool past_failing_fixed(std::size_t& p) {
    for (;;) {
      const int64_t e = m_.match_alternatives(*fixed_, p);
      if (e >= 0) {
        known_at_ = p;
        known_end_ = e;
        return true;
      }
      ++p;
      if (!next_first_byte(p)) return false;
    }
  }

  static constexpr std::size_t kNone = ~std::size_t{0};
  const Pattern& pat_;
  FirstBytes first_;
  std::string_view text_;
  Matcher& m_;
  // The one alternative, when it is literal bytes only.
  const Alternative* literal_ = nullptr;
  // The pattern, when each alternative is of atoms taken once only.
  const Pattern* fixed_ = nullptr;
  // The one alternative, when it begins with a run that Matcher::pass_failing_run
  // can pass over whole.
  const Alternative* leading_run_ = nullptr;
  std::size_t known_at_ = kNone;
  int64_t known_end_ = -1;
};

// Keeps the running size of a list reply within the frame.
void charge(uint64_t& bytes, uint64_t add) {
  bytes += add;
  guard::check_result_at_least(bytes, 1);
}

// The starts of the group matcher in the shape of Skipper.
class GroupScan {
 public:
  GroupScan(const detail::GroupRegex& re, std::string_view text) : m_(re, text), n_(text.size()) {}
  bool to_candidate(std::size_t& p) {
    if (p > n_) return false;
    p = m_.next_start(p);
    return p <= n_;
  }
  int64_t match(std::size_t p) { return m_.match(p); }

 private:
  detail::GroupRegex::Matcher m_;
  std::size_t n_;
};

template <class Scan>
Strings find_all(Scan& scan, const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  uint64_t bytes = 0;
  for (std::size_t p = 0; scan.to_candidate(p);) {
    const int64_t e = scan.match(p);
    if (e < 0) {
      ++p;
      continue;
    }
    const auto end = static_cast<std::size_t>(e);
    charge(bytes, end - p + 3);
    found.emplace_back(p, end);
    p = end > p ? end : p + 1;
  }
  Strings out;
  out.reserve(found.size());
  for (const auto& [s, e] : found) out.push_back(text.substr(s, e - s));
  return out;
}

template <class Scan>
Strings split(Scan& scan, const std::string& text) {
  Strings out;
  uint64_t bytes = 0;
  std::size_t s = 0;
  for (std::size_t p = 0; scan.to_candidate(p);) {
    const int64_t e = scan.match(p);
    if (e > static_cast<int64_t>(p)) {
      charge(bytes, p - s + 3);
      out.push_back(text.substr(s, p - s));
      s = static_cast<std::size_t>(e);
      p = s;
    } else {
      ++p;
    }
  }
  out.push_back(text.substr(s));
  return out;
}

template <class Scan>
std::string replace(Scan& scan, const std::string& text, const std::string& replacement) {
  std::string out;
  const std::size_t n = text.size();
  out.reserve(n);
  for (std::size_t p = 0;;) {
    const std::size_t from = p;
    const bool more = scan.to_candidate(p);
    if (p > from) out.append(text, from, std::min(p, n) - from);
    if (!more) break;
    const int64_t e = scan.match(p);
    if (e < 0) {
      if (p < n) out += text[p];
      ++p;
      continue;
    }
    guard::check_result_at_least(out.size() + replacement.size(), 1);
    out += replacement;
    if (e > static_cast<int64_t>(p)) {
      p = static_cast<std::size_t>(e);
    } else {
      if (p < n) out += text[p];
      ++p;
    }
  }
  return out;
}

// Runs f over the starts of the pattern's scan of the text (its anchors
// removed): the group matcher's where the pattern has groups or counts.
template <class F>
auto scan_with(const std::string& pattern, const std::string& text, F f) {
  const Range r = range_of(pattern);
  if (may_have_groups(pattern)) {
    const detail::GroupRegex g(pattern, r.begin, r.end, true, false);
    if (g.used()) {
      GroupScan scan(g, text);
      return f(scan);
    }
  }
  const Pattern pat = compile(pattern, r);
  Matcher m(text);
  Skipper skip(pat, text, m);
  return f(skip);
}

}  // namespace

// Whether the pattern matches the whole text, byte by byte. Syntax: literals,
// "." (any byte but a line feed), classes "[...]" and "[^...]" (members up to
// the first "]", "x-y" ranges, no escapes inside), \d \w \s \D \W \S (ASCII),
// "\" before any other byte for that byte; groups "(...)" and "(?:...)"
// (nothing is captured); after an atom or a group one greedy quantifier:
// "*", "+", "?" or a count {n}, {n,}, {n,m} or {,m} (a "{" in any other form
// is a byte, and so is a second quantifier: "a**" is "a*" then a star); "|"
// separates alternatives, inside groups too; a leading "^" and a trailing
// "$" anchor the whole pattern and are dropped elsewhere outside groups. No
// lazy quantifiers, back-references or lookarounds. Matching backtracks as
// Python's re does: more repetitions before fewer, alternatives in order, and
// a repeated group stops once an optional pass matched nothing. A pattern of
// groups or counts matches when any path ends at the text's end (re.fullmatch);
// one without asks it of each alternative's first path. Refused, naming the
// offset: a ")" that closes no group, a group never closed, "(?" other than
// "(?:", "^" or "$" inside a group, a count whose least is above its most or
// past 4294967294, groups nested deeper than 500. A call whose matching spends
// the work budget fails.
// Returns: true when the pattern matches the text from offset 0 to its end.
bool regex_match(const std::string& pattern, const std::string& text) {
  const Range r = range_of(pattern);
  if (may_have_groups(pattern)) {
    const detail::GroupRegex g(pattern, r.begin, r.end, true, true);
    if (g.used()) return detail::GroupRegex::Matcher(g, text).match(0) >= 0;
  }
  const Pattern pat = compile(pattern, r);
  Matcher m(text);
  for (const auto& alt : pat.alternatives)
    if (m.match_from(alt, 0) == static_cast<int64_t>(text.size())) return true;
  return false;
}

// Where the first match of the pattern begins, trying start offsets left to
// right (syntax and refusals as in `text.regex.regex_match`). A leading "^"
// allows only offset 0 and a trailing "$" requires the match to end at the
// text's end (with groups or counts, any path that does; without, the first
// path of an alternative). The text's end is never a start, so an empty text
// answers -1 unless the pattern begins with "^".
// Returns: the 0-based byte offset of the first match, or -1 when none.
int64_t regex_search(const std::string& pattern, const std::string& text) {
  const Range r = range_of(pattern);
  if (may_have_groups(pattern)) {
    const detail::GroupRegex g(pattern, r.begin, r.end, true, r.end_anchored);
    if (g.used()) {
      detail::GroupRegex::Matcher m(g, text);
      const std::size_t last = r.start_anchored ? 1 : text.size();
      for (std::size_t s = 0; s < last; ++s) {
        if (!r.start_anchored && (s = m.next_start(s)) >= last) break;
        if (m.match(s) >= 0) return static_cast<int64_t>(s);
      }
      return -1;
    }
  }
  const Pattern pat = compile(pattern, r);
  Matcher m(text);
  const std::size_t last = pat.start_anchored ? 1 : text.size();
  const FirstBytes first(pat);
  const bool skip = first.active() && !pat.start_anchored;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t s = 0; s < last; ++s) {
    if (skip) {
      const std::size_t q = first.next(t, s, last);
      m.scanned(q - s);
      if (q == last) break;
      s = q;
    }
    for (const auto& alt : pat.alternatives) {
      const int64_t e = m.match_from(alt, s);
      if (e >= 0 && (!pat.end_anchored || e == static_cast<int64_t>(text.size()))) return static_cast<int64_t>(s);
    }
  }
  return -1;
}

// Every non-overlapping match from left to right, empty matches included
// (after an empty match the scan moves on one byte); syntax and refusals as in
// `text.regex.regex_match`, but "^" and "$" anchor nothing here.
// Returns: the matched substrings in text order.
Strings regex_find_all(const std::string& pattern, const std::string& text) {
  return scan_with(pattern, text, [&text](auto& scan) { return find_all(scan, text); });
}

// Splits the text at every non-empty match of the pattern, left to right;
// empty matches never split. Syntax and refusals as in
// `text.regex.regex_match`, but "^" and "$" anchor nothing here.
// Returns: the pieces between matches in order, empty pieces kept; at least
// one piece (the whole text when nothing matches).
Strings regex_split(const std::string& pattern, const std::string& text) {
  return scan_with(pattern, text, [&text](auto& scan) { return split(scan, text); });
}

// Replaces every non-overlapping match, left to right, by the replacement,
// inserted literally (no references such as \1); an empty match inserts it
// before the next byte. Syntax and refusals as in `text.regex.regex_match`,
// but "^" and "$" anchor nothing here.
// Returns: the text with the matches replaced.
std::string regex_replace(const std::string& pattern, const std::string& text, const std::string& replacement) {
  return scan_with(pattern, text, [&](auto& scan) { return replace(scan, text, replacement); });
}

// Plain byte-for-byte string equality; no character is special.
// Returns: true when a and b hold the same bytes.
bool is_match_literal(const std::string& a, const std::string& b) { return a == b; }

// Whole-text match of the pattern as one alternative, with the syntax and
// refusals of `text.regex.regex_match` except that "|" is a literal byte
// everywhere (groups included) and "^" and "$" outside groups are dropped
// wherever they stand (they anchor nothing).
// Returns: true when the pattern matches the text from offset 0 to its end
// (for a pattern without groups or counts, its first greedy path).
bool is_match_simple(const std::string& pattern, const std::string& text) {
  if (may_have_groups(pattern)) {
    const detail::GroupRegex g(pattern, 0, pattern.size(), false, true);
    if (g.used()) return detail::GroupRegex::Matcher(g, text).match(0) >= 0;
  }
  const Alternative atoms = parse_atoms(pattern, 0, pattern.size());
  Matcher m(text);
  return m.match_from(atoms, 0) == static_cast<int64_t>(text.size());
}

const Module& module() {
  static const Module m{"text.regex",
                        {
                            fn("regex_match", &regex_match),
                            fn("regex_search", &regex_search),
                            fn("regex_find_all", &regex_find_all),
                            fn("regex_split", &regex_split),
                            fn("regex_replace", &regex_replace),
                            fn("is_match_literal", &is_match_literal),
                            fn("is_match_simple", &is_match_simple),
                        }};
  return m;
}

}  // namespace vorn::lib::text::regex
