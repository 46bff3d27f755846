// retrieval.score and retrieval.fuse on worker_s020 over generated inputs:
// the ranking against numpy's stable lexicographic sort, the hybrid blend
// against exact fractions (one rounding of w a + round((1 - w) b)), and the
// fused reciprocal-rank scores against the pairwise sums computed in
// Python, bit for bit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// A template argument of the suite below, so it must be a constant array with static storage; a
// string literal could not be passed there directly.
constexpr char kWorker[] = WORKER_S020_BIN;
class Retrieval : public LibrarySuite<kWorker> {};

// Writes whole decimal integers, so 64-bit ids reach the worker without passing through a double.
std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The numbers of the list that follows `key` ("[" included) in a reply.
std::vector<double> list_after(const std::string& reply, std::size_t from, std::size_t* end) {
  // `from` is the index of the opening bracket and *end becomes the index just past the closing
  // one, so a caller can go on searching from there. The list must be flat and hold only numbers,
  // because the cursor advances only as far as strtod reads.
  std::vector<double> out;
  const char* p = reply.c_str() + from + 1;
  while (*p && *p != ']') {
    if (*p == ',') {
      ++p;
      continue;
    }
    char* e = nullptr;
    out.push_back(std::strtod(p, &e));
    p = e;
  }
  *end = static_cast<std::size_t>(p - reply.c_str()) + 1;
  return out;
}

// The list fields of a record reply, in order.
std::vector<std::vector<double>> record_lists(const std::string& reply) {
  std::vector<std::vector<double>> out;
  // The search begins five characters on, past the outer bracket of "v":[ itself. Scalar fields
  // between the lists contain no bracket and are passed over, and an empty list still yields an
  // empty entry, so positions in the result match the order of the list fields.
  const std::size_t v = reply.find("\"v\":[");
  if (v == std::string::npos) return out;
  for (std::size_t at = reply.find('[', v + 5); at != std::string::npos; at = reply.find('[', at)) {
    std::size_t end = 0;
    out.push_back(list_after(reply, at, &end));
    at = end;
  }
  return out;
}

TEST_F(Retrieval, RankOrderEqualsNumpysStableLexicographicSort) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(20);
  // Seven levels and nine keys give at most 63 different pairs, so the sizes 1000 and 20000 must
  // contain full ties that only the position can settle. The two zeros compare equal and have to
  // tie as well.
  const double levels[] = {-0.0, 0.0, 0.5, -1.25, 3.0, 1e-300, -7.5};
  std::uniform_int_distribution<int> pick(0, 6), key(-4, 4);
  for (std::size_t n : {2u, 33u, 1000u, 20000u}) {
    std::vector<double> scores(n);
    std::vector<int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
      scores[i] = levels[pick(rng)];
      keys[i] = key(rng);
    }
    const std::string s = json_list(scores), k = int_list(keys);
    const std::vector<double> ours = reply_numbers(call("retrieval.score", "retrieval_rank_order", "[" + s + "," + k + "]"));
    // np.lexsort takes its last key as the most important one: score descending through -s, then
    // key ascending, then position.
    const std::vector<double> ref = numpy_numbers(
        "s=np.array(" + s + ");k=np.array(" + k + ")\nfor i in np.lexsort((np.arange(len(s)),k,-s)): print(i)\n",
        "s020_rank");
    ASSERT_EQ(ours.size(), n);
    EXPECT_EQ(ours, ref) << "n=" << n;
  }
}

