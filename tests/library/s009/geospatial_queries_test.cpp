// geospatial.index, .join and .mapmatch of worker_s009 on generated data:
// - grid kNN returns exactly what the scan returns, in the plane and in both
//   degree frames, for queries inside and outside the grid's band and across
//   the antimeridian from the points; the scan's neighbours match
//   scipy's cKDTree (plane) and sklearn's BallTree with the haversine metric;
// - grid windows return the brute-force set;
// - within-distance joins match cKDTree / BallTree pairs, route matrices
//   scipy's csgraph Dijkstra, spherical point-to-segment distances the
//   cross-track formulas in Python's math;
// - the work and reply budgets at their edges (kNN, grid side, route
//   matrices, points times rings).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends generated points to the worker as JSON argument text and checks the reply records field by
// field, by position. Field 0 is the status: the tests expect 700 for accepted input and 719 where
// a budget is exceeded. Grid queries need a grid first, so grid_args has the worker build one and
// turns its record into the leading arguments of the later query. The expected values come from
// the worker's own scan, from loops in the test, or from a Python script whose printed numbers are
// read back in print order. Seeds are fixed, so the inputs repeat from run to run.
constexpr char kWorker[] = WORKER_S009_BIN;

// Parallel arrays: index i is the point's id in replies. Both must have the same length, because
// points_args sends xs.size() as the count for the two of them.
struct Points {
  std::vector<double> xs, ys;
};

// std::stoll throws on an element that does not begin with an integer, but stops quietly at the
// first character after one, so "3.5" would read as 3.
std::vector<int64_t> int_list(const std::string& list) {
  std::vector<int64_t> out;
  for (std::string_view f : json::split_array(list)) out.push_back(std::stoll(std::string(f)));
  return out;
}

std::vector<double> numbers(const std::string& list) { return json::parse_float64_array(list); }

// Points in frame 0 (x longitude): a cluster straddling the antimeridian, one
// near a pole and a spread elsewhere, so queries see every stop-bound case.
Points degree_points(uint64_t seed, int n) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points p;
  for (int i = 0; i < n; ++i) {
    double lon = 0, lat = 0;
    // The index picks the group, so ids tell where a point lies: for n = 600 there are 200 points
    // of each kind, interleaved.
    switch (i % 3) {
      case 0:
        lon = 170.0 + 20.0 * u(rng);
        // The draw runs from 170 to 190, and the part past 180 continues on the western side: 185
        // becomes -175.
        if (lon > 180.0) lon -= 360.0;
        lat = -20.0 + 40.0 * u(rng);
        break;
      case 1:
        lon = -180.0 + 360.0 * u(rng);
        lat = 75.0 + 15.0 * u(rng);
        break;
      default:
        lon = -60.0 + 80.0 * u(rng);
        lat = -50.0 + 60.0 * u(rng);
    }
    // Rounding to six decimals cannot push a coordinate out of range, since 180 and 90 are
    // multiples of the step themselves.
    p.xs.push_back(std::round(lon * 1e6) / 1e6);
    p.ys.push_back(std::round(lat * 1e6) / 1e6);
  }
  return p;
}

// Coordinates lie in [0, scale] on a 0.001 step. x is drawn before y, so swapping the two lines
// would change the points a seed gives.
Points plane_points(uint64_t seed, int n, double scale) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, scale);
  Points p;
  for (int i = 0; i < n; ++i) {
    p.xs.push_back(std::round(u(rng) * 1000) / 1000);
    p.ys.push_back(std::round(u(rng) * 1000) / 1000);
  }
  return p;
}

// The fields of a grid built by the worker, as the leading arguments of the
// grid queries: offsets, ids, xs, ys, n, side, origin x, origin y, cell w, h.
class GeoIndex : public LibrarySuite<kWorker> {
 protected:
  // Leaves out the enclosing brackets, so callers can put this text anywhere in an argument list
  // and add the outer "[" and "]" themselves.
  static std::string points_args(const Points& p) {
    return json_list(p.xs) + "," + json_list(p.ys) + "," + std::to_string(p.xs.size());
  }

