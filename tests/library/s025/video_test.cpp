// The video modules of worker_s025 over generated frame stacks, sent in the
// "@u8:" byte form and as plain lists, against the same quantities in NumPy:
// pixel means, frame differences, scene scores and mean colours exactly
// (sums in index order through cumsum), the WCAG luminance and contrasts to
// 1e-12 relative (NumPy's power, unfused products), hue and saturation with
// colorsys. The shared frame routines are also checked directly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "library/video/frames.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Generates small random clips, sends them to the worker's video functions and recomputes every
// answer in NumPy from a shared script prelude; the last two tests call the frame routines
// directly, without the worker. A clip carries both the text that is sent and a Python expression
// for the same values, so the two sides start from equal numbers. Where the tolerance is 0, the
// script has to add in the same order as the worker, since another order can round differently.
// The clips are rebuilt from one fixed seed in each test, so all of them see the same data.
constexpr char kWorker[] = WORKER_S025_BIN;
class Video : public LibrarySuite<kWorker> {};

struct Clip {
  std::string arg;     // the frames_flat argument as sent
  std::string python;  // a NumPy float64 array of the same values
  // Values lie frame by frame, row by row, with the c channels of a pixel side by side; prelude's
  // reshape and the subtitle band rely on this order.
  int w, h, c;
  std::string whole;   // arg without its trailing values, for the modules that refuse them
};

// Bytes, a few trailing values past the last whole frame; blocky so that
// the dominant colour has real ties and runs.
Clip byte_clip(std::mt19937_64& rng, int w, int h, int c, int frames) {
  // Two values more than whole frames: 5 x 4 x 3 x 7 gives 420 + 2. The smallest frame used here
  // has 8 values, so the extra ones never make another frame.
  std::vector<uint8_t> v(static_cast<std::size_t>(w * h * c * frames + 2));
  std::uniform_int_distribution<int> byte(0, 255), coarse(0, 3);
  // About a third of the values are one of 0, 85, 170 and 255; the rest are spread over the full
  // byte range.
  for (auto& x : v) x = static_cast<uint8_t>(rng() % 3 == 0 ? coarse(rng) * 85 : byte(rng));
  const std::string arg = u8_arg(v);
  // Takes the bare base64 text out of the argument: five characters for the opening quote and the
  // "@u8:" tag, one for the closing quote.
  const std::string b = arg.substr(5, arg.size() - 6);
  // The shortening must come after arg and b are made, as they keep the trailing values and only
  // the last field goes without them.
  v.resize(v.size() - 2);
  // The bytes become float64 before any arithmetic, because uint8 differences in NumPy would wrap
  // round.
  return {arg, "np.frombuffer(base64.b64decode('" + b + "'), np.uint8).astype(np.float64)", w, h, c, u8_arg(v)};
}

// Plain numbers, some outside 0..255 (the colour reads clamp them).
Clip number_clip(std::mt19937_64& rng, int w, int h, int c, int frames) {
  std::uniform_real_distribution<double> u(-20, 275);
  std::vector<double> v(static_cast<std::size_t>(w * h * c * frames + 1));
  for (auto& x : v) x = u(rng);
  // Taken before the last value is dropped, so that arg and the Python array both hold the odd
  // trailing value.
  const std::string list = json_list(v);
  v.pop_back();
  return {list, "np.array(" + list + ", dtype=np.float64)", w, h, c, json_list(v)};
}

// A tail must bring its own leading comma: ",2" adds a fifth argument, and the default adds none.
std::string args(const Clip& k, const std::string& tail = "") {
  return "[" + k.arg + "," + std::to_string(k.w) + "," + std::to_string(k.h) + "," + std::to_string(k.c) + tail + "]";
}

// The same call on whole frames: video_features and video_accessibility
// refuse a list that is not a whole number of frames.
std::string whole_args(const Clip& k, const std::string& tail = "") {
  return "[" + k.whole + "," + std::to_string(k.w) + "," + std::to_string(k.h) + "," + std::to_string(k.c) + tail +
         "]";
}

