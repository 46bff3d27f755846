// ml.classifiers, ml.clustering, ml.knn and ml.naive_bayes on worker_s014
// over generated data, against independent references: scikit-learn's
// GaussianNB (var_smoothing 0), brute-force neighbours (scikit-learn and
// NumPy) on data without distance ties, NumPy distances, scikit-learn's
// silhouette_score without singleton clusters, scikit-learn's KMeans
// (k-means++, ten starts) and adjusted Rand index for both k-means, and the
// Philox-4x32-10 generator of the Random123 headers for the process-wide
// stream the k-means leave alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/random123_draws.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S014_BIN;
class MlClassify : public LibrarySuite<kWorker> {};

using Rows = std::vector<std::vector<double>>;

// The reference scripts run on one thread: the machine is shared.
#define ONE_THREAD_PY "import os\nos.environ['OMP_NUM_THREADS'] = os.environ['OPENBLAS_NUM_THREADS'] = '1'\n"

std::string rows_json(const Rows& rows) {
  std::string s = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + json_list(rows[i]);
  return s + "]";
}

std::string ints_json(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

Rows random_rows(std::mt19937_64& rng, std::size_t n, std::size_t d, double spread) {
  std::normal_distribution<double> g(0, spread);
  Rows rows(n, std::vector<double>(d));
  for (auto& r : rows)
    for (double& v : r) v = g(rng);
  return rows;
}

// The numbers of a record reply's fields, in order.
std::vector<double> record_numbers(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":");
  if (at == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

// Three classes, four features; feature 1 sits at 1e6 and feature 3 at 1e9,
// where a one-pass variance (mean of squares minus squared mean) would
// cancel to nothing.
TEST_F(MlClassify, NaiveBayesAgreesWithScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(14);
  std::normal_distribution<double> g(0, 1);
  Rows X, Q;
  std::vector<int64_t> y;
  for (int i = 0; i < 90; ++i) {
    const int c = i % 3;
    X.push_back({c * 3.0 + g(rng), 1e6 + c + 0.5 * g(rng), -2.0 * c + 2 * g(rng), 1e9 + c + 0.5 * g(rng)});
    y.push_back(c);
  }
  for (int i = 0; i < 30; ++i)
    Q.push_back({(i % 3) * 3.0 + g(rng), 1e6 + (i % 3) + g(rng), -2.0 * (i % 3) + g(rng), 1e9 + (i % 3) + g(rng)});
  const std::string x = rows_json(X), labels = ints_json(y);
  const std::string model = call("ml.naive_bayes", "gaussian_nb_fit", "[" + x + "," + labels + ",3]");
  const std::string priors = call("ml.naive_bayes", "compute_priors", "[" + labels + ",3]");
  ASSERT_EQ(model.rfind("{\"result\":", 0), 0u) << model;
  const std::string model_json = model.substr(10, model.size() - 11);
  const std::string priors_json = priors.substr(10, priors.size() - 11);
  std::vector<double> ours = reply_numbers(model);
  const std::vector<double> pred =
      reply_numbers(call("ml.naive_bayes", "gaussian_nb_predict_batch",
                         "[" + model_json + "," + priors_json + "," + rows_json(Q) + "]"));
  ours.insert(ours.end(), pred.begin(), pred.end());
  const std::vector<double> want = python_numbers(
      ONE_THREAD_PY "import numpy as np\n"
      "from sklearn.naive_bayes import GaussianNB\n"
      "X = np.array(" + x + "); y = np.array(" + labels + ")\n"
      "nb = GaussianNB(var_smoothing=0).fit(X, y)\n"
      "for c in range(3):\n"
      "    for m, v in zip(nb.theta_[c], nb.var_[c]): print(repr(float(m))); print(repr(float(np.sqrt(v))))\n"
      "for p in nb.predict(np.array(" + rows_json(Q) + ")): print(int(p))\n",
      "s014_naive_bayes");
  ASSERT_EQ(ours.size(), want.size()) << "scikit-learn did not run";
  for (std::size_t i = 0; i < 24; ++i) {
    // Means to the last bits; deviations to 1e-9 (feature 3 spreads 0.5 at 1e9).
    const double rel = i % 2 == 0 ? 1e-14 : 1e-6;
    EXPECT_LE(std::fabs(ours[i] - want[i]), rel * std::fabs(want[i])) << "model value " << i;
  }
  for (std::size_t i = 24; i < ours.size(); ++i) EXPECT_EQ(ours[i], want[i]) << "prediction " << i - 24;
}

// Continuous coordinates make every distance distinct; two classes and odd k
// leave no tied vote for scikit-learn. The leave-one-out scores for every k
// up to 9 come from a NumPy brute force with the vote's rule for equal
// counts (the label reached first).
TEST_F(MlClassify, NeighboursAgreeWithBruteForce) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(3);
  const Rows P = random_rows(rng, 41, 3, 1.0), Q = random_rows(rng, 17, 3, 1.2);
  std::vector<int64_t> y;
  std::vector<double> t, yf;
  std::uniform_real_distribution<double> u(-5, 5);
  for (const auto& p : P) {
    y.push_back(p[0] + 0.3 * p[1] > 0 ? 1 : 0);
    yf.push_back(static_cast<double>(y.back()));
    t.push_back(u(rng));
  }
  const std::string p = rows_json(P), q = rows_json(Q), labels = ints_json(y);
  std::vector<double> ours;
  for (int k : {1, 3, 5, 7}) {
    const std::string ks = std::to_string(k);
    for (double v : reply_numbers(call("ml.knn", "knn_predict_batch", "[" + p + "," + labels + "," + q + "," + ks + "]")))
      ours.push_back(v);
    for (const auto& row : Q) {
      const std::string qa = "[" + p + "," + labels + "," + json_list(row) + "," + ks + "]";
      ours.push_back(reply_numbers(call("ml.knn", "weighted_knn_predict", qa)).at(0));
      ours.push_back(reply_numbers(call("ml.classifiers", "knn_predict",
                                        "[" + p + "," + json_list(yf) + "," + json_list(row) + "," + ks + "]"))
                         .at(0));
      ours.push_back(reply_numbers(
                         call("ml.knn", "knn_regression", "[" + p + "," + json_list(t) + "," + json_list(row) + "," + ks + "]"))
                         .at(0));
    }
    ours.push_back(reply_numbers(call("ml.knn", "leave_one_out_cv", "[" + p + "," + labels + "," + ks + "]")).at(0));
  }
  ours.push_back(reply_numbers(call("ml.knn", "optimal_k", "[" + p + "," + labels + ",9]")).at(0));
  const std::vector<double> dist = reply_numbers(call("ml.knn", "knn_distances", "[" + p + "," + json_list(Q[0]) + "]"));
  ours.insert(ours.end(), dist.begin(), dist.end());
  for (double v : reply_numbers(call("ml.knn", "k_nearest_indices", "[" + json_list(dist) + ",12]"))) ours.push_back(v);

  const std::vector<double> want = python_numbers(
      ONE_THREAD_PY "import numpy as np\n"
      "from sklearn.neighbors import KNeighborsClassifier, KNeighborsRegressor\n"
      "P = np.array(" + p + "); Q = np.array(" + q + "); y = np.array(" + labels + "); t = np.array(" +
          json_list(t) + ")\n"
      "D = np.linalg.norm(P[:, None, :] - P[None, :, :], axis=2)\n"
      "np.fill_diagonal(D, np.inf)\n"
      "def vote(nl):\n"
      "    counts = [list(nl).count(v) for v in nl]\n"
      "    return nl[int(np.argmax(counts))]\n"  // equal counts: the label reached first
      "def loo(k):\n"
      "    return sum(int(vote(y[np.argsort(D[i], kind='stable')[:k]]) == y[i]) for i in range(len(P))) / len(P)\n"
      "for k in (1, 3, 5, 7):\n"
      "    c = KNeighborsClassifier(n_neighbors=k, algorithm='brute').fit(P, y)\n"
      "    for v in c.predict(Q): print(int(v))\n"
      "    w = KNeighborsClassifier(n_neighbors=k, algorithm='brute', weights='distance').fit(P, y)\n"
      "    r = KNeighborsRegressor(n_neighbors=k, algorithm='brute').fit(P, t)\n"
      "    for j in range(len(Q)):\n"
      "        print(int(w.predict(Q[j:j+1])[0])); print(int(c.predict(Q[j:j+1])[0]))\n"
      "        print(repr(float(r.predict(Q[j:j+1])[0])))\n"
      "    print(repr(loo(k)))\n"
      "accs = [loo(k) for k in range(1, 10)]\n"
      "print(int(np.argmax(accs)) + 1)\n"
      "d = np.linalg.norm(P - Q[0], axis=1)\n"
      "for v in d: print(repr(float(v)))\n"
      "for v in np.argsort(d, kind='stable')[:12]: print(int(v))\n",
      "s014_knn");
  expect_close_rel(ours, want, 1e-12, "k-nearest neighbours against scikit-learn");
}

TEST_F(MlClassify, DistancesAgreeWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(8);
  const Rows A = random_rows(rng, 12, 7, 3.0);
  std::vector<double> ours;
  std::string pairs;
  for (std::size_t i = 0; i + 1 < A.size(); ++i) {
    const std::string args = "[" + json_list(A[i]) + "," + json_list(A[i + 1]) + "]";
    for (const char* m : {"ml.classifiers", "ml.clustering"})
      ours.push_back(reply_numbers(call(m, "euclidean_distance", args)).at(0));
    ours.push_back(reply_numbers(call("ml.knn", "euclidean_distance_knn", args)).at(0));
    ours.push_back(reply_numbers(call("ml.knn", "manhattan_distance", args)).at(0));
    ours.push_back(reply_numbers(call("ml.classifiers", "manhattan_distance", args)).at(0));
    ours.push_back(reply_numbers(call("ml.classifiers", "cosine_similarity", args)).at(0));
  }
  const std::vector<double> want = python_numbers(
      ONE_THREAD_PY "import numpy as np\n"
      "A = np.array(" + rows_json(A) + ")\n"
      "for a, b in zip(A[:-1], A[1:]):\n"
      "    e = np.linalg.norm(a - b)\n"
      "    for v in (e, e, e, np.abs(a - b).sum(), np.abs(a - b).sum(),\n"
      "              a.dot(b) / (np.linalg.norm(a) * np.linalg.norm(b))): print(repr(float(v)))\n",
      "s014_distances");
  expect_close_rel(ours, want, 1e-14, "distances against NumPy");
}

TEST_F(MlClassify, SilhouetteAgreesWithScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(21);
  Rows X = random_rows(rng, 45, 2, 1.0);
  std::vector<int64_t> labels;
  for (std::size_t i = 0; i < X.size(); ++i) {
    const int c = static_cast<int>(i % 4);
    X[i][0] += 4.0 * c;
    X[i][1] -= 3.0 * (c % 2);
    labels.push_back(c == 3 ? 5 : c);  // an unused label value between clusters
  }
  const double ours = reply_numbers(call("ml.clustering", "silhouette_score",
                                         "[" + rows_json(X) + "," + ints_json(labels) + "]"))
                          .at(0);
  const std::vector<double> want = python_numbers(
      ONE_THREAD_PY "import numpy as np\n"
      "from sklearn.metrics import silhouette_score\n"
      "print(repr(float(silhouette_score(np.array(" + rows_json(X) + "), np.array(" + ints_json(labels) + ")))))\n",
      "s014_silhouette");
  expect_close_rel(std::vector{ours}, want, 1e-12, "silhouette against scikit-learn");
}

// 24,000 points of one coordinate, where the budget once stopped the score
// after about 18,000 points' distances: cluster 0 half at 0 and half at 2,
// cluster 1 all at 1. By hand, with m = 12,000 points a cluster: a point of
// cluster 0 has a = m / (m - 1) and b = 1, so (1 - a) / a = -1 / m; one of
// cluster 1 has a = 0 and b = 1, so 1; the mean is (m - 1) / (2 m).
TEST_F(MlClassify, SilhouetteOfTwentyFourThousandPointsAnswers) {
#ifdef VORN_SANITIZED_BUILD
  // The sanitizers' distances outlast the scaled CPU backstop before the steps run out.
  GTEST_SKIP() << "release builds only: under the sanitizers the CPU backstop comes first";
#endif
  const int m = 12000;
  std::string X = "[", labels = "[";
  for (int i = 0; i < 2 * m; ++i) {
    const bool first = i < m;
    X += (i ? "," : "") + std::string(first ? (i % 2 ? "[2]" : "[0]") : "[1]");
    labels += (i ? "," : "") + std::string(first ? "0" : "1");
  }
  const std::string reply = call("ml.clustering", "silhouette_score", "[" + X + "]," + labels + "]]");
  ASSERT_EQ(reply.rfind(R"({"result":)", 0), 0u) << reply.substr(0, 200);
  expect_close_rel(reply_numbers(reply), std::vector{(m - 1.0) / (2.0 * m)}, 1e-12, "silhouette by hand");
}

// n points in k clusters of d coordinates as scikit-learn's make_blobs lays
// them: centres uniform in [-10, 10]^d, unit normal spread, point i in
// cluster i % k.
struct Blobs {
  Rows X;
  std::vector<int64_t> y;
};
Blobs blobs(uint64_t seed, std::size_t n, std::size_t d, std::size_t k) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> box(-10, 10);
  std::normal_distribution<double> g(0, 1);
  Rows centres(k, std::vector<double>(d));
  for (auto& c : centres)
    for (double& v : c) v = box(rng);
  Blobs b;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> p(d);
    for (std::size_t j = 0; j < d; ++j) p[j] = centres[i % k][j] + g(rng);
    b.X.push_back(std::move(p));
    b.y.push_back(static_cast<int64_t>(i % k));
  }
  return b;
}