  // target is the wanted number of points per cell. A build that is refused or has an unexpected
  // record shape gives an empty string, which callers must check before making a query from it.
  static std::string grid_args(const Points& p, int64_t frame, int64_t target) {
    const std::string pts = points_args(p);
    const std::vector<std::string> g = record_fields(
        call("geospatial.index", "grid_build_flat",
             "[" + pts + "," + std::to_string(frame) + "," + std::to_string(target) + "]"));
    if (g.size() != 17 || g[0] != "700") return "";
    // The record's field order differs from the argument order of the queries, hence the picking
    // by position. The fields go back as the text the worker wrote, so no parsing and reprinting
    // here can alter the origin or the cell size.
    return g[15] + "," + g[16] + "," + pts + "," + g[3] + "," + g[9] + "," + g[10] + "," + g[13] + "," + g[14];
  }

  // ids and distances of a GeoKnn reply; status in the first.
  struct Knn {
    // Stays empty when the reply does not have 11 fields, so a comparison with "700" fails instead
    // of an index running past the end.
    std::string status;
    std::vector<int64_t> ids;
    std::vector<double> dist;
  };
  static Knn knn(const std::string& reply) {
    const std::vector<std::string> f = record_fields(reply);
    Knn k;
    if (f.size() != 11) return k;
    k.status = f[0];
    k.ids = int_list(f[9]);
    k.dist = numbers(f[10]);
    return k;
  }
};

// The first argument is written first, whatever it means: worker calls pass the frame's x and y,
// while the BallTree script passes latitude and then longitude.
std::string coord(double x, double y) { return json_number(x) + "," + json_number(y); }

// Grid kNN equals the scan (same ids, same distance bits) everywhere,
// including queries beyond the grid's latitude band and across the
// antimeridian from most points.
TEST_F(GeoIndex, GridKnnEqualsScanInEveryFrame) {
  const Points deg = degree_points(7, 600);
  // Frame 1 has latitude in x, so exchanging the arrays gives the same places with the same ids.
  Points swapped{deg.ys, deg.xs};
  const Points plane = plane_points(8, 500, 5000.0);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> lon(-180.0, 180.0), lat(-90.0, 90.0), edge(178.0, 180.0);
  struct Setup {
    const Points* p;
    int64_t frame, metric;
  };
  // Each row is points, frame and metric: the two degree frames use metric 0, the plane uses
  // metric 2. The pointers refer to locals that outlive the loop.
  for (const Setup& s : {Setup{&deg, 0, 0}, Setup{&swapped, 1, 0}, Setup{&plane, 2, 2}}) {
    const std::string grid = grid_args(*s.p, s.frame, 4);
    ASSERT_FALSE(grid.empty()) << "frame " << s.frame;
    for (int q = 0; q < 60; ++q) {
      double qx = 0, qy = 0;
      if (s.frame == 2) {
        // The points span 0 to 5000, so this wider range also puts queries outside the grid on
        // each side.
        qx = std::uniform_real_distribution<double>(-2000.0, 7000.0)(rng);
        qy = std::uniform_real_distribution<double>(-2000.0, 7000.0)(rng);
      } else {
        // Every third query sits within two degrees of the antimeridian, on alternating sides: q =
        // 0 gives a longitude near -180, q = 3 one near 180.
        double qlon = q % 3 == 0 ? (q % 2 ? edge(rng) : -edge(rng)) : lon(rng);
        // Every fifth query lies between -89 and -86, south of all generated points, which reach
        // down to -50. q = 5 gives -86.5, and q = 15 combines this with a longitude next to the
        // antimeridian.
        double qlat = q % 5 == 0 ? -89.0 + 0.5 * (q % 7) : lat(rng);
        qx = s.frame == 0 ? qlon : qlat;
        qy = s.frame == 0 ? qlat : qlon;
      }
      for (int64_t k : {1, 5, 17}) {
        const std::string tail = "," + std::to_string(k) + "," + std::to_string(s.frame) + "," +
                                 std::to_string(s.metric) + "]";
        const std::string scan =
            call("geospatial.index", "knn_scan_flat", "[" + points_args(*s.p) + "," + coord(qx, qy) + tail);
        const std::string grid_reply = call("geospatial.index", "grid_knn_flat", "[" + grid + "," + coord(qx, qy) + tail);
        const Knn a = knn(scan), b = knn(grid_reply);
        // The scan is the yardstick here, so its failure ends the test, while a wrong grid reply
        // is recorded and the remaining queries still run.
        ASSERT_EQ(a.status, "700") << scan;
        EXPECT_EQ(b.status, "700") << grid_reply;
        // The lists are compared unsorted, so points at equal distance must come back in the same
        // order from both methods.
        EXPECT_EQ(a.ids, b.ids) << "frame " << s.frame << " query " << qx << "," << qy << " k " << k;
        EXPECT_EQ(a.dist, b.dist) << "frame " << s.frame << " query " << qx << "," << qy << " k " << k;
      }
    }
  }
}