// Defines x (F, P, C), F, P, C and helpers in the script.
std::string prelude(const Clip& k) {
  // The floor division leaves trailing values out of x. cumsum adds strictly from left to right,
  // where np.sum may add in pairs and round differently. pix_mean averages all C channels
  // unclamped, while rgb is clamped to 0..255 and picks channels: one channel serves as red, green
  // and blue, with two the second is also blue, and a fourth is ignored. lum adds blue to the sum
  // of red and green, and that grouping affects the last bits. repr prints doubles so that they
  // read back unchanged.
  return "import base64, colorsys\n"
         "v = " + k.python + "\n"
         "W, H, C = " + std::to_string(k.w) + ", " + std::to_string(k.h) + ", " + std::to_string(k.c) + "\n"
         "P = W * H\nF = len(v) // (P * C)\nx = v[:F * P * C].reshape(F, P, C)\n"
         "def seqsum(a, axis=-1): return np.cumsum(a, axis=axis).take(-1, axis=axis)\n"
         "def pix_mean(f):\n"
         "    s = x[f, :, 0].copy()\n"
         "    for ch in range(1, C): s = s + x[f, :, ch]\n"
         "    return s / C\n"
         "def D(a, b): return seqsum(np.abs(pix_mean(a) - pix_mean(b))) / P\n"
         "cl = np.clip(x, 0, 255)\n"
         "rgb = np.stack([cl[:, :, 0], cl[:, :, min(1, C - 1)], cl[:, :, min(2, C - 1)]], axis=2)\n"
         "def lin(s):\n"
         "    s = np.clip(s / 255, 0, 1)\n"
         "    return np.where(s <= 0.04045, s / 12.92, np.power((s + 0.055) / 1.055, 2.4))\n"
         "def lum(c): return 0.0722 * lin(c[..., 2]) + (0.2126 * lin(c[..., 0]) + 0.7152 * lin(c[..., 1]))\n"
         "def out(*a):\n"
         "    for t in a: print(repr(float(t)))\n";
}

std::vector<Clip> clips() {
  // The items of a braced list are evaluated from left to right, so the draws from rng fall to the
  // clips in a fixed order. Each clip has at least four frames, which the tests need when they
  // read frame 2 or ask for two scores.
  std::mt19937_64 rng(45);
  return {byte_clip(rng, 5, 4, 3, 7), byte_clip(rng, 3, 3, 4, 5), byte_clip(rng, 4, 2, 1, 6),
          byte_clip(rng, 2, 3, 2, 4), number_clip(rng, 3, 2, 3, 5), number_clip(rng, 2, 2, 4, 4)};
}

