// Module time_zone: eleven named zones with fixed offsets and a month-only
// daylight-saving rule. Names are exact and case-sensitive; a name outside
// the table is refused as invalid_arguments, naming it, its argument, the
// nearest zone within two edits and every zone, by every function but
// is_valid_zone (which answers false): taking it as UTC would answer an
// offset nobody asked for. Conversions and overlaps use the standard
// offsets only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/intops.h"
#include "core/members.h"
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

// The zone of a name, or the refusal of a name outside the table; `where`
// is the argument, e.g. "zone (argument 1)".
const Zone& known_zone(std::string_view function, std::string_view name, std::string_view where) {
  if (const Zone* z = find_zone(name)) return *z;
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& z : kZones) v.push_back(z.name);
    return v;
  }();
  refuse_invalid("time_zone." + std::string(function) + ": unknown zone '" + reply::quoted_text(name) + "' for " +
                 std::string(where) + json::known_names_note(name, names, "zones"));
}

using intops::checked_add;
using intops::floor_mod;

std::string two_digits(int64_t v) { return (v <= 9 ? "0" : "") + std::to_string(v); }

// hour:minute moved from one zone to another by the standard offsets, wrapped around the day.
std::vector<int64_t> shifted(int64_t hour, int64_t minute, const Zone& source, const Zone& target) {
  const auto shift = static_cast<int64_t>((target.offset - source.offset) * 60.0);
  int64_t total = 0;
  if (__builtin_mul_overflow(hour, int64_t{60}, &total) || __builtin_add_overflow(total, minute, &total) ||
      __builtin_add_overflow(total, shift, &total)) {
    fail("hour = " + std::to_string(hour) + " and minute = " + std::to_string(minute) +
         " make a minute total past the Int range");
  }
  const int64_t m = floor_mod(total, 1440);
  return {m / 60, m % 60};
}

}  // namespace

// Standard UTC offset of a named zone: UTC and GMT 0, EST -5, CST -6, MST -7, PST -8, CET +1, EET
// +2, JST +9, IST +5.5, AEST +10.
// Returns: the offset, in hours east of UTC.
double utc_offset(const std::string& zone) { return known_zone("utc_offset", zone, "zone (argument 1)").offset; }

// Whether a name is one of the eleven zones in the table (UTC, GMT, EST, CST, MST, PST, CET, EET,
// JST, IST, AEST), matched exactly and case-sensitively.
// Returns: true for a listed zone, false otherwise.
bool is_valid_zone(const std::string& zone) { return find_zone(zone) != nullptr; }

// Whether daylight saving applies in a month (1-12) for a named zone under the module's month-only
// rule: March to November for EST, CST, MST and PST, March to October for CET and EET; UTC, GMT,
// JST, IST and AEST never.
// Returns: true when the month is inside the zone's daylight-saving months.
bool is_dst(int64_t month, const std::string& zone) {
  const Zone& z = known_zone("is_dst", zone, "zone (argument 2)");
  return z.dst_last_month > 0 && month >= 3 && month <= z.dst_last_month;
}

// UTC offset of a named zone in a given month (1-12), including the module's daylight-saving rule:
// one hour more from March to November for EST, CST, MST and PST, and from March to October for CET
// and EET.
// Returns: the offset, in hours east of UTC (e.g. -4.0 for EST in July).
double effective_offset(const std::string& zone, int64_t month) {
  const Zone& z = known_zone("effective_offset", zone, "zone (argument 1)");
  return z.offset + (z.dst_last_month > 0 && month >= 3 && month <= z.dst_last_month ? 1.0 : 0.0);
}

// Difference of the standard UTC offsets of two named zones, offset(b) - offset(a), with no
// daylight saving.
// Returns: the difference, in hours (how far b is ahead of a).
double time_difference(const std::string& a, const std::string& b) {
  const double from = known_zone("time_difference", a, "a (argument 1)").offset;
  return known_zone("time_difference", b, "b (argument 2)").offset - from;
}

// Formats an offset in hours as a signed [+-]HH:MM text, minutes rounded half up (60 carries into
// the hours). A non-finite offset is refused with the generic failure.
// Returns: the text, e.g. "+05:30" for 5.5 or "-08:00" for -8.
std::string format_offset(double hours) {
  if (!std::isfinite(hours)) fail("hours must be finite, got " + num::format_float64(hours));
  const double mag = std::fabs(hours);
  if (mag >= 9223372036854775808.0) {
    fail("hours = " + num::format_float64(hours) + " is out of range: its whole hours do not fit an Int");
  }
  auto h = static_cast<int64_t>(mag);
  auto minutes = static_cast<int64_t>(rt::fma(mag - static_cast<double>(h), 60.0, 0.5));
  if (minutes >= 60) {
    h = checked_add(h, 1);
    minutes = 0;
  }
  return (hours < 0 ? "-" : "+") + two_digits(h) + ":" + two_digits(minutes);
}

// Converts a wall-clock time between two named zones using their standard offsets only (no daylight
// saving): minutes shift by (offset(target) - offset(source)) * 60 and wrap around the day. Zones:
// UTC, GMT, EST, CST, MST, PST, CET, EET, JST, IST (+5:30), AEST.
// Returns: [hour 0..23, minute 0..59] in the target zone.
std::vector<int64_t> convert_time(int64_t hour, int64_t minute, const std::string& source, const std::string& target) {
  return shifted(hour, minute, known_zone("convert_time", source, "source (argument 3)"),
                 known_zone("convert_time", target, "target (argument 4)"));
}

// Converts a wall-clock time in a named zone to UTC with the zone's standard offset (no daylight
// saving).
// Returns: [hour 0..23, minute 0..59] in UTC, wrapped around the day.
std::vector<int64_t> local_to_utc(int64_t hour, int64_t minute, const std::string& zone) {
  return shifted(hour, minute, known_zone("local_to_utc", zone, "zone (argument 3)"), kZones[0]);
}

// Converts a UTC wall-clock time to a named zone with the zone's standard offset (no daylight
// saving).
// Returns: [hour 0..23, minute 0..59] in the zone, wrapped around the day.
std::vector<int64_t> utc_to_local(int64_t hour, int64_t minute, const std::string& zone) {
  return shifted(hour, minute, kZones[0], known_zone("utc_to_local", zone, "zone (argument 3)"));
}

// Hours of a shared working window between two zones: each zone's local window from start to end
// (whole hours, defaults 9 and 17) is moved to UTC with its standard offset truncated to whole
// hours (IST counts as +5), wrapped within one day, and the two windows intersected. Windows are
// never shifted by a day against each other.
// Returns: the overlap in whole hours; 0 when the windows do not meet.
int64_t overlap_hours(const std::string& a, const std::string& b, int64_t start, int64_t end) {
  struct Window {
    int64_t s, e;
  };
  const Zone& za = known_zone("overlap_hours", a, "a (argument 1)");
  const Zone& zb = known_zone("overlap_hours", b, "b (argument 2)");
  auto window = [&](const Zone& zone) {
    const auto off = static_cast<int64_t>(zone.offset);
    // Offsets are within a day, so only the start and end can overflow.
    Window w{floor_mod(start % 24 - off, 24), floor_mod(end % 24 - off, 24)};
    if (w.e <= w.s) w.e += 24;
    return w;
  };
  const Window wa = window(za), wb = window(zb);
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