// The scan's neighbours are the reference's: cKDTree in the plane, BallTree
// with the haversine metric on the 6371 km sphere in frame 0.
TEST_F(GeoIndex, ScanMatchesKdTreeAndBallTree) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, sklearn"), "python3-numpy", "python3-scipy", "python3-sklearn");
  const Points deg = degree_points(21, 300);
  const Points plane = plane_points(22, 300, 1000.0);
  std::string script =
      "import numpy as np\nfrom scipy.spatial import cKDTree\nfrom sklearn.neighbors import BallTree\n";
  script += "P = np.array(list(zip(" + json_list(plane.xs) + "," + json_list(plane.ys) + ")))\n";
  // The haversine metric of BallTree takes latitude first and both angles in radians, so ys
  // precede xs here and the queries below are written the same way round.
  script += "D = np.radians(np.array(list(zip(" + json_list(deg.ys) + "," + json_list(deg.xs) + "))))\n";
  script += "kd = cKDTree(P)\nbt = BallTree(D, metric='haversine')\n";
  // The queries are stored because each one is used twice, once in the script and once in the
  // worker call. The plane set must come first in both places, since the reference numbers are
  // read in sequence.
  std::vector<std::pair<double, double>> pq, dq;
  std::mt19937_64 rng(23);
  for (int q = 0; q < 20; ++q) {
    pq.emplace_back(std::uniform_real_distribution<double>(0, 1000)(rng),
                    std::uniform_real_distribution<double>(0, 1000)(rng));
    dq.emplace_back(std::uniform_real_distribution<double>(-180, 180)(rng),
                    std::uniform_real_distribution<double>(-80, 80)(rng));
  }
  // A query prints six ids and then six distances, 12 numbers in all. Seventeen significant digits
  // let a double survive the trip through text unchanged.
  for (const auto& [x, y] : pq)
    script += "d, i = kd.query([" + coord(x, y) + "], k=6)\nprint(*i)\nprint(*['%.17g' % v for v in d])\n";
  // BallTree returns angles in radians, and multiplying by 6371000 turns them into metres on the
  // sphere.
  for (const auto& [lon, lat] : dq)
    script += "d, i = bt.query(np.radians([[" + coord(lat, lon) +
              "]]), k=6)\nprint(*i[0])\nprint(*['%.17g' % (v * 6371000) for v in d[0]])\n";
  const std::vector<double> ref = python_numbers(script, "geo_knn_reference");
  ASSERT_EQ(ref.size(), 40u * 12u) << "scipy/sklearn did not run";
  // Start of the current query's block in ref: ids are at offsets 0 to 5, distances at 6 to 11.
  // Each check moves it on by 12, so the checks must run in the script's order.
  std::size_t at = 0;
  auto check = [&](const std::string& reply, double tol) {
    const Knn k = knn(reply);
    ASSERT_EQ(k.ids.size(), 6u) << reply;
    for (std::size_t j = 0; j < 6; ++j) {
      // The tolerance is relative for distances above 1 and absolute below that: at 1e-9, a
      // distance of 250,000 m may differ by 0.25 mm.
      EXPECT_NEAR(k.dist[j], ref[at + 6 + j], tol * std::max(1.0, ref[at + 6 + j])) << reply;
      // Ids agree unless two reference distances tie within the tolerance.
      const bool tie = (j > 0 && std::fabs(ref[at + 6 + j] - ref[at + 5 + j]) < 1e-6) ||
                       (j < 5 && std::fabs(ref[at + 7 + j] - ref[at + 6 + j]) < 1e-6);
      // Near a tie, rounding may put two neighbours in either order, so only the distance is
      // checked for that rank. The gap is tested against the rank before and the rank after, where
      // these exist.
      if (!tie) {
        EXPECT_EQ(static_cast<double>(k.ids[j]), ref[at + j]) << reply;
      }
    }
    at += 12;
  };
  for (const auto& [x, y] : pq)
    check(call("geospatial.index", "knn_scan_flat", "[" + points_args(plane) + "," + coord(x, y) + ",6,2,2]"), 1e-12);
  for (const auto& [lon, lat] : dq)
    check(call("geospatial.index", "knn_scan_flat", "[" + points_args(deg) + "," + coord(lon, lat) + ",6,0,0]"), 1e-9);
}