TEST_F(Video, MotionAgreesWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    const std::vector<double> scores = reply_numbers(call("video_features", "scene_change_scores", whole_args(k)));
    const std::vector<double> ref_scores =
        numpy_numbers(prelude(k) + "s = [D(t - 1, t) / 255 for t in range(1, F)]\nout(*s)\n", "s025_scores");
    expect_numbers_close(scores, ref_scores, 0, "scene_change_scores " + std::to_string(n));
    // The middle element below needs scores to be present; an error reply should stop the test
    // here.
    ASSERT_GE(scores.size(), 2u);
    std::vector<double> sorted = scores;
    std::sort(sorted.begin(), sorted.end());
    // The threshold is itself one of the scores, so the comparison is tried at equality, where a
    // score must not count as a cut. For six scores it is the fourth smallest. The same text goes
    // to the worker and to the script.
    const std::string th = json_number(sorted[sorted.size() / 2]);
    const std::vector<double> got = {
        reply_numbers(call("video_features", "scene_cut_count", whole_args(k, "," + th)))[0],
        reply_numbers(call("video_features", "scene_cut_rate", whole_args(k, "," + th)))[0],
        reply_numbers(call("video_features", "peak_motion_frame", whole_args(k)))[0]};
    // A clip of F frames has F - 1 steps, which is what the rate divides by. Step t - 1 leads into
    // frame t, hence the + 1 on the peak, and argmax takes the first of equal maxima.
    const std::vector<double> ref = numpy_numbers(
        prelude(k) + "s = np.array([D(t - 1, t) / 255 for t in range(1, F)])\nm = [D(t - 1, t) for t in range(1, F)]\n"
                     "cuts = int((s > " + th + ").sum())\nout(cuts, cuts / (F - 1), int(np.argmax(m)) + 1)\n",
        "s025_cuts");
    expect_numbers_close(got, ref, 0, "cuts and peak " + std::to_string(n));
    const std::vector<double> keys =
        reply_numbers(call("video_features", "keyframe_indices", whole_args(k, "," + th + ",3")));
    // Expected are frame 0, then the first frames scoring above the threshold up to three keys in
    // all, then the last frame if there is still room and it is not listed yet.
    const std::vector<double> ref_keys = numpy_numbers(
        prelude(k) + "s = [D(t - 1, t) / 255 for t in range(1, F)]\nk = [0]\n"
                     "for t in range(1, F):\n    if len(k) < 3 and s[t - 1] > " + th + ": k.append(t)\n"
                     "if len(k) < 3 and k[-1] != F - 1 and not any(s[t - 1] > " + th +
                     " for t in range(k[-1] + 1, F)): k.append(F - 1)\nout(*k)\n",
        "s025_keys");
    expect_numbers_close(keys, ref_keys, 0, "keyframe_indices " + std::to_string(n));
    ++n;
  }
}

TEST_F(Video, MeanColoursAgreeWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    const std::vector<double> series = reply_numbers(call("video_color", "frame_mean_rgb_series", args(k)));
    const std::vector<double> clip = reply_numbers(call("video_color", "clip_mean_rgb255", args(k)));
    const std::vector<double> one = reply_numbers(call("video_color", "frame_mean_rgb255", args(k, ",2")));
    // Joined in the order in which the script prints: F means of three values, the clip mean, then
    // frame 2.
    std::vector<double> got = series;
    got.insert(got.end(), clip.begin(), clip.end());
    got.insert(got.end(), one.begin(), one.end());
    // The clip mean is one running sum over all pixels, not a mean of the frame means; the two can
    // differ in the last bits, and the tolerance is 0.
    const std::vector<double> ref = numpy_numbers(
        prelude(k) + "fm = seqsum(rgb, axis=1) / P\nout(*fm.reshape(-1))\n"
                     "out(*(seqsum(rgb.reshape(-1, 3), axis=0) / (F * P)))\nout(*fm[2])\n",
        "s025_means");
    expect_numbers_close(got, ref, 0, "mean colours " + std::to_string(n));
    const double drift = reply_numbers(call("video_color", "color_drift_score_rgb255", args(k)))[0];
    // Drift is the mean distance between the mean colours of neighbouring frames, capped at 1. The
    // divisor equals 255 times the square root of 3, the distance from black to white.
    const std::vector<double> ref_drift = numpy_numbers(
        prelude(k) + "fm = seqsum(rgb, axis=1) / P\nd = fm[1:] - fm[:-1]\n"
                     "e = np.sqrt(d[:, 2] ** 2 + (d[:, 0] ** 2 + d[:, 1] ** 2))\n"
                     "out(min(1.0, (seqsum(e) / (F - 1)) / 441.67295593006367))\n",
        "s025_drift");
    expect_numbers_close({drift}, ref_drift, 1e-12, "color_drift_score_rgb255 " + std::to_string(n));
    ++n;
  }
}

