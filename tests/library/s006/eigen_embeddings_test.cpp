// eigen_full and embeddings on generated inputs against independent
// references: eigenvalues and eigenvectors against numpy.linalg.eigh (up to
// sign: the reference columns take the documented sign rule), singular
// values and vectors against numpy.linalg.svd; the similarity matrix and the
// k-NN order against NumPy (normalised product, stable argsort) within
// rounding, and bit for bit against the plain loops the summation rules
// describe (one fused chain per pair, four-lane norms, the ranked-list
// insertion with its NaN behaviour); and the size refusals of both modules
// and of election's pairwise counting.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S006_BIN;

std::string py_array(const std::vector<double>& v) { return "np.array(" + json_list(v) + ", dtype=float)"; }

std::string matrix_text(const std::vector<std::vector<double>>& rows) {
  std::string s = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + json_list(rows[i]);
  return s + "]";
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Column k of an n-column row-major matrix, with the sign rule: the first
// component of largest magnitude made non-negative.
std::vector<double> signed_column(const std::vector<double>& m, std::size_t rows, std::size_t cols, std::size_t k) {
  std::vector<double> c(rows);
  std::size_t big = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    c[r] = m[r * cols + k];
    if (std::fabs(c[r]) > std::fabs(c[big])) big = r;
  }
  if (c[big] < 0)
    for (double& x : c) x = -x;
  return c;
}

class EigenFull : public LibrarySuite<kWorker> {};

TEST_F(EigenFull, EighAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  uint64_t seed = 5;
  for (std::size_t n : {1u, 2u, 3u, 5u, 8u, 21u, 64u}) {
    // Not symmetric: only the symmetric part may count.
    const auto a = lcg_values(n * n, seed++, 2.0);
    const auto ref = python_numbers("import numpy as np\nn = " + std::to_string(n) + "\na = " + py_array(a) +
                                        ".reshape(n, n)\nw, v = np.linalg.eigh((a + a.T) / 2)\n"
                                        "for x in w[::-1]: print(repr(float(x)))\n"
                                        "for x in v[:, ::-1].ravel(): print(repr(float(x)))\n",
                                    "s006_eigh");
    ASSERT_EQ(ref.size(), n + n * n) << "numpy did not run";
    const std::string reply = call("eigen_full", "eigh_symmetric", "[" + json_list(a) + "," + std::to_string(n) + "]");
    const auto got = record_numbers(reply);
    ASSERT_EQ(got.size(), n + n * n + 2) << reply;
    EXPECT_EQ(got[n + n * n + 1], 1) << "converged, n = " << n;
    EXPECT_LE(got[n + n * n], 50) << "sweeps, n = " << n;
    for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(got[j], ref[j], 1e-10 * n) << "eigenvalue " << j << ", n = " << n;
    const std::vector<double> gv(got.begin() + static_cast<std::ptrdiff_t>(n), got.begin() + static_cast<std::ptrdiff_t>(n + n * n));
    const std::vector<double> rv(ref.begin() + static_cast<std::ptrdiff_t>(n), ref.end());
    for (std::size_t k = 0; k < n; ++k) {
      const auto g = signed_column(gv, n, n, k), r = signed_column(rv, n, n, k);
      // The random spectra have no close pairs, so each vector is defined.
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(g[i], r[i], 1e-8) << "vector " << k << ", n = " << n;
      // The sign rule holds exactly for the reply.
      EXPECT_EQ(g, signed_column(gv, n, n, k));
      std::size_t big = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(gv[i * n + k]) > std::fabs(gv[big * n + k])) big = i;
      EXPECT_GE(gv[big * n + k], 0.0);
    }
  }
}