// Grid windows hold exactly the points a brute-force test finds.
TEST_F(GeoIndex, GridWindowsMatchBruteForce) {
  const Points plane = plane_points(31, 800, 100.0);
  const Points deg = degree_points(32, 800);
  std::mt19937_64 rng(33);
  for (int64_t frame : {2, 0}) {
    const Points& p = frame == 2 ? plane : deg;
    const std::string grid = grid_args(p, frame, 4);
    ASSERT_FALSE(grid.empty());
    for (int q = 0; q < 30; ++q) {
      double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      if (frame == 2) {
        // The range goes 10 past the points on either side, so windows can stick out of the grid.
        std::uniform_real_distribution<double> u(-10.0, 110.0);
        x0 = u(rng), x1 = u(rng), y0 = u(rng), y1 = u(rng);
      } else {
        std::uniform_real_distribution<double> ulon(-180.0, 180.0), ulat(-90.0, 90.0);
        x0 = ulon(rng), x1 = ulon(rng), y0 = ulat(rng), y1 = ulat(rng);
      }
      // Gives ordered corners. In frame 0 this also means that no window crosses the antimeridian:
      // longitudes 170 and -170 become the wide window from -170 to 170.
      if (x0 > x1) std::swap(x0, x1);
      if (y0 > y1) std::swap(y0, y1);
      std::vector<int64_t> want;
      // All four edges are inclusive. Ids are collected in ascending order, which the comparisons
      // below rely on.
      for (std::size_t i = 0; i < p.xs.size(); ++i)
        if (x0 <= p.xs[i] && p.xs[i] <= x1 && y0 <= p.ys[i] && p.ys[i] <= y1) want.push_back(static_cast<int64_t>(i));
      const std::string window = coord(x0, y0) + "," + coord(x1, y1) + "," + std::to_string(frame) + "]";
      const std::vector<std::string> g = record_fields(call("geospatial.index", "grid_window_flat", "[" + grid + "," + window));
      const std::vector<std::string> s =
          record_fields(call("geospatial.index", "window_scan_flat", "[" + points_args(p) + "," + window));
      ASSERT_EQ(g.size(), 8u);
      ASSERT_EQ(s.size(), 8u);
      std::vector<int64_t> got = int_list(g[7]);
      // The scan's list is not sorted first, so it must arrive in ascending id order. The grid's
      // list may come in another order and is sorted before its comparison.
      EXPECT_EQ(int_list(s[7]), want);
      // Checked apart from the set itself, so that a point reported twice shows up as a duplicate
      // and not just as a different list.
      EXPECT_EQ(std::set<int64_t>(got.begin(), got.end()).size(), got.size());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
    }
  }
}

// k equals n, so n times k is 8192 * 8192 = 67,108,864 = 2^26 in the accepted case and 67,125,249
// in the refused one. A refusal is still a full record of 11 fields, with a neighbour count of 0.
TEST_F(GeoIndex, KnnWorkBudgetEdge) {
  for (int n : {8192, 8193}) {
    const Points p = plane_points(41, n, 10.0);
    const std::string args = "[" + points_args(p) + ",0,0," + std::to_string(n) + ",2,2]";
    const std::vector<std::string> f = record_fields(call("geospatial.index", "knn_scan_flat", args));
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0], n == 8192 ? "700" : "719");
    EXPECT_EQ(f[2], n == 8192 ? "8192" : "0");
  }
}

