// trie and transform on worker_s025 over generated inputs: tries built word
// by word through the protocol against a Python dict trie, records with
// shared and cyclic chains that must finish quickly, and the list transforms
// against SciPy, NumPy and Python's statistics module.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends tries and number lists to the worker as JSON calls and compares each reply with a known
// answer or with numbers printed by a Python script. A trie exists only as record text: an insert
// reply carries the grown record, and the next call must be given that text, so small helpers
// write records and cut them out of replies. Trie answers, ranks and quantiles must match exactly,
// while the scalings are held to a tolerance. Each script prints one flat run of numbers, so its
// print order and the C++ offsets must change together.
constexpr char kWorker[] = WORKER_S025_BIN;
class TrieTransform : public LibrarySuite<kWorker> {};

// Nothing is escaped, so s may not hold quotes, backslashes or control characters; the callers
// pass plain lower-case letters or the empty string.
std::string json_text(const std::string& s) { return "\"" + s + "\""; }

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Five parallel lists in which entry i describes node i, with node 0 as the root. The children of
// a node are its first_child and then the next_sibling links from there; -1 ends a chain. The
// order of the lists is the order in the record's "v".
std::string trie_record(const std::vector<int64_t>& chars, const std::vector<int64_t>& parents,
                        const std::vector<int64_t>& is_end, const std::vector<int64_t>& first_child,
                        const std::vector<int64_t>& next_sibling) {
  return R"({"__corvane_struct":"Trie","v":[)" + int_list(chars) + "," + int_list(parents) + "," + int_list(is_end) +
         "," + int_list(first_child) + "," + int_list(next_sibling) + "]}";
}

// The record of an insert reply {"result":null,"mutated_args":{"0":<record>}}.
std::string inserted_record(const std::string& reply) {
  // The whole head is matched, so an error reply or a non-null result gives an empty string, which
  // the tests can assert on.
  const std::string head = R"({"result":null,"mutated_args":{"0":)";
  if (reply.rfind(head, 0) != 0 || reply.size() < head.size() + 2) return {};
  // The reply ends in two braces, one closing mutated_args and one the reply itself; both are cut
  // off here, and the size check above keeps this subtraction from wrapping.
  return reply.substr(head.size(), reply.size() - head.size() - 2);
}

// The strings of a {"result":[...]} reply of plain letters.
std::vector<std::string> reply_strings(const std::string& reply) {
  std::vector<std::string> out;
  std::size_t p = reply.find('[');
  // Any other reply gives one marker string instead of an empty list, so an error cannot pass for
  // a trie without words.
  if (reply.rfind("{\"result\":[", 0) != 0) return {"<not a list>"};
  // Quotes are taken in pairs: p stands on an opening quote, q on its closing one, and the search
  // goes on after q. An empty word "" has q = p + 1 and is kept as an empty string. An escaped
  // quote would break the pairing.
  while ((p = reply.find('"', p + 1)) != std::string::npos && p + 1 < reply.size()) {
    const std::size_t q = reply.find('"', p + 1);
    if (q == std::string::npos) break;
    out.push_back(reply.substr(p + 1, q - p - 1));
    p = q;
  }
  return out;
}