TEST_F(EigenFull, SvdAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  uint64_t seed = 71;
  const std::pair<std::size_t, std::size_t> shapes[] = {{1, 1}, {3, 2}, {5, 5}, {40, 7}, {120, 30}};
  for (auto [m, n] : shapes) {
    const auto a = lcg_values(m * n, seed++, 3.0);
    const auto ref = python_numbers("import numpy as np\na = " + py_array(a) + ".reshape(" + std::to_string(m) + "," +
                                        std::to_string(n) + ")\nu, s, vt = np.linalg.svd(a, full_matrices=False)\n"
                                        "for x in u.ravel(): print(repr(float(x)))\n"
                                        "for x in s: print(repr(float(x)))\n"
                                        "for x in vt.T.ravel(): print(repr(float(x)))\n",
                                    "s006_svd");
    ASSERT_EQ(ref.size(), m * n + n + n * n) << "numpy did not run";
    const std::string reply = call("eigen_full", "svd_via_eigh",
                                   "[" + json_list(a) + "," + std::to_string(m) + "," + std::to_string(n) + "]");
    const auto got = record_numbers(reply);
    ASSERT_EQ(got.size(), m * n + n + n * n + 1) << reply;
    EXPECT_EQ(got.back(), 1);
    const std::vector<double> gu(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(m * n));
    const std::vector<double> ru(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(m * n));
    const std::vector<double> gv(got.begin() + static_cast<std::ptrdiff_t>(m * n + n), got.end() - 1);
    const std::vector<double> rv(ref.begin() + static_cast<std::ptrdiff_t>(m * n + n), ref.end());
    for (std::size_t k = 0; k < n; ++k) {
      const double s = ref[m * n + k];
      // The Gram matrix squares the condition: sigma carries about
      // eps * sigma_0^2 / sigma of absolute error.
      EXPECT_NEAR(got[m * n + k], s, 1e-12 * ref[m * n] * ref[m * n] / std::max(s, 1e-300) + 1e-12) << m << "x" << n;
      // Flip the reference pair (u_k, v_k) together to the reply's v sign.
      const auto g = signed_column(gv, n, n, k);
      std::vector<double> r(n);
      for (std::size_t i = 0; i < n; ++i) r[i] = rv[i * n + k];
      double dot = 0;
      for (std::size_t i = 0; i < n; ++i) dot += r[i] * gv[i * n + k];
      const double sign = dot < 0 ? -1.0 : 1.0;
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(gv[i * n + k], sign * r[i], 1e-7) << "v " << k;
      EXPECT_EQ(g, signed_column(gv, n, n, k));
      for (std::size_t i = 0; i < m; ++i) EXPECT_NEAR(gu[i * n + k], sign * ru[i * n + k], 1e-7) << "u " << k;
    }
  }
}

TEST_F(EigenFull, SweepLimitAndSizes) {
  // max_sweeps is taken as given when the matrix converges early.
  const auto a = lcg_values(200 * 200, 3, 1.0);
  std::vector<double> sym(200 * 200);
  for (std::size_t i = 0; i < 200; ++i)
    for (std::size_t j = 0; j < 200; ++j) sym[i * 200 + j] = a[i * 200 + j] + a[j * 200 + i];
  const std::string full = call("eigen_full", "eigh_symmetric", "[" + json_list(sym) + ",200]");
  const auto got = record_numbers(full);
  ASSERT_EQ(got.size(), 200u + 40000u + 2u);
  EXPECT_EQ(got.back(), 1);
  const std::string huge = call("eigen_full", "eigh_symmetric", "[" + json_list(sym) + ",200,1000000000000]");
  EXPECT_EQ(huge, full);
  // 201 columns: the empty record.
  EXPECT_EQ(call("eigen_full", "svd_via_eigh", "[" + json_list(std::vector<double>(201 * 201, 1.0)) + ",201,201]"),
            R"({"result":{"__corvane_struct":"SVDResult","v":[[],[],[],false]}})");
}

class Embeddings : public LibrarySuite<kWorker> {};

// The summation rules as plain loops.
double four_lane_norm(const std::vector<double>& v) {
  double lane[4] = {0, 0, 0, 0};
  std::size_t s = 0;
  for (; s + 4 <= v.size(); s += 4)
    for (int j = 0; j < 4; ++j) lane[j] = std::fma(v[s + j], v[s + j], lane[j]);
  double sum = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  for (; s < v.size(); ++s) sum = std::fma(v[s], v[s], sum);
  return std::sqrt(sum);
}

double chain(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum = std::fma(a[i], b[i], sum);
  return sum;
}

std::vector<double> plain_matrix(const std::vector<std::vector<double>>& v) {
  const std::size_t n = v.size();
  std::vector<double> norms(n), out(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) norms[i] = four_lane_norm(v[i]);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(norms[i] > 0)) continue;
    out[i * n + i] = 1.0;
    for (std::size_t j = i + 1; j < n; ++j)
      if (norms[j] > 0) out[i * n + j] = out[j * n + i] = chain(v[i], v[j]) / (norms[i] * norms[j]);
  }
  return out;
}

