// Rings, clips, points in rings and hulls of generated shapes (plane frame)
// against shapely, and the size limits of geospatial.polygon with inputs too
// long for a case file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Drives the geospatial and hull functions of a worker process with generated rings and compares
// the replies with shapely, or with literal replies where a size limit is probed. Each shapely
// test seeds its own generator, sends the shapes through call, runs a Python script on the same
// coordinates, and matches the two by position. Replies are read as flat token lists, so the field
// indexes in the tests depend on the order of the record's fields. Size assertions come before
// indexing, because a reply without a record yields no tokens. The two limit tests run no Python.
constexpr char kWorker[] = WORKER_S009_BIN;
// The worker path is a template argument, which a string literal cannot be, hence the named array
// above.
class GeoShapes : public LibrarySuite<kWorker> {};

const std::string kPolygon = "geospatial.polygon";

// The scalar tokens of a record reply after its "v":[ (lists flattened).
std::vector<std::string> record_tokens(const std::string& reply) {
  std::vector<std::string> out;
  std::size_t at = reply.find("\"v\":[");
  // A reply that holds no record gives an empty list, which the callers' size assertions turn into
  // a failure before any index is used.
  if (at == std::string::npos) return out;
  std::string cur;
  for (std::size_t i = at + 5; i < reply.size(); ++i) {
    const char c = reply[i];
    // Every bracket or comma ends a token, and empty tokens are dropped, so [700,3,[1,2],[]] gives
    // 700, 3, 1, 2. An empty list leaves no trace, and a string holding a comma would be split.
    if (c == ',' || c == '[' || c == ']' || c == '}') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  return out;
}

// The (x, y) of every Point in a reply, in order.
std::vector<double> point_coords(const std::string& reply) {
  std::vector<double> out;
  // Searching again from at + 1 moves on to the next point's record. The offset 5 used below is
  // the length of the "v":[ marker.
  for (std::size_t at = reply.find("\"v\":["); at != std::string::npos; at = reply.find("\"v\":[", at + 1)) {
    char* end = nullptr;
    out.push_back(std::strtod(reply.c_str() + at + 5, &end));
    // The first strtod leaves end on the comma after x, so end + 1 is where y starts.
    out.push_back(std::strtod(end + 1, nullptr));
  }
  return out;
}

// A JSON list of numbers is also a Python list literal, so the script and the request carry the
// same text for each coordinate.
std::string py_list(const std::vector<double>& v) { return json_list(v); }

// A star-shaped simple ring about (cx, cy): angles ascending, radii random.
void star_ring(std::mt19937_64& rng, int n, double cx, double cy, std::vector<double>& xs, std::vector<double>& ys) {
  std::uniform_real_distribution<double> radius(1.0, 3.0);
  xs.clear();
  ys.clear();
  for (int i = 0; i < n; ++i) {
    // With radius in [1, 3) the offset lies between 1/6 and 1/2 of a step, so vertex i stays in
    // its own sector and the angles must ascend. Neighbours are at most 4/3 of a step apart, 120
    // degrees for n = 4, which keeps the centre inside and the ring simple and counter-clockwise.
    const double a = 6.283185307179586 * (i + 0.5 * radius(rng) / 3.0) / n;
    // A second draw, independent of the angle's. The order of the two draws decides which ring a
    // seed gives.
    const double r = radius(rng);
    xs.push_back(cx + r * std::cos(a));
    ys.push_back(cy + r * std::sin(a));
  }
}

// Being a char array, it is wrapped in std::string wherever script text is added to it with +.
const char kShapelyHeader[] = "from shapely.geometry import Polygon, Point, MultiPoint\n";

TEST_F(GeoShapes, RingAreaPerimeterAndConvexityMatchShapely) {
  VORN_NEED_REFERENCE(python_imports("shapely"), "python3-shapely");
  std::mt19937_64 rng(20240601);
  for (int round = 0; round < 12; ++round) {
    std::vector<double> xs, ys;
    star_ring(rng, 5 + round, 0.25 * round, -0.5 * round, xs, ys);
    const std::string n = std::to_string(xs.size());
    const auto t = record_tokens(call(kPolygon, "ring_report_flat", "[" + json_list(xs) + "," + json_list(ys) + "," + n + ",2]"));
    // The report has no list of varying length, so the count is the same for every ring and fixed
    // indexes can be used below.
    ASSERT_EQ(t.size(), 22u);
    // Shapely has no convexity flag in use here: the ring counts as convex when its hull adds no
    // area beyond a relative 1e-12.
    const auto ref = python_numbers(std::string(kShapelyHeader) + "xs=" + py_list(xs) + "\nys=" + py_list(ys) +
                                        "\np=Polygon(list(zip(xs,ys)))\n"
                                        "print(p.area, p.length, int(abs(p.convex_hull.area-p.area)<=1e-12*p.area),"
                                        " int(p.is_valid), int(p.exterior.is_ccw))\n",
                                    "geo_ring_report");
    ASSERT_EQ(ref.size(), 5u);
    const double area = std::strtod(t[5].c_str(), nullptr), perimeter = std::strtod(t[10].c_str(), nullptr);
    EXPECT_NEAR(area, ref[0], 1e-12 * ref[0]) << "round " << round;
    EXPECT_NEAR(perimeter, ref[1], 1e-12 * ref[1]) << "round " << round;
    EXPECT_EQ(t[16], ref[2] == 1 ? "true" : "false") << "convex, round " << round;
    // The sense is inverted: shapely reports validity, while the token reports self-intersection.
    EXPECT_EQ(t[12], ref[3] == 1 ? "false" : "true") << "self-intersecting, round " << round;
    EXPECT_EQ(t[7], ref[4] == 1 ? "1" : "-1") << "orientation, round " << round;
  }
}

TEST_F(GeoShapes, PointsInRingMatchShapely) {
  VORN_NEED_REFERENCE(python_imports("shapely"), "python3-shapely");
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-3.5, 3.5);
  for (int round = 0; round < 6; ++round) {
    std::vector<double> xs, ys, qx, qy;
    star_ring(rng, 6 + 3 * round, 0, 0, xs, ys);
    // The square reaches 3.5 while the ring stays within radius 3, so points can fall outside as
    // well as inside.
    for (int k = 0; k < 300; ++k) {
      qx.push_back(coord(rng));
      qy.push_back(coord(rng));
    }
    // The ring's own vertices lie on its boundary.
    qx.insert(qx.end(), xs.begin(), xs.end());
    qy.insert(qy.end(), ys.begin(), ys.end());
    const std::string m = std::to_string(qx.size()), n = std::to_string(xs.size());
    const auto t = record_tokens(call(kPolygon, "points_in_ring_flat",
                                      "[" + json_list(qx) + "," + json_list(qy) + "," + m + "," + json_list(xs) + "," +
                                          json_list(ys) + "," + n + ",2]"));
    // Six scalars precede the list of classes, one per query point: 300 random points and 6
    // vertices make 312 tokens in round 0.
    ASSERT_EQ(t.size(), 6 + qx.size());
    EXPECT_EQ(t[0], "700");
    const auto ref = python_numbers(std::string(kShapelyHeader) + "xs=" + py_list(xs) + "\nys=" + py_list(ys) +
                                        "\nqx=" + py_list(qx) + "\nqy=" + py_list(qy) +
                                        "\np=Polygon(list(zip(xs,ys)))\n"
                                        "for x,y in zip(qx,qy):\n"
                                        "  q=Point(x,y)\n"
                                        "  print(2 if p.exterior.distance(q)==0 else (1 if p.contains(q) else 0))\n",
                                    "geo_points_in_ring");
    ASSERT_EQ(ref.size(), qx.size());
    for (std::size_t k = 0; k < qx.size(); ++k) {
      // Classes are 2 on the boundary, 1 inside and 0 outside. The script tests the boundary first
      // because shapely's contains is false there and would give 0.
      EXPECT_EQ(std::atoi(t[6 + k].c_str()), static_cast<int>(ref[k]))
          << "point (" << qx[k] << ", " << qy[k] << "), round " << round;
    }
  }
}

