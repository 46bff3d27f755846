// Module audio: decibel and pitch conversions and functions of sampled
// signals held as flat Float64 lists.
//
// Levels are 20 dB per decade of amplitude with -200 dB for amplitudes that
// have no logarithm; pitch is equal temperament with MIDI note 69 at 440 Hz.
// log10, log2, pow, sin and sqrt are the C library's. Degenerate inputs have
// defined answers (-200 dB, 0.0, the empty list, a list of zeros), except a
// reference level at or below 0, which is refused; a list
// result holding a NaN or an infinity fails in the encoder.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/reply_text.h"
#include "core/rtmath.h"

namespace vorn::lib::audio {

using Signal = std::vector<double>;

// Amplitude level 20 log10(amplitude / reference), reference 1.0 by default. An amplitude at or
// below 0 answers the silence floor -200 (it has no logarithm; positive amplitudes are not
// clamped to it). A reference at or below 0 is refused: no level is relative to it, and the floor
// would read as silence.
// Returns: the level in dB.
double amplitude_to_db(double amplitude, double reference) {
  if (reference <= 0) fail("amplitude_to_db: reference must be positive");
  if (amplitude <= 0) return -200.0;
  return 20 * std::log10(amplitude / reference);
}

// Amplitude of a level in dB: reference 10^(db / 20), reference 1.0 by default.
// Returns: the amplitude, in the reference's unit.
double db_to_amplitude(double db, double reference) { return std::pow(10.0, db / 20) * reference; }

// MIDI note number of a frequency in equal temperament, note 69 = 440 Hz: 69 + 12 log2(f / 440),
// not rounded. A negative frequency is refused; 0 Hz lies infinitely far below every note
// (non_finite_result).
// Returns: the (fractional) MIDI note number.
double frequency_to_midi(double frequency_hz) {
  argument_checks::require_non_negative("frequency_hz", frequency_hz);
  return rt::fma(std::log2(frequency_hz / 440), 12.0, 69.0);
}

// Frequency of a MIDI note number in equal temperament, note 69 = 440 Hz: 440 * 2^((note - 69) /
// 12); fractional notes are allowed.
// Returns: the frequency in Hz.
double midi_to_frequency(double midi_note) { return 440 * std::pow(2.0, (midi_note - 69) / 12); }

// Samples of a unit-amplitude sine sin(2 pi f i / sample_rate) for i = 0 .. num_samples - 1,
// starting at phase 0. num_samples 0 answers []; a negative num_samples, or a sample_rate at or
// below 0, is refused (an empty list would read as a signal), as is a length that could not fit
// one reply.
// Returns: num_samples samples in [-1, 1].
Signal generate_sine(double frequency_hz, double sample_rate, int64_t num_samples) {
  if (num_samples < 0) fail("generate_sine: num_samples cannot be negative");
  if (sample_rate <= 0) fail("generate_sine: sample_rate must be positive");
  if (num_samples == 0) return {};
  const auto n = static_cast<uint64_t>(num_samples);
  guard::check_result(n, 4);  // "0.0," at the least
  guard::check_allocation(n, sizeof(double));
  const double w = (frequency_hz * 6.283185307179586) / sample_rate;
  Signal out(n);
  for (uint64_t i = 0; i < n; ++i) out[i] = std::sin(static_cast<double>(i) * w);
  reply::check_float64_reply(out);
  return out;
}

// Root-mean-square amplitude of a signal sqrt(mean x^2). An empty signal (no mean) is refused.
// Returns: the RMS, in the samples' unit.
double rms_amplitude(const Signal& signal) {
  if (signal.empty()) fail("signal is empty: no mean square");
  double sum = 0.0;
  for (double x : signal) sum = rt::fma(x, x, sum);
  return std::sqrt(sum / static_cast<double>(signal.size()));
}

// Zero-crossing rate: the fraction of adjacent sample pairs whose signs differ, a zero counting as
// non-negative. Fewer than 2 samples (no adjacent pair) are refused.
// Returns: crossings / (n - 1), in [0, 1].
double zero_crossing_rate(const Signal& signal) {
  const std::size_t n = signal.size();
  if (n < 2) fail("signal has " + std::to_string(n) + " samples: a crossing rate needs at least 2");
  uint64_t crossings = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) crossings += (signal[i] >= 0) != (signal[i + 1] >= 0);
  return static_cast<double>(crossings) / static_cast<double>(n - 1);
}