TEST_F(Video, HueAndSaturationAgreeWithColorsys) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    // The two warmth limits differ on grey frames. colorsys gives grey a hue and saturation of 0,
    // so the one-channel clip is warm in every frame at 0.0 and in none at 0.1.
    const std::vector<double> got = {
        reply_numbers(call("video_color", "clip_mean_saturation_rgb255", args(k)))[0],
        reply_numbers(call("video_color", "warm_frame_ratio_rgb255", args(k, ",0.1")))[0],
        reply_numbers(call("video_color", "warm_frame_ratio_rgb255", args(k, ",0.0")))[0]};
    // Saturation is averaged over single pixels, but warmth is judged on the mean colour of each
    // frame. The warm hues wrap round red: 330 to 360 and 0 to 90 degrees.
    const std::vector<double> ref = numpy_numbers(
        prelude(k) + "px = rgb.reshape(-1, 3) / 255\ns = 0.0\n"
                     "for r, g, b in px: s += colorsys.rgb_to_hsv(r, g, b)[1]\n"
                     "fm = seqsum(rgb, axis=1) / P / 255\n"
                     "def warm(ms):\n"
                     "    w = 0\n"
                     "    for r, g, b in fm:\n"
                     "        hh, ss, _ = colorsys.rgb_to_hsv(r, g, b)\n"
                     "        if ss >= ms and (hh * 360 >= 330 or hh * 360 <= 90): w += 1\n"
                     "    return w / F\n"
                     "out(s / (F * P), warm(0.1), warm(0.0))\n",
        "s025_hsv");
    expect_numbers_close(got, ref, 1e-12, "saturation and warmth " + std::to_string(n));
    ++n;
  }
}

TEST_F(Video, DominantColourAgreesWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    // Each tail is a bin count and a frame count. A bin count of 1 puts all pixels in one cell,
    // and a frame count of 0 takes all frames. For seven frames, 3 samples are frames 0, 3 and 6,
    // and 2 are the first and the last.
    for (const char* tail : {",2,0", ",3,2", ",4,3", ",1,0", ",7,1"}) {
      const std::vector<double> got = reply_numbers(call("video_color", "dominant_clip_color_rgb255", args(k, tail)));
      const std::string t = tail;
      // Each channel is cut into k equal bins: with k = 4 a bin is 64 wide and 255 falls in bin 3.
      // unique returns sorted cells and argmax the first maximum, so a tie goes to the lowest cell
      // number. The answer is the mean colour of the winning cell and its share of the sampled
      // pixels.
      const std::vector<double> ref = numpy_numbers(
          prelude(k) + "bins, sc = " + t.substr(1) + "\nk = bins if bins >= 2 else 1\n"
                       "nn = sc if 1 <= sc < F else F\n"
                       "idx = [0] if nn == 1 else list(range(F)) if nn >= F else "
                       "[(F - 1) * i // (nn - 1) for i in range(nn)]\n"
                       "px = rgb[idx].reshape(-1, 3)\n"
                       "b = np.minimum(np.trunc(px / (256.0 / k)), k - 1).astype(np.int64)\n"
                       "cell = (b[:, 0] * k + b[:, 1]) * k + b[:, 2]\n"
                       "u, cnt = np.unique(cell, return_counts=True)\nbest = u[np.argmax(cnt)]\n"
                       "sel = px[cell == best]\n"
                       "out(*(seqsum(sel, axis=0) / len(sel)), len(sel) / len(px))\n",
          "s025_dominant");
      expect_numbers_close(got, ref, 0, "dominant_clip_color_rgb255 " + std::to_string(n) + t);
      // Starts from the worker's own colour, so this checks the contrast step alone. substr(1)
      // drops the list's opening bracket, which the script text already has. The better of black
      // and white text wins; pure black or white gives 21.
      const std::vector<double> pair = numpy_numbers(
          prelude(k) + "c = np.array([" + json_list(std::vector<double>(got.begin(), got.begin() + 3)).substr(1) +
              ")\nl = lum(c)\nout(max((l + 0.05) / 0.05, 1.05 / (l + 0.05)))\n",
          "s025_preferred");
      const double contrast = reply_numbers(call("video_color", "preferred_text_contrast_for_video", args(k, tail)))[0];
      expect_numbers_close({contrast}, pair, 1e-12, "preferred_text_contrast_for_video " + std::to_string(n) + t);
    }
    ++n;
  }
}

