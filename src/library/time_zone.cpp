// Module time_zone: eleven named zones with fixed offsets and a month-only
// daylight-saving rule. A name outside the table is not an error: it has
// UTC's offset and never daylight saving. Conversions and overlaps use the
// standard offsets only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/intops.h"
#include "core/rtmath.h"

namespace vorn::lib::time_zone {

namespace {

struct Zone {
  std::string_view name;
  double offset;
  int64_t dst_last_month;  // daylight saving from March to this month; 0 for never
};

constexpr Zone kZones[] = {
    {"UTC", 0.0, 0},  {"GMT", 0.0, 0},  {"EST", -5.0, 11}, {"CST", -6.0, 11},
    {"MST", -7.0, 11}, {"PST", -8.0, 11}, {"CET", 1.0, 10},  {"EET", 2.0, 10},
    {"JST", 9.0, 0},  {"IST", 5.5, 0},  {"AEST", 10.0, 0},
};

const Zone* find_zone(std::string_view name) {
  for (const auto& z : kZones)
    if (z.name == name) return &z;
  return nullptr;
}

using intops::checked_add;
using intops::checked_mul;
using intops::floor_mod;

std::string two_digits(int64_t v) { return (v <= 9 ? "0" : "") + std::to_string(v); }

}  // namespace

double utc_offset(const std::string& zone) {
  const Zone* z = find_zone(zone);
  return z ? z->offset : 0.0;
}

bool is_valid_zone(const std::string& zone) { return find_zone(zone) != nullptr; }

bool is_dst(int64_t month, const std::string& zone) {
  const Zone* z = find_zone(zone);
  return z && z->dst_last_month > 0 && month >= 3 && month <= z->dst_last_month;
}

double effective_offset(const std::string& zone, int64_t month) {
  return utc_offset(zone) + (is_dst(month, zone) ? 1.0 : 0.0);
}

double time_difference(const std::string& a, const std::string& b) { return utc_offset(b) - utc_offset(a); }

// Minutes round half up; a count of 60 carries into the hours.
std::string format_offset(double hours) {
  if (!std::isfinite(hours)) fail("offset is not finite");
  const double mag = std::fabs(hours);
  if (mag >= 9223372036854775808.0) fail("offset out of range");
  auto h = static_cast<int64_t>(mag);
  auto minutes = static_cast<int64_t>(rt::fma(mag - static_cast<double>(h), 60.0, 0.5));
  if (minutes >= 60) {
    h = checked_add(h, 1);
    minutes = 0;
  }
  return (hours < 0 ? "-" : "+") + two_digits(h) + ":" + two_digits(minutes);
}

std::vector<int64_t> convert_time(int64_t hour, int64_t minute, const std::string& source, const std::string& target) {
  const auto shift = static_cast<int64_t>((utc_offset(target) - utc_offset(source)) * 60.0);
  const int64_t total = checked_add(checked_add(checked_mul(hour, 60), minute), shift);
  const int64_t m = floor_mod(total, 1440);
  return {m / 60, m % 60};
}

std::vector<int64_t> local_to_utc(int64_t hour, int64_t minute, const std::string& zone) {
  return convert_time(hour, minute, zone, "UTC");
}

std::vector<int64_t> utc_to_local(int64_t hour, int64_t minute, const std::string& zone) {
  return convert_time(hour, minute, "UTC", zone);
}

// Both windows in UTC hours within one day span; never shifted by a day.
int64_t overlap_hours(const std::string& a, const std::string& b, int64_t start, int64_t end) {
  struct Window {
    int64_t s, e;
  };
  auto window = [&](const std::string& zone) {
    const auto off = static_cast<int64_t>(utc_offset(zone));
    // Offsets are within a day, so only the start and end can overflow.
    Window w{floor_mod(start % 24 - off, 24), floor_mod(end % 24 - off, 24)};
    if (w.e <= w.s) w.e += 24;
    return w;
  };
  const Window wa = window(a), wb = window(b);
  const int64_t v = std::min(wa.e, wb.e) - std::max(wa.s, wb.s);
  return v > 0 ? v : 0;
}

const Module& module() {
  static const Module m{"time_zone",
                        {
                            fn("utc_offset", &utc_offset),
                            fn("is_valid_zone", &is_valid_zone),
                            fn("is_dst", &is_dst),
                            fn("effective_offset", &effective_offset),
                            fn("time_difference", &time_difference),
                            fn("format_offset", &format_offset),
                            fn("convert_time", &convert_time),
                            fn("local_to_utc", &local_to_utc),
                            fn("utc_to_local", &utc_to_local),
                            fn("overlap_hours", &overlap_hours, int64_t{9}, int64_t{17}),
                        }};
  return m;
}

}  // namespace vorn::lib::time_zone
