// Module compression.huffman: frequency tables, Huffman trees held as flat
// node lists (leaves first, root last), code lengths, and bit coding.
//
// A node is a leaf exactly when its symbol is 0 or more. Merging takes the
// two lightest active nodes, ties to the lower index, never a weight of
// 2^31 - 1 or more; the lighter goes left (bit 0). Lookups use hash tables
// but give what the first-match scans give: symbols keep the order of their
// first occurrence, and a stable sort by count follows.
#include "library/compression/huffman.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_HUFFMAN_X86 1
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/huge_pages.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "core/parallel.h"
#include "library/compression/output_pages.h"

namespace vorn::lib::compression::huffman {

using IntList = std::vector<int64_t>;
using Table = std::vector<IntList>;

using Tree = std::vector<HuffmanNode>;

namespace {

constexpr int64_t kWeightBound = 2147483647;

int64_t wrapping_sum(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The first two elements of a row; a shorter row is refused.
std::pair<int64_t, int64_t> pair_of(const IntList& row) {
  if (row.size() < 2) fail("table row with fewer than two elements");
  return {row[0], row[1]};
}

// Slots of distinct symbols: a flat table for the byte-sized symbols most
// data holds, a hash table for the others.
class SymbolIndex {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  std::size_t find(int64_t s) const {
    if (s >= 0 && s < kDense) return dense_[static_cast<std::size_t>(s)];
    const auto it = sparse_.find(s);
    return it == sparse_.end() ? kNone : it->second;
  }

  // The slot of s; a new symbol gets `next` and sets `fresh`.
  std::size_t insert(int64_t s, std::size_t next, bool& fresh) {
    if (s >= 0 && s < kDense) {
      std::size_t& slot = dense_[static_cast<std::size_t>(s)];
      fresh = slot == kNone;
      if (fresh) slot = next;
      return slot;
    }
    const auto [it, added] = sparse_.try_emplace(s, next);
    fresh = added;
    return it->second;
  }

 private:
  static constexpr int64_t kDense = 256;
  std::vector<std::size_t> dense_ = std::vector<std::size_t>(kDense, kNone);
  std::unordered_map<int64_t, std::size_t> sparse_;
};

bool in_tree(const Tree& tree, int64_t i) { return i >= 0 && i < static_cast<int64_t>(tree.size()); }

using Code = std::pair<int64_t, std::vector<uint8_t>>;  // symbol, bits

// The bit code of every leaf that the root reaches, in the order the walk
// meets them: left is 0, right is 1, a root that is itself a leaf codes as
// the single bit 0.
std::vector<Code> bit_codes(const Tree& tree) {
  std::vector<Code> codes;
  if (tree.empty()) return codes;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> stack;  // node, path
  stack.push_back({static_cast<int64_t>(tree.size()) - 1, {}});
  guard::PaidPasses pops(guard::kScattered);  // uncharged: each pop (a path copy) only lets the clock be read
  while (!stack.empty()) {
    pops.pass();
    auto [i, path] = std::move(stack.back());
    stack.pop_back();
    if (!in_tree(tree, i)) continue;
    const HuffmanNode& node = tree[static_cast<std::size_t>(i)];
    if (node.symbol >= 0) {
      if (path.empty()) path.push_back(0);
      codes.emplace_back(node.symbol, std::move(path));
      continue;
    }
    if (node.left >= 0) {
      auto p = path;
      p.push_back(0);
      stack.push_back({node.left, std::move(p)});
    }
    if (node.right >= 0) {
      path.push_back(1);
      stack.push_back({node.right, std::move(path)});
    }
  }
  return codes;
}

// The fewest bits a decode walk takes from the root to a leaf (0 when it
// reaches none): a breadth-first walk over the inner nodes it can pass.
std::size_t fewest_bits_to_leaf(const Tree& tree) {
  const int64_t n = static_cast<int64_t>(tree.size());
  std::vector<uint8_t> seen(tree.size(), 0);
  std::vector<int64_t> level{n - 1}, next;
  seen[static_cast<std::size_t>(n - 1)] = 1;
  for (std::size_t depth = 1; !level.empty(); ++depth) {
    next.clear();
    for (int64_t i : level) {
      const HuffmanNode& at = tree[static_cast<std::size_t>(i)];
      for (int64_t child : {at.left, at.right}) {
        if (child < 0 || child >= n) continue;
        if (tree[static_cast<std::size_t>(child)].symbol >= 0) return depth;
        if (!seen[static_cast<std::size_t>(child)]) {
          seen[static_cast<std::size_t>(child)] = 1;
          next.push_back(child);
        }
      }
    }
    level.swap(next);
  }
  return 0;
}

}  // namespace

// Counts how often each distinct Int symbol occurs in the data. Rows are ordered by count, lowest
// first, and equal counts keep the order of the symbols' first occurrence; an empty list answers an
// empty table.
// Returns: one [symbol, count] row per distinct symbol, by ascending count.
Table frequency_count(const IntList& data) {
  SymbolIndex index;
  IntList symbols, counts;
  guard::PaidPasses values(guard::kFewOps);  // uncharged: the values and comparisons only let the clock be read
  for (int64_t v : data) {
    values.pass();
    bool fresh = false;
    const std::size_t slot = index.insert(v, symbols.size(), fresh);
    if (fresh) {
      symbols.push_back(v);
      counts.push_back(1);
    } else {
      ++counts[slot];
    }
  }
  Table rows(symbols.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {symbols[i], counts[i]};
  guard::PaidComparisons comparisons(guard::kOp);
  std::stable_sort(rows.begin(), rows.end(),
                   comparisons.less_than([](const IntList& a, const IntList& b) { return a[1] < b[1]; }));
  return rows;
}

// Builds a Huffman tree from [symbol, count] rows (as `compression.huffman.frequency_count` gives;
// a row with fewer than two elements is refused). Each row becomes a leaf in row order; each step
// merges the two lightest active nodes (ties to the lower index), the lighter as the left (bit 0)
// child, and a node weighing 2^31 - 1 or more is never merged again. A single row gets a root with
// that leaf on its left; an empty table answers an empty list.
// Returns: the nodes as a flat list, leaves first and the root last: symbol (-1 for an inner node),
// frequency (summed weight), left and right (indices of the children in the list, -1 for none).
Tree build_huffman_tree(const Table& table) {
  Tree nodes;
  if (table.empty()) return nodes;
  nodes.reserve(2 * table.size());
  for (const IntList& row : table) {
    const auto [symbol, count] = pair_of(row);
    nodes.push_back({symbol, count, -1, -1});
  }
  if (nodes.size() == 1) {
    nodes.push_back({-1, nodes[0].frequency, 0, -1});
    return nodes;
  }
  // Active nodes that can still be chosen, lightest (then lowest index) first.
  using Entry = std::pair<int64_t, int64_t>;
  struct Heavier {
    bool operator()(const Entry& a, const Entry& b) const { return a > b; }
  };
  std::priority_queue<Entry, std::vector<Entry>, Heavier> active;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].frequency < kWeightBound) active.push({nodes[i].frequency, static_cast<int64_t>(i)});
  guard::PaidPasses merges(guard::kScattered);  // uncharged: each merge only lets the clock be read
  for (std::size_t step = 1; step < table.size() && active.size() >= 2; ++step, merges.pass()) {
    const int64_t first = active.top().second;
    active.pop();
    const int64_t second = active.top().second;
    active.pop();
    const int64_t weight = wrapping_sum(nodes[static_cast<std::size_t>(first)].frequency,
                                        nodes[static_cast<std::size_t>(second)].frequency);
    const int64_t index = static_cast<int64_t>(nodes.size());
    nodes.push_back({-1, weight, first, second});
    if (weight < kWeightBound) active.push({weight, index});
  }
  return nodes;
}

// Code length of every leaf of a flat node list (root last, children by index, as
// `compression.huffman.build_huffman_tree` gives): its depth below the root. A leaf at depth 0 (the
// root itself, or a leaf the root does not reach) counts as length 1 when the list has two or more
// nodes. Links outside the list are skipped; links that loop back onto a path are refused. An empty
// list answers an empty table.
// Returns: one [symbol, code length in bits] row per leaf, in node-list order.
//
// A depth that reaches the node count can only come from links that lead
// back to a node on the path; such a list is refused. Shared subtrees are
// walked once per path to them, each pop paid as it comes: a tree makes at
// most 2n + 1 pops.
Table generate_codes(const Tree& tree) {
  const int64_t n = static_cast<int64_t>(tree.size());
  Table rows;
  if (n == 0) return rows;
  std::vector<int64_t> depth(tree.size(), 0);
  std::vector<std::pair<int64_t, int64_t>> stack{{n - 1, 0}};
  for ([[maybe_unused]] int64_t pop : guard::passes(guard::kNoCap, guard::kFewOps)) {
    if (stack.empty()) break;
    const auto [i, d] = stack.back();
    stack.pop_back();
    if (i < 0 || i >= n) continue;
    if (d >= n) fail("node links do not form a tree");
    depth[static_cast<std::size_t>(i)] = d;
    const HuffmanNode& node = tree[static_cast<std::size_t>(i)];
    if (node.left >= 0) stack.push_back({node.left, d + 1});
    if (node.right >= 0) stack.push_back({node.right, d + 1});
  }
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].symbol < 0) continue;
    const int64_t length = depth[i] == 0 && n >= 2 ? 1 : depth[i];
    rows.push_back({tree[i].symbol, length});
  }
  return rows;
}