// A grid side at its cap: 1,048,576 points at one per cell give 1024 cells
// a side, and the upper edge lands in the last row and column.
TEST_F(GeoIndex, GridSideCap) {
  Points p;
  // Point i is at column i % 1024 and row i / 1024 (integer division), which fills the square from
  // (0, 0) to (1023, 1023) with one point per position.
  for (int i = 0; i < 1048576; ++i) {
    p.xs.push_back(i % 1024);
    p.ys.push_back(i / 1024);
  }
  const std::vector<std::string> g = record_fields(
      call("geospatial.index", "grid_build_flat", "[" + points_args(p) + ",2,1]"));
  ASSERT_EQ(g.size(), 17u);
  EXPECT_EQ(g[0], "700");
  EXPECT_EQ(g[3], "1024");
  EXPECT_EQ(g[5], "1048576");
  const std::vector<int64_t> ids = int_list(g[16]);
  ASSERT_EQ(ids.size(), 1048576u);
  EXPECT_EQ(ids.back(), 1048575);  // (1023, 1023) lands in the last cell
  const std::vector<int64_t> offsets = int_list(g[15]);
  // There is one more offset than there are cells, so a cell's ids run from its own offset to the
  // next. A last cell starting at 1,048,575 leaves exactly one of the 1,048,576 points for it.
  ASSERT_EQ(offsets.size(), 1048577u);
  EXPECT_EQ(offsets[1048575], 1048575);
  EXPECT_EQ(g[6], "1");
}

// f must have at least 13 fields, so callers check the size first. If the two lists differ in
// length, the surplus is dropped and shows up as missing pairs in the comparison.
std::vector<std::pair<int64_t, int64_t>> pairs_of(const std::vector<std::string>& f) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const std::vector<int64_t> a = int_list(f[11]), b = int_list(f[12]);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.emplace_back(a[i], b[i]);
  return out;
}

// Pairs within the radius, ordered by A then B, as cKDTree (plane) and
// BallTree with the haversine metric (frame 0, metric 0) find them. The radius
// keeps clear of every pair distance by far more than rounding.
TEST_F(GeoIndex, WithinJoinMatchesKdTreeAndBallTree) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, sklearn"), "python3-numpy", "python3-scipy", "python3-sklearn");
  const Points a = plane_points(51, 300, 1000.0), b = plane_points(52, 400, 1000.0);
  const Points da = degree_points(53, 200), db = degree_points(54, 300);
  // out prints the number of pairs and then the pairs, so two results of unknown length can follow
  // each other in one output. It sorts each id list because the tree queries do not promise an
  // order.
  std::string script =
      "import numpy as np\nfrom scipy.spatial import cKDTree\nfrom sklearn.neighbors import BallTree\n"
      "def out(lists):\n  pairs = [(i, j) for i, js in enumerate(lists) for j in sorted(js)]\n"
      "  print(len(pairs))\n  for i, j in pairs: print(i, j)\n";
  script += "A = np.array(list(zip(" + json_list(a.xs) + "," + json_list(a.ys) + ")))\n";
  script += "B = np.array(list(zip(" + json_list(b.xs) + "," + json_list(b.ys) + ")))\n";
  script += "out(cKDTree(B).query_ball_point(A, r=37.5))\n";
  script += "DA = np.radians(np.array(list(zip(" + json_list(da.ys) + "," + json_list(da.xs) + "))))\n";
  script += "DB = np.radians(np.array(list(zip(" + json_list(db.ys) + "," + json_list(db.xs) + "))))\n";
  // The radius is an angle here: 300 km over 6371 km is about 0.0471 radians.
  script += "out(BallTree(DB, metric='haversine').query_radius(DA, r=300000.0 / 6371000))\n";
  const std::vector<double> ref = python_numbers(script, "geo_join_reference");
  ASSERT_FALSE(ref.empty()) << "scipy/sklearn did not run";
  std::size_t at = 0;
  // Reads the next result block and moves the shared position past it. The first call therefore
  // yields the plane pairs and the second the spherical ones. ref.at throws if the output ends
  // early.
  auto expected = [&]() {
    std::vector<std::pair<int64_t, int64_t>> out;
    const auto n = static_cast<std::size_t>(ref.at(at++));
    for (std::size_t k = 0; k < n; ++k, at += 2)
      out.emplace_back(static_cast<int64_t>(ref.at(at)), static_cast<int64_t>(ref.at(at + 1)));
    return out;
  };
  const std::vector<std::string> plane = record_fields(call(
      "geospatial.join", "join_within_flat", "[" + points_args(a) + "," + points_args(b) + ",37.5,2,2,4194304]"));
  ASSERT_EQ(plane.size(), 14u);
  EXPECT_EQ(plane[0], "700");
  EXPECT_EQ(pairs_of(plane), expected());
  // Frame 0 rejects a box across the antimeridian: keep the A points clear of
  // it and of the poles.
  Points da_ok;
  // At 70 degrees of latitude, 300 km spans about 2.7 degrees of latitude and 7.9 of longitude, so
  // a box around a kept point stays short of 180 and of the pole. Of the three groups in
  // degree_points only the spread one passes, which leaves 66 of the 200 points.
  for (std::size_t i = 0; i < da.xs.size(); ++i)
    if (std::fabs(da.xs[i]) < 150.0 && std::fabs(da.ys[i]) < 70.0) {
      da_ok.xs.push_back(da.xs[i]);
      da_ok.ys.push_back(da.ys[i]);
    }
  std::vector<std::pair<int64_t, int64_t>> want;
  {
    std::vector<std::pair<int64_t, int64_t>> all = expected();
    // The reference numbers the A points before filtering, the worker after it. This maps the old
    // index to the new one, with -1 for dropped points: index 2 becomes 0 and 5 becomes 1, so pair
    // (5, j) turns into (1, j). The order of the pairs is kept.
    std::vector<int64_t> renumber(da.xs.size(), -1);
    int64_t next = 0;
    // This condition must stay identical to the one that fills da_ok, or the new numbers would
    // point at other points.
    for (std::size_t i = 0; i < da.xs.size(); ++i)
      if (std::fabs(da.xs[i]) < 150.0 && std::fabs(da.ys[i]) < 70.0) renumber[i] = next++;
    for (const auto& [i, j] : all)
      if (renumber[static_cast<std::size_t>(i)] >= 0) want.emplace_back(renumber[static_cast<std::size_t>(i)], j);
  }
  const std::vector<std::string> sphere = record_fields(call(
      "geospatial.join", "join_within_flat", "[" + points_args(da_ok) + "," + points_args(db) + ",300000,0,0,4194304]"));
  ASSERT_EQ(sphere.size(), 14u);
  EXPECT_EQ(sphere[0], "700");
  EXPECT_EQ(pairs_of(sphere), want);
  // Without this, two empty lists would agree and the comparison would prove nothing.
  EXPECT_FALSE(want.empty());
}

