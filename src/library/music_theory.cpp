// music_theory: pitch, interval and tempo arithmetic on MIDI note numbers,
// frequencies and tempi. Int arithmetic wraps modulo 2^64 and "mod 12" is
// the floored remainder (always 0..11).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::music_theory {

namespace {

using intops::wrap_add;
using intops::wrap_sub;

int64_t mod12(int64_t a) { return intops::floor_mod(a, 12); }

int64_t floor_div12(int64_t a) { return intops::floor_div(a, 12); }

// 2^(n/12) as the first 30 terms of the Taylor series of e^x.
double series(int64_t n) {
  const double x = (static_cast<double>(n) / 12.0) * 0.6931471805599453;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 29; ++k) {
    term = term * (x / k);
    sum = sum + term;
  }
  return sum;
}

// The series is accurate (relative error below 1e-12) for |n| <= 72 and is
// used bit for bit there; further out it goes wrong, even negative, so the
// octaves are split off: 2^q * 2^(r/12) with n = 12q + r, 0 <= r < 12.
double semitone_power(int64_t n) {
  if (n >= -72 && n <= 72) return series(n);
  const int64_t q = floor_div12(n);
  const int shift = q > 4096 ? 4096 : q < -4096 ? -4096 : static_cast<int>(q);
  return std::ldexp(series(mod12(n)), shift);
}

}  // namespace

// Equal-tempered frequency of a MIDI note, 440 * 2^((note - 69) / 12) (A4 = note 69 = 440 Hz), the
// power from a 30-term series (relative error below 1e-12) with whole octaves split off far from
// A4.
// Returns: the frequency in hertz.
double frequency_from_midi(int64_t note) { return 440.0 * semitone_power(wrap_sub(note, 69)); }

// Nearest MIDI note of a frequency, 69 + 12 log2(f / 440) rounded half away from zero. A frequency
// at or below 0 has no note and is refused.
// Returns: the MIDI note number.
int64_t midi_from_frequency(double f) {
  if (f <= 0) fail("frequency f must be positive, got " + num::format_float64(f));
  const double r = f / 440.0;
  const double v = rt::fma(rt::ln(r) / 0.6931471805599453, 12.0, 69.0);
  return static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// Interval between two frequencies in cents, 1200 log2(freq_to / freq_from), positive when rising.
// A frequency at or below 0 is refused.
// Returns: the interval in cents.
double cents_between(double freq_from, double freq_to) {
  argument_checks::require_positive("freq_from", freq_from);
  argument_checks::require_positive("freq_to", freq_to);
  return rt::log2(freq_to / freq_from) * 1200.0;
}

// Distance between two MIDI notes in semitones, |note_a - note_b| (64-bit wrapping arithmetic).
// Returns: the absolute number of semitones.
int64_t semitones_between(int64_t note_a, int64_t note_b) {
  const int64_t d = wrap_sub(note_a, note_b);
  return d < 0 ? wrap_sub(0, d) : d;
}

// Whether a MIDI note belongs to the scale on root: the major scale (steps 0, 2, 4, 5, 7, 9, 11
// above the root) for mode 0 and the natural minor (0, 2, 3, 5, 7, 8, 10) for mode 1, compared by
// pitch class in any octave. Any other mode is refused as invalid_arguments rather than read as
// minor.
// Returns: true when the note is in the scale.
bool note_in_scale(int64_t note, int64_t root, int64_t mode) {
  if (mode != 0 && mode != 1)
    refuse_invalid("music_theory.note_in_scale: unknown mode code " + std::to_string(mode) +
                   " for mode (argument 3); known: 0 (major), 1 (natural minor)");
  static constexpr bool kMajor[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
  static constexpr bool kMinor[12] = {true, false, true, true, false, true, false, true, true, false, true, false};
  const int64_t d = mod12(wrap_add(wrap_sub(note, root), 12));
  return mode == 0 ? kMajor[d] : kMinor[d];
}

// Frequency ratio of an interval of 0 to 12 semitones in 5-limit just intonation (1/1, 16/15, 9/8,
// 6/5, 5/4, 4/3, 45/32, 3/2, 8/5, 5/3, 9/5, 15/8, 2/1); outside 0..12 the equal-tempered ratio
// 2^(n/12).
// Returns: the frequency ratio.
double interval_ratio_just(int64_t semitones) {
  static constexpr double kJust[13] = {1.0 / 1, 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3, 45.0 / 32,
                                       3.0 / 2, 8.0 / 5,   5.0 / 3, 9.0 / 5, 15.0 / 8, 2.0 / 1};
  if (semitones >= 0 && semitones <= 12) return kJust[semitones];
  return semitone_power(semitones);
}

// Beat frequency of two simultaneous tones, |f1 - f2|.
// Returns: the beat rate in hertz.
double beat_frequency(double freq_1, double freq_2) { return std::fabs(freq_1 - freq_2); }

// Length of one beat at a tempo, 60 / bpm. A tempo of 0 never beats: an infinite length
// (non_finite_result); a negative tempo is refused.
// Returns: the beat duration in seconds.
double tempo_to_beat_duration(double bpm) {
  if (bpm < 0) fail("tempo bpm must not be negative, got " + num::format_float64(bpm));
  return bpm == 0 ? std::numeric_limits<double>::infinity() : 60.0 / bpm;
}

// Duration of a passage of measures bars of beats beats each at bpm, (60 / bpm) * beats * measures.
// A tempo of 0 makes it infinite (non_finite_result); a negative tempo is refused.
// Returns: the duration in seconds.
double measures_duration(double bpm, int64_t beats, int64_t measures) {
  const double beat = tempo_to_beat_duration(bpm);
  return (beat * static_cast<double>(beats)) * static_cast<double>(measures);
}

// Transposes a MIDI note by semitones (negative goes down), note + semitones with 64-bit wrapping;
// the result is not clamped to 0..127.
// Returns: the transposed note number.
int64_t transpose_midi(int64_t note, int64_t semitones) { return wrap_add(note, semitones); }

// Scientific-pitch octave of a MIDI note, floor(note / 12) - 1, so middle C (60) is in octave 4.
// Returns: the octave number.
int64_t octave_from_midi(int64_t note) { return floor_div12(note) - 1; }

// Whether two MIDI notes share a pitch class (equal modulo 12, floored, so negative notes work
// too), as with notes an octave apart.
// Returns: true when the notes have the same pitch class.
bool is_enharmonic(int64_t note_a, int64_t note_b) { return mod12(note_a) == mod12(note_b); }

const Module& module() {
  static const Module m{"music_theory",
                        {
                            fn("frequency_from_midi", &frequency_from_midi),
                            fn("midi_from_frequency", &midi_from_frequency),
                            fn("cents_between", &cents_between),
                            fn("semitones_between", &semitones_between),
                            fn("note_in_scale", &note_in_scale),
                            fn("interval_ratio_just", &interval_ratio_just),
                            fn("beat_frequency", &beat_frequency),
                            fn("tempo_to_beat_duration", &tempo_to_beat_duration),
                            fn("measures_duration", &measures_duration),
                            fn("transpose_midi", &transpose_midi),
                            fn("octave_from_midi", &octave_from_midi),
                            fn("is_enharmonic", &is_enharmonic),
                        }};
  return m;
}

}  // namespace vorn::lib::music_theory
