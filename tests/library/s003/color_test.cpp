// color, color_check and color_science on worker_s003 over generated colours:
// the conversions against Python's colorsys (hue in degrees, HLS reordered)
// to 1e-12; the WCAG luminance and contrast against the C library's pow and
// the LCh hue against math.atan2 to 1e-8 (the runtime's x^y is exp(y ln x)
// with ln good to about 1.2e-9 absolute, so x^2.4 to about 3e-9); the
// dominant colour of generated images against NumPy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Each test draws inputs from a generator with a fixed seed, sends them to the worker and, in the
// same loop, adds to a Python script the lines that print the reference values for them. The
// script runs once after the loop, and its printed numbers are matched to the collected replies
// purely by position. The order of the prints must therefore equal the order in which replies are
// appended to `got`. The count of numbers is asserted first, so a script that printed too few or
// too many never reaches the comparison.
constexpr char kWorker[] = WORKER_S003_BIN;
class Colour : public LibrarySuite<kWorker> {};

// The outer brackets are the argument list, so the record is the call's single argument. The
// fields are positional: a, b, c must come in the order that the tagged type uses.
std::string record(const char* tag, double a, double b, double c) {
  return std::string("[{\"__corvane_struct\":\"") + tag + "\",\"v\":" + json_list({a, b, c}) + "}]";
}

