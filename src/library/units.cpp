// Module units: converts a value between two units of one quantity.
// Each table maps an exact, case-sensitive name to the number of base units
// in one such unit; a name outside the table is refused as invalid_arguments,
// naming it and its argument, since converting it as the base unit would
// answer a number that means nothing. Temperature passes through Celsius.
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/members.h"
#include "core/reply.h"

namespace vorn::lib::units {

namespace {

struct Unit {
  std::string_view name;
  double factor;
};

[[noreturn]] void refuse_unit(std::string_view function, std::string_view name, bool source,
                              const std::vector<std::string_view>& known) {
  refuse_invalid("units." + std::string(function) + ": unknown unit '" + reply::quoted_text(name) + "' for " +
                 (source ? "from (argument 2)" : "to (argument 3)") + json::known_names_note(name, known, "units"));
}

template <std::size_t N>
double factor_of(const Unit (&table)[N], std::string_view function, std::string_view name, bool source) {
  for (const Unit& u : table)
    if (u.name == name) return u.factor;
  std::vector<std::string_view> known;
  for (const Unit& u : table) known.push_back(u.name);
  refuse_unit(function, name, source, known);
}

template <std::size_t N>
double convert(const Unit (&table)[N], std::string_view function, double value, const std::string& from,
               const std::string& to) {
  const double f = factor_of(table, function, from, true);
  return value * (f / factor_of(table, function, to, false));
}

void check_scale(std::string_view name, bool source) {
  if (name != "C" && name != "F" && name != "K") refuse_unit("convert_temperature", name, source, {"C", "F", "K"});
}

constexpr Unit kLength[] = {{"m", 1},       {"km", 1000},   {"mi", 1609.344}, {"ft", 0.3048}, {"in", 0.0254},
                            {"cm", 0.01},   {"mm", 0.001},  {"yd", 0.9144},   {"nm", 1852}};
constexpr Unit kMass[] = {{"kg", 1},           {"g", 0.001},      {"mg", 0.000001},    {"lb", 0.45359237},
                          {"oz", 0.028349523125}, {"ton", 1000},  {"st", 6.35029318}};
constexpr Unit kTime[] = {{"s", 1},    {"ms", 0.001},     {"us", 0.000001}, {"min", 60},
                          {"hr", 3600}, {"day", 86400},   {"week", 604800}, {"year", 31557600}};
constexpr Unit kArea[] = {{"m2", 1}, {"km2", 1000000}, {"ft2", 0.09290304}, {"acre", 4046.8564224}, {"hectare", 10000}};
constexpr Unit kVolume[] = {{"L", 1},           {"mL", 0.001},        {"gal", 3.785411784}, {"qt", 0.946352946},
                            {"pt", 0.473176473}, {"cup", 0.2365882365}, {"m3", 1000}};
constexpr Unit kSpeed[] = {{"m/s", 1},     {"km/h", 0.2777777777777778}, {"mph", 0.44704},
                           {"knot", 0.5144444444444445}, {"ft/s", 0.3048}};
constexpr Unit kData[] = {{"B", 1},
                          {"KB", 1024},
                          {"MB", 1048576},
                          {"GB", 1073741824},
                          {"TB", 1099511627776.0},
                          {"PB", 1125899906842624.0}};

}  // namespace

// Converts a length between the units m, km, cm, mm, mi (international
// mile, 1,609.344 m), ft, in, yd and nm (the nautical mile, 1,852 m, not the
// nanometre).
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_length(double v, std::string from, std::string to) { return convert(kLength, "convert_length", v, from, to); }

// Converts a mass between the units kg, g, mg, lb (avoirdupois pound,
// 0.45359237 kg), oz (avoirdupois ounce), ton (the metric tonne, 1,000 kg)
// and st (stone, 14 lb).
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_mass(double v, std::string from, std::string to) { return convert(kMass, "convert_mass", v, from, to); }

// Converts a duration between the units s, ms, us (microseconds), min, hr,
// day, week and year (the Julian year of 365.25 days).
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_time(double v, std::string from, std::string to) { return convert(kTime, "convert_time", v, from, to); }

// Converts an area between the units m2, km2, ft2, acre (international
// acre, 4,046.8564224 m2) and hectare.
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_area(double v, std::string from, std::string to) { return convert(kArea, "convert_area", v, from, to); }

// Converts a volume between the units L, mL, m3 and the US liquid measures
// gal (3.785411784 L), qt, pt and cup (half a pint); note the capital L in
// "L" and "mL".
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_volume(double v, std::string from, std::string to) { return convert(kVolume, "convert_volume", v, from, to); }

// Converts a speed between the units m/s, km/h, mph, knot (1,852 m per
// hour) and ft/s.
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_speed(double v, std::string from, std::string to) { return convert(kSpeed, "convert_speed", v, from, to); }

// Converts an amount of data between the units B, KB, MB, GB, TB and PB,
// read as binary multiples (1 KB = 1,024 B, 1 MB = 1,024 KB, ...).
// Names are exact and case-sensitive; any other name, in either argument, is
// refused as invalid_arguments naming it. A result past the Float64 range is
// refused.
// Returns: v expressed in unit `to`.
double convert_data(double v, std::string from, std::string to) { return convert(kData, "convert_data", v, from, to); }

// Converts a temperature between "C" (Celsius), "F" (Fahrenheit) and "K"
// (kelvin), through Celsius. Names are exact and case-sensitive; any other
// name, in either argument, is refused as invalid_arguments naming it.
// Returns: v expressed in scale `to`.
double convert_temperature(double v, std::string from, std::string to) {
  check_scale(from, true);
  check_scale(to, false);
  double c = v;
  if (from == "F") {
    c = (v - 32) * 5 / 9;
  } else if (from == "K") {
    c = v - 273.15;
  }
  if (to == "F") return c * 9 / 5 + 32;
  if (to == "K") return c + 273.15;
  return c;
}

const Module& module() {
  static const Module m{"units", {
      fn("convert_length", &convert_length),
      fn("convert_mass", &convert_mass),
      fn("convert_temperature", &convert_temperature),
      fn("convert_time", &convert_time),
      fn("convert_area", &convert_area),
      fn("convert_volume", &convert_volume),
      fn("convert_speed", &convert_speed),
      fn("convert_data", &convert_data),
  }};
  return m;
}

}  // namespace vorn::lib::units