// Road-network distances agree with scipy's Dijkstra on a random directed
// graph whose edge lengths are the plane distances between its nodes.
TEST_F(GeoIndex, NetworkMatrixMatchesScipyDijkstra) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  const Points nodes = plane_points(61, 60, 100.0);
  std::mt19937_64 rng(62);
  std::vector<int64_t> from, to;
  // Random ends can give self-loops and repeated edges, which the worker receives as they are.
  for (int k = 0; k < 200; ++k) {
    from.push_back(static_cast<int64_t>(rng() % 60));
    to.push_back(static_cast<int64_t>(rng() % 60));
  }
  // Origin 5 appears twice and must give the same row twice. Node 0 is both an origin and a
  // destination, which covers the zero distance from a node to itself.
  const std::vector<int64_t> origins = {0, 5, 17, 5}, dests = {1, 2, 3, 40, 59, 0};
  std::string script = "import numpy as np\nfrom scipy.sparse import csr_matrix\n"
                       "from scipy.sparse.csgraph import dijkstra\n";
  script += "X = np.array(" + json_list(nodes.xs) + ")\nY = np.array(" + json_list(nodes.ys) + ")\n";
  script += "f = np.array(" + int_list_text(from) + ")\nt = np.array(" + int_list_text(to) + ")\n";
  // A zero in the dense matrix means no edge once it is made sparse. Self-loops are left out
  // because they cannot shorten a route. An unreachable node is printed as -1, which no real
  // distance can be.
  script += "w = np.hypot(X[f] - X[t], Y[f] - Y[t])\n"
            "best = {}\n"
            "for a, b, c in zip(f, t, w):\n"
            "  if a != b: best[(a, b)] = min(best.get((a, b), np.inf), c)\n"
            "M = np.zeros((60, 60))\n"
            "for (a, b), c in best.items(): M[a, b] = c\n"
            "D = dijkstra(csr_matrix(M), directed=True, indices=" + int_list_text(origins) + ")\n"
            "for row in D:\n  print(*['%.17g' % (-1 if np.isinf(row[j]) else row[j]) for j in " + int_list_text(dests) + "])\n";
  const std::vector<double> ref = python_numbers(script, "geo_network_reference");
  ASSERT_EQ(ref.size(), origins.size() * dests.size()) << "scipy did not run";
  // The counts 200, 4 and 6 are written out by hand and must follow the lengths of the edge,
  // origin and destination lists.
  const std::vector<std::string> f = record_fields(call(
      "geospatial.join", "network_route_matrix_flat",
      "[" + points_args(nodes) + "," + int_list_text(from) + "," + int_list_text(to) + ",200," + int_list_text(origins) + ",4," + int_list_text(dests) +
          ",6,2,2]"));
  ASSERT_EQ(f.size(), 11u);
  EXPECT_EQ(f[0], "700");
  const std::vector<double> d = numbers(f[9]);
  std::vector<bool> reached;
  for (std::string_view r : json::split_array(f[10])) reached.push_back(r == "true");
  ASSERT_EQ(d.size(), ref.size());
  ASSERT_EQ(reached.size(), ref.size());
  int64_t unreachable = 0;
  // The cells run row by row, one row per origin: i = 11 is row 1, column 5, so from node 5 to
  // node 0.
  for (std::size_t i = 0; i < ref.size(); ++i) {
    EXPECT_EQ(reached[i], ref[i] >= 0) << i;
    // The worker gives 0.0 for an unreachable pair, the same as for a node to itself, so the
    // reached flag is what tells them apart.
    EXPECT_NEAR(d[i], ref[i] >= 0 ? ref[i] : 0.0, 1e-9) << i;
    unreachable += ref[i] < 0;
  }
  EXPECT_EQ(f[4], std::to_string(unreachable));
}