// On well-separated clusters both k-means find scikit-learn's partition
// (KMeans, k-means++, ten starts), the true one: the inertia within 1% of
// scikit-learn's and an adjusted Rand index of 1 against the true labels.
// A single random start, as before, split and merged clusters here (ARI
// 0.72 at 2,000 x 20, inertia five times scikit-learn's).
TEST_F(MlClassify, KmeansFindsScikitLearnsPartitionOfSeparatedClusters) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  struct Shape {
    uint64_t seed;
    std::size_t n, d, k;
  };
  // Rows are assigned sixteen at a time (5,003 leaves three over) and, past
  // 128 coordinates, one by one.
  for (const Shape sh : {Shape{31, 2000, 20, 5}, Shape{32, 300, 3, 4}, Shape{33, 1200, 8, 7}, Shape{34, 5003, 20, 10},
                         Shape{35, 400, 130, 3}}) {
    const Blobs b = blobs(sh.seed, sh.n, sh.d, sh.k);
    const std::string x = rows_json(b.X), k = std::to_string(sh.k);
    const std::string reply = call("ml.clustering", "kmeans", "[" + x + "," + k + "]");
    const std::vector<double> v = record_numbers(reply);
    ASSERT_EQ(v.size(), sh.k * sh.d + sh.n + 2) << reply.substr(0, 300);
    const double inertia = v[v.size() - 2];
    std::vector<int64_t> labels, cluster_labels;
    for (std::size_t i = 0; i < sh.n; ++i) labels.push_back(static_cast<int64_t>(v[sh.k * sh.d + i]));
    for (double l : reply_numbers(call("ml.classifiers", "kmeans_cluster", "[" + x + "," + k + "]")))
      cluster_labels.push_back(static_cast<int64_t>(l));
    ASSERT_EQ(cluster_labels.size(), sh.n);
    const std::vector<double> want = python_numbers(
        ONE_THREAD_PY "import numpy as np\n"
        "from sklearn.cluster import KMeans\n"
        "from sklearn.metrics import adjusted_rand_score as ari\n"
        "X = np.array(" + x + ")\n"
        "y = np.array(" + ints_json(b.y) + ")\n"
        "m = KMeans(n_clusters=" + k + ", init='k-means++', n_init=10, random_state=0).fit(X)\n"
        "print(repr(float(m.inertia_)), ari(y, m.labels_), ari(y, " + ints_json(labels) + "), ari(y, " +
            ints_json(cluster_labels) + "))\n",
        "s014_kmeans");
    ASSERT_EQ(want.size(), 4u) << "scikit-learn's reference did not run";
    const std::string at = "at " + std::to_string(sh.n) + " x " + std::to_string(sh.d) + ", k = " + k;
    EXPECT_EQ(want[1], 1.0) << "scikit-learn itself misses the true partition " << at;
    EXPECT_NEAR(inertia, want[0], 0.01 * want[0]) << "kmeans' inertia against scikit-learn's " << at;
    EXPECT_EQ(want[2], 1.0) << "kmeans' labels " << at;
    EXPECT_EQ(want[3], 1.0) << "kmeans_cluster's labels " << at;
    EXPECT_TRUE(call("ml.clustering", "kmeans", "[" + x + "," + k + "]") == reply) << "a second call differs " << at;
  }
}

