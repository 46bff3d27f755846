// interpolate and linear_programming, end to end on worker_s012.
#include <gtest/gtest.h>

#include "s012_client.h"

namespace {

using s012::ok;

// The shared table rises 0, 10, 20 over x = 0, 1, 2 and falls to 0 at x = 4, so the linear answer
// at 3 is 20 - 10 = 10. Past the ends extrapolate_linear carries the end segment on: -1 gives -10,
// and 6 gives 0 + 2 * -10 = -20. The natural spline at 1.5 has second derivatives 120/23 and
// -480/23 at x = 1 and 2, so the value is 15 + (360/23)/16 = 15.97826.
TEST(Interpolate, ScalarFunctions) {
  const char* xs = "[0,1,2,4]";
  const char* ys = "[0,10,20,0]";
  // Wraps the shared table and one abscissa into the three-argument JSON list. x is pasted in as
  // text, so a row fixes exactly the number token the worker reads.
  auto a = [&](const char* x) { return std::string("[") + xs + "," + ys + "," + x + "]"; };
  // 1e999 lies beyond the double range, and the answer depends on where it stands: among the
  // ordinates the spline answers 0.0 and the one-point linear_interp gives the non-finite error,
  // while as the abscissa it gives the generic one. With coincident abscissae the Lagrange sum at
  // 1 is 5 * 0.5 + 5 * 0.5 + 4 * 0.25 = 6.
  s012::expect_replies(
      "interpolate",
      {
          // Empty or short tables answer 0.0; longer ys are accepted.
          {"linear_interp", "[[],[],1]", ok("0.0")},
          {"nearest_interp", "[[1,2],[5],1]", ok("0.0")},
          {"cubic_spline_natural", "[[1,2],[5],1]", ok("0.0")},
          {"lagrange_interp", "[[],[1],1]", ok("0.0")},
          {"extrapolate_linear", "[[1,2],[],1]", ok("0.0")},
          {"linear_interp", "[[0,1],[0,10,99],0.5]", ok("5.0")},
          // One point: ys[0] everywhere.
          {"linear_interp", "[[1],[7],-5]", ok("7.0")},
          {"nearest_interp", "[[1],[7],9]", ok("7.0")},
          {"cubic_spline_natural", "[[1],[7],9]", ok("7.0")},
          {"lagrange_interp", "[[1],[7],9]", ok("7.0")},
          {"extrapolate_linear", "[[1],[7],9]", ok("7.0")},
          {"linear_interp", a("1.5"), ok("15.0")},
          {"linear_interp", a("3"), ok("10.0")},
          {"linear_interp", a("-1"), ok("0.0")},
          {"linear_interp", a("9"), ok("0.0")},
          {"linear_interp", "[[0,0,1],[1,2,3],0]", ok("1.0")},
          {"nearest_interp", a("0.5"), ok("0.0")},  // halfway takes the lower point
          {"nearest_interp", a("0.6"), ok("10.0")},
          {"nearest_interp", a("3.5"), ok("0.0")},
          {"nearest_interp", a("-3"), ok("0.0")},
          {"nearest_interp", a("7"), ok("0.0")},
          {"cubic_spline_natural", "[[0,2],[0,10],0.5]", ok("2.5")},
          {"cubic_spline_natural", a("1"), ok("10.0")},
          {"cubic_spline_natural", a("2"), ok("20.0")},
          {"cubic_spline_natural", a("-1"), ok("0.0")},
          {"cubic_spline_natural", a("1.5"), ok("15.978260869565217")},
          {"cubic_spline_natural", "[[0,1,2],[0,1,2],1.5]", ok("1.5")},
          // Abscissae closer than 1e-15 fall back to linear interpolation.
          {"cubic_spline_natural", "[[0,1,1,2],[0,1,5,2],0.5]", ok("0.5")},
          {"cubic_spline_natural", "[[0,1,2],[0,1e999,2],0.5]", ok("0.0")},
          {"cubic_spline_natural", "[[1],[1e999],0.5]", ok("0.0")},
          {"linear_interp", "[[1],[1e999],0.5]", s012::non_finite("interpolate", "linear_interp")},
          {"lagrange_interp", "[[0,1,2],[0,1,4],3]", ok("9.0")},
          {"lagrange_interp", "[[0,1,2],[0,1,4],-1]", ok("1.0")},
          // Coincident abscissae leave their factors out.
          {"lagrange_interp", "[[0,0,2],[5,5,4],1]", ok("6.0")},
          {"extrapolate_linear", a("-1"), ok("-10.0")},
          {"extrapolate_linear", a("6"), ok("-20.0")},
          {"extrapolate_linear", a("1.5"), ok("15.0")},
          {"extrapolate_linear", "[[0,0],[1,2],-1]", ok("1.0")},
          {"extrapolate_linear", "[[0,0],[1,2],1]", ok("2.0")},
          {"linear_interp", "[[0,1],[0,1],1e999]", s012::generic("interpolate", "linear_interp")},
          {"linear_interp", "[[0,1],[0,1]]", s012::arity("interpolate", "linear_interp", "3", 2)},
          {"nope", "[]", s012::unknown("interpolate", "nope")},
      });
}

TEST(Interpolate, Arrays) {
  s012::expect_replies(
      "interpolate",
      {
          {"interp_array", "[[0,1,2],[0,1,4],[0,1.5],\"lagrange\"]", ok("[0.0,2.25]")},
          {"interp_array", "[[0,1,2],[0,1,4],[0,1.5],\"linear\"]", ok("[0.0,2.5]")},
          {"interp_array", "[[0,1,2],[0,1,4],[0,1.5],\"Cubic\"]", ok("[0.0,2.5]")},
          {"interp_array", "[[0,1,2],[0,1,4],[0,1.5],\"\"]", ok("[0.0,2.5]")},
          {"interp_array", "[[0,1,2],[0,1,4],[0.4,1.5],\"nearest\"]", ok("[0.0,1.0]")},
          {"interp_array", "[[0,1,2],[0,1,4],[1.5,3],\"cubic\"]", ok("[2.3125,4.0]")},
          {"interp_array", "[[0,1,2],[0,1,4],[],\"cubic\"]", ok("[]")},
          {"interp_array", "[[],[],[1,2],\"linear\"]", ok("[0.0,0.0]")},
          {"interp_array", "[[1],[1e999],[1],\"linear\"]", s012::generic("interpolate", "interp_array")},
          {"interp_array", "[[0,1],[0,1],[0]]", s012::arity("interpolate", "interp_array", "4", 3)},
      });
}

// Both variables are also bounded below by zero, although no row says so: -2e-9 is infeasible. The
// comparisons have slack, since -1e-10 passes and so does 4.0000000005 against a limit of 4. A
// right-hand side shorter than the rows makes a point infeasible and leaves no vertices.
TEST(LinearProgramming, Vertices) {
  // The constraints are x <= 4, 2y <= 12 and 3x + 2y <= 18, each row paired with the limit at the
  // same index.
  const std::string rows = "[[1,0],[0,2],[3,2]]", rhs = "[4,12,18]";
  // Vertices come in the order of line pairs, with the axes after the rows: rows 1 and 2 meet at
  // (4, 6), which breaks the third row as 12 + 12 > 18, so (4, 3) from rows 1 and 3 leads the
  // list. The expected text fixes that order and the sign of a negative zero.
  s012::expect_replies(
      "linear_programming",
      {
          {"line_intersection_2d", "[1,1,2,1,-1,0]", ok("[1.0,1.0]")},
          {"line_intersection_2d", "[1,1,1,2,2,5]", ok("[]")},
          {"line_intersection_2d", "[1,1,1,2,2,1e999]", s012::generic("linear_programming", "line_intersection_2d")},
          {"is_feasible", "[[1,1]," + rows + "," + rhs + "]", ok("true")},
          {"is_feasible", "[[-1e-10,1]," + rows + "," + rhs + "]", ok("true")},
          {"is_feasible", "[[-2e-9,1]," + rows + "," + rhs + "]", ok("false")},
          {"is_feasible", "[[4.0000000005,0]," + rows + "," + rhs + "]", ok("true")},
          {"is_feasible", "[[5,0]," + rows + "," + rhs + "]", ok("false")},
          {"is_feasible", "[[1,1]," + rows + ",[4,12]]", ok("false")},
          {"is_feasible", "[[1,1,1],[[1]],[0.5]]", ok("false")},
          {"objective_value", "[[3,5],[2,6]]", ok("36.0")},
          {"objective_value", "[[3],[2,6]]", ok("6.0")},
          {"objective_value", "[[],[2,6]]", ok("0.0")},
          {"objective_value", "[[1e308,1e308],[10,10]]", s012::non_finite("linear_programming", "objective_value")},
          {"enumerate_vertices_2d", "[" + rows + "," + rhs + "]",
           ok("[[4.0,3.0],[4.0,0.0],[2.0,6.0],[-0.0,6.0],[0.0,0.0]]")},
          {"enumerate_vertices_2d", "[[],[]]", ok("[[0.0,0.0]]")},
          {"enumerate_vertices_2d", "[" + rows + ",[4,12]]", ok("[]")},
          {"enumerate_vertices_2d", "[[[1,0],[1]],[4,4]]", ok("[]")},
          // Three lines through (1, 1): the vertex appears once, where first found.
          {"enumerate_vertices_2d", "[[[1,1],[1,0],[0,1]],[2,1,1]]", ok("[[1.0,1.0],[1.0,0.0],[-0.0,1.0],[0.0,0.0]]")},
          {"enumerate_vertices_2d", "[[[1,0]]]", s012::arity("linear_programming", "enumerate_vertices_2d", "2", 1)},
          {"nope", "[]", s012::unknown("linear_programming", "nope")},
      });
}

// The solver's reply is x, y and the objective at the best vertex; on a tie the vertex enumerated
// first stays, so x + y <= 1 with equal weights gives (0, 1) and not (1, 0). An infeasible problem
// gives an empty list from the solver and 0.0 from dual_value.
TEST(LinearProgramming, SolveSensitivityTransport) {
  // Holds the rows and limits without the objective, because the objective comes first for the
  // solver and last for dual_value.
  const std::string lp = "[[1,0],[0,2],[3,2]],[4,12,18]";
  // Raising the third limit from 18 to 19 moves the optimum to (7/3, 6), worth 37, so the
  // sensitivity is 37 - 36 = 1; an index outside the rows gives 0.0. The transport cost fills
  // cells from the top left: 10 * 8 + 10 * 6 + 15 * 12 + 15 * 13 = 515. Surplus supply or unmet
  // demand adds no cost.
  s012::expect_replies(
      "linear_programming",
      {
          {"lp_solve_2var", "[[3,5]," + lp + "]", ok("[2.0,6.0,36.0]")},
          {"lp_solve_2var", "[[1,1],[[1,1]],[1]]", ok("[-0.0,1.0,1.0]")},
          {"lp_solve_2var", "[[1,1],[[1,0]],[-1]]", ok("[]")},
          // No unboundedness test: the best enumerated vertex of x - y <= 1.
          {"lp_solve_2var", "[[1,1],[[1,-1]],[1]]", ok("[1.0,0.0,1.0]")},
          // No value above -1e308: the first vertex with the value -1e308.
          {"lp_solve_2var", "[[-1,-1],[[-1,0]],[-1e308]]", ok("[1e+308,-0.0,-1e+308]")},
          {"dual_value", "[" + std::string("[[1,0],[0,2],[3,2]],[4,12,18]") + ",[3,5]]", ok("36.0")},
          {"dual_value", "[[[1,0]],[-1],[1,1]]", ok("0.0")},
          {"sensitivity_rhs", "[[3,5]," + lp + ",2,1]", ok("1.0")},
          {"sensitivity_rhs", "[[3,5]," + lp + ",3,1]", ok("0.0")},
          {"sensitivity_rhs", "[[3,5]," + lp + ",-1,1]", ok("0.0")},
          {"sensitivity_rhs", "[[3,5]," + lp + ",0,1e999]", s012::generic("linear_programming", "sensitivity_rhs")},
          {"transportation_cost", "[[20,30],[10,25,15],[[8,6,10],[9,12,13]]]", ok("515.0")},
          {"transportation_cost", "[[20,30],[10,25,15],[[8,6,10],[9,12]]]", ok("0.0")},
          {"transportation_cost", "[[],[10],[[1]]]", ok("0.0")},
          {"transportation_cost", "[[10],[1e999],[[1]]]", ok("0.0")},
          {"transportation_cost", "[[10],[4,4],[[1,2],[9,9]]]", ok("12.0")},
          {"transportation_cost", "[[5,5],[20],[[1],[2]]]", ok("15.0")},
          {"transportation_cost", "[[1e300],[1e300],[[1e300]]]", s012::non_finite("linear_programming", "transportation_cost")},
      });
}

}  // namespace