// 2048 x 2048 cells are accepted, one row more is refused; a matrix whose
// text could not fit one reply is refused the same way.
TEST_F(GeoIndex, RouteMatrixCaps) {
  // The 64 MiB checked below leave 16 bytes for each of 4,194,304 cells. Distances between equal
  // points print as short zeros and fit, while those to the spread points have long fractions and
  // do not.
  Points same, spread;
  for (int i = 0; i < 2049; ++i) {
    same.xs.push_back(0);
    same.ys.push_back(0);
    spread.xs.push_back(1000.0 + i * 0.123456789012);
    spread.ys.push_back(i * 0.987654321098);
  }
  Points o2048 = same;
  o2048.xs.pop_back();
  o2048.ys.pop_back();
  const std::string ok = call("geospatial.join", "route_matrix_flat",
                              "[" + points_args(o2048) + "," + points_args(o2048) + ",2,2]");
  // rfind from position 0 tests for a prefix without searching the rest of a reply that is
  // megabytes long; the failure message is cut for the same reason.
  EXPECT_EQ(ok.rfind(R"({"result":{"__corvane_struct":"GeoRouteMatrix","v":[700,2048,2048,4194304,0,false,true,0.0,0.0,[)", 0), 0u)
      << ok.substr(0, 200);
  EXPECT_LE(ok.size(), 64u * 1024 * 1024);
  // 2049 * 2048 is 4,196,352 cells. The refusal repeats the requested sizes but reports zero cells
  // and empty lists.
  EXPECT_EQ(call("geospatial.join", "route_matrix_flat", "[" + points_args(same) + "," + points_args(o2048) + ",2,2]"),
            R"({"result":{"__corvane_struct":"GeoRouteMatrix","v":[719,2049,2048,0,0,false,false,0.0,0.0,[],[]]}})");
  Points s2048 = spread;
  s2048.xs.pop_back();
  s2048.ys.pop_back();
  // Both sizes are within the cap here, so the length of the text alone causes the refusal.
  EXPECT_EQ(call("geospatial.join", "route_matrix_flat", "[" + points_args(o2048) + "," + points_args(s2048) + ",2,2]"),
            R"({"result":{"__corvane_struct":"GeoRouteMatrix","v":[719,2048,2048,0,0,false,false,0.0,0.0,[],[]]}})");
}