TEST_F(GeoShapes, ConvexClipAreaMatchesShapelyIntersection) {
  VORN_NEED_REFERENCE(python_imports("shapely"), "python3-shapely");
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> coord(-2.5, 2.5);
  for (int round = 0; round < 20; ++round) {
    std::vector<double> sx, sy, px, py;
    star_ring(rng, 4 + round % 9, 0, 0, sx, sy);
    for (int k = 0; k < 12; ++k) {
      // The shift by 1 puts the clip points off the subject's centre, so the clip ring tends to
      // cut the star rather than surround it.
      px.push_back(coord(rng) + 1.0);
      py.push_back(coord(rng));
    }
    // The clip ring is shapely's hull of random points, without its closing vertex.
    const auto hull = python_numbers(std::string(kShapelyHeader) + "px=" + py_list(px) + "\npy=" + py_list(py) +
                                         "\nh=MultiPoint(list(zip(px,py))).convex_hull\n"
                                         "for x,y in list(h.exterior.coords)[:-1]: print(x, y)\n",
                                     "geo_clip_hull");
    // Three vertices of two coordinates each are the least a ring can have.
    ASSERT_GE(hull.size(), 6u);
    std::vector<double> cx, cy;
    for (std::size_t i = 0; i + 1 < hull.size(); i += 2) {
      cx.push_back(hull[i]);
      cy.push_back(hull[i + 1]);
    }
    const auto t = record_tokens(call(kPolygon, "ring_intersect_convex_flat",
                                      "[" + json_list(sx) + "," + json_list(sy) + "," + std::to_string(sx.size()) +
                                          "," + json_list(cx) + "," + json_list(cy) + "," +
                                          std::to_string(cx.size()) + ",2]"));
    // Only a lower bound: seven scalars come first, then the clipped coordinates, whose number
    // varies and may be zero.
    ASSERT_GE(t.size(), 7u);
    EXPECT_EQ(t[0], "700");
    EXPECT_EQ(t[6], "true");
    const auto ref = python_numbers(std::string(kShapelyHeader) + "sx=" + py_list(sx) + "\nsy=" + py_list(sy) +
                                        "\ncx=" + py_list(cx) + "\ncy=" + py_list(cy) +
                                        "\nprint(Polygon(list(zip(sx,sy))).intersection(Polygon(list(zip(cx,cy)))).area)\n",
                                    "geo_clip_area");
    ASSERT_EQ(ref.size(), 1u);
    // Area is compared, not vertices, so neither the starting vertex nor the way a non-convex
    // overlap is traced matters. The 1 + ref term keeps the tolerance at 1e-9 when the overlap is
    // empty.
    EXPECT_NEAR(std::strtod(t[4].c_str(), nullptr), ref[0], 1e-9 * (1 + ref[0])) << "round " << round;
  }
}

