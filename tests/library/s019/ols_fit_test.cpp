// regression.ols_fit on worker_s019 against statsmodels' OLS results and,
// where statsmodels itself loses digits, 60-digit mpmath: fixed designs
// (through the origin, with a constant, an implicit constant, the constant
// alone, the Longley data of NIST StRD, a cubic in x = 1000..1020 of
// condition 6e15) and generated designs compared field by field.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Both tests call ols_fit, split the reply with fit_fields into one list per field, and measure
// each number's error with relative. The fixed designs carry their expected values and a bound per
// field in the source; the generated designs are collected first, sent to statsmodels in a single
// Python run, and then compared in the order the script printed them. The enum Field ties this
// together: the wire order, kNames and the tuple printed by the script's show function must all
// follow it.
constexpr char kWorker[] = WORKER_S019_BIN;
class OlsFitSuite : public LibrarySuite<kWorker> {};

using Matrix = std::vector<std::vector<double>>;

std::string json_matrix(const Matrix& rows) {
  std::string s = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + json_list(rows[i]);
  return s + "]";
}

// The OlsFit fields of a {"result":{...,"v":[...]}} reply in wire order, a
// list field as its numbers, a scalar as one number, null as NaN; empty when
// the reply is not a fit.
std::vector<std::vector<double>> fit_fields(const std::string& reply) {
  std::vector<std::vector<double>> out;
  const std::size_t at = reply.find("\"v\":[");
  // The struct name is part of the prefix, so an error or another kind of record gives no fields
  // and fails the callers' count check.
  if (reply.rfind("{\"result\":{\"__corvane_struct\":\"OlsFit\"", 0) != 0 || at == std::string::npos) return out;
  // p starts inside the bracket that opens v. For [[1,null],null] the first comma is at depth 1
  // and only separates numbers, the second is at depth 0 and stores {1,NaN}, and the final {NaN}
  // is stored after the loop.
  const char* p = reply.c_str() + at + 5;
  int depth = 0;
  std::vector<double> field;
  while (*p) {
    if (*p == '[') {
      ++depth;
      ++p;
    } else if (*p == ']') {
      // A closing bracket met while depth is still 0 ends v; the comparison uses the value from
      // before the decrement.
      if (depth-- == 0) break;
      ++p;
    } else if (*p == ',') {
      if (depth == 0) {
        out.push_back(field);
        field.clear();
      }
      ++p;
    } else if (std::string_view(p).starts_with("null")) {
      // strtod cannot read null, so this branch has to come before the number branch, which would
      // otherwise reject the whole reply. NaN is what relative expects for an undefined statistic
      // such as F with the constant alone.
      field.push_back(NAN);
      p += 4;
    } else {
      char* end = nullptr;
      field.push_back(std::strtod(p, &end));
      // Text that is neither null nor a number, true for example, drops the whole reply instead of
      // looping on the same character.
      if (end == p) return {};
      p = end;
    }
  }
  out.push_back(field);
  return out;
}

// The values index the lists from fit_fields as well as kNames, so a new field needs its place
// here, in kNames and in show alike. kFieldCount stays last and equals the number of fields, 20.
enum Field {
  kParams, kBse, kTvalues, kPvalues, kRsquared, kRsquaredAdj, kFvalue, kFPvalue, kScale, kResidualStdError,
  kSsr, kEss, kLlf, kAic, kBic, kNobs, kDfModel, kDfResid, kKConstant, kResid, kFieldCount
};
const char* const kNames[] = {"params", "bse",  "tvalues", "pvalues", "rsquared", "rsquared_adj", "fvalue",
                              "f_pvalue", "scale", "residual_std_error", "ssr", "ess", "llf", "aic", "bic",
                              "nobs", "df_model", "df_resid", "k_constant", "resid"};

