// linalg and linalg_ext: end to end on worker_s012, the shared header called
// directly, and the decompositions against NumPy on random matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "library/linalg.h"
#include "s012_client.h"

namespace {

using s012::Case;
using s012::matrix;
using vorn::lib::linalg::Matrix;
namespace la = vorn::lib::linalg;
namespace lx = vorn::lib::linalg_ext;

std::string M(std::string_view data, int r, int c) { return "{\"v\":[[" + std::string(data) + "]," + std::to_string(r) + "," + std::to_string(c) + "]}"; }
std::string args(std::initializer_list<std::string> a) {
  std::string s = "[";
  for (const auto& x : a) s += (s.size() > 1 ? "," : "") + x;
  return s + "]";
}
std::string ok_matrix(std::string_view data, int r, int c) { return s012::ok(matrix(data, r, c)); }
const std::string I5 = "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1";

TEST(Linalg, Construction) {
  auto g = [](const char* f) { return s012::generic("linalg", f); };
  s012::expect_replies(
      "linalg",
      {
          {"mat_zeros", "[2,3]", ok_matrix("[0.0,0.0,0.0,0.0,0.0,0.0]", 2, 3)},
          {"mat_zeros", "[0,5]", ok_matrix("[]", 0, 5)},
          {"mat_zeros", "[-2,3]", ok_matrix("[]", -2, 3)},
          // Shape products are checked: a product past 2^63 is not wrapped.
          {"mat_zeros", "[4294967296,4294967296]", g("mat_zeros")},
          {"mat_zeros", "[-4294967296,4294967296]", s012::ok(matrix("[]", -4294967296, 4294967296))},
          {"mat_zeros", "[100000,100000]", g("mat_zeros")},
          {"mat_identity", "[0]", ok_matrix("[]", 0, 0)},
          {"mat_identity", "[2]", ok_matrix("[1.0,0.0,0.0,1.0]", 2, 2)},
          {"mat_identity", "[-2]", ok_matrix("[0.0,0.0,0.0,0.0]", -2, -2)},
          {"mat_from_list", "[[1,2,3],2,2]", ok_matrix("[1.0,2.0,3.0,0.0]", 2, 2)},
          {"mat_from_list", "[[1,2,3,4,5],2,2]", ok_matrix("[1.0,2.0,3.0,4.0]", 2, 2)},
          {"mat_from_list", "[[1,2],0,2]", ok_matrix("[]", 0, 2)},
          {"mat_zeros", "[2]", s012::arity("linalg", "mat_zeros", "2", 1)},
          {"mat_from_list", "[[1],1,1,1]", s012::arity("linalg", "mat_from_list", "3", 4)},
          {"mat_foo", "[]", s012::unknown("linalg", "mat_foo")},
      });
}

TEST(Linalg, ElementwiseAndProducts) {
  auto g = [](const char* f) { return s012::generic("linalg", f); };
  s012::expect_replies(
      "linalg",
      {
          {"mat_add", args({M("1,2,3,4", 2, 2), M("10,20,30,40", 1, 4)}), ok_matrix("[11.0,22.0,33.0,44.0]", 2, 2)},
          {"mat_sub", args({M("1,2,3,4", 2, 2), M("10,20,30,40,50,60", 3, 2)}),
           ok_matrix("[-9.0,-18.0,-27.0,-36.0]", 2, 2)},
          {"mat_add", args({M("", 0, 3), M("", 0, 0)}), ok_matrix("[]", 0, 3)},
          {"mat_add", args({M("1,2,3,4", 2, 2), M("10,20,30", 1, 3)}), g("mat_add")},
          {"mat_scale", args({M("1,2,3,4", 2, 2), "0.5"}), ok_matrix("[0.5,1.0,1.5,2.0]", 2, 2)},
          {"mat_scale", args({M("1e308", 1, 1), "10"}), g("mat_scale")},
          {"mat_scale", args({M("1,2", 1, 2), "1e999"}), g("mat_scale")},
          {"mat_transpose", args({M("1,2,3,4,5,6", 2, 3)}), ok_matrix("[1.0,4.0,2.0,5.0,3.0,6.0]", 3, 2)},
          {"mat_transpose", args({M("", 0, 3)}), ok_matrix("[]", 3, 0)},
          {"mat_transpose", args({M("1,2,3", 2, 2)}), g("mat_transpose")},
          {"mat_mul", args({M("1,2,3,4,5,6", 2, 3), M("7,8,9,10,11,12", 1, 2)}),
           ok_matrix("[58.0,64.0,139.0,154.0]", 2, 2)},
          {"mat_mul", args({M("1,2,3,4,5,6", 2, 3), M("7,8,9,10,11", 1, 2)}), g("mat_mul")},
          {"mat_mul", args({M("", 2, 0), M("", 7, 3)}), ok_matrix("[0.0,0.0,0.0,0.0,0.0,0.0]", 2, 3)},
          {"mat_mul", args({M("1,2,3", 2, 2), M("1,2,3,4", 2, 2)}), g("mat_mul")},
          {"vec_dot", "[[1,2,3],[4,5]]", s012::ok("14.0")},
          {"vec_dot", "[[],[1]]", s012::ok("0.0")},
          {"vec_dot", "[[1e200],[1e200]]", s012::non_finite("linalg", "vec_dot")},
          {"vec_norm", "[[3,4]]", s012::ok("5.0")},
          {"vec_norm", "[[]]", s012::ok("0.0")},
          {"vec_cross", "[[1,0,0],[0,1,0]]", s012::ok("[0.0,0.0,1.0]")},
          {"vec_cross", "[[1,2],[3,4,5]]", s012::ok("[0.0,0.0,0.0]")},
          {"vec_cross", "[[1,2,3,9],[4,5,6]]", s012::ok("[-3.0,6.0,-3.0]")},
      });
}

TEST(Linalg, DeterminantInverseSolve) {
  auto g = [](const char* f) { return s012::generic("linalg", f); };
  s012::expect_replies(
      "linalg",
      {
          {"mat_det", args({matrix("[1,2,3,4]", 2, 2)}), s012::ok("-2.0")},
          // a00*a11 is fused: (1+2^-27)^2 - (1+2^-26) keeps its 2^-54.
          {"mat_det", args({M("1.0000000074505806,1.0000000149011612,1,1.0000000074505806", 2, 2)}),
           s012::ok("5.551115123125783e-17")},
          {"mat_det", args({M("1,2,3,4,5,6", 2, 3)}), s012::ok("0.0")},
          {"mat_det", args({M("", 0, 0)}), s012::ok("1.0")},
          {"mat_det", args({M("7", 1, 1)}), s012::ok("7.0")},
          {"mat_det", args({M("2,0,1,1,3,2,1,1,1", 3, 3)}), s012::ok("0.0")},
          {"mat_det", args({M("1,2,3,4,5,6,7,8,2,6,4,8,3,1,1,2", 4, 4)}), s012::ok("72.0")},
          {"mat_det", args({M(I5, 5, 5)}), s012::ok("1.0")},
          {"mat_det", args({M("0,1,0,0,0,1,0,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1", 5, 5)}), s012::ok("-1.0")},
          {"mat_det", args({M("0,1,2,3,4,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1", 5, 5)}), s012::ok("0.0")},
          {"mat_det", args({M("1,2,3", 2, 2)}), g("mat_det")},
          {"mat_inv", args({M("4,7,2,6", 2, 2)}), ok_matrix("[0.6,-0.7000000000000001,-0.2,0.4]", 2, 2)},
          {"mat_inv", args({M("1,2,2,4", 2, 2)}), ok_matrix("[0.0,0.0,0.0,0.0]", 2, 2)},
          {"mat_inv", args({M("1,2,3,4,5,6", 2, 3)}), ok_matrix("[0.0,0.0,0.0,0.0]", 2, 2)},
          {"mat_inv", args({M("1e-16,0,0,1e-16", 2, 2)}), ok_matrix("[0.0,0.0,0.0,0.0]", 2, 2)},
          {"mat_inv", args({M("1,2,3", 2, 2)}), g("mat_inv")},
          {"mat_solve", args({M("2,1,1,3", 2, 2), "[3,5]"}), s012::ok("[0.8,1.4]")},
          {"mat_solve", args({M("1,2,3,4", 2, 2), "[1,2,3]"}), s012::ok("[]")},
          {"mat_solve", args({M("1,2,2,4", 2, 2), "[1,2]"}), s012::ok("[0.0,0.0]")},
          {"mat_solve", args({M("", 0, 0), "[]"}), s012::ok("[]")},
          {"mat_solve", args({M("1,2,3", 2, 2), "[1,2]"}), g("mat_solve")},
      });
}

TEST(Linalg, LuAndEigenvalues) {
  auto lu = [](std::string_view l, std::string_view u, std::string_view perm, int n) {
    return s012::ok("{\"__corvane_struct\":\"LUResult\",\"v\":[" + matrix(l, n, n) + "," + matrix(u, n, n) + "," +
                    std::string(perm) + "]}");
  };
  auto eig = [](std::string_view a, std::string_view b) {
    return s012::ok("{\"__corvane_struct\":\"EigResult2x2\",\"v\":[" + std::string(a) + "," + std::string(b) + "]}");
  };
  s012::expect_replies(
      "linalg",
      {
          {"mat_lu", args({M("0,1,1,0", 2, 2)}), lu("[1.0,0.0,0.0,1.0]", "[1.0,0.0,0.0,1.0]", "[1,0]", 2)},
          // Equal magnitudes keep the earlier row: no swap.
          {"mat_lu", args({M("2,1,-2,3", 2, 2)}), lu("[1.0,0.0,-1.0,1.0]", "[2.0,1.0,0.0,4.0]", "[0,1]", 2)},
          // Column 0 has no pivot and is skipped.
          {"mat_lu", args({M("0,0,0,1", 2, 2)}), lu("[1.0,0.0,0.0,1.0]", "[0.0,0.0,0.0,1.0]", "[0,1]", 2)},
          {"mat_lu", args({M("", 0, 0)}), lu("[]", "[]", "[]", 0)},
          {"mat_lu", args({M("1,2,3", 2, 2)}), s012::generic("linalg", "mat_lu")},
          {"mat_eigenvalues_2x2", args({M("2,0,0,3", 2, 2)}), eig("3.0", "2.0")},
          {"mat_eigenvalues_2x2", args({M("0,-1,1,0", 2, 2)}), eig("0.0", "0.0")},
          {"mat_eigenvalues_2x2", args({M("1,1,1,3", 2, 2)}), eig("3.414213562373095", "0.5857864376269049")},
          {"mat_eigenvalues_2x2", args({M("1,2,3,4,5,6,7,8,9", 3, 3)}), eig("0.0", "0.0")},
          {"mat_eigenvalues_2x2", args({M("1,2,3", 2, 2)}), s012::generic("linalg", "mat_eigenvalues_2x2")},
      });
}

TEST(Linalg, MatrixArgumentDecoding) {
  auto g = s012::generic("linalg", "mat_det");
  s012::expect_replies("linalg",
                       {
                           {"mat_det", "[{\"v\":[[1,2,3,4],2]}]", g},          // two fields
                           {"mat_det", "[[[1,2,3,4],2,2]]", g},                // no object around the fields
                           {"mat_det", "[{\"v\":[[1,2,3,4],2,2]}]", s012::ok("-2.0")},  // no tag
                           {"mat_det", "[{\"v\":[[\"a\",2,3,4],\"2\",2]}]", s012::ok("0.0")},  // lenient numbers
                       });
}

TEST(LinalgExt, Analysis) {
  auto qr = [](std::string_view q, int m, int n, std::string_view r) {
    return s012::ok("{\"__corvane_struct\":\"QRResult\",\"v\":[" + matrix(q, m, n) + "," + matrix(r, n, n) + "]}");
  };
  auto g = [](const char* f) { return s012::generic("linalg_ext", f); };
  s012::expect_replies(
      "linalg_ext",
      {
          {"mat_qr", args({M("1,0,0,1", 2, 2)}), qr("[1.0,0.0,0.0,1.0]", 2, 2, "[1.0,0.0,0.0,1.0]")},
          {"mat_qr", args({M("3,0,4,0", 2, 2)}), qr("[0.6,0.0,0.8,0.0]", 2, 2, "[5.0,0.0,0.0,0.0]")},
          {"mat_qr", args({M("", 0, 2)}), qr("[]", 0, 2, "[0.0,0.0,0.0,0.0]")},
          {"mat_qr", args({M("1e308,0,0,1e308", 2, 2)}), g("mat_qr")},
          {"mat_qr", args({M("1,2,3", 2, 2)}), g("mat_qr")},
          {"mat_norm_frobenius", args({M("1,2,2,4", 2, 2)}), s012::ok("5.0")},
          {"mat_norm_frobenius", args({M("", 0, 3)}), s012::ok("0.0")},
          {"mat_norm_inf", args({M("1,-2,3,4", 2, 2)}), s012::ok("7.0")},
          {"mat_norm_inf", args({M("", 0, 2)}), s012::ok("0.0")},
          {"mat_trace", args({M("1,2,3,4,5,6", 2, 3)}), s012::ok("6.0")},
          {"mat_trace", args({M("", 0, 3)}), s012::ok("0.0")},
          {"mat_trace", args({M("1e308,0,0,1e308", 2, 2)}), s012::non_finite("linalg_ext", "mat_trace")},
          {"mat_trace", args({M("1,2,3", 2, 2)}), g("mat_trace")},
          {"mat_is_symmetric", args({M("1,2,2.001,1", 2, 2)}), s012::ok("false")},
          {"mat_is_symmetric", args({M("1,2,2.001,1", 2, 2), "0.01"}), s012::ok("true")},
          {"mat_is_symmetric", args({M("1,2,2,1", 2, 2), "-1"}), s012::ok("false")},
          {"mat_is_symmetric", args({M("1,2,3,4,5,6", 2, 3)}), s012::ok("false")},
          {"mat_is_symmetric", args({M("", 0, 0)}), s012::ok("true")},
          {"mat_is_symmetric", args({M("1,2,2,1", 2, 2), "1e999"}), g("mat_is_symmetric")},
          {"mat_is_symmetric", args({M("1", 1, 1), "1", "2"}), s012::arity("linalg_ext", "mat_is_symmetric", "1 or 2", 3)},
          {"mat_qr", "[]", s012::arity("linalg_ext", "mat_qr", "1", 0)},
          {"nope", "[]", s012::unknown("linalg_ext", "nope")},
      });
}

TEST(LinalgExt, DefinitenessPowerIterationCondition) {
  auto pi = [](std::string_view value, std::string_view vec) {
    return s012::ok("{\"__corvane_struct\":\"PowerIterResult\",\"v\":[" + std::string(value) + "," + std::string(vec) +
                    "]}");
  };
  const std::string start = "[0.7071067811865475,0.7071067811865475]";
  s012::expect_replies(
      "linalg_ext",
      {
          {"mat_is_positive_definite", args({M("2,1,1,2", 2, 2)}), s012::ok("true")},
          {"mat_is_positive_definite", args({M("1,2,2,1", 2, 2)}), s012::ok("false")},
          {"mat_is_positive_definite", args({M("0,0,0,0", 2, 2)}), s012::ok("false")},
          {"mat_is_positive_definite", args({M("1,2,0,1", 2, 2)}), s012::ok("false")},
          {"mat_is_positive_definite", args({M("1e-40", 1, 1)}), s012::ok("true")},
          {"mat_is_positive_definite", args({M("1e-40,0,0,1", 2, 2)}), s012::ok("false")},
          {"mat_is_positive_definite", args({M("", 0, 0)}), s012::ok("true")},
          {"mat_is_positive_definite", args({M("1,2,3", 2, 3)}), s012::ok("false")},
          {"mat_power_iteration", args({M("2,0,0,1", 2, 2), "1"}),
           pi("1.5000000000000002", "[0.8944271909999159,0.4472135954999579]")},
          {"mat_power_iteration", args({M("2,0,0,1", 2, 2)}), pi("2.0", "[1.0,7.888609052210118e-31]")},
          {"mat_power_iteration", args({M("0,0,0,0", 2, 2)}), pi("0.0", start)},
          {"mat_power_iteration", args({M("5,1,2,3", 2, 2), "0"}), pi("0.0", start)},
          {"mat_power_iteration", args({M("5,1,2,3", 2, 2), "-4"}), pi("0.0", start)},
          {"mat_power_iteration", args({M("", 0, 0)}), pi("0.0", "[]")},
          // A fixed point ends the passes early with the same answer.
          {"mat_power_iteration", args({M("0,1,1,0", 2, 2), "1000000000000"}),
           pi("1.0", "[0.7071067811865476,0.7071067811865476]")},
          {"mat_power_iteration", args({M("1,2,3", 2, 2)}), s012::generic("linalg_ext", "mat_power_iteration")},
          {"mat_power_iteration", args({M("2,0,0,1", 2, 2), "1", "3"}),
           s012::arity("linalg_ext", "mat_power_iteration", "1 or 2", 3)},
          {"mat_condition_number", args({M("1,0,0,1", 2, 2)}), s012::ok("1.0")},
          {"mat_condition_number", args({M("4,7,2,6", 2, 2)}), s012::ok("14.3")},
          {"mat_condition_number", args({M("1,2,2,4", 2, 2)}), s012::ok("1e+18")},
          {"mat_condition_number", args({M("1,2,3,4,5,6", 2, 3)}), s012::ok("1e+18")},
          {"mat_condition_number", args({M("1e20,0,0,1e20", 2, 2)}), s012::ok("1e+18")},
          {"mat_condition_number", args({M("", 0, 0)}), s012::ok("1e+18")},
      });
}

TEST(LinalgExt, EndlessPowerIterationIsRefused) {
  // A rotation never reaches a fixed point: the pass count is bounded by work.
  EXPECT_EQ(s012::call("linalg_ext", "mat_power_iteration", args({M("0,1,-1,0", 2, 2), "1000000000000"})),
            s012::generic("linalg_ext", "mat_power_iteration"));
}

// ---- The shared header, called directly ------------------------------------

Matrix mk(std::vector<double> d, int64_t r, int64_t c) { return Matrix{std::move(d), r, c}; }

TEST(LinalgHeader, FlatIndexAccess) {
  Matrix m = mk({1, 2, 3, 4, 5, 6}, 2, 3);
  EXPECT_EQ(la::mat_get(m, 0, 3), 4.0);  // (i, cols) is (i + 1, 0)
  EXPECT_EQ(la::mat_get(m, 1, 2), 6.0);
  EXPECT_EQ(la::mat_get(m, 2, -1), 6.0);
  EXPECT_THROW(la::mat_get(m, 2, 0), std::exception);
  EXPECT_THROW(la::mat_get(m, 0, -1), std::exception);
  EXPECT_THROW(la::mat_get(m, INT64_MAX, 2), std::exception);
  Matrix s = la::mat_set(m, 1, 0, 9.5);
  EXPECT_EQ(s.data, (std::vector<double>{1, 2, 3, 9.5, 5, 6}));
  EXPECT_EQ(m.data[3], 4.0);  // the argument is unchanged
  EXPECT_THROW(la::mat_set(m, 0, 6, 1.0), std::exception);
}

TEST(LinalgHeader, LuReconstructsPermutedRows) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 3, 5, 8}) {
    std::vector<double> d(n * n);
    for (double& x : d) x = u(rng);
    Matrix a = mk(d, n, n);
    auto r = la::mat_lu(a);
    Matrix lu = la::mat_mul(r.lower, r.upper);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(la::mat_get(r.lower, i, i), 1.0);
      for (int j = 0; j < n; ++j) {
        if (j > i) {
          EXPECT_EQ(la::mat_get(r.lower, i, j), 0.0);
        }
        EXPECT_NEAR(la::mat_get(lu, i, j), la::mat_get(a, r.perm[i], j), 1e-12);
      }
    }
  }
}