class MlClassifyDraws : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
               R"(","args":)" + args + "}");
  }
};

// Neither k-means draws from the process-wide stream, and neither answer
// depends on it: bootstrap_indices, which does draw from it, sees a fresh
// stream after the k-means calls, and the same calls after it has moved on,
// or in another process, answer the same bits.
TEST_F(MlClassifyDraws, KmeansAnswersTheSameBitsWhateverTheProcessStream) {
  const Blobs b = blobs(41, 400, 5, 6);
  const std::string kmeans_args = "[" + rows_json(b.X) + ",6]", cluster_args = "[" + rows_json(b.X) + ",6,50]";
  const std::string first = call("ml.clustering", "kmeans", kmeans_args);
  const std::string first_labels = call("ml.classifiers", "kmeans_cluster", cluster_args);
  ASSERT_EQ(first.rfind(R"({"result":{"__corvane_struct":"KMeansResult")", 0), 0u) << first.substr(0, 200);
  ASSERT_EQ(first_labels.rfind(R"({"result":[)", 0), 0u) << first_labels.substr(0, 200);
  EXPECT_EQ(call("ml.clustering", "kmeans", "[[[0],[1],[2],[3],[4],[5],[6],[7],[8],[9]],3,0]"),
            call("ml.clustering", "kmeans", "[[[0],[1],[2],[3],[4],[5],[6],[7],[8],[9]],3,0]"));
  const std::vector<double> drawn = reply_numbers(call("ml.random_forest", "bootstrap_indices", "[1000,8]"));
#ifdef VORN_HAVE_RANDOM123
  ProcessStream s;
  std::vector<double> fresh;
  for (int i = 0; i < 8; ++i) fresh.push_back(static_cast<double>(s.index_below(1000)));
  EXPECT_EQ(drawn, fresh) << "the k-means calls drew from the process-wide stream";
#endif
  EXPECT_TRUE(call("ml.clustering", "kmeans", kmeans_args) == first) << "kmeans after the stream moved";
  EXPECT_TRUE(call("ml.classifiers", "kmeans_cluster", cluster_args) == first_labels)
      << "kmeans_cluster after the stream moved";
  TearDown();
  SetUp();
  EXPECT_TRUE(call("ml.classifiers", "kmeans_cluster", cluster_args) == first_labels)
      << "kmeans_cluster in a fresh worker";
  EXPECT_TRUE(call("ml.clustering", "kmeans", kmeans_args) == first) << "kmeans in a fresh worker";
}