std::vector<std::vector<double>> vectors(std::size_t n, std::size_t d, uint64_t seed, bool ragged) {
  std::vector<std::vector<double>> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = lcg_values(ragged ? 1 + (i * 7) % d : d, seed + i, 1.0);
  return v;
}

TEST_F(Embeddings, MatrixMatchesThePairChainsBitForBit) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  struct Shape {
    std::size_t n, d;
    bool ragged;
  };
  // Row tiles of 64, panels of 12, depth tiles of 256; a zero row; 232
  // vectors (a multiple of 8) for whole tiles written a line at a time.
  for (Shape s : {Shape{1, 5, false}, Shape{13, 3, false}, Shape{70, 41, false}, Shape{30, 300, false},
                  Shape{25, 17, true}, Shape{232, 9, false}}) {
    auto v = vectors(s.n, s.d, 100 + s.n, s.ragged);
    if (s.n > 5) v[5].assign(v[5].size(), 0.0);
    const auto want = plain_matrix(v);
    const auto got = reply_numbers(call("embeddings", "cosine_similarity_matrix", "[" + matrix_text(v) + "]"));
    ASSERT_EQ(got.size(), want.size()) << s.n << "x" << s.d;
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(same_bits(got[i], want[i])) << s.n << "x" << s.d << " entry " << i << ": " << got[i] << " vs " << want[i];
    if (!s.ragged && s.n == 70) {
      const auto ref = python_numbers("import numpy as np\nx = np.array(" + matrix_text(v) +
                                          ", dtype=float)\nn = np.linalg.norm(x, axis=1)\nok = n > 0\n"
                                          "y = np.zeros_like(x); y[ok] = x[ok] / n[ok, None]\nm = y @ y.T\n"
                                          "np.fill_diagonal(m, ok.astype(float))\n"
                                          "for e in m.ravel(): print(repr(float(e)))\n",
                                      "s006_cosmat");
      ASSERT_EQ(ref.size(), got.size()) << "numpy did not run";
      for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-14) << i;
    }
  }
}

// The ranked list as the rule states it, insertion by insertion.
std::vector<int64_t> ranked_list(const std::vector<double>& sim, int64_t k) {
  std::vector<std::pair<double, int64_t>> held;
  const std::size_t n = sim.size();
  if (n == 0 || k < 1) return {};
  auto move_up = [&held](std::size_t at) {
    while (at > 0 && held[at - 1].first < held[at].first) {
      std::swap(held[at - 1], held[at]);
      --at;
    }
  };
  for (std::size_t c = 0; c < n; ++c) {
    if (static_cast<int64_t>(held.size()) < k) {
      held.push_back({sim[c], static_cast<int64_t>(c)});
      move_up(held.size() - 1);
    } else if (sim[c] > held.back().first) {
      held.back() = {sim[c], static_cast<int64_t>(c)};
      move_up(held.size() - 1);
    }
  }
  std::vector<int64_t> out;
  for (auto& h : held) out.push_back(h.second);
  return out;
}

std::vector<double> plain_similarities(const std::vector<double>& q, const std::vector<std::vector<double>>& c) {
  const double nq = four_lane_norm(q);
  std::vector<double> sim;
  for (const auto& v : c) {
    if (nq <= 0) {
      sim.push_back(0);
      continue;
    }
    double dot = 0, sc = 0;
    for (std::size_t i = 0; i < std::min(q.size(), v.size()); ++i) {
      dot = std::fma(q[i], v[i], dot);
      sc = std::fma(v[i], v[i], sc);
    }
    sim.push_back(sc <= 0 ? 0.0 : dot / (nq * std::sqrt(sc)));
  }
  return sim;
}

// A candidate whose dot product with q and whose own squared norm both
// overflow (the dot's terms are |q_i| * DBL_MAX, all of one sign, and the
// |q_i| add up to more than 1): its similarity is inf / inf, a NaN.
std::vector<double> overflowing(const std::vector<double>& q) {
  std::vector<double> v(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) v[i] = std::copysign(DBL_MAX, q[i]);
  return v;
}