TEST(LinalgHeader, InverseTimesMatrixIsIdentityAndSolveAgrees) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 3, 4, 6, 9}) {
    std::vector<double> d(n * n), b(n);
    for (double& x : d) x = u(rng);
    for (double& x : b) x = u(rng);
    Matrix a = mk(d, n, n);
    Matrix p = la::mat_mul(a, la::mat_inv(a));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(la::mat_get(p, i, j), i == j ? 1.0 : 0.0, 1e-10);
    auto x = la::mat_solve(a, b);
    for (int i = 0; i < n; ++i) {
      std::vector<double> row(d.begin() + i * n, d.begin() + (i + 1) * n);
      EXPECT_NEAR(la::vec_dot(row, x), b[i], 1e-10);
    }
  }
}

TEST(LinalgHeader, FusedSumsKeepIndexOrder) {
  // 1e16 + 1 - 1e16 in order loses the 1; the fused sum starts at 0.0.
  EXPECT_EQ(la::vec_dot({1e16, 1, -1e16}, {1, 1, 1}), 0.0);
  EXPECT_EQ(la::vec_dot({1, 1e16, -1e16}, {1, 1, 1}), 0.0);
  EXPECT_EQ(la::vec_dot({1e16, -1e16, 1}, {1, 1, 1}), 1.0);
  // -1 + 0.1 * 10 in one rounding keeps the representation error of 0.1.
  EXPECT_EQ(la::vec_dot({-1, 0.1}, {1, 10}), 5.551115123125783e-17);
  EXPECT_EQ(la::vec_cross({0.1, 1, 0}, {1, 10, 0})[2], 5.551115123125783e-17);
}