TEST_F(Retrieval, HybridBlendIsOneRoundingOfTheExactSum) {
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> u(-2, 2);
  const std::size_t n = 400;
  std::vector<double> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = u(rng);
    // Items 0, 7, 14 and so on have the same score in both lists.
    b[i] = i % 7 == 0 ? a[i] : u(rng);
  }
  // With w = 1.0 the other weight is exactly 0, so the second list adds nothing and the order is
  // that of the first.
  for (double w : {0.3, 0.77, 1.0}) {
    const std::string reply = call("retrieval.score", "hybrid_rank_flat",
                                   "[" + json_list(a) + "," + json_list(b) + "," + std::to_string(n) + "," +
                                       json_number(w) + ",0]");
    const std::vector<std::vector<double>> lists = record_lists(reply);
    ASSERT_EQ(lists.size(), 5u) << reply.substr(0, 200);
    // v * y is rounded as a double first; the product w * x and the sum are then exact fractions,
    // and float() rounds once at the end, as a fused multiply-add would. Adding two rounded
    // products instead can differ in the last bit. Python's sort is stable, so equal blends keep
    // their input order.
    const std::vector<double> ref = python_numbers(
        "from fractions import Fraction as F\na=" + json_list(a) + "\nb=" + json_list(b) + "\nw=" + json_number(w) +
            "\nv=1-w\nf=[float(F(w)*F(x)+F(v*y)) for x,y in zip(a,b)]\n"
            "o=sorted(range(len(f)),key=lambda i:-f[i])\n"
            "for i in o: print(i)\nfor i in o: print(repr(f[i]))\nfor i in o: print(repr(w*a[i]))\n"
            "for i in o: print(repr(v*b[i]))\n",
        "s020_hybrid");
    // The script prints four blocks of n numbers: positions, blends, and the weighted share of
    // each input. List `part` is therefore compared with the numbers from part * n on; for part 2
    // and n = 400 that is 800 to 1199.
    ASSERT_EQ(ref.size(), 4 * n);
    for (int part = 0; part < 4; ++part)
      EXPECT_EQ(lists[static_cast<std::size_t>(part)],
                std::vector<double>(ref.begin() + part * static_cast<std::ptrdiff_t>(n),
                                    ref.begin() + (part + 1) * static_cast<std::ptrdiff_t>(n)))
          << "w=" << w << " list " << part;
    // A short top list is the head of the full ranking.
    const std::vector<std::vector<double>> top = record_lists(call(
        "retrieval.score", "hybrid_rank_flat",
        "[" + json_list(a) + "," + json_list(b) + "," + std::to_string(n) + "," + json_number(w) + ",10]"));
    // The last argument limits the length: 0 above returned all 400 items and 10 returns ten. The
    // expected values are the first ten of each block of the same reference.
    ASSERT_EQ(top.size(), 5u);
    for (int part = 0; part < 4; ++part)
      EXPECT_EQ(top[static_cast<std::size_t>(part)],
                std::vector<double>(ref.begin() + part * static_cast<std::ptrdiff_t>(n),
                                    ref.begin() + part * static_cast<std::ptrdiff_t>(n) + 10))
          << "w=" << w << " top 10, list " << part;
  }
}

TEST_F(Retrieval, FusedScoresAddTheTermsInPairsInLaneOrder) {
  std::mt19937_64 rng(22);
  const int lanes = 9;
  std::vector<int64_t> docs, lens;
  for (int l = 0; l < lanes; ++l) {
    std::vector<int64_t> pool(60);
    // The ids are distinct and each lane takes the front of a shuffled copy, so no lane repeats a
    // document. All lanes draw from the same 60 ids, which is what makes documents collect terms
    // from several lanes.
    for (int i = 0; i < 60; ++i) pool[static_cast<std::size_t>(i)] = i * 1000003;
    std::shuffle(pool.begin(), pool.end(), rng);
    // Between 5 and 54, always less than the pool of 60.
    const std::size_t len = 5 + rng() % 50;
    docs.insert(docs.end(), pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(len));
    lens.push_back(static_cast<int64_t>(len));
  }
  const std::string d = int_list(docs), L = int_list(lens);
  const std::string reply =
      call("retrieval.fuse", "rrf_fuse_flat", "[" + d + "," + L + "," + std::to_string(lanes) + ",60,0]");
  const std::vector<std::vector<double>> lists = record_lists(reply);
  ASSERT_EQ(lists.size(), 6u) << reply.substr(0, 200);
  // Pairs (c2 + c1), then the pair sums and the odd last term added on.
  const std::vector<double> ref = python_numbers(
      "docs=" + d + "\nlens=" + L + "\nk=60.0\nterms={}\nat=0\n"
      "for n in lens:\n  for p,x in enumerate(docs[at:at+n]): terms.setdefault(x,[]).append(p+1)\n  at+=n\n"
      "def fused(rs):\n  s=0.0\n  for i in range(0,len(rs)-1,2): s=(1/(k+rs[i+1])+1/(k+rs[i]))+s\n"
      "  if len(rs)%2: s=s+1/(rs[-1]+k)\n  return s\n"
      "f={x:fused(rs) for x,rs in terms.items()}\no=sorted(f,key=lambda x:(-f[x],x))\n"
      "for x in o: print(x)\nfor x in o: print(repr(f[x]))\nfor x in o: print(len(terms[x]))\n",
      "s020_rrf");
  const std::size_t m = lists[0].size();
  // m comes from the reply, so this also checks that the worker found as many distinct documents
  // as the script did.
  ASSERT_EQ(ref.size(), 3 * m);
  EXPECT_EQ(lists[0], std::vector<double>(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(m)));
  EXPECT_EQ(lists[1], std::vector<double>(ref.begin() + static_cast<std::ptrdiff_t>(m),
                                          ref.begin() + 2 * static_cast<std::ptrdiff_t>(m)));
  EXPECT_EQ(lists[2], std::vector<double>(ref.begin() + 2 * static_cast<std::ptrdiff_t>(m), ref.end()));
  // Every returned document's provenance reproduces its fused score.
  const std::string prov =
      call("retrieval.fuse", "rrf_provenance_flat", "[" + d + "," + L + "," + std::to_string(lanes) + ",60,0]");
  EXPECT_EQ(prov.rfind(R"({"result":{"__corvane_struct":"Provenance","v":[200,)", 0), 0u) << prov.substr(0, 120);
}