// Spherical point-to-segment distances inside the segment are the
// cross-track distances of the Python math formulas.
TEST_F(GeoIndex, SphericalPointToSegmentMatchesCrossTrack) {
  // Each case is the point, the segment's start and its end, as longitude then latitude. The first
  // point is one degree north of a segment on the equator, so its distance is about 111,195 m.
  const std::vector<std::vector<double>> cases = {
      {5, 1, 0, 0, 10, 0}, {45, 68, 0, 60, 90, 60}, {-70, -33, -75, -30, -60, -35}, {100, 10.5, 95, 10, 110, 12}};
  std::string script = "from math import *\n"
                       "R = 6371.0\n"
                       "def brg(p1, l1, p2, l2):\n"
                       "  p1, p2, dl = radians(p1), radians(p2), radians(l2 - l1)\n"
                       "  return atan2(sin(dl) * cos(p2), cos(p1) * sin(p2) - sin(p1) * cos(p2) * cos(dl))\n"
                       "def hav(p1, l1, p2, l2):\n"
                       "  a = sin(radians(p2 - p1) / 2) ** 2 + cos(radians(p1)) * cos(radians(p2)) * sin(radians(l2 - l1) / 2) ** 2\n"
                       "  return 2 * asin(min(1, sqrt(a)))\n";
  // Takes the angle from start to point and the difference between the bearings to the point and
  // to the end. abs drops the sign that tells the side, and R * 1000 gives metres. The Python
  // functions take latitude first, hence the swapped indices.
  for (const auto& c : cases)
    script += "print('%.17g' % (abs(asin(sin(hav(" + json_number(c[3]) + "," + json_number(c[2]) + "," +
              json_number(c[1]) + "," + json_number(c[0]) + ")) * sin(brg(" + json_number(c[3]) + "," +
              json_number(c[2]) + "," + json_number(c[1]) + "," + json_number(c[0]) + ") - brg(" +
              json_number(c[3]) + "," + json_number(c[2]) + "," + json_number(c[5]) + "," + json_number(c[4]) +
              "))) * R * 1000)))\n";
  const std::vector<double> ref = python_numbers(script, "geo_cross_track_reference");
  ASSERT_EQ(ref.size(), cases.size()) << "python did not run";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The call takes six separate numbers, not a list, so the brackets of json_list are cut off.
    const std::vector<std::string> f = record_fields(call(
        "geospatial.mapmatch", "point_to_segment_flat",
        "[" + json_list(c).substr(1, json_list(c).size() - 2) + ",0,0]"));
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0], "700");
    // The cross-track formula measures to the whole great circle, so it equals the segment
    // distance only if the nearest point lies between the ends.
    EXPECT_EQ(f[3], "0") << "the nearest point lies inside segment " << i;
    EXPECT_NEAR(std::stod(f[2]), ref[i], 1e-6 * ref[i]) << i;
  }
}

// Points times rings above 2^26 is refused before anything is built.
TEST_F(GeoIndex, RingsJoinPairBudget) {
  for (int64_t n : {8192, 8193}) {
    const Points p = plane_points(71, static_cast<int>(n), 10.0);
    // n + 1 offsets, all zero, describe n rings without a vertex. This reaches the pair limit with
    // no ring data to send.
    const std::vector<int64_t> offsets(static_cast<std::size_t>(n) + 1, 0);
    const std::vector<std::string> f = record_fields(call("geospatial.join", "join_point_in_rings_flat",
                                                   "[" + points_args(p) + ",[],[]," + int_list_text(offsets) + "," +
                                                       std::to_string(n) + ",2]"));
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[0], n == 8192 ? "700" : "719");
    // 8192 * 8192 is exactly 2^26 and still accepted; 8193 of each gives 67,125,249. The zero
    // counts in the refused case show that no pair was counted and no ring was skipped.
    EXPECT_EQ(f[8], n == 8192 ? std::to_string(8192 * 8192) : "0");
    EXPECT_EQ(f[9], n == 8192 ? "8192" : "0");  // every ring is empty: skipped
  }
}

}  // namespace
}  // namespace vorn::testing