// An expected NaN is met only by NaN. The equality test comes before the division because an
// expected 0 would otherwise give 0/0; any other result against 0 is infinitely wrong. A NaN where
// a number is expected stays NaN, and EXPECT_LE then fails, as comparisons with NaN are false.
double relative(double got, double want) {
  if (std::isnan(want)) return std::isnan(got) ? 0.0 : INFINITY;
  if (got == want) return 0.0;
  return std::abs(got - want) / std::abs(want);
}

// rel is the largest relative error allowed for each value of the field; 0 asks for equality, as
// for the degrees of freedom.
struct Expected {
  Field field;
  std::vector<double> values;
  double rel;
};

// args is the complete JSON argument list, with the optional intercept flag last. expected may
// name just some fields; the others are not checked for that case.
struct FixedCase {
  std::string name, args;
  std::vector<Expected> expected;
};

TEST_F(OlsFitSuite, FixedDesignsAgreeWithStatsmodelsAndMpmath) {
  const std::string longley_x =
      "[[83,234289,2356,1590,107608,1947],[88.5,259426,2325,1456,108632,1948],[88.2,258054,3682,1616,109773,1949],"
      "[89.5,284599,3351,1650,110929,1950],[96.2,328975,2099,3099,112075,1951],[98.1,346999,1932,3594,113270,1952],"
      "[99,365385,1870,3547,115094,1953],[100,363112,3578,3350,116219,1954],[101.2,397469,2904,3048,117388,1955],"
      "[104.6,419180,2822,2857,118734,1956],[108.4,442769,2936,2798,120445,1957],[110.8,444546,4681,2637,121950,1958],"
      "[112.6,482704,3813,2552,123366,1959],[114.2,502601,3931,2514,125368,1960],[115.7,518173,4806,2572,127852,1961],"
      "[116.9,554894,4007,2827,130081,1962]]";
  const std::string longley_y =
      "[60323,61122,60171,61187,63221,63639,64989,63761,66019,67857,68169,66513,68655,69564,69331,70551]";
  // The powers are whole numbers, the largest 1020^3 = 1061208000, and are written out in full, so
  // the design reaches the worker without rounding. Its 21 rows differ little from one another
  // relative to their size, which is what makes the columns nearly dependent.
  std::string cubic_x = "[";
  for (int x = 1000; x <= 1020; ++x)
    cubic_x += (x > 1000 ? "," : "") + std::string("[") + std::to_string(x) + "," + std::to_string(x * x) + "," +
               std::to_string(static_cast<long long>(x) * x * x) + "]";
  cubic_x += "]";
  // y = cos(x / 7) * 100 + x / 3 as NumPy computes it
  const std::string cubic_y =
      "[324.81139394753666,339.4169192015791,353.9052918057428,367.9881243631881,381.385291738744,"
      "393.83063818249923,405.07739984840293,414.9032322323409,423.11474010323434,429.551417636743,"
      "434.0889184773232,436.64158910610456,437.16421390106734,435.65293633657285,432.14533755420825,"
      "426.71967070418333,419.4932666564097,410.62014356247374,400.287868970044,388.7137384193545,"
      "376.14034837706566]";
  // The first case can be followed by hand: the slope is sum(xy) / sum(x^2) = 56.6 / 55 = 1.02909,
  // 5 - 1 = 4 degrees of freedom remain, and AIC is 2 x 1 - 2 x 2.36978 = -2.73957. An added
  // intercept comes first in params and counts as a parameter. Bounds differ by field: the cubic's
  // params are held to 1e-15, a few units in a double's last place, while its standard errors get
  // 2e-9, and the t and p values computed from them get more.
  const std::vector<FixedCase> cases = {
      // r = sm.OLS([1.1, 1.9, 3.2, 3.9, 5.3], [[1], [2], [3], [4], [5]]).fit(): uncentred, k_constant 0
      {"through the origin",
       "[[[1],[2],[3],[4],[5]],[1.1,1.9,3.2,3.9,5.3]]",
       {{kParams, {1.0290909090909088}, 1e-13},
        {kBse, {0.02270908363053962}, 1e-13},
        {kTvalues, {45.31626752683967}, 1e-13},
        {kPvalues, {1.4181629921516954e-06}, 1e-12},
        {kRsquared, {0.9980559536419714}, 1e-14},
        {kRsquaredAdj, {0.9975699420524643}, 1e-14},
        {kFvalue, {2053.564102564104}, 1e-13},
        {kFPvalue, {1.4181629921516943e-06}, 1e-12},
        {kSsr, {0.11345454545454538}, 1e-13},
        {kLlf, {2.3697846221897265}, 1e-13},
        {kAic, {-2.739569244379453}, 1e-13},
        {kBic, {-3.1301313319453525}, 1e-13},
        {kDfModel, {1}, 0},
        {kDfResid, {4}, 0},
        {kKConstant, {0}, 0}}},
      // sm.OLS(y, sm.add_constant(x)).fit() on the same data
      {"with the intercept added",
       "[[[1],[2],[3],[4],[5]],[1.1,1.9,3.2,3.9,5.3],true]",
       {{kParams, {-0.04000000000000117, 1.04}, 1e-12},
        {kBse, {0.20264912204760885, 0.06110100926607788}, 1e-13},
        {kTvalues, {-0.19738550848793646, 17.020995438407404}, 1e-12},
        {kPvalues, {0.8561426525668978, 0.0004417183997455954}, 1e-12},
        {kRsquared, {0.9897510980966325}, 1e-14},
        {kRsquaredAdj, {0.9863347974621767}, 1e-14},
        {kFvalue, {289.71428571428544}, 1e-13},
        {kFPvalue, {0.00044171839974559596}, 1e-12},
        {kSsr, {0.1120000000000001}, 1e-13},
        {kLlf, {2.4020431342794915}, 1e-13},
        {kAic, {-0.8040862685589829}, 1e-13},
        {kBic, {-1.5852104436907823}, 1e-13},
        {kDfModel, {1}, 0},
        {kKConstant, {1}, 0}}},
      // sm.OLS(y, D).fit(), D's first two columns dummies adding up to ones:
      // statsmodels finds the implicit constant and centres R^2 and F
      {"an implicit constant",
       "[[[1,0,0.5],[0,1,-1],[1,0,2],[0,1,0.25],[1,0,-0.75],[0,1,1.5]],[1,2,4,3,2,5.5]]",
       {{kParams, {1.7183734939759043, 3.23644578313253, 1.0542168674698809}, 1e-13},
        {kBse, {0.6661026140592555, 0.6301672654838393, 0.4095056481772855}, 1e-13},
        {kPvalues, {0.08179805295119626, 0.014299524208535733, 0.0821808520751274}, 1e-12},
        {kRsquared, {0.7365550530196496}, 1e-13},
        {kRsquaredAdj, {0.5609250883660827}, 1e-13},
        {kFvalue, {4.193789223111882}, 1e-13},
        {kFPvalue, {0.13521809385447453}, 1e-12},
        {kLlf, {-6.879164034045532}, 1e-13},
        {kDfModel, {2}, 0},
        {kKConstant, {1}, 0}}},
      // sm.OLS([1, 2, 4], np.ones((3, 1))).fit(): df_model 0, F is nan (null)
      {"the constant alone",
       "[[[],[],[]],[1,2,4],true]",
       {{kParams, {2.3333333333333335}, 1e-15},
        {kBse, {0.8819171036881969}, 1e-14},
        {kPvalues, {0.11808289631180312}, 1e-13},
        {kRsquared, {0.0}, 0},
        {kRsquaredAdj, {0.0}, 0},
        {kFvalue, {NAN}, 0},
        {kFPvalue, {NAN}, 0},
        {kLlf, {-4.919564728032577}, 1e-14},
        {kBic, {10.937741744733263}, 1e-14},
        {kDfModel, {0}, 0},
        {kDfResid, {2}, 0},
        {kKConstant, {1}, 0}}},
      // X = [[1, 2], [2, 1], [3, 5], [4, 1], [2, 2]] times 1e150 and 1e-150,
      // y = [1, 2, 3, 4, 6]: statsmodels' rank test of [1, X] finds a constant
      // in the first (k_constant 1, R^2 about the mean) and none in the second
      {"a constant found by the rank test alone",
       "[[[1e150,2e150],[2e150,1e150],[3e150,5e150],[4e150,1e150],[2e150,2e150]],[1,2,3,4,6]]",
       {{kRsquared, {0.05962361493814872}, 1e-13},
        {kFvalue, {0.19021197007481358}, 1e-13},
        {kKConstant, {1}, 0}}},
      {"no constant in a tiny design",
       "[[[1e-150,2e-150],[2e-150,1e-150],[3e-150,5e-150],[4e-150,1e-150],[2e-150,2e-150]],[1,2,3,4,6]]",
       {{kRsquared, {0.789127719713403}, 1e-14},
        {kFvalue, {5.613310473815462}, 1e-13},
        {kKConstant, {0}, 0}}},
      // Longley with a constant (condition 4.9e9): the normal equations solved
      // in 60-digit mpmath, which reproduce NIST's certified values
      // (-3482258.63459582, 15.0618722713733, ..., R^2 0.995479004577296);
      // statsmodels' params are 1.2e-11 off them
      {"Longley",
       "[" + longley_x + "," + longley_y + ",true]",
       {{kParams,
         {-3482258.6345958184, 15.061872271373323, -0.03581917929259102, -2.020229803816825, -1.033226867173592,
          -0.05110410565358071, 1829.151464613552},
         1e-15},
        {kBse,
         {890420.3836073726, 84.91492577476696, 0.03349100777224318, 0.4883996816516994, 0.21427416316167527,
          0.2260732000693702, 455.478499142212},
         1e-12},
        {kTvalues,
         {-3.9108029181543387, 0.17737602822999887, -1.069516317221048, -4.136427355940714, -4.821985310445461,
          -0.22605114466420387, 4.015889812709785},
         1e-11},
        {kPvalues,
         {0.003560403663726231, 0.8631408328092143, 0.312681061092711, 0.002535091734111276,
          0.0009443667641617933, 0.8262117957636469, 0.0030368033416302894},
         1e-11},
        {kRsquared, {0.9954790045772957}, 1e-14},
        {kRsquaredAdj, {0.9924650076288261}, 1e-14},
        {kFvalue, {330.2853392345883}, 1e-11},
        {kFPvalue, {4.984030528724789e-10}, 1e-10},
        {kSsr, {836424.0555059146}, 1e-14},
        {kLlf, {-109.61743480848057}, 1e-12}}},
      // a cubic in x = 1000..1020 with a constant (condition 6.2e15), mpmath
      // at 60 digits; statsmodels (pinv) keeps no digit of these
      {"a cubic far from the origin",
       "[" + cubic_x + "," + cubic_y + ",true]",
       {{kParams, {9106721.342919027, -27909.237431441543, 28.481747886633862, -0.00967890941868123}, 1e-15},
        {kBse, {1985797.5602017706, 5898.617644872027, 5.840314562778883, 0.0019274936401239837}, 2e-9},
        {kTvalues, {4.585926342861314, -4.731487801333332, 4.876748945707805, -5.021500054370423}, 4e-9},
        {kPvalues, {0.00026282492566738453, 0.00019288802223256572, 0.00014192643210585986,
                    0.00010476065760839658}, 4e-8},
        {kRsquared, {0.9982558239746031}, 1e-12},
        {kFvalue, {3243.2408886226935}, 1e-9},
        {kFPvalue, {1.2268277925927728e-23}, 1e-8},
        {kSsr, {39.3472108467956}, 1e-14},
        {kLlf, {-36.39068706416498}, 1e-10}}},
  };
  for (const FixedCase& c : cases) {
    const std::string reply = call("regression", "ols_fit", c.args);
    const auto fields = fit_fields(reply);
    // Stops the test at once, since the lookups by Field below need every field to be there.
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(kFieldCount)) << c.name << ": " << reply.substr(0, 300);
    for (const Expected& e : c.expected) {
      const std::vector<double>& got = fields[e.field];
      // The length is a check of its own: the design without columns must give exactly one
      // parameter, the added constant.
      ASSERT_EQ(got.size(), e.values.size()) << c.name << " " << kNames[e.field];
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(relative(got[i], e.values[i]), e.rel)
            << c.name << " " << kNames[e.field] << "[" << i << "]: " << got[i] << " vs " << e.values[i];
    }
  }
}