TEST(LinalgHeader, PositiveDefiniteAndPowerIterationForOtherBuilds) {
  EXPECT_TRUE(lx::mat_is_positive_definite(mk({4, 2, 2, 3}, 2, 2)));
  EXPECT_FALSE(lx::mat_is_positive_definite(mk({4, 2, 2.1, 3}, 2, 2)));
  auto r = lx::mat_power_iteration(mk({4, 1, 1, 3}, 2, 2), 200);
  EXPECT_NEAR(r.eigenvalue, (7 + std::sqrt(5.0)) / 2, 1e-12);
  ASSERT_EQ(r.eigenvector.size(), 2u);
  EXPECT_NEAR(r.eigenvector[0] * r.eigenvector[0] + r.eigenvector[1] * r.eigenvector[1], 1.0, 1e-15);
  // cols is only the row stride: data 2,0,7,0,1 at stride 3 reads [[2,0],[0,1]].
  auto strided = lx::mat_power_iteration(mk({2, 0, 7, 0, 1}, 2, 3), 1);
  EXPECT_EQ(strided.eigenvalue, 1.5000000000000002);
  EXPECT_EQ(strided.eigenvector, (std::vector<double>{0.8944271909999159, 0.4472135954999579}));
  EXPECT_THROW(lx::mat_power_iteration(mk({2, 0, 7, 0}, 2, 3), 1), std::exception);
  EXPECT_THROW(lx::mat_power_iteration(mk({1, 2, 3}, 2, -1), 1), std::exception);
}

