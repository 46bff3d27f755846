// Plane geometry on Point records (unit-less coordinates, no frame).
//
// Callers rely on: polygon_area being |s| * 0.5 of the fused shoelace sum
// s = (x_j + x_i) * (y_j - y_i) + s over i = 0..n-1, j = i - 1 (n - 1 for
// i = 0), 0.0 below three points; polygon_perimeter summing the edge lengths
// i -> (i + 1) mod n in order, closing edge included, 0.0 below two points.
#pragma once
#include <vector>

#include "core/bind.h"

namespace vorn::lib::geometry {

struct Point {
  double x = 0;
  double y = 0;
};
VORN_RECORD(Point, x, y)

double polygon_area(const std::vector<Point>& polygon);
double polygon_perimeter(const std::vector<Point>& polygon);

}  // namespace vorn::lib::geometry