// Huffman-codes the data with the tree `compression.huffman.build_huffman_tree` makes from its own
// `compression.huffman.frequency_count` table: left is bit 0, right bit 1, and a lone symbol codes
// as the single bit 0. An empty list answers an empty list.
// Returns: the concatenated code bits (each 0 or 1), symbol by symbol in input order.
std::vector<int64_t> huffman_encode(const IntList& data) {
  const Table table = frequency_count(data);
  SymbolIndex index;
  std::vector<std::vector<uint8_t>> codes;
  guard::PaidPasses symbols(guard::kFewOps);  // uncharged: the symbols and values only let the clock be read
  for (auto& [symbol, code] : bit_codes(build_huffman_tree(table))) {
    symbols.pass();
    bool fresh = false;
    index.insert(symbol, codes.size(), fresh);
    if (fresh) codes.push_back(std::move(code));  // the first code of a symbol counts
  }
  uint64_t total = 0;
  for (const IntList& row : table) {
    const std::size_t slot = index.find(row[0]);
    if (slot != SymbolIndex::kNone) total += static_cast<uint64_t>(row[1]) * codes[slot].size();
  }
  guard::check_result_ints(total);
  std::vector<int64_t> bits;
  bits.reserve(total);
  for (int64_t v : data) {
    symbols.pass();
    const std::size_t slot = index.find(v);
    if (slot != SymbolIndex::kNone) bits.insert(bits.end(), codes[slot].begin(), codes[slot].end());
  }
  return bits;
}

