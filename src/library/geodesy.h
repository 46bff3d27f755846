// Geodesy on the 6371 km sphere and the WGS84 ellipsoid. Angles are
// degrees (latitude first), distances kilometres, ECEF metres. No range
// checks: every function computes what its formula gives.
//
// Callers rely on: haversine_distance being the one haversine evaluation
// (vincenty_distance falls back to it bit for bit when it does not converge
// or the points are antipodal); midpoint and destination_point returning
// [lat, lon] with the longitude not wrapped into [-180, 180].
#pragma once
#include <vector>

namespace vorn::lib::geodesy {

double haversine_distance(double lat1, double lon1, double lat2, double lon2);
double vincenty_distance(double lat1, double lon1, double lat2, double lon2);
double initial_bearing(double lat1, double lon1, double lat2, double lon2);
std::vector<double> destination_point(double lat, double lon, double bearing_deg, double distance_km);
std::vector<double> midpoint(double lat1, double lon1, double lat2, double lon2);
double cross_track_distance(double lat_p, double lon_p, double lat1, double lon1, double lat2, double lon2);
double along_track_distance(double lat_p, double lon_p, double lat1, double lon1, double lat2, double lon2);
std::vector<double> geodetic_to_ecef(double lat, double lon, double h_m);
std::vector<double> ecef_to_geodetic(double x, double y, double z);
double rhumb_distance(double lat1, double lon1, double lat2, double lon2);

}  // namespace vorn::lib::geodesy
