// The vocabulary every geospatial module shares: the status family 700..723,
// the three coordinate frames, the three distance metrics, the input gates
// and the small latitude/longitude bounds.
//
// What callers rely on:
// - geo_points_defect(xs, ys, n, frame, ceiling) is kGeoOk exactly when the
//   frame is 0..2, 0 <= n <= ceiling, both lists hold at least n elements and
//   the first n points are finite and, in a degree frame, within range. Only
//   then may a caller read xs[0..n) and ys[0..n). Tests run in a fixed order
//   and the first failure wins (705, 702, 710, 703, 702, then per point 704 or
//   709).
// - geo_offsets_defect is kGeoOk exactly when offsets has n_cells + 1
//   non-decreasing entries from 0 with the last at most n_items.
// - geo_cells_fit decides a product of two counts against a limit without
//   overflow; the work and result budgets below are tested with it.
// - No function here raises or allocates; bad input gives a status, false,
//   0.0 or 180.0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::lib::geospatial::contract {

// GeoStatus.
inline constexpr int64_t kGeoOk = 700;
inline constexpr int64_t kGeoOkPartialBudget = 701;
inline constexpr int64_t kGeoCountExceedsArrays = 702;
inline constexpr int64_t kGeoCountAboveCeiling = 703;
inline constexpr int64_t kGeoNonFiniteCoordinate = 704;
inline constexpr int64_t kGeoUnknownFrame = 705;
inline constexpr int64_t kGeoDifferentFrames = 706;
inline constexpr int64_t kGeoUnknownMetric = 707;
inline constexpr int64_t kGeoMetricUndefinedForFrame = 708;
inline constexpr int64_t kGeoOutsideFrameRange = 709;
inline constexpr int64_t kGeoScalarOutOfRange = 710;
inline constexpr int64_t kGeoEmptyInput = 711;
inline constexpr int64_t kGeoCrossesAntimeridian = 712;
inline constexpr int64_t kGeoEncirclesPole = 713;
inline constexpr int64_t kGeoRingNoInterior = 714;
inline constexpr int64_t kGeoRingSelfIntersecting = 715;
inline constexpr int64_t kGeoClipNotConvex = 716;
inline constexpr int64_t kGeoIndexUnsound = 717;
inline constexpr int64_t kGeoWindowInverted = 718;
inline constexpr int64_t kGeoWorkBudgetExceeded = 719;
inline constexpr int64_t kGeoNoCandidate = 720;
inline constexpr int64_t kGeoOffsetsUnsound = 721;
inline constexpr int64_t kGeoMetricNotSupported = 722;
inline constexpr int64_t kGeoMetricUndefinedForPair = 723;

// GeoFrame.
inline constexpr int64_t kFrameLonLat = 0;  // x longitude, y latitude (degrees)
inline constexpr int64_t kFrameLatLon = 1;  // x latitude, y longitude (degrees)
inline constexpr int64_t kFramePlane = 2;   // x easting, y northing (metres)

// GeoMetric.
inline constexpr int64_t kMetricHaversine = 0;
inline constexpr int64_t kMetricVincenty = 1;
inline constexpr int64_t kMetricEuclidean = 2;

inline constexpr double kGeoPi = 3.141592653589793;
inline constexpr double kMetresPerDegree = 111194.92664455873;  // 6371000 * pi / 180
inline constexpr double kEarthDiameterM = 12742000.0;
inline constexpr int64_t kGeoPointCeiling = 1048576;
inline constexpr int64_t kGeoWorkBudget = int64_t{1} << 26;    // units of work per request
inline constexpr int64_t kGeoResultBudget = int64_t{1} << 22;  // result entries per request

// Degrees to radians: times pi, then divided by 180.
inline double geo_rad(double deg) { return deg * kGeoPi / 180.0; }

std::string geo_status_name(int64_t code);
std::string geo_frame_name(int64_t frame);
std::string geo_metric_name(int64_t metric);
bool geo_finite(double x);
double geo_finite_or_zero(double x);
bool geo_is_degree_frame(int64_t frame);
int64_t geo_frame_defect(int64_t frame);
int64_t geo_metric_defect(int64_t frame, int64_t metric);
double geo_lat_of(double x, double y, int64_t frame);
double geo_lon_of(double x, double y, int64_t frame);
int64_t geo_pair_range_defect(double x, double y, int64_t frame);
int64_t geo_points_defect(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n, int64_t frame,
                          int64_t ceiling);
double geo_normalise_lon(double lon);
double geo_lon_delta(double lon_a, double lon_b);
double geo_m_per_deg_lon_lower(double lat_a, double lat_b);
double geo_gap_lower_m(double gap, int64_t frame, double lat_a, double lat_b);
double geo_degree_box_half(double radius_m, double lat);
int64_t geo_offsets_defect(const std::vector<int64_t>& offsets, int64_t n_cells, int64_t n_items, int64_t ceiling);
bool geo_cells_fit(int64_t cells_x, int64_t cells_y, int64_t limit);

}  // namespace vorn::lib::geospatial::contract