namespace {

// One bit of the decode walk from `node`: the child it names is a leaf
// (its symbol is written and the walk goes back to the root), an inner node
// (the walk moves there), or outside the list (decoding stops).
enum class Walk : uint8_t { leaf, inner, stop };

Walk walk_bit(const Tree& tree, int64_t& node, int64_t bit, int64_t& symbol) {
  const int64_t n = static_cast<int64_t>(tree.size());
  const HuffmanNode& at = tree[static_cast<std::size_t>(node)];
  const int64_t child = bit != 0 ? at.right : at.left;
  if (child < 0 || child >= n) return Walk::stop;
  if (tree[static_cast<std::size_t>(child)].symbol >= 0) {
    symbol = tree[static_cast<std::size_t>(child)].symbol;
    node = n - 1;
    return Walk::leaf;
  }
  node = child;
  return Walk::inner;
}

// Long inputs are decoded kTableBits at a time from the root: the bits are
// packed first, and a table tells for every kTableBits-bit value what the
// walk does with it (a symbol and the bits it took, a stop, or the inner
// node it reaches, from which the walk goes on bit by bit).
constexpr unsigned kTableBits = 11;
constexpr std::size_t kTableFrom = std::size_t{1} << 16;
// Bits from which parts of the list are decoded side by side, and the bits
// of a part.
constexpr std::size_t kSideBySideFrom = std::size_t{1} << 20;
constexpr std::size_t kGuessedPartBits = std::size_t{1} << 18;

struct TableEntry {
  int64_t value;  // the symbol, or the inner node reached
  uint8_t used;   // bits taken
  Walk walk;
};

std::vector<TableEntry> root_table(const Tree& tree) {
  std::vector<TableEntry> table(std::size_t{1} << kTableBits);
  const int64_t root = static_cast<int64_t>(tree.size()) - 1;
  for (std::size_t v = 0; v < table.size(); ++v) {
    int64_t node = root, symbol = 0;
    TableEntry e{0, 0, Walk::inner};
    for (unsigned d = 1; d <= kTableBits; ++d) {
      const Walk w = walk_bit(tree, node, static_cast<int64_t>((v >> (kTableBits - d)) & 1), symbol);
      e = {w == Walk::leaf ? symbol : node, static_cast<uint8_t>(d), w};
      if (w != Walk::inner) break;
    }
    table[v] = e;
  }
  return table;
}

// A second table gives for every kMultiBits-bit value the symbols whose
// whole codes it holds from the root, up to kMultiMost of them below 2^16
// (none where the first code is longer, stops, or gives a larger symbol:
// the walk then goes through the table above).
constexpr unsigned kMultiBits = 12;
constexpr unsigned kMultiMost = 3;

struct MultiEntry {
  uint16_t symbols[kMultiMost];
  uint8_t count;  // symbols held
  uint8_t used;   // bits their codes take
};

std::vector<MultiEntry> multi_table(const Tree& tree) {
  std::vector<MultiEntry> table(std::size_t{1} << kMultiBits);
  const int64_t root = static_cast<int64_t>(tree.size()) - 1;
  for (std::size_t v = 0; v < table.size(); ++v) {
    MultiEntry e{};
    int64_t node = root, symbol = 0;
    for (unsigned d = 1; d <= kMultiBits && e.count < kMultiMost; ++d) {
      const Walk w = walk_bit(tree, node, static_cast<int64_t>((v >> (kMultiBits - d)) & 1), symbol);
      if (w == Walk::stop || (w == Walk::leaf && symbol >= 65536)) break;
      if (w == Walk::leaf) {
        e.symbols[e.count++] = static_cast<uint16_t>(symbol);
        e.used = static_cast<uint8_t>(d);
      }
    }
    table[v] = e;
  }
  return table;
}

// Words [first, last) of 64 bits each as bytes, first bit highest.
void pack_words_baseline(const int64_t* bits, uint8_t* bytes, std::size_t first, std::size_t last) {
  for (std::size_t w = first; w < last; ++w) {
    const int64_t* b = bits + 64 * w;
    for (unsigned g = 0; g < 8; ++g) {
      const int64_t* c = b + 8 * g;
      bytes[8 * w + g] = static_cast<uint8_t>(
          static_cast<unsigned>(c[0] != 0) << 7 | static_cast<unsigned>(c[1] != 0) << 6 |
          static_cast<unsigned>(c[2] != 0) << 5 | static_cast<unsigned>(c[3] != 0) << 4 |
          static_cast<unsigned>(c[4] != 0) << 3 | static_cast<unsigned>(c[5] != 0) << 2 |
          static_cast<unsigned>(c[6] != 0) << 1 | static_cast<unsigned>(c[7] != 0));
    }
  }
}

#ifdef VORN_HUFFMAN_X86
// The same, four Ints a compare: a word's 64 bits gather first bit lowest,
// then each byte's bits are reversed.
[[gnu::target("avx2,fma")]] void pack_words_avx2(const int64_t* bits, uint8_t* bytes, std::size_t first,
                                                 std::size_t last) {
  const __m256i zero = _mm256_setzero_si256();
  for (std::size_t w = first; w < last; ++w) {
    const int64_t* b = bits + 64 * w;
    uint64_t zeros = 0;
    for (unsigned q = 0; q < 16; ++q) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * q));
      const int m = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(v, zero)));
      zeros |= static_cast<uint64_t>(static_cast<unsigned>(m)) << (4 * q);
    }
    uint64_t v = ~zeros;
    v = (v >> 1 & 0x5555555555555555u) | (v & 0x5555555555555555u) << 1;
    v = (v >> 2 & 0x3333333333333333u) | (v & 0x3333333333333333u) << 2;
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (v & 0x0F0F0F0F0F0F0F0Fu) << 4;
    std::memcpy(bytes + 8 * w, &v, 8);  // little endian: byte g holds Ints 8g to 8g + 7
  }
}
#endif