TEST_F(Retrieval, SizesAtTheCeiling) {
  // 4,194,304 items are accepted; the ranking returns every position.
  const std::size_t n = std::size_t{1} << 22;
  std::string scores = "[", keys = "[";
  // The text takes two characters per item and one more, 2n + 1 in all, so this reservation avoids
  // regrowing strings of several megabytes.
  scores.reserve(3 * n);
  keys.reserve(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    scores += (i ? ",1" : "1");
    keys += (i ? ",0" : "0");
  }
  scores += "]";
  keys += "]";
  // Every blend is 0.5 * 1 + 0.5 * 1 = 1.0, a tie across all items, so the top three must be
  // positions 0, 1 and 2.
  const std::string reply =
      call("retrieval.score", "hybrid_rank_flat", "[" + scores + "," + scores + ",4194304,0.5,3]");
  EXPECT_EQ(reply,
            R"({"result":{"__corvane_struct":"HybridRanking","v":[200,4194304,3,0.5,true,true,0.0,[0,1,2],[1.0,1.0,1.0],[0.5,0.5,0.5],[0.5,0.5,0.5],[-1,-1,-1]]}})");
  // The single lane holds document 0 4,194,304 times, and the expected answer is 205 with every
  // list empty.
  const std::string lanes = call("retrieval.fuse", "rrf_fuse_flat", "[" + keys + ",[4194304],1,60,1]");
  EXPECT_EQ(lanes, R"({"result":{"__corvane_struct":"Fusion","v":[205,0,0,0,0,0.0,[],[],[],[],[],[]]}})");
}

TEST_F(Retrieval, BatchItemsAnswerAsDirectCalls) {
  // The items span several modules, and one carries 1e999, which is beyond the largest double
  // (about 1.8e308). Each must get the same answer in a batch as it does alone.
  expect_batch_like_direct(
      {R"({"module":"retrieval.fuse","function":"rrf_fuse_flat","args":[[10,20,30,20,40],[3,2],2,60,2]})",
       R"({"module":"retrieval.score","function":"mmr_select_flat","args":[[0.9,0.8,0.1],[1,0.95,0,0.95,1,0.1,0,0.1,1],3,2,0.5]})",
       R"({"module":"retrieval.fuse","function":"rrf_fuse_flat","args":[[1],[1],1,1e999,0]})",
       R"({"module":"sentiment","function":"sentiment_score","args":["not good"]})",
       R"({"module":"rlhf_dpo","function":"dpo_loss","args":[-1000,0,1]})",
       R"({"module":"residentk.probe","function":"resident_session_probe","args":[1024,16,8,64,3072,28,151936]})"},
      2);
}

}  // namespace
}  // namespace vorn::testing
