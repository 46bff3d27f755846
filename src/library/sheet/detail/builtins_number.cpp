// Number built-ins: INT, SLN, VALUE, DAYS, ABS, ROUNDUP and ROUNDDOWN. None
// adds to steps; texts are read only as plain numbers (no dates, no
// separators). Rounding works on the exact binary value, with no tolerance.
#include <cmath>
#include <cstdint>

#include "library/sheet/builtins.h"

namespace vorn::lib::sheet::engine {

namespace {

// Scales so that the wanted digit is the units digit, cuts the magnitude to a whole number, then
// puts the sign back and unscales. ROUNDUP of -2.341 to 2 digits goes -234.1, 234, 235, -235,
// -2.35.
CellValue round_toward(Frame& f, Args args, bool up) {
  if (args.size() != 1 && args.size() != 2) return error_value(kErrValue);
  CellValue fail;
  double x = 0.0;
  if (!scalar_number(f, args[0], x, fail)) return fail;
  int64_t digits = 0;
  if (args.size() == 2) {
    double d = 0.0;
    if (!scalar_number(f, args[1], d, fail)) return fail;
    const WholeNumber w = whole_number(d);
    // The bound of 300 keeps the power of ten finite in a double.
    if (!w.ok || w.value < -300 || w.value > 300) return error_value(kErrNum);
    digits = w.value;
  }
  double scale = 1.0;
  for (int64_t i = 0; i < (digits < 0 ? -digits : digits); ++i) scale *= 10.0;
  // The positive power is built first and inverted once: -2 digits gives 0.01, so ROUNDDOWN of
  // 1234 goes 12.34, 12, 1200.
  if (digits < 0) scale = 1.0 / scale;
  const double y = x * scale;
  // From 2^53 on a double has no fraction left to round, so x is returned unchanged; this also
  // catches a product that overflowed to infinity.
  if (std::isnan(y) || std::fabs(y) >= 9007199254740992.0) return number_value(x);
  double m = std::floor(std::fabs(y));
  // Only a dropped fraction moves the magnitude up; a value already whole at this scale stays.
  if (up && m != std::fabs(y)) m = m + 1.0;
  if (x < 0.0) m = -m;
  return number_value(m / scale);
}

}  // namespace

CellValue builtin_int(Frame& f, Args args) {
  if (args.size() != 1) return error_value(kErrValue);
  CellValue fail;
  double x = 0.0;
  if (!scalar_number(f, args[0], x, fail)) return fail;
  // Floors toward negative infinity: -2.5 gives -3, where ROUNDDOWN gives -2.
  return number_value(std::floor(x));
}

CellValue builtin_value(Frame& f, Args args) {
  if (args.size() != 1) return error_value(kErrValue);
  CellValue v = fetch_scalar(f, args[0]);
  if (is_taint_kind(v.kind)) return v;
  if (v.kind == kError) return error_value(v.code);
  const NumberCoercion n = to_number(v);
  if (n.code != 0) return error_value(n.code);
  return number_value(n.value);
}

CellValue builtin_sln(Frame& f, Args args) {
  if (args.size() != 3) return error_value(kErrValue);
  double x[3] = {0.0, 0.0, 0.0};
  CellValue fail;
  for (int i = 0; i < 3; ++i)
    if (!scalar_number(f, args[i], x[i], fail)) return fail;
  // Tested after all three conversions, so a failing argument is answered before #DIV/0!.
  if (x[2] == 0.0) return error_value(kErrDiv0);
  return number_value((x[0] - x[1]) / x[2]);
}

CellValue builtin_days(Frame& f, Args args) {
  if (args.size() != 2) return error_value(kErrValue);
  CellValue end = fetch_scalar(f, args[0]);
  if (is_taint_kind(end.kind)) return end;
  // Both arguments are fetched and checked for taint before either is converted, so a taint in the
  // start outranks an error in the end.
  CellValue start = fetch_scalar(f, args[1]);
  if (is_taint_kind(start.kind)) return start;
  const NumberCoercion e = to_number(end);
  if (e.code != 0) return error_value(e.code);
  const NumberCoercion s = to_number(start);
  if (s.code != 0) return error_value(s.code);
  // Each side is floored before the subtraction: 10.2 and 9.9 give 10 - 9 = 1, while flooring the
  // difference would give 0. The result is negative when the end lies before the start.
  return number_value(std::floor(e.value) - std::floor(s.value));
}

CellValue builtin_abs(Frame& f, Args args) {
  if (args.size() != 1) return error_value(kErrValue);
  CellValue fail;
  double x = 0.0;
  if (!scalar_number(f, args[0], x, fail)) return fail;
  return number_value(std::fabs(x));
}

CellValue builtin_roundup(Frame& f, Args args) { return round_toward(f, args, true); }
CellValue builtin_rounddown(Frame& f, Args args) { return round_toward(f, args, false); }

}  // namespace vorn::lib::sheet::engine