TEST_F(Embeddings, KnnFollowsTheRankedListWithTiesAndNaNs) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  uint64_t seed = 900;
  for (int round = 0; round < 6; ++round) {
    const std::size_t n = 9 + 7 * static_cast<std::size_t>(round), d = 3 + static_cast<std::size_t>(round);
    auto cands = vectors(n, d, seed, round % 2 == 1);
    seed += n;
    const auto q = lcg_values(d, seed++, 1.0);
    // Repeats give equal similarities; overflowing candidates give NaN ones.
    for (std::size_t i = 3; i < n; i += 4) cands[i] = cands[i - 2];
    if (round >= 2) cands[n / 2] = overflowing(q);
    if (round >= 4) cands[1] = overflowing(q);
    const auto sim = plain_similarities(q, cands);
    ASSERT_EQ(std::isnan(sim[n / 2]), round >= 2) << "round " << round;
    ASSERT_EQ(std::isnan(sim[1]), round >= 4) << "round " << round;
    for (int64_t k : {int64_t{1}, int64_t{2}, int64_t{5}, static_cast<int64_t>(n) - 1, static_cast<int64_t>(n),
                      static_cast<int64_t>(n) + 3}) {
      const std::string text = "[" + json_list(q) + "," + matrix_text(cands) + "," + std::to_string(k) + "]";
      const auto want = ranked_list(sim, k);
      EXPECT_EQ(call("embeddings", "k_nearest_neighbors", text), R"({"result":)" + int_list_text(want) + "}")
          << "round " << round << " k " << k;
    }
    if (round < 2) {
      // Without NaNs the order is NumPy's stable argsort of -similarity.
      const auto ref = python_numbers("import numpy as np\ns = " + py_array(sim) +
                                          "\nfor i in np.argsort(-s, kind='stable'): print(int(i))\n",
                                      "s006_knn");
      ASSERT_EQ(ref.size(), n) << "numpy did not run";
      const auto got = reply_numbers(call("embeddings", "k_nearest_neighbors",
                                          "[" + json_list(q) + "," + matrix_text(cands) + "," + std::to_string(n) + "]"));
      EXPECT_EQ(got, ref);
    }
  }
  // An infinite entry cannot be sent: a number past the Float64 range is
  // refused where it stands.
  EXPECT_EQ(with_details(R"({"type":"library_execute","module":"embeddings","function":"k_nearest_neighbors",)"
                         R"("args":[[1,2],[[1,2],[1e999,0]],1]})"),
            generic("embeddings", "k_nearest_neighbors",
                    "argument 1: row 1, element 0: non_finite_argument: 1e999 is past the Float64 range"));
}

TEST_F(Embeddings, SizeRefusals) {
  // 4096 x 4096 entries cannot fit one reply: refused before allocating.
  std::string many = "[[";
  for (int i = 0; i < 4096; ++i) many += i ? ",[]" : "[]";
  // 4096 rows of 4096 "0.0" at least: 10 + 4096 * (4 * 4096 + 2) + 1 + 1 bytes.
  EXPECT_EQ(call("embeddings", "cosine_similarity_matrix", many + "]]"),
            err("result_too_large", "the result would hold at least 67117068 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
  // A Float64 list result whose text passes the frame: 17.25 million zeros
  // (the byte form, base64 "AAAA" per three zero bytes), "0.0" each: the
  // reply would be 10 + 4 * 17,250,000 + 1 + 1 bytes.
  const std::string big = "[\"@u8:" + std::string(23 * 1000 * 1000, 'A') + "\",3]";
  EXPECT_EQ(call("embeddings", "vector_scale", big),
            err("result_too_large", "the result would hold at least 69000012 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
}

class Election : public LibrarySuite<kWorker> {};

TEST_F(Election, PairwiseWorkIsBounded) {
  // One valid ballot of 66,000 entries ranks about 2.2e9 pairs.
  std::vector<int64_t> ballot(66000);
  for (std::size_t i = 0; i < ballot.size(); ++i) ballot[i] = static_cast<int64_t>(i % 3);
  const std::string args = "[[" + int_list_text(ballot) + "],3]";
  for (const char* f : {"pairwise_matrix", "condorcet_winner", "copeland_scores"})
    EXPECT_EQ(call("election", f, args), generic("election", f)) << f;
  // The rules that count positions only are not affected.
  EXPECT_EQ(call("election", "plurality", args), R"({"result":0})");
  EXPECT_EQ(call("election", "approval_voting", args), R"({"result":0})");
  EXPECT_EQ(call("election", "instant_runoff", args), R"({"result":0})");
}

}  // namespace
}  // namespace vorn::testing
