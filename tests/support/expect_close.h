// Numbers against a reference within a tolerance the caller passes, one
// number or two lists (the sizes asserted equal first, then every element).
// Each name stands for its bound on |got - want|:
//
//   expect_close(got, want, tol)        tol                    (absolute)
//   expect_close_rel(got, want, tol)    tol * max(1, |want|)   (relative, absolute below 1)
//   expect_close_mixed(got, want, tol)  tol * (1 + |want|)     (numpy.isclose, rtol = atol = tol)
//
// A NaN on either side never passes, nor do two equal infinities.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>

namespace vorn::testing {

namespace close_detail {

enum class Rule { kAbsolute, kRelative, kMixed };

inline double bound(Rule rule, double tol, double want) {
  switch (rule) {
    case Rule::kRelative:
      return tol * std::max(1.0, std::fabs(want));
    case Rule::kMixed:
      return tol * (1 + std::fabs(want));
    case Rule::kAbsolute:
      break;
  }
  return tol;
}

inline void expect_one(double got, double want, double tol, Rule rule, std::string_view what) {
  EXPECT_LE(std::fabs(got - want), bound(rule, tol, want)) << what << ": " << got << " against " << want;
}

inline void expect_each(std::span<const double> got, std::span<const double> want, double tol, Rule rule,
                        std::string_view what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(std::fabs(got[i] - want[i]), bound(rule, tol, want[i]))
        << what << " #" << i << ": " << got[i] << " against " << want[i];
}

}  // namespace close_detail

inline void expect_close(double got, double want, double tol, std::string_view what = {}) {
  close_detail::expect_one(got, want, tol, close_detail::Rule::kAbsolute, what);
}
inline void expect_close(std::span<const double> got, std::span<const double> want, double tol,
                         std::string_view what = {}) {
  close_detail::expect_each(got, want, tol, close_detail::Rule::kAbsolute, what);
}

inline void expect_close_rel(double got, double want, double tol, std::string_view what = {}) {
  close_detail::expect_one(got, want, tol, close_detail::Rule::kRelative, what);
}
inline void expect_close_rel(std::span<const double> got, std::span<const double> want, double tol,
                             std::string_view what = {}) {
  close_detail::expect_each(got, want, tol, close_detail::Rule::kRelative, what);
}

inline void expect_close_mixed(double got, double want, double tol, std::string_view what = {}) {
  close_detail::expect_one(got, want, tol, close_detail::Rule::kMixed, what);
}
inline void expect_close_mixed(std::span<const double> got, std::span<const double> want, double tol,
                               std::string_view what = {}) {
  close_detail::expect_each(got, want, tol, close_detail::Rule::kMixed, what);
}

}  // namespace vorn::testing