using PackWords = void (*)(const int64_t*, uint8_t*, std::size_t, std::size_t);

PackWords pick_pack_words() {
#ifdef VORN_HUFFMAN_X86
  if (cpu::has_avx2_fma()) return pack_words_avx2;
#endif
  return pack_words_baseline;
}

// Room for packing bits [from, to): 16 zero bytes past them.
std::size_t packed_size(std::size_t from, std::size_t to) { return (to - from) / 8 + 16; }

// Bits [from, to) (from a multiple of 64) into packed_size(from, to) bytes,
// first bit highest.
void pack_into(const IntList& bits, std::size_t from, std::size_t to, PackWords pack, uint8_t* bytes) {
  const std::size_t whole = (to - from) / 64;
  pack(bits.data() + from, bytes, 0, whole);
  std::memset(bytes + 8 * whole, 0, packed_size(from, to) - 8 * whole);
  for (std::size_t i = 64 * whole; i < to - from; ++i)
    bytes[i >> 3] =
        static_cast<uint8_t>(bytes[i >> 3] | static_cast<unsigned>(bits[from + i] != 0) << (7 - (i & 7)));
}

void pause() {
#ifdef VORN_HUFFMAN_X86
  _mm_pause();
#endif
}

// The 64 packed bits from bit i on (at least the first 57 of them exact).
uint64_t bits_at(const uint8_t* bytes, std::size_t i) {
  uint64_t v;
  std::memcpy(&v, bytes + (i >> 3), 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v << (i & 7);
}

// The table decode over packed bits. Where it goes next depends only on the
// bit position it is at when it looks a code up, which lets parts of a long
// list be decoded side by side from guessed positions and checked after.
struct TableDecoder {
  static constexpr unsigned kRound = 4;  // lookups of kMultiBits each from one read of 57 bits
  static constexpr std::size_t kMostPerStep = kRound * kMultiMost;

  const IntList& bits;
  const Tree& tree;
  const TableEntry* table;
  const MultiEntry* multi;
  const uint8_t* bytes;  // the packed bits from bit `base` on
  std::size_t base;

  // The walk from the root-table entry of `window`, from bit i: writes at
  // most one symbol to `to` and returns the count; `stop` is set where the
  // walk leaves the list.
  template <typename T>
  std::size_t walk(uint64_t window, std::size_t& i, T* to, bool& stop) const {
    const TableEntry& e = table[window >> (64 - kTableBits)];
    i += e.used;
    if (e.walk == Walk::leaf) {
      to[0] = static_cast<T>(e.value);
      return 1;
    }
    if (e.walk == Walk::stop) {
      stop = true;
      return 0;
    }
    int64_t node = e.value, symbol = 0;
    Walk step = Walk::inner;
    while (step == Walk::inner && i < bits.size()) step = walk_bit(tree, node, bits[i++], symbol);
    if (step == Walk::stop) {
      stop = true;
      return 0;
    }
    if (step != Walk::leaf) return 0;
    to[0] = static_cast<T>(symbol);
    return 1;
  }

  // One lookup from bit i (i + kTableBits <= bits.size()); `to` has room
  // for kMultiMost symbols.
  template <typename T>
  std::size_t lookup(std::size_t& i, T* to, bool& stop) const {
    const uint64_t window = bits_at(bytes, i - base);
    if (i + kMultiBits <= bits.size()) {
      const MultiEntry& m = multi[window >> (64 - kMultiBits)];
      if (m.count != 0) {
        for (unsigned k = 0; k < kMultiMost; ++k) to[k] = static_cast<T>(m.symbols[k]);
        i += m.used;
        return m.count;
      }
    }
    return walk(window, i, to, stop);
  }

  // Up to kRound lookups from one read, as many as give symbols from the
  // multi table, else one lookup; `to` has room for kMostPerStep symbols.
  template <typename T>
  std::size_t step(std::size_t& i, T* to, bool& stop) const {
    if (i + kRound * kMultiBits > bits.size()) return lookup(i, to, stop);
    uint64_t window = bits_at(bytes, i - base);
    std::size_t held = 0;
    for (unsigned round = 0; round < kRound; ++round) {
      const MultiEntry& m = multi[window >> (64 - kMultiBits)];
      if (m.count == 0) {
        if (round == 0) return walk(window, i, to, stop);
        break;
      }
      for (unsigned k = 0; k < kMultiMost; ++k) to[held + k] = static_cast<T>(m.symbols[k]);
      held += m.count;
      i += m.used;
      window <<= m.used;
    }
    return held;
  }
};

// One part of a long list decoded from a guessed start: its bits packed
// (with 128 past its end, which its last lookups read), its symbols, the
// first lookup positions it met with the symbols before each, and where it
// ended (at the first step from its end bound on, the list's end, or a
// stop). The room for its symbols (bytes where every symbol of the tree
// fits one) is set before it is decoded.
template <typename T>
struct GuessedPart {
  static constexpr std::size_t kKept = 512;

  uint8_t* packed = nullptr;
  T* symbols = nullptr;
  std::size_t count = 0;
  std::size_t starts[kKept];
  std::size_t before[kKept];
  std::size_t kept = 0;
  std::size_t end = 0;
  bool stopped = false;
  std::atomic<bool> done{false};

  void decode(TableDecoder d, std::size_t from, std::size_t bound) {
    d.bytes = packed;
    d.base = from;
    const std::size_t n = d.bits.size();
    std::size_t i = from;
    bool stop = false;
    count = kept = 0;
    while (i + kTableBits <= n && i < bound && kept < kKept && !stop) {
      starts[kept] = i;
      before[kept++] = count;
      count += d.lookup(i, symbols + count, stop);
    }
    while (i + kTableBits <= n && i < bound && !stop) count += d.step(i, symbols + count, stop);
    end = i;
    stopped = stop;
  }
};

void append_symbols(IntList& out, const int64_t* first, const int64_t* last) { out.insert(out.end(), first, last); }

void append_symbols(IntList& out, const uint8_t* first, const uint8_t* last) {
  static const AppendWidened widen = pick_append_widened();
  while (first < last) {
    const std::size_t m = std::min(kWidenBlock, static_cast<std::size_t>(last - first));
    widen(out, first, m);
    first += m;
  }
}

// From where the decode has come to (bit i), the rest of a long list.
template <typename T>
void decode_side_by_side(const IntList& bits, const TableDecoder& d, PackWords pack, std::size_t fewest,
                         IntList& out, std::size_t& i, bool& stop) {
  // Parts are packed and decoded side by side from their first bit;
  // then, in order, the true decode goes on from where the part before
  // ended until it meets a lookup position the part met, from which the
  // part's symbols are the true ones (codes resynchronise within a
  // few), or through the whole part when it meets none. Task 0 does
  // that, decoding parts itself where none is done yet; the others
  // decode parts. No task waits on
  // one that might not have started: a part not done has been claimed
  // by a running task.
  const std::size_t parts = (bits.size() + kGuessedPartBits - 1) / kGuessedPartBits;
  std::vector<GuessedPart<T>> guessed(parts);
  std::vector<std::size_t> packed_at(parts + 1, 0), room_at(parts + 1, 0);
  for (std::size_t k = 0; k < parts; ++k) {
    const std::size_t from = k * kGuessedPartBits;
    const std::size_t to = std::min(bits.size(), from + kGuessedPartBits);
    packed_at[k + 1] = packed_at[k] + packed_size(from, std::min(bits.size(), to + 128));
    room_at[k + 1] = room_at[k] + (to - from) / fewest + 4 * TableDecoder::kMostPerStep;
  }
  // Each part writes its own share of these first.
  std::unique_ptr<uint8_t[]> packed(new uint8_t[packed_at[parts]]);
  std::unique_ptr<T[]> room(new T[room_at[parts]]);
  huge_pages::advise(room.get(), room_at[parts] * sizeof(T));
  const auto decode_part = [&](std::size_t k, GuessedPart<T>& g, uint8_t* packed_bits, T* symbols) {
    const std::size_t from = k * kGuessedPartBits;
    const std::size_t to = std::min(bits.size(), from + kGuessedPartBits);
    g.packed = packed_bits;
    pack_into(bits, from, std::min(bits.size(), to + 128), pack, g.packed);
    g.symbols = symbols;
    g.decode(d, from, k + 1 == parts ? SIZE_MAX : to);
  };
  std::atomic<std::size_t> next_part{0};
  // Bits and symbols a task has decoded, from which it guesses the size of
  // the output.
  struct Seen {
    std::size_t bits = 0, symbols = 0;
  };
  const auto claim = [&](Seen& seen) {
    const std::size_t k = next_part.fetch_add(1, std::memory_order_relaxed);
    if (k >= parts) return false;
    GuessedPart<T>& g = guessed[k];
    decode_part(k, g, packed.get() + packed_at[k], room.get() + room_at[k]);
    seen.bits += g.end - k * kGuessedPartBits;
    seen.symbols += g.count;
    g.done.store(true, std::memory_order_release);
    return true;
  };
  // A task with no parts left faults the output's huge pages in ahead of
  // the joining task, up to a little past the size its own parts suggest.
  std::atomic<std::size_t> joined{0}, next_page{0};
  const auto out_begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t pages_from = (out_begin + huge_pages::kHugePage - 1) & ~(huge_pages::kHugePage - 1);
  const std::size_t most = out.capacity();
  const auto fault_ahead = [&](const Seen& seen) {
    if (seen.bits == 0) return;
    const double guess = static_cast<double>(seen.symbols) / static_cast<double>(seen.bits) *
                         static_cast<double>(bits.size()) * 1.0625;
    const std::size_t ints = guess < static_cast<double>(most) ? static_cast<std::size_t>(guess) : most;
    const std::uintptr_t end = out_begin + ints * sizeof(int64_t);
    while (true) {
      const std::uintptr_t from =
          pages_from + next_page.fetch_add(1, std::memory_order_relaxed) * huge_pages::kHugePage;
      if (from + huge_pages::kHugePage > end) return;
      const std::uintptr_t reached = out_begin + joined.load(std::memory_order_relaxed) * sizeof(int64_t);
      if (from < reached + huge_pages::kHugePage) continue;
      huge_pages::populate_for_write(reinterpret_cast<const void*>(from), huge_pages::kHugePage);
    }
  };
  // Where every part is claimed and the next one is still not done
  // after twice the time a part takes, the joining task decodes it
  // again itself, into storage of its own, rather than wait on for a
  // task the kernel may have put aside.
  GuessedPart<T> spare;
  std::unique_ptr<uint8_t[]> spare_packed(new uint8_t[packed_size(0, kGuessedPartBits + 128)]);
  std::unique_ptr<T[]> spare_room(new T[kGuessedPartBits / fewest + 4 * TableDecoder::kMostPerStep]);
  using Clock = std::chrono::steady_clock;
  Clock::duration part_time = std::chrono::milliseconds(1);
  const auto assemble = [&] {
    int64_t step_out[TableDecoder::kMostPerStep];
    Seen seen;
    for (std::size_t k = 0; k < parts; ++k) {
      GuessedPart<T>* part = &guessed[k];
      for (auto waited = Clock::time_point{}; !part->done.load(std::memory_order_acquire);) {
        const auto start = Clock::now();
        if (claim(seen)) {
          part_time = Clock::now() - start;
          continue;
        }
        if (waited == Clock::time_point{}) waited = start;
        if (start - waited < 2 * part_time) {
          pause();
          continue;
        }
        decode_part(k, spare, spare_packed.get(), spare_room.get());
        part = &spare;
        break;
      }
      const GuessedPart<T>& g = *part;
      const std::size_t to = k + 1 == parts ? SIZE_MAX : (k + 1) * kGuessedPartBits;
      TableDecoder here = d;
      here.bytes = g.packed;
      here.base = k * kGuessedPartBits;
      std::size_t at = 0;
      bool met = false;
      while (i + kTableBits <= bits.size() && i < to) {
        while (at < g.kept && g.starts[at] < i) ++at;
        if (at < g.kept && g.starts[at] == i) {
          met = true;
          break;
        }
        const std::size_t got = here.lookup(i, step_out, stop);
        out.insert(out.end(), step_out, step_out + got);
        if (stop) return;
      }
      if (!met) continue;
      append_symbols(out, g.symbols + g.before[at], g.symbols + g.count);
      joined.store(out.size(), std::memory_order_relaxed);
      i = g.end;
      if (g.stopped) {
        stop = true;
        return;
      }
    }
  };
  parallel::parallel_for(parallel::physical_cores(), [&](int64_t w) {
    if (w == 0) return assemble();
    Seen seen;
    while (claim(seen)) {
    }
    fault_ahead(seen);
  });
}

}  // namespace