TEST_F(TrieTransform, TrieMatchesADictTrie) {
  std::mt19937_64 rng(45);
  for (int round = 0; round < 3; ++round) {
    // Word lengths run up to 3, 5 and 7 in the three rounds, over the letters a to d. So few
    // letters make shared prefixes and repeated words common, and length 0 lets the root itself
    // become the end of a word.
    std::uniform_int_distribution<int> len(0, 3 + 2 * round), letter(0, 3);
    std::vector<std::string> words;
    for (int i = 0; i < 40 + 20 * round; ++i) {
      std::string w;
      for (int k = len(rng); k > 0; --k) w.push_back(static_cast<char>('a' + letter(rng)));
      words.push_back(w);
    }
    // An empty trie is a lone root: no parent, no child, no sibling and not an end.
    std::string record = trie_record({0}, {-1}, {0}, {-1}, {-1});
    for (const std::string& w : words) {
      // The record is replaced on every pass, so each insert works on what the earlier ones built.
      record = inserted_record(call("trie", "trie_insert", "[" + record + "," + json_text(w) + "]"));
      ASSERT_FALSE(record.empty()) << w;
    }
    // No generated word holds an "e", so that prefix must miss, while "" must match at the root.
    // The first ten words are added below so that whole words are looked up too.
    std::vector<std::string> prefixes{"", "e", "ab", "ba", "dd", "abc"};
    for (char c = 'a'; c <= 'd'; ++c) prefixes.emplace_back(1, c);
    prefixes.insert(prefixes.end(), words.begin(), words.begin() + 10);

    // Keeps first occurrences in order, as list(dict.fromkeys(words)) does in the script. The two
    // orders must agree, because the script prints the word listing as indices into this list.
    std::vector<std::string> distinct;
    for (const std::string& w : words) {
      bool seen = false;
      for (const std::string& d : distinct) seen = seen || d == w;
      if (!seen) distinct.push_back(w);
    }
    std::string py_words = "[", py_prefixes = "[";
    // The comma left after the last item is legal in a Python list, though it would not be in
    // JSON.
    for (const std::string& w : words) py_words += json_text(w) + ",";
    for (const std::string& p : prefixes) py_prefixes += json_text(p) + ",";
    // A dict trie; children kept in creation order, listed newest first.
    const std::vector<double> ref = python_numbers(
        "words = " + py_words + "]\nprefixes = " + py_prefixes + "]\n"
        "root = {'end': False, 'kids': {}}\nnodes = 1\n"
        "for w in words:\n"
        "    n = root\n"
        "    for ch in w:\n"
        "        if ch not in n['kids']:\n"
        "            n['kids'][ch] = {'end': False, 'kids': {}}\n"
        "            nodes += 1\n"
        "        n = n['kids'][ch]\n"
        "    n['end'] = True\n"
        "def find(p):\n"
        "    n = root\n"
        "    for ch in p:\n"
        "        n = n['kids'].get(ch)\n"
        "        if n is None: return None\n"
        "    return n\n"
        "def count(n):\n"
        "    return int(n['end']) + sum(count(k) for k in n['kids'].values())\n"
        "distinct = list(dict.fromkeys(words))\n"
        "print(nodes, len(distinct))\n"
        "for p in prefixes:\n"
        "    n = find(p)\n"
        "    print(count(n) if n else 0, int(n is not None or p == ''), int(bool(n and n['end'])))\n"
        "order = []\n"
        "def walk(n, w):\n"
        "    if n['end']: order.append(distinct.index(w))\n"
        "    for ch, k in reversed(list(n['kids'].items())): walk(k, w + ch)\n"
        "walk(root, '')\n"
        "print(*order)\n",
        "s025_trie_reference");
    ASSERT_FALSE(ref.empty()) << "python3 is needed";
    // Guards the indexing below. With 6 fixed prefixes, 4 letters and 10 words there are 20
    // prefixes, so the listing order starts at index 62.
    ASSERT_EQ(ref.size(), 2 + 3 * prefixes.size() + distinct.size());
    EXPECT_EQ(call("trie", "trie_count_nodes", "[" + record + "]"), ok(std::to_string(static_cast<int64_t>(ref[0]))));
    EXPECT_EQ(call("trie", "trie_count_words", "[" + record + "]"), ok(std::to_string(static_cast<int64_t>(ref[1]))));
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
      const std::string args = "[" + record + "," + json_text(prefixes[i]) + "]";
      EXPECT_EQ(call("trie", "trie_prefix_count", args), ok(std::to_string(static_cast<int64_t>(ref[2 + 3 * i]))))
          << prefixes[i];
      EXPECT_EQ(call("trie", "trie_starts_with", args), ok(ref[3 + 3 * i] != 0 ? "true" : "false")) << prefixes[i];
      EXPECT_EQ(call("trie", "trie_search", args), ok(ref[4 + 3 * i] != 0 ? "true" : "false")) << prefixes[i];
    }
    const std::vector<std::string> listed = reply_strings(call("trie", "trie_word_list", "[" + record + "]"));
    ASSERT_EQ(listed.size(), distinct.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
      EXPECT_EQ(listed[i], distinct[static_cast<std::size_t>(ref[2 + 3 * prefixes.size() + i])]) << i;
  }
}

