// music_theory end to end on worker_s015.
#include <gtest/gtest.h>

#include "s015_worker.h"

namespace {

constexpr const char* M = "music_theory";

// Expected results are JSON text, so "440.0" and "69" also fix which functions answer a float and
// which an integer. Note 69 is the 440 Hz reference. 60.7 answers as 60, so the fraction is
// dropped, and 81 pins the last digits of the computed value, which is not exactly 880. Note -131
// lies 200 semitones below the reference: 440 * 2^(-200/12) is about 0.00423. Zero and negative
// frequencies answer 0 rather than an error.
TEST(MusicTheory, PitchAndIntervals) {
  // interval_ratio_just answers simple fractions within the octave: 7 gives 3/2, 1 gives 16/15 and
  // 6 gives 45/32. Outside 0 to 12 the rows follow 2^(n/12) instead, so 13 gives 2.1189 and not 2
  // * 16/15 = 2.1333. 12000 is 2^1000 and still fits a double; 12300 would be 2^1025 and does not.
  // For cents_between, the ratio of 1e300 to 1e-300 overflows and its inverse underflows to zero,
  // so both directions are non-finite.
  s015::expect_replies(
      M, {
             {"frequency_from_midi", "[69]", s015::ok("440.0")},
             {"frequency_from_midi", "[60]", s015::ok("261.6255653005986")},
             {"frequency_from_midi", "[81]", s015::ok("879.9999999999999")},
             {"frequency_from_midi", "[60.7]", s015::ok("261.6255653005986")},
             // Far from the reference the octaves are split off, so the
             // frequency stays positive (the bare series would go negative).
             {"frequency_from_midi", "[-131]", s015::ok("0.004229471297864869")},
             {"frequency_from_midi", "[9223372036854775807]", s015::non_finite(M, "frequency_from_midi")},
             {"midi_from_frequency", "[440]", s015::ok("69")},
             {"midi_from_frequency", "[880]", s015::ok("81")},
             {"midi_from_frequency", "[0]", s015::ok("0")},
             {"midi_from_frequency", "[-440]", s015::ok("0")},
             {"midi_from_frequency", "[1e999]", s015::failed(M, "midi_from_frequency")},
             {"cents_between", "[440,880]", s015::ok("1200.0")},
             {"cents_between", "[0,880]", s015::ok("0.0")},
             {"cents_between", "[440,-1]", s015::ok("0.0")},
             {"cents_between", "[1e-300,1e300]", s015::non_finite(M, "cents_between")},
             {"cents_between", "[1e300,1e-300]", s015::non_finite(M, "cents_between")},
             {"semitones_between", "[60,67]", s015::ok("7")},
             {"semitones_between", "[67,60]", s015::ok("7")},
             {"interval_ratio_just", "[7]", s015::ok("1.5")},
             {"interval_ratio_just", "[12]", s015::ok("2.0")},
             {"interval_ratio_just", "[0]", s015::ok("1.0")},
             {"interval_ratio_just", "[1]", s015::ok("1.0666666666666667")},
             {"interval_ratio_just", "[6]", s015::ok("1.40625")},
             {"interval_ratio_just", "[13]", s015::ok("2.1189261887185897")},
             {"interval_ratio_just", "[-1]", s015::ok("0.9438743126816934")},
             {"interval_ratio_just", "[-12]", s015::ok("0.5000000000000001")},
             {"interval_ratio_just", "[72]", s015::ok("63.99999999999996")},
             {"interval_ratio_just", "[73]", s015::ok("67.8056380389949")},
             {"interval_ratio_just", "[-200]", s015::ok("9.612434767874702e-06")},
             {"interval_ratio_just", "[12000]", s015::ok("1.0715086071862673e+301")},
             {"interval_ratio_just", "[12300]", s015::non_finite(M, "interval_ratio_just")},
         });
}

// The scale test depends on the distance from the root modulo 12, and the remainder must not be
// negative: 40 against 60 is -20, which wraps to 4. Mode 0 accepts 4 and refuses 3, mode 1 the
// reverse, and mode 5 answers for 63 as mode 1 does. Octaves round down: -1 gives floor(-1/12) - 1
// = -2, where truncating division would give -1. transpose_midi wraps at the 64-bit limit instead
// of failing.
TEST(MusicTheory, ScalesAndNotes) {
  s015::expect_replies(M, {
                              {"note_in_scale", "[64,60,0]", s015::ok("true")},
                              {"note_in_scale", "[64,60,1]", s015::ok("false")},
                              {"note_in_scale", "[63,60,0]", s015::ok("false")},
                              {"note_in_scale", "[63,60,1]", s015::ok("true")},
                              {"note_in_scale", "[48,60,0]", s015::ok("true")},
                              {"note_in_scale", "[48,60,1]", s015::ok("true")},
                              {"note_in_scale", "[40,60,0]", s015::ok("true")},
                              {"note_in_scale", "[40,60,1]", s015::ok("false")},
                              {"note_in_scale", "[63,60,5]", s015::ok("true")},
                              {"transpose_midi", "[60,12]", s015::ok("72")},
                              {"transpose_midi", "[60,-12]", s015::ok("48")},
                              {"transpose_midi", "[9223372036854775807,1]", s015::ok("-9223372036854775808")},
                              {"octave_from_midi", "[60]", s015::ok("4")},
                              {"octave_from_midi", "[0]", s015::ok("-1")},
                              {"octave_from_midi", "[11]", s015::ok("-1")},
                              {"octave_from_midi", "[-1]", s015::ok("-2")},
                              {"is_enharmonic", "[61,73]", s015::ok("true")},
                              {"is_enharmonic", "[-1,11]", s015::ok("true")},
                              {"is_enharmonic", "[60,61]", s015::ok("false")},
                          });
}

// beat_frequency is an absolute difference, so the argument order does not matter; 1e308 and
// -1e308 are 2e308 apart, beyond a double. A beat lasts 60 / tempo seconds, and a tempo of zero or
// less answers 0.0. 1e-310 is positive, so it is divided, and the quotient overflows. For
// measures_duration, 4 * 4 beats of 0.5 seconds make 8.0.
TEST(MusicTheory, Tempo) {
  s015::expect_replies(M, {
                              {"beat_frequency", "[440,443]", s015::ok("3.0")},
                              {"beat_frequency", "[443,440]", s015::ok("3.0")},
                              {"beat_frequency", "[1e308,-1e308]", s015::non_finite(M, "beat_frequency")},
                              {"tempo_to_beat_duration", "[120]", s015::ok("0.5")},
                              {"tempo_to_beat_duration", "[0]", s015::ok("0.0")},
                              {"tempo_to_beat_duration", "[-60]", s015::ok("0.0")},
                              {"tempo_to_beat_duration", "[1e-310]", s015::non_finite(M, "tempo_to_beat_duration")},
                              {"measures_duration", "[120,4,4]", s015::ok("8.0")},
                              {"measures_duration", "[0,4,4]", s015::ok("0.0")},
                          });
}

// An arity reply carries the expected count as text and the received count as a number. An unknown
// name is reported as unknown even with an empty argument list.
TEST(MusicTheory, DispatcherReplies) {
  s015::expect_replies(M, {
                              {"frequency_from_midi", "[]", s015::arity(M, "frequency_from_midi", "1", 0)},
                              {"note_in_scale", "[1,2]", s015::arity(M, "note_in_scale", "3", 2)},
                              {"measures_duration", "[1,2]", s015::arity(M, "measures_duration", "3", 2)},
                              {"cents_between", "[1]", s015::arity(M, "cents_between", "2", 1)},
                              {"nope", "[]", s015::unknown(M, "nope")},
                          });
  // A missing "args" member reaches the dispatcher as [].
  EXPECT_EQ(s015::call_raw(R"({"type":"library_execute","module":"music_theory","function":"frequency_from_midi"})"),
            s015::arity(M, "frequency_from_midi", "1", 0));
}

}  // namespace