// Properties of converged runs on separated blobs: each label is its
// point's nearest centroid, each centroid the mean of its points and the
// inertia their squared distances.
TEST_F(MlClassifyDraws, KmeansConvergedRunsAreConsistent) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g(0, 0.4);
  for (int run = 0; run < 4; ++run) {
    Rows X;
    for (int i = 0; i < 60; ++i) X.push_back({(i % 3) * 10.0 + g(rng), (i % 3) * -4.0 + g(rng)});
    const std::string reply = call("ml.clustering", "kmeans", "[" + rows_json(X) + ",3,100,1e-300]");
    const std::vector<double> v = record_numbers(reply);
    ASSERT_EQ(v.size(), 6u + 60u + 2u) << reply;
    const double n_iter = v.back(), inertia = v[v.size() - 2];
    EXPECT_LT(n_iter, 100.0) << "a tol of 1e-300 stops on a zero shift";
    double acc = 0;
    std::vector<double> sx(3, 0), sy(3, 0), cnt(3, 0);
    for (std::size_t i = 0; i < 60; ++i) {
      const auto l = static_cast<std::size_t>(v[6 + i]);
      ASSERT_LT(l, 3u);
      double best = 1e300;
      std::size_t arg = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        const double dd = std::hypot(X[i][0] - v[2 * c], X[i][1] - v[2 * c + 1]);
        if (dd < best) best = dd, arg = c;
      }
      EXPECT_EQ(arg, l) << "point " << i;
      acc += best * best;
      sx[l] += X[i][0], sy[l] += X[i][1], cnt[l] += 1;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_GT(cnt[c], 0);
      EXPECT_NEAR(v[2 * c], sx[c] / cnt[c], 1e-12);
      EXPECT_NEAR(v[2 * c + 1], sy[c] / cnt[c], 1e-12);
    }
    EXPECT_NEAR(inertia, acc, 1e-9 * acc);
  }
}

}  // namespace
}  // namespace vorn::testing