TEST_F(GeoShapes, ConvexHullMatchesShapely) {
  VORN_NEED_REFERENCE(python_imports("shapely"), "python3-shapely");
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> grid(-20, 20);  // repeats and collinear runs on purpose
  for (int round = 0; round < 10; ++round) {
    std::vector<double> xs, ys;
    std::string pts = "[";
    for (int k = 0; k < 40 + 40 * round; ++k) {
      // Multiples of 0.5 and 0.25 are exact in binary, so collinear points are exactly collinear
      // and the hulls can be compared without a tolerance.
      xs.push_back(grid(rng) * 0.5);
      ys.push_back(grid(rng) * 0.25);
      pts += (k ? "," : "") + std::string("{\"v\":[") + json_number(xs.back()) + "," + json_number(ys.back()) + "]}";
    }
    const auto got = point_coords(call("geometry", "convex_hull", "[" + pts + "]]"));
    // shapely's hull, counter-clockwise from the smallest (x, y), no repeats.
    const auto ref = python_numbers(
        std::string(kShapelyHeader) + "from shapely.geometry.polygon import orient\nxs=" + py_list(xs) +
            "\nys=" + py_list(ys) +
            "\nh=orient(MultiPoint(list(zip(xs,ys))).convex_hull, 1.0)\n"
            "c=list(h.exterior.coords)[:-1]\n"
            "k=c.index(min(c))\n"
            "for x,y in c[k:]+c[:k]: print(x, y)\n",
        "geo_hull");
    // Order counts too: the reply must start at the smallest (x, y), run counter-clockwise and
    // leave out points in the middle of an edge.
    EXPECT_EQ(got, ref) << "round " << round;
  }
}

