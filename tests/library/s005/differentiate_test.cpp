// differentiate on worker_s005 against NumPy over generated samples:
// gradient on non-uniform grids against numpy.gradient(edge_order=1), the
// uniform-grid forms against numpy.gradient and numpy.diff, and the
// polynomial derivative against numpy's polyder.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Compares five worker functions with NumPy on the same samples. One script prints the five
// reference results as a single flat list, which the checks cut up by offset, so the print order
// in the script and the offsets must change together.
constexpr char kWorker[] = WORKER_S005_BIN;
class Differentiate : public LibrarySuite<kWorker> {};

const std::string M = "differentiate";

TEST_F(Differentiate, AgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(54111);
  std::uniform_real_distribution<double> u(-4, 4);
  for (std::size_t n : {3u, 17u, 400u}) {
    std::vector<double> x(n), y(n);
    for (double& v : x) v = u(rng);
    // np.gradient takes x as coordinates, and sorting keeps its steps from changing sign.
    std::sort(x.begin(), x.end());
    for (std::size_t i = 0; i < n; ++i) y[i] = std::sin(x[i]) * 3 + u(rng) * 0.1;
    const std::string X = json_list(x), Y = json_list(y);
    // A power of two, so dividing by h or by its square adds no rounding of its own.
    const double h = 0.125;
    const std::vector<double> ref = numpy_numbers(
        "x=np.array(" + X + ");y=np.array(" + Y + ")\n"
        "for t in np.gradient(y,x,edge_order=1): print(repr(float(t)))\n"
        "for t in np.gradient(y," + json_number(h) + ",edge_order=1): print(repr(float(t)))\n"
        "for t in np.diff(y)/" + json_number(h) + ": print(repr(float(t)))\n"
        "for t in np.diff(y,2)/(" + json_number(h) + "**2): print(repr(float(t)))\n"
        "for t in np.polynomial.polynomial.polyder(y): print(repr(float(t)))\n",
        "s005_differentiate_numpy");
    // The parts hold n, n, n - 1, n - 2 and n - 1 values; for n = 3 that is 11, starting at 0, 3,
    // 6, 8 and 9. A shorter list must stop here, since part would read past its end.
    ASSERT_EQ(ref.size(), 5 * n - 4);
    auto part = [&](std::size_t from, std::size_t count) {
      return std::vector<double>(ref.begin() + static_cast<std::ptrdiff_t>(from),
                                 ref.begin() + static_cast<std::ptrdiff_t>(from + count));
    };
    const std::string args = "[" + Y + "," + json_number(h) + "]";
    expect_close_mixed(reply_numbers(call(M, "gradient", "[" + Y + "," + X + "]")), part(0, n), 1e-9, "gradient");
    expect_close_mixed(reply_numbers(call(M, "derivative_central", args)), part(n, n), 1e-12, "central");
    expect_close_mixed(reply_numbers(call(M, "derivative_forward", args)), part(2 * n, n - 1), 1e-12, "forward");
    expect_close_mixed(reply_numbers(call(M, "second_derivative", args)), part(3 * n - 1, n - 2), 1e-9, "second");
    // Y is read here as coefficients from the constant term up. The tolerance is 0 because each
    // result is a single product k * y[k]: {5, 2, 3} gives {2, 6}.
    expect_close_mixed(reply_numbers(call(M, "poly_derivative_coeffs", "[" + Y + "]")), part(4 * n - 3, n - 1), 0,
                       "polyder");
  }
}

}  // namespace
}  // namespace vorn::testing