// ---- Against NumPy -----------------------------------------------------------

std::string repr(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string py_matrix(const Matrix& m) {
  std::string s = "np.array([";
  for (int64_t k = 0; k < m.rows * m.cols; ++k) s += (k ? "," : "") + repr(m.data[k]);
  return s + "]).reshape(" + std::to_string(m.rows) + "," + std::to_string(m.cols) + ")";
}

// Runs a script with NumPy and returns the numbers it prints, in order.
std::vector<double> numpy(const std::string& script) {
  std::string path = testing::TempDir() + "s012_numpy_check.py";
  std::ofstream(path) << "import numpy as np\n" << script;
  std::FILE* p = ::popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
  std::vector<double> out;
  if (!p) return out;
  double x;
  while (std::fscanf(p, "%lf", &x) == 1) out.push_back(x);
  ::pclose(p);
  return out;
}

bool have_numpy() { return numpy("print(1)\n").size() == 1; }

double scale_of(const std::vector<double>& v) {
  double s = 1.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

TEST(LinalgNumpy, RandomMatricesAgree) {
  if (!have_numpy()) GTEST_SKIP() << "python3-numpy is not installed";
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> u(-1, 1);
  std::string script;
  std::vector<double> ours;
  for (int n : {1, 2, 3, 4, 5, 6, 8, 12}) {
    std::vector<double> d(n * n), b(n);
    for (double& x : d) x = u(rng);
    for (double& x : b) x = u(rng);
    Matrix a = mk(d, n, n);
    std::string A = py_matrix(a), B = py_matrix(mk(b, n, 1));
    script += "A=" + A + "\nb=" + B + ".ravel()\n";
    script += "print(np.linalg.det(A))\nfor x in np.linalg.inv(A).ravel(): print(x)\n";
    script += "for x in np.linalg.solve(A,b): print(x)\n";
    script += "print(np.linalg.cond(A, np.inf))\nprint(np.linalg.norm(A,'fro'))\nprint(np.linalg.norm(A,np.inf))\n";
    script += "print(np.trace(A))\n";
    script += "S=A@A.T+np.eye(" + std::to_string(n) + ")\nprint(max(np.linalg.eigvalsh(S)))\n";
    ours.push_back(la::mat_det(a));
    for (double x : la::mat_inv(a).data) ours.push_back(x);
    for (double x : la::mat_solve(a, b)) ours.push_back(x);
    ours.push_back(lx::mat_condition_number(a));
    ours.push_back(lx::mat_norm_frobenius(a));
    ours.push_back(lx::mat_norm_inf(a));
    ours.push_back(lx::mat_trace(a));
    Matrix s = la::mat_add(la::mat_mul(a, la::mat_transpose(a)), la::mat_identity(n));
    ours.push_back(lx::mat_power_iteration(s, 5000).eigenvalue);
  }
  // Tall QR, compared after making NumPy's diagonal of r non-negative.
  for (auto [m, n] : {std::pair{5, 3}, std::pair{7, 7}, std::pair{9, 2}}) {
    std::vector<double> d(m * n);
    for (double& x : d) x = u(rng);
    Matrix a = mk(d, m, n);
    script += "Q,R=np.linalg.qr(" + py_matrix(a) + ")\nD=np.diag(np.sign(np.diag(R)))\n";
    script += "for x in (Q@D).ravel(): print(x)\nfor x in (D@R).ravel(): print(x)\n";
    auto qr = lx::mat_qr(a);
    for (double x : qr.q.data) ours.push_back(x);
    for (double x : qr.r.data) ours.push_back(x);
  }
  for (int k = 0; k < 5; ++k) {
    Matrix a = mk({u(rng), u(rng), u(rng), u(rng)}, 2, 2);
    a.data[2] = a.data[1];  // symmetric: real eigenvalues
    script += "for x in sorted(np.linalg.eigvalsh(" + py_matrix(a) + "), reverse=True): print(x)\n";
    auto e = la::mat_eigenvalues_2x2(a);
    ours.push_back(e.lambda1);
    ours.push_back(e.lambda2);
  }
  std::vector<double> ref = numpy(script);
  ASSERT_EQ(ref.size(), ours.size());
  double tol = 1e-9 * scale_of(ref);
  for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(ours[i], ref[i], tol) << "value " << i;
}

}  // namespace