// Decodes 0/1 bits by walking a flat node list (root last, children by index) from the root, 0 to
// the left and 1 to the right, writing a leaf's symbol and starting again at the root. Decoding
// stops at a child index outside the list, and bits after the last complete code are ignored; a
// tree whose first node is a leaf and that has at most two nodes gives that symbol once per bit. An
// empty tree or empty bits answer an empty list.
// Returns: the decoded symbols in order.
IntList huffman_decode(const IntList& bits, const Tree& tree) {
  IntList out;
  const int64_t n = static_cast<int64_t>(tree.size());
  if (n == 0 || bits.empty()) return out;
  if (n <= 2 && tree[0].symbol >= 0) return IntList(bits.size(), tree[0].symbol);
  // Every symbol takes at least the fewest bits from the root to a leaf, so
  // that bound sizes the list once, without zeros written first.
  const std::size_t fewest = fewest_bits_to_leaf(tree);
  // The bound can be twice what is written: faulting it all in first costs
  // more than the joining task's own faults on huge pages.
  if (fewest > 0) {
    const huge_pages::FaultsOwn own;
    out.reserve(bits.size() / fewest);
  }
  if (fewest > 0) huge_pages::advise(out.data(), bits.size() / fewest * sizeof(int64_t));
  int64_t node = n - 1, symbol = 0;
  std::size_t i = 0;
  if (bits.size() >= kTableFrom) {
    const std::vector<TableEntry> table = root_table(tree);
    const std::vector<MultiEntry> multi = multi_table(tree);
    const PackWords pack = pick_pack_words();
    TableDecoder d{bits, tree, table.data(), multi.data(), nullptr, 0};
    bool stop = false;
    if (bits.size() >= kSideBySideFrom && fewest > 0 && parallel::physical_cores() >= 2) {
      bool narrow = true;
      for (const HuffmanNode& at : tree) narrow = narrow && at.symbol < 256;
      if (narrow) {
        decode_side_by_side<uint8_t>(bits, d, pack, fewest, out, i, stop);
      } else {
        decode_side_by_side<int64_t>(bits, d, pack, fewest, out, i, stop);
      }
    } else {
      std::vector<uint8_t> bytes(packed_size(0, bits.size()));
      pack_into(bits, 0, bits.size(), pack, bytes.data());
      d.bytes = bytes.data();
      // Symbols gather in a block that stays in cache and is appended whole.
      constexpr std::size_t kBlock = 4096;
      int64_t block[kBlock + TableDecoder::kMostPerStep];
      std::size_t held = 0;
      while (i + kTableBits <= bits.size()) {
        if (held >= kBlock) {
          out.insert(out.end(), block, block + held);
          held = 0;
        }
        held += d.step(i, block + held, stop);
        if (stop) break;
      }
      out.insert(out.end(), block, block + held);
    }
    if (stop) return out;
  }
  for (; i < bits.size(); ++i) {
    const Walk step = walk_bit(tree, node, bits[i], symbol);
    if (step == Walk::stop) break;
    if (step == Walk::leaf) out.push_back(symbol);
  }
  return out;
}