// Designs of standard normal columns on scales from 0.1 to 10 (condition
// below about 1e3, where statsmodels' pseudo-inverse keeps its digits too),
// n from p + 1 to 1500, p from 1 to 20, with and without
// the intercept, coefficients away from 0: every field within 1e-10
// relative of statsmodels, the p values within 1e-10 (1 + t^2) (a t value's
// rounding moves its tail by t^2 times as much), residuals within 1e-10 of
// the largest.
TEST_F(OlsFitSuite, GeneratedDesignsAgreeWithStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  // One generator feeds every draw, so adding, dropping or moving a draw changes all the designs
  // after it.
  std::mt19937_64 rng(20270104);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit;
  // Holds a design and the worker's answer until the one Python run at the end supplies the
  // reference.
  struct Design {
    Matrix x;
    std::vector<double> y;
    bool intercept;
    std::vector<std::vector<double>> fields;
  };
  std::vector<Design> designs;
  // show takes the design as a flat list and restores the rows from the length of y. It prints the
  // fields in the order of Field, scalars as lists of one, and takes the square root of scale for
  // residual_std_error.
  std::string script =
      "import numpy as np, statsmodels.api as sm\n"
      "def show(x, y, add):\n"
      "    X = np.array(x, dtype=float).reshape(len(y), -1)\n"
      "    r = sm.OLS(np.array(y), sm.add_constant(X, has_constant='skip') if add else X).fit()\n"
      "    for v in (r.params, r.bse, r.tvalues, r.pvalues, r.rsquared, r.rsquared_adj, r.fvalue, r.f_pvalue,\n"
      "              r.scale, np.sqrt(r.scale), r.ssr, r.ess, r.llf, r.aic, r.bic, r.nobs, r.df_model,\n"
      "              r.df_resid, r.k_constant, r.resid):\n"
      "        print(' '.join(repr(float(t)) for t in np.atleast_1d(v)))\n";
  for (int d = 0; d < 48; ++d) {
    // p runs through 1 to 20 twice and then 1 to 8, while d % 3 picks the number of rows
    // independently.
    const std::size_t p = 1 + static_cast<std::size_t>(d % 20);
    const int shape = d % 3;
    // The first kind is nearly saturated: d = 0 gives p = 1 and n = 3, which with the intercept
    // leaves one residual degree of freedom, the least that occurs. The second has 10 to 59 rows
    // more than columns, the third 200 to 1499 rows.
    const std::size_t n = shape == 0   ? p + 2 + static_cast<std::size_t>(d % 4)
                          : shape == 1 ? p + 10 + static_cast<std::size_t>(unit(rng) * 50)
                                       : 200 + static_cast<std::size_t>(unit(rng) * 1300);
    Design g{Matrix(n, std::vector<double>(p)), std::vector<double>(n), d % 2 == 0, {}};
    std::vector<double> scale(p), beta(p);
    for (std::size_t j = 0; j < p; ++j) {
      scale[j] = std::pow(10.0, 2 * unit(rng) - 1);
      // Dividing by the column's scale gives each term a standard deviation between 1 and 2
      // whatever the units. With scale 10 and a second draw of 0.5 the coefficient is 0.15 in size
      // and its term varies by 1.5, so no column is lost beside the others.
      beta[j] = (unit(rng) < 0.5 ? -1 : 1) * (1 + unit(rng)) / scale[j];
    }
    // Between 0.01 and 1, so the noise does not exceed the spread of a single column's term.
    const double noise = std::pow(10.0, 2 * unit(rng) - 2);
    for (std::size_t i = 0; i < n; ++i) {
      // The data gets a true intercept of 3 only when the fit is asked for one; the other designs
      // really pass through the origin.
      double v = g.intercept ? 3.0 : 0.0;
      for (std::size_t j = 0; j < p; ++j) {
        g.x[i][j] = normal(rng) * scale[j];
        v += g.x[i][j] * beta[j];
      }
      g.y[i] = v + noise * normal(rng);
    }
    g.fields = fit_fields(call("regression", "ols_fit",
                               "[" + json_matrix(g.x) + "," + json_list(g.y) + "," +
                                   (g.intercept ? "true" : "false") + "]"));
    ASSERT_EQ(g.fields.size(), static_cast<std::size_t>(kFieldCount)) << "design " << d;
    std::string flat;
    // Strips the brackets of each row and joins the rest, so [1,2] and [3,4] become 1,2,3,4. The
    // worker's matrix is built from the same json_list text, so both sides parse the same
    // decimals.
    for (const auto& row : g.x) flat += (flat.empty() ? "" : ",") + json_list(row).substr(1, json_list(row).size() - 2);
    script += "show([" + flat + "], " + json_list(g.y) + ", " + (g.intercept ? "True" : "False") + ")\n";
    // g is moved from here, so everything that reads it has to come before this line.
    designs.push_back(std::move(g));
  }
  const std::vector<double> ref = python_numbers(script, "s019_ols_fit");
  std::size_t at = 0;
  double worst[kFieldCount] = {};
  for (std::size_t d = 0; d < designs.size(); ++d) {
    const Design& g = designs[d];
    double resid_scale = 0;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      const std::vector<double>& got = g.fields[f];
      // Guards the reads below, including the pass over all residuals that looks ahead from the
      // first one.
      ASSERT_LE(at + got.size(), ref.size()) << "statsmodels did not run";
      for (std::size_t i = 0; i < got.size(); ++i) {
        const double want = ref[at + i];
        double err = relative(got[i], want);
        // For t = 10 this admits a relative error of 101 x 1e-10, about 1e-8. The t values are
        // themselves held to 1e-10, so a wrong t cannot hide behind the wider bound.
        if (f == kPvalues) err /= 1 + g.fields[kTvalues][i] * g.fields[kTvalues][i];
        // A single residual may lie close to 0, where a relative error says nothing, so the error
        // is measured against the design's largest reference residual, found once at i = 0. This
        // replaces the value from relative.
        if (f == kResid) {
          if (i == 0)
            for (std::size_t k = 0; k < got.size(); ++k) resid_scale = std::max(resid_scale, std::abs(ref[at + k]));
          err = std::abs(got[i] - want) / resid_scale;
        }
        worst[f] = std::max(worst[f], err);
        EXPECT_LE(err, 1e-10) << "design " << d << " (n " << g.x.size() << ", p " << g.x[0].size()
                              << (g.intercept ? ", intercept" : "") << ") " << kNames[f] << "[" << i
                              << "]: " << got[i] << " vs " << want;
      }
      // The cursor moves by the worker's own field length. A field of the wrong length would
      // misalign everything after it, and the final comparison of at with the size shows any
      // difference in the total.
      at += got.size();
    }
  }
  EXPECT_EQ(at, ref.size());
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst[f]);
    // Writes the largest error seen per field to the test report, so that a shrinking margin shows
    // while the test still passes. A NaN error is not recorded here, since std::max keeps the
    // earlier value, but it has already failed above.
    RecordProperty(kNames[f], text);
  }
}

}  // namespace
}  // namespace vorn::testing