TEST_F(Video, TextContrastAgreesWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    std::vector<double> got;
    for (int f = 0; f < 3; ++f)
      got.push_back(reply_numbers(call("video_accessibility", "frame_min_preferred_text_contrast_for_video",
                                       whole_args(k, "," + std::to_string(f))))[0]);
    // A frame count of 0 samples every frame, as pref.min() does.
    got.push_back(
        reply_numbers(call("video_accessibility", "sampled_video_min_text_contrast", whole_args(k, ",0")))[0]);
    // The band is one row high, the bottom row in the script's slice.
    got.push_back(reply_numbers(
        call("video_accessibility", "subtitle_band_min_preferred_text_contrast_for_video", whole_args(k, ",0,1")))[0]);
    got.push_back(reply_numbers(
        call("video_accessibility", "sampled_subtitle_band_wcag_safe_ratio", whole_args(k, ",0,1,14,false")))[0]);
    // A text colour is rated by its worst pixel. pref picks the better colour for each frame, but
    // the band minimum holds one colour through the whole clip. If black rates 3 then 6 and white
    // 6 then 3, picking per frame gives 6 and holding one colour gives 3. The last number is the
    // share of frames whose band reaches 4.5 with the better colour.
    const std::vector<double> ref = numpy_numbers(
        prelude(k) + "L = lum(rgb)\nblack = (L + 0.05) / 0.05\nblack[L <= 0] = 1.0\nwhite = 1.05 / (L + 0.05)\n"
                     "pref = np.maximum(black.min(axis=1), white.min(axis=1))\n"
                     "band = slice((H - 1) * W, H * W)\nbb, bw = black[:, band].min(axis=1), white[:, band].min(axis=1)\n"
                     "out(pref[0], pref[1], pref[2], pref.min(), max(bb.min(), bw.min()),"
                     " (np.maximum(bb, bw) >= 4.5).sum() / F)\n",
        "s025_contrast");
    expect_numbers_close(got, ref, 1e-12, "text contrast " + std::to_string(n));
    ++n;
  }
}

// 6,000,000 one-value frames: a mean colour series of 18,000,000 values
// could not fit one reply and is refused before it is built; the scalar
// answers over the same clip are given.
TEST_F(Video, RepliesThatCannotFitAreRefused) {
  // Four base64 characters carry three bytes and 'A' stands for zero bits, so 8,000,000 of them
  // are 6,000,000 zero bytes. The closing bracket is left off for each call to add its own ending.
  // At four bytes for "0.0" and a comma, the series would take about 72,000,000 bytes.
  const std::string zeros = "[\"@u8:" + std::string(8000000, 'A') + "\",1,1,1";
  const std::string refused = call("video_color", "frame_mean_rgb_series", zeros + "]");
  EXPECT_EQ(refused.rfind(R"({"error":"result_too_large: the result would hold at least )", 0), 0u) << refused.substr(0, 200);
  EXPECT_EQ(call("video_features", "scene_cut_count", zeros + ",0.5]"), R"({"result":0})");
  EXPECT_EQ(call("video_color", "clip_mean_rgb255", zeros + "]"), R"({"result":[0.0,0.0,0.0]})");
}

TEST(VideoFrames, SampleFrameIndices) {
  // Only the number of values matters to the sampling, so zeros will do.
  auto frames = [](int n) { return std::vector<double>(static_cast<std::size_t>(n), 0.0); };
  using V = std::vector<int64_t>;
  // Sample i is (frames - 1) * i / (count - 1), rounded down: 9 * i / 3 gives 0, 3, 6, 9, and a
  // count of 3 gives 9 / 2 = 4 in the middle. A count of 1 would divide by zero and yields frame 0
  // instead.
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, 4), (V{0, 3, 6, 9}));
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, 3), (V{0, 4, 9}));
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, 1), (V{0}));
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, 10), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Asking for more frames than there are gives each frame once, without repeats.
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, 25), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, 0), V{});
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 1, -2), V{});
  EXPECT_EQ(lib::video::sample_frame_indices(frames(7), 1, 1, 1, 4), (V{0, 2, 4, 6}));
  EXPECT_EQ(lib::video::sample_frame_indices(frames(100), 1, 1, 1, 7), (V{0, 16, 33, 49, 66, 82, 99}));
  // Thirty values at three channels are ten frames, so the answer matches the first case.
  EXPECT_EQ(lib::video::sample_frame_indices(frames(30), 1, 1, 3, 4), (V{0, 3, 6, 9}));
  EXPECT_EQ(lib::video::sample_frame_indices(frames(10), 1, 1, 0, 4), V{});
  EXPECT_EQ(lib::video::sample_frame_indices(frames(5), 2, 3, 1, 4), V{});
  // These sizes wrap in 64 bits: 2^32 * 2^32 becomes 0, and (2^62 + 1) * 4 becomes 4, which would
  // make eight values look like two frames. Both must give no indices.
  EXPECT_EQ(lib::video::sample_frame_indices(frames(8), int64_t{1} << 32, int64_t{1} << 32, 1, 2), V{});
  EXPECT_EQ(lib::video::sample_frame_indices(frames(8), (int64_t{1} << 62) + 1, 4, 1, 2), V{});
}