// Ratio of the data's size at 8 bits per symbol to its coded size: 8 * symbols / bits. Zero bits
// answer 0.0.
// Returns: the compression ratio (original bits over coded bits).
double compression_ratio_huffman(int64_t symbols, int64_t bits) {
  if (bits == 0) return 0.0;
  const int64_t bits_before = static_cast<int64_t>(static_cast<uint64_t>(symbols) * 8);
  return static_cast<double>(bits_before) / static_cast<double>(bits);
}

// Average code length weighted by symbol count: the sum of length * count over the code rows
// ([symbol, length]) whose symbol appears in the frequency rows ([symbol, count]; the first row of
// a symbol counts), divided by the total of all counts. Rows with fewer than two elements are
// refused, as is an empty frequency table or a zero total (no symbols to average over).
// Returns: the mean code length in bits per symbol.
double avg_code_length(const Table& freqs, const Table& codes) {
  if (freqs.empty()) fail("freqs is empty: no symbols to average over");
  int64_t total = 0;
  std::unordered_map<int64_t, int64_t> count_of;  // first row of each symbol
  for (const IntList& row : freqs) {
    const auto [symbol, count] = pair_of(row);
    total = wrapping_sum(total, count);
    count_of.try_emplace(symbol, count);
  }
  if (total == 0) fail("the counts of freqs total 0: no symbols to average over");
  double sum = 0.0;
  for (const IntList& row : codes) {
    const auto [symbol, length] = pair_of(row);
    const auto it = count_of.find(symbol);
    if (it != count_of.end()) sum = rt::fma(static_cast<double>(length), static_cast<double>(it->second), sum);
  }
  return sum / static_cast<double>(total);
}

const Module& module() {
  static const Module m{"compression.huffman",
                        {
                            fn("frequency_count", &frequency_count),
                            fn("build_huffman_tree", &build_huffman_tree),
                            fn("generate_codes", &generate_codes),
                            fn("huffman_encode", &huffman_encode),
                            fn("huffman_decode", &huffman_decode),
                            fn("compression_ratio_huffman", &compression_ratio_huffman),
                            fn("avg_code_length", &avg_code_length),
                        }};
  return m;
}

}  // namespace vorn::lib::compression::huffman