// Node i + 1 is both the first child and the next sibling of node i: a
// walk that follows every link is exponential; each node once, it is linear.
TEST_F(TrieTransform, SharedAndCyclicChainsFinishQuickly) {
  // The clock covers every call of this test, and the limit is checked once at the end.
  const auto start = std::chrono::steady_clock::now();
  constexpr int64_t n = 2000;
  std::vector<int64_t> chars(n, 'a'), parents(n), is_end(n, 1), link(n);
  for (int64_t i = 0; i < n; ++i) {
    parents[static_cast<std::size_t>(i)] = i - 1;
    link[static_cast<std::size_t>(i)] = i + 1 < n ? i + 1 : -1;
  }
  const std::string shared = trie_record(chars, parents, is_end, link, link);
  const std::vector<std::string> words = reply_strings(call("trie", "trie_word_list", "[" + shared + "]"));
  ASSERT_EQ(words.size(), static_cast<std::size_t>(n));
  // The root is an end too, so word k has k letters: words[0] is empty and words[97] has 97.
  for (std::size_t k = 0; k < words.size(); k += 97) EXPECT_EQ(words[k], std::string(k, 'a')) << k;
  EXPECT_EQ(call("trie", "trie_prefix_count", "[" + shared + ",\"\"]"), ok(std::to_string(n)));
  // The prefix leads to node 3, and nodes 3 to 1999 are all ends, which makes 1997 words.
  EXPECT_EQ(call("trie", "trie_prefix_count", "[" + shared + ",\"aaa\"]"), ok(std::to_string(n - 3)));
  EXPECT_EQ(call("trie", "trie_search", "[" + shared + "," + json_text(std::string(5000, 'a')) + "]"), ok("false"));

  // All nodes in the root's chain, the last linking back to node 1.
  std::vector<int64_t> first(n, -1), next(n);
  // Nodes 1 to 1999 are childless siblings that all carry 'b'. Each is an end, so the listing
  // repeats "b" and still has n entries with the empty word of the root.
  first[0] = 1;
  for (int64_t i = 0; i < n; ++i) next[static_cast<std::size_t>(i)] = i + 1 < n ? i + 1 : 1;
  std::vector<int64_t> roots(n, 0), bs(n, 'b');
  const std::string cyclic = trie_record(bs, roots, is_end, first, next);
  EXPECT_EQ(reply_strings(call("trie", "trie_word_list", "[" + cyclic + "]")).size(), static_cast<std::size_t>(n));
  // No node in the ring carries 'a', so the lookup must notice that it has come round instead of
  // waiting for a -1.
  EXPECT_EQ(call("trie", "trie_search", "[" + cyclic + ",\"a\"]"), ok("false"));
  EXPECT_EQ(call("trie", "trie_starts_with", "[" + cyclic + "," + json_text(std::string(5000, 'b')) + "]"), ok("false"));
  // The insert has to find that 'a' is missing from the ring before it adds one node for 'a' and
  // one for 'b', hence n + 2.
  const std::string grown = inserted_record(call("trie", "trie_insert", "[" + cyclic + ",\"ab\"]"));
  EXPECT_EQ(call("trie", "trie_count_nodes", "[" + grown + "]"), ok(std::to_string(n + 2)));
  EXPECT_EQ(call("trie", "trie_search", "[" + grown + ",\"ab\"]"), ok("true"));

  // One long word: a path as deep as the word, walked without recursion.
  const std::string longword(200000, 'z');
  // One insert adds 200,000 nodes and only the last is an end, so the listing has one word and the
  // prefix counts one.
  const std::string deep =
      inserted_record(call("trie", "trie_insert", "[" + trie_record({0}, {-1}, {0}, {-1}, {-1}) + "," +
                                                     json_text(longword) + "]"));
  EXPECT_EQ(call("trie", "trie_word_list", "[" + deep + "]"), ok("[" + json_text(longword) + "]"));
  EXPECT_EQ(call("trie", "trie_prefix_count", "[" + deep + ",\"zzz\"]"), ok("1"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Values on a coarse grid, so that ties are common.
std::vector<double> tied_values(std::size_t n, uint64_t seed) {
  std::vector<double> v = lcg_values(n, seed, 50);
  // Rounds to quarters: 1.37 becomes 5.48, then 5, then 1.25.
  for (double& x : v) x = std::round(x * 4) / 4;
  return v;
}

TEST_F(TrieTransform, RanksAndQuantilesMatchSciPy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  // The smallest size is 2, because the quantile divides by n - 1.
  for (std::size_t n : {2u, 17u, 3000u}) {
    const std::vector<double> x = tied_values(n, 7 + n);
    // Tied values share the mean of their ranks: 1, 2, 2, 3 gets ranks 1, 2.5, 2.5, 4 and
    // quantiles 0, 0.5, 0.5, 1. Seventeen significant digits bring each double back unchanged.
    const std::vector<double> ref = python_numbers(
        "from scipy.stats import rankdata\nx = " + json_list(x) + "\n"
        "r = rankdata(x, method='average')\n"
        "print(*('%.17g' % v for v in r))\nprint(*('%.17g' % v for v in (r - 1) / (len(x) - 1)))\n",
        "s025_rank_reference");
    ASSERT_EQ(ref.size(), 2 * n) << "python3 with SciPy is needed";
    const std::vector<double> ranks = reply_numbers(call("transform", "rank_transform", "[" + json_list(x) + "]"));
    const std::vector<double> quants =
        reply_numbers(call("transform", "quantile_transform", "[" + json_list(x) + "]"));
    // Exact equality is fair here: average ranks are whole or half numbers, and a quantile is one
    // division of such values.
    EXPECT_EQ(ranks, std::vector<double>(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(quants, std::vector<double>(ref.begin() + static_cast<std::ptrdiff_t>(n), ref.end()));
  }
}

TEST_F(TrieTransform, ScalingsMatchNumPyAndStatistics) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  for (std::size_t n : {5u, 400u}) {
    const std::vector<double> x = tied_values(n, 99 + n);
    std::vector<double> pos(n);
    // Box-Cox is defined for positive input only, so these values are kept at 0.5 or more.
    for (std::size_t i = 0; i < n; ++i) pos[i] = std::fabs(x[i]) + 0.5;
    // Five blocks of n numbers in the order of the calls below. The third maps the minimum to 2
    // and the maximum to -3, a range that runs downwards. pstdev divides by n, not by n - 1.
    const std::vector<double> ref = python_numbers(
        "import numpy as np, statistics\nfrom scipy.stats import boxcox\n"
        "x = np.array(" + json_list(x) + ")\npos = np.array(" + json_list(pos) + ")\n"
        "def out(v): print(*('%.17g' % t for t in v))\n"
        "q1, med, q3 = np.quantile(x, [0.25, 0.5, 0.75])\n"
        "out((x - med) / (q3 - q1))\n"
        "out((x - statistics.fmean(x)) / statistics.pstdev(x))\n"
        "out((x - x.min()) / (x.max() - x.min()) * (-3 - 2) + 2)\n"
        "out(boxcox(pos, lmbda=0.37))\nout(boxcox(pos, lmbda=-1.3))\n",
        "s025_scaling_reference");
    ASSERT_EQ(ref.size(), 5 * n) << "python3 with NumPy and SciPy is needed";
    // Copies block k: with n = 5, part(2) is entries 10 to 14. The size check above keeps the
    // range inside ref.
    auto part = [&](std::size_t k) {
      return std::vector<double>(ref.begin() + static_cast<std::ptrdiff_t>(k * n),
                                 ref.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
    };
    const std::string xs = json_list(x), ps = json_list(pos);
    expect_close_mixed(reply_numbers(call("transform", "robust_scale", "[" + xs + "]")), part(0), 1e-12,
                       "robust_scale");
    expect_close_mixed(reply_numbers(call("transform", "standardize", "[" + xs + "]")), part(1), 1e-12, "standardize");
    expect_close_mixed(reply_numbers(call("transform", "min_max_scale", "[" + xs + ",2,-3]")), part(2), 1e-12,
                       "min_max");
    expect_close_mixed(reply_numbers(call("transform", "box_cox", "[" + ps + ",0.37]")), part(3), 1e-10,
                       "box_cox 0.37");
    expect_close_mixed(reply_numbers(call("transform", "box_cox", "[" + ps + ",-1.3]")), part(4), 1e-10,
                       "box_cox -1.3");
  }
}

}  // namespace
}  // namespace vorn::testing