// A 65,536-vertex ring takes 1,024 query points (2^26 pairs), not 1,025.
TEST_F(GeoShapes, PointsInRingWorkBudget) {
  std::vector<double> xs, ys;
  // The bottom side is a run of collinear vertices from (0, 0) to (65533, 0). The two vertices
  // added after the loop close a rectangle of height 1, for 65,536 in all.
  for (int i = 0; i < 65534; ++i) {
    xs.push_back(i);
    ys.push_back(0);
  }
  xs.insert(xs.end(), {65533, 0});
  ys.insert(ys.end(), {1, 1});
  const std::string ring = json_list(xs) + "," + json_list(ys) + ",65536,2";
  // Every query point is (0.5, 0.5), inside the rectangle, so an accepted call must classify them
  // all as 1.
  auto query = [&](int m) {
    return "[" + json_list(std::vector<double>(m, 0.5)) + "," + json_list(std::vector<double>(m, 0.5)) + "," +
           std::to_string(m) + "," + ring + "]";
  };
  // Searching with rfind from position 0 tests the start of the reply only, which spares writing
  // out all 1,024 classes. The sixth field, 67108864, is 1,024 * 65,536.
  const std::string accepted = call(kPolygon, "points_in_ring_flat", query(1024));
  EXPECT_EQ(accepted.rfind(R"({"result":{"__corvane_struct":"RingClassification","v":[700,1024,1024,0,0,67108864,[1,1,)",
                           0),
            0u)
      << accepted.substr(0, 200);
  // One more point makes 67,174,400 pairs. The refusal is a whole record with zero counts and an
  // empty list, not a partial answer.
  EXPECT_EQ(call(kPolygon, "points_in_ring_flat", query(1025)),
            ok(R"({"__corvane_struct":"RingClassification","v":[719,0,0,0,0,0,[]]})"));
  // A ring above 65,536 vertices is refused by the input check.
  xs.push_back(-1);
  ys.push_back(0.5);
  // A single query point needs just 65,537 pairs, far below the work limit, so 703 here comes from
  // the vertex count and not from the budget.
  EXPECT_EQ(call(kPolygon, "points_in_ring_flat",
                 "[[0.5],[0.5],1," + json_list(xs) + "," + json_list(ys) + ",65537,2]"),
            ok(R"({"__corvane_struct":"RingClassification","v":[703,0,0,0,0,0,[]]})"));
}

// A convex clip ring above 2,048 vertices is refused after its convexity test;
// 2,048 vertices are clipped; the self-intersection limit shows in the report.
TEST_F(GeoShapes, ClipRingVertexLimit) {
  auto polygon = [](int n, std::vector<double>& xs, std::vector<double>& ys) {
    xs.clear();
    ys.clear();
    for (int i = 0; i < n; ++i) {
      // The radius of 1000 leaves the small subject triangle well inside the polygon, so an
      // accepted clip must return it unchanged with area 0.5.
      xs.push_back(1000 * std::cos(6.283185307179586 * i / n));
      ys.push_back(1000 * std::sin(6.283185307179586 * i / n));
    }
  };
  std::vector<double> cx, cy;
  const std::string subject = "[0,1,0],[0,0,1],3,";
  polygon(2049, cx, cy);
  // Field 5 is true here as in the accepted reply below, whereas field 6, which the random clips
  // also require to be true, is false on refusal.
  EXPECT_EQ(call(kPolygon, "ring_intersect_convex_flat",
                 "[" + subject + json_list(cx) + "," + json_list(cy) + ",2049,2]"),
            ok(R"({"__corvane_struct":"ClipResult","v":[719,0,false,false,0.0,true,false,[],[]]})"));
  // The same 2,049-vertex ring still gets a full report. It says that the intersection test was
  // not made, so its self-intersection fields are no verdict.
  const auto report = record_tokens(call(kPolygon, "ring_report_flat", "[" + json_list(cx) + "," + json_list(cy) + ",2049,2]"));
  ASSERT_EQ(report.size(), 22u);
  EXPECT_EQ(report[11], "false");  // intersection_checked
  EXPECT_EQ(report[13], "-1");
  // The lambda clears both vectors first, so they can be filled again for the largest ring that is
  // accepted.
  polygon(2048, cx, cy);
  EXPECT_EQ(call(kPolygon, "ring_intersect_convex_flat",
                 "[" + subject + json_list(cx) + "," + json_list(cy) + ",2048,2]"),
            ok(R"({"__corvane_struct":"ClipResult","v":[700,3,false,true,0.5,true,true,[0.0,1.0,0.0],[0.0,0.0,1.0]]})"));
}

}  // namespace
}  // namespace vorn::testing