// The three fields of a record reply; empty when the reply is not one.
std::vector<double> record_fields(const std::string& reply) {
  // The match is five characters long, so at + 4 is the opening bracket of the list. Wrapping the
  // tail as a plain result lets reply_numbers read it. The tail keeps both closing braces of the
  // reply, so the rebuilt text ends with one more brace than it opens.
  const std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

TEST_F(Colour, ConversionsAgreeWithColorsys) {
  std::mt19937_64 rng(3);
  // Hue stops short of 360, so the fraction h / 360 handed to colorsys stays below 1.
  std::uniform_real_distribution<double> u(0, 1), hue(0, 359.999);
  std::string script = "import colorsys\n";
  std::vector<std::vector<double>> got;
  std::vector<std::string> what;
  for (int i = 0; i < 60; ++i) {
    const double r = u(rng), g = u(rng), b = u(rng), h = hue(rng), s = u(rng), l = u(rng);
    // A failed ASSERT_EQ returns from this lambda only, not from the test. Nothing has been
    // appended by then, so got, what and script stay in step and the next conversion still runs.
    auto add = [&](const std::string& f, const std::string& args, const std::string& py) {
      std::vector<double> v = record_fields(call("color", f, args));
      ASSERT_EQ(v.size(), 3u) << f << " " << args;
      got.push_back(v);
      what.push_back(f + " " + args);
      script += py + "\n";
    };
    const std::string rgb = json_number(r) + ", " + json_number(g) + ", " + json_number(b);
    // This is expression text: Python does the division, and the worker gets the hue in degrees.
    const std::string deg = json_number(h) + " / 360";
    add("rgb_to_hsv", record("RGB", r, g, b), "x = colorsys.rgb_to_hsv(" + rgb + "); print(x[0] * 360 % 360, x[1], x[2])");
    add("rgb_to_hsl", record("RGB", r, g, b), "x = colorsys.rgb_to_hls(" + rgb + "); print(x[0] * 360 % 360, x[2], x[1])");
    // The third draw, l, serves as the value of HSV here and as the lightness of HSL below.
    add("hsv_to_rgb", record("HSV", h, s, l),
        "print(*colorsys.hsv_to_rgb(" + deg + ", " + json_number(s) + ", " + json_number(l) + "))");
    add("hsl_to_rgb", record("HSL", h, s, l),
        "print(*colorsys.hls_to_rgb(" + deg + ", " + json_number(l) + ", " + json_number(s) + "))");
  }
  const std::vector<double> ref = python_numbers(script, "s003_colorsys");
  ASSERT_EQ(ref.size(), 3 * got.size()) << "python3 could not run the colorsys script";
  // Each conversion printed three numbers into one flat list, so record i owns ref[3i] to ref[3i +
  // 2]; record 2 starts at index 6.
  for (std::size_t i = 0; i < got.size(); ++i)
    expect_close_rel(got[i], std::span(ref).subspan(3 * i, 3), 1e-12, what[i]);
}

TEST_F(Colour, LuminanceAndHueAgreeWithTheCLibrary) {
  std::mt19937_64 rng(5);
  // Channels run past both ends of 0 to 255 to exercise the clamping. The a and b range covers all
  // four quadrants of the hue angle.
  std::uniform_real_distribution<double> c255(-20, 275), lab(-120, 120);
  // A channel of 275 becomes 1 and one of -20 becomes 0. The linear branch ends near channel 10.3
  // (0.04045 * 255), so the draws reach both branches. atan2 gives negative angles for negative b:
  // a = 0, b = -1 yields -90, reported as 270.
  std::string script =
      "import math\n"
      "def lin(c):\n"
      "    c = min(max(c, 0.0), 1.0)\n"
      "    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4\n"
      "def lum(r, g, b): return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)\n"
      "def ratio(a, b): return (max(a, b) + 0.05) / (min(a, b) + 0.05)\n"
      "def hue(a, b):\n"
      "    h = math.degrees(math.atan2(b, a))\n"
      "    return h + 360 if h < 0 else h\n";
  std::vector<double> got;
  for (int i = 0; i < 80; ++i) {
    const double r1 = c255(rng), g1 = c255(rng), b1 = c255(rng), r2 = c255(rng), g2 = c255(rng), b2 = c255(rng);
    const double a = lab(rng), b = lab(rng);
    const std::string six = json_list({r1, g1, b1, r2, g2, b2});
    const std::vector<double> lum = reply_numbers(call("color_check", "wcag_relative_luminance_rgb255",
                                                       json_list({r1, g1, b1})));
    const std::vector<double> ratio = reply_numbers(call("color_check", "wcag_contrast_ratio_rgb255", six));
    // These channels go in uncapped, so 275 arrives as about 1.078 and the clamp to 1 is left to
    // the function under test, as it is to lin() in the script.
    const std::vector<double> unit = reply_numbers(call("color_science", "rgb_to_luminance",
                                                        json_list({r1 / 255, g1 / 255, b1 / 255})));
    const std::vector<double> h = reply_numbers(call("color_science", "lab_to_lch_h", json_list({a, b})));
    ASSERT_EQ(lum.size() + ratio.size() + unit.size() + h.size(), 4u);
    // This order must match the four prints below: luminance, ratio, unit luminance, hue.
    got.insert(got.end(), {lum[0], ratio[0], unit[0], h[0]});
    auto n = [](double x) { return json_number(x); };
    script += "print(lum(min(" + n(r1) + ", 255) / 255, min(" + n(g1) + ", 255) / 255, min(" + n(b1) +
              ", 255) / 255))\n";
    script += "print(ratio(lum(min(" + n(r1) + ", 255) / 255, min(" + n(g1) + ", 255) / 255, min(" + n(b1) +
              ", 255) / 255), lum(min(" + n(r2) + ", 255) / 255, min(" + n(g2) + ", 255) / 255, min(" + n(b2) +
              ", 255) / 255)))\n";
    script += "print(lum(" + n(r1 / 255) + ", " + n(g1 / 255) + ", " + n(b1 / 255) + "))\n";
    script += "print(hue(" + n(a) + ", " + n(b) + "))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s003_luminance");
  ASSERT_EQ(ref.size(), got.size()) << "python3 could not run the luminance script";
  expect_close_rel(got, ref, 1e-8, "luminance, ratio and hue");
}

// The dominant colour of generated images against NumPy: cells by
// np.unique over the rows of bin triples (lexicographic, so argmax takes the
// lowest fullest cell), means by np.mean of the clamped pixels in it.
TEST_F(Colour, DominantBackgroundAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> channel(-30, 290), palette(0, 5), size(1, 40);
  // A count of 1 puts the whole image in one cell. From 256 up a cell is at most one level wide,
  // so each distinct clamped colour has its own cell. The last count needs more than 32 bits.
  const int64_t bin_counts[] = {1, 2, 3, 4, 7, 16, 256, 1000003, int64_t{1} << 40};
  // With n = 4 a cell is 64 levels wide, so channel 200 falls in cell 3. The inverse is flattened
  // to give one mask entry per pixel whatever shape NumPy returns. The last number printed is the
  // fullest cell's share of the pixels.
  std::string script =
      "def dominant(px, w, h, n):\n"
      "    n = n if n >= 2 else 1\n"
      "    p = np.clip(np.array(px, dtype=float).reshape(-1, 3)[:w * h], 0, 255)\n"
      "    cells = np.minimum(np.floor(p / (256.0 / n)), n - 1)\n"
      "    keys, inverse, counts = np.unique(cells, axis=0, return_inverse=True, return_counts=True)\n"
      "    best = int(np.argmax(counts))\n"
      "    mean = p[inverse.reshape(-1) == best].mean(axis=0)\n"
      "    print(mean[0], mean[1], mean[2], counts[best] / len(p))\n";
  std::vector<double> got;
  for (int i = 0; i < 40; ++i) {
    const int w = size(rng), h = 1 + i % 3;
    // A few base colours with noise, so that cells fill unevenly.
    std::vector<double> px;
    for (int p = 0; p < w * h; ++p) {
      const int base = palette(rng) * 50;
      // Odd rounds draw each channel independently, so fine bins mostly hold single pixels and
      // ties decide. In even rounds the remainder keeps its sign, giving noise of -6 to 6; base
      // 250 can reach 250 + 6 + 18 = 274, so clamping matters there too.
      for (int k = 0; k < 3; ++k) px.push_back(i % 2 ? channel(rng) : base + channel(rng) % 7 + k * 9);
    }
    // The nine counts repeat in turn: round 8 uses the largest and round 9 starts again at 1.
    const int64_t bins = bin_counts[static_cast<std::size_t>(i) % std::size(bin_counts)];
    const std::string args = "[" + json_list(px) + "," + std::to_string(w) + "," + std::to_string(h) + "," +
                             std::to_string(bins) + "]";
    const std::vector<double> v = reply_numbers(call("color_check", "dominant_background_rgb255", args));
    ASSERT_EQ(v.size(), 4u) << args;
    // Each image adds three channel means and then the share, the order in which dominant() prints
    // them.
    got.insert(got.end(), v.begin(), v.end());
    script += "dominant(" + json_list(px) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
              std::to_string(bins) + ")\n";
  }
  const std::vector<double> ref = numpy_numbers(script, "s003_dominant");
  ASSERT_EQ(ref.size(), got.size()) << "python3 could not run the NumPy script";
  expect_close_rel(got, ref, 1e-12, "dominant background");
}

}  // namespace
}  // namespace vorn::testing