TEST(VideoFrames, GeometryAndMeans) {
  // Only whole frames count: ten values at three each are 3 frames, and eleven values are too few
  // for one frame of twelve.
  EXPECT_EQ(lib::video::frame_geometry(10, 1, 1, 3).frames, 3u);
  EXPECT_EQ(lib::video::frame_geometry(13, 2, 2, 3).frames, 1u);
  EXPECT_EQ(lib::video::frame_geometry(11, 2, 2, 3).frames, 0u);
  // 2^31 * 2^31 * 4 is 2^64 and does not fit, so the geometry is invalid. With one channel it is
  // 2^62, which fits: valid, yet with no whole frame in 100 values.
  EXPECT_FALSE(lib::video::frame_geometry(100, int64_t{1} << 31, int64_t{1} << 31, 4).valid);
  EXPECT_TRUE(lib::video::frame_geometry(100, int64_t{1} << 31, int64_t{1} << 31, 1).valid);
  EXPECT_EQ(lib::video::frame_geometry(100, int64_t{1} << 31, int64_t{1} << 31, 1).frames, 0u);
  const std::vector<double> v{10, 20, 60, 1, 2};
  // The arguments are the start index and the channel count: (10 + 20 + 60) / 3 is 30, and (1 + 2)
  // / 2 is 1.5.
  EXPECT_EQ(lib::video::pixel_channel_mean(v, 0, 3), 30.0);
  EXPECT_EQ(lib::video::pixel_channel_mean(v, 3, 2), 1.5);
  EXPECT_EQ(lib::video::pixel_channel_mean(v, 0, 0), 0.0);
  // A pixel that is not wholly inside the list gives 0: start 4 with two channels needs a sixth
  // value. The INT64_MAX case also requires that start plus count is not simply added, since that
  // sum overflows.
  EXPECT_EQ(lib::video::pixel_channel_mean(v, 4, 2), 0.0);
  EXPECT_EQ(lib::video::pixel_channel_mean(v, -1, 2), 0.0);
  EXPECT_EQ(lib::video::pixel_channel_mean(v, INT64_MAX, INT64_MAX), 0.0);
  EXPECT_EQ(lib::video::frame_difference_series(std::vector<double>(8, 0.0), 2, 2, 1), (std::vector<double>{0.0}));
  // Differences are scaled by 255, so a step from black to white is 1.0. Two frames give one
  // entry, and a zero dimension gives an empty series.
  EXPECT_EQ(lib::video::frame_difference_series({0, 0, 0, 0, 255, 255, 255, 255}, 2, 2, 1), (std::vector<double>{1.0}));
  EXPECT_TRUE(lib::video::frame_difference_series({0, 255}, 1, 1, 0).empty());
  EXPECT_TRUE(lib::video::frame_difference_series({0, 255}, 0, 1, 1).empty());
}

}  // namespace
}  // namespace vorn::testing