// Peak envelope: output i is the largest |x| over samples i - w/2 .. i + w/2 (w = window_size,
// halved down, cut short at the ends); a NaN sample counts as 0. An empty signal or a window_size
// of 0 answers []; a negative window_size is refused.
// Returns: one envelope value per sample, in input order.
//
// Output i is the largest |x| over the samples i - half .. i + half (cut short at both ends), never
// below 0.0, a NaN sample counting as nothing. Both window ends only move right, so a sliding
// maximum over a queue of indices with falling magnitudes gives the windowed scan's exact values in
// O(n).
Signal envelope(const Signal& signal, int64_t window_size) {
  const std::size_t n = signal.size();
  argument_checks::require_count("window_size", window_size);
  if (n == 0 || window_size <= 0) return {};
  const auto half = static_cast<uint64_t>(window_size / 2);
  std::vector<double> mag(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = std::fabs(signal[i]);
    mag[i] = a > 0.0 ? a : 0.0;  // NaN and both zeros count as 0.0
  }
  std::vector<std::size_t> queue(n);
  std::size_t head = 0, tail = 0, next = 0;
  Signal out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t hi = half >= n - 1 - i ? n - 1 : i + static_cast<std::size_t>(half);
    const std::size_t lo = i > half ? i - static_cast<std::size_t>(half) : 0;
    for (; next <= hi; ++next) {
      while (tail > head && mag[queue[tail - 1]] <= mag[next]) --tail;
      queue[tail++] = next;
    }
    while (queue[head] < lo) ++head;
    out[i] = mag[queue[head]];
  }
  return out;
}

// Peak normalisation: every sample divided by the largest |x|, so the peak becomes +-1. An all-zero
// signal answers zeros, an empty one [].
// Returns: the normalised samples, in input order.
Signal normalize_audio(const Signal& signal) {
  double peak = 0.0;
  for (double x : signal) {
    const double a = std::fabs(x);
    if (a > peak) peak = a;
  }
  if (peak == 0.0) return Signal(signal.size(), 0.0);
  Signal out(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) out[i] = signal[i] / peak;
  return out;
}

// Mixes two signals sample by sample: w a + (1 - w) b, w = mix_weight (0.5 by default, not
// clamped), over the shorter signal's length.
// Returns: the mixed samples, as many as the shorter input.
//
// mix_weight is not clamped: weights outside [0, 1] extrapolate.
Signal mix_signals(const Signal& a, const Signal& b, double mix_weight) {
  const std::size_t m = a.size() < b.size() ? a.size() : b.size();
  const double rest = 1 - mix_weight;
  Signal out(m);
  for (std::size_t i = 0; i < m; ++i) out[i] = rt::fma(mix_weight, a[i], b[i] * rest);
  return out;
}

const Module& module() {
  static const Module m{"audio", {
      fn("amplitude_to_db", &amplitude_to_db, 1.0),
      fn("db_to_amplitude", &db_to_amplitude, 1.0),
      fn("frequency_to_midi", &frequency_to_midi),
      fn("midi_to_frequency", &midi_to_frequency),
      fn("generate_sine", &generate_sine),
      fn("rms_amplitude", &rms_amplitude),
      fn("zero_crossing_rate", &zero_crossing_rate),
      fn("envelope", &envelope),
      fn("normalize_audio", &normalize_audio),
      fn("mix_signals", &mix_signals, 0.5),
  }};
  return m;
}

}  // namespace vorn::lib::audio
