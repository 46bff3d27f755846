// The video modules of worker_s026 over generated frame stacks sent in the
// "@u8:" byte form, against independent references: pixel means, frame
// differences, masks, dHash distances and scene cuts exactly in NumPy (sums
// in index order through cumsum), motion boxes against scipy.ndimage.label
// (4-connectivity) and find_objects, frame quality through
// scipy.signal.correlate2d, numpy.var and scipy.stats.entropy (base 2), and
// the duplicate and signature scores in plain NumPy, to 1e-12 relative.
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

// Checks the video modules by sending generated clips to the worker and recomputing each answer in
// Python from the same bytes. blocky_clip makes a clip in both forms, args or whole_args turns it
// into a call, and numbers runs a script behind the shared prelude. Each test flattens its replies
// into one list, so the script has to print its values in the order of the calls. Results that can
// be reproduced bit for bit are compared with tolerance 0, the others with 1e-12. The last two
// tests use fixed expected values instead, and the final one calls component_boxes directly
// without the worker.
constexpr char kWorker[] = WORKER_S026_BIN;
class Video : public LibrarySuite<kWorker> {};

// One generated clip in the forms the two sides need. b64 still holds the trailing values, which
// the script's frames() cuts off by whole-frame division.
struct Clip {
  std::string arg;  // the frame stack as sent
  std::string b64;  // its bytes for the script
  int w, h, c;
  std::string whole;  // arg without its trailing values, for the modules that refuse them
};

// Blocky bytes: coarse cells of one level with some pixels redrawn, so that
// masks hold regions of many sizes and hashes see real gradients.
Clip blocky_clip(std::mt19937_64& rng, int w, int h, int c, int frames, int extra = 1) {
  // extra adds values behind the last whole frame. It has to stay below w * h * c, or those values
  // would form another frame and arg and whole would describe clips of different length.
  std::vector<uint8_t> v(static_cast<std::size_t>(w * h * c * frames + extra));
  std::uniform_int_distribution<int> byte(0, 255);
  for (int f = 0; f < frames; ++f) {
    // Cells are 3 pixels wide and 2 high, and the + 1 covers a partial cell at the edge. A width
    // of 13 gives 5 columns, and x = 12 falls into column 4. The levels are drawn anew for each
    // frame, so neighbouring frames differ strongly.
    std::vector<int> cell(static_cast<std::size_t>((w / 3 + 1) * (h / 2 + 1)));
    for (int& x : cell) x = byte(rng);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k) {
          // The level does not depend on k, so all channels of a cell share it and only redrawn
          // values set them apart.
          const int base = cell[static_cast<std::size_t>((y / 2) * (w / 3 + 1) + x / 3)];
          // Layout is frame, row, column, then channel, the order in which the script reshapes to
          // (F, P, C). About one value in four is redrawn, decided per channel and not per pixel.
          v[static_cast<std::size_t>(((f * h + y) * w + x) * c + k)] =
              static_cast<uint8_t>(rng() % 4 == 0 ? byte(rng) : base);
        }
  }
  for (int i = 0; i < extra; ++i) v[v.size() - 1 - static_cast<std::size_t>(i)] = static_cast<uint8_t>(byte(rng));
  const std::string arg = u8_arg(v);
  v.resize(v.size() - static_cast<std::size_t>(extra));
  // arg is a quoted JSON string. Skipping 5 characters drops the opening quote and the @u8: mark,
  // and the length of size - 6 leaves out the closing quote as well.
  return {arg, arg.substr(5, arg.size() - 6), w, h, c, u8_arg(v)};
}

std::string dims(const Clip& k) {
  return std::to_string(k.w) + "," + std::to_string(k.h) + "," + std::to_string(k.c);
}
// tail holds the further arguments and must begin with its own comma, as in ",2,0".
std::string args(const Clip& k, const std::string& tail = "") { return "[" + k.arg + "," + dims(k) + tail + "]"; }
// The same call on whole frames: video_quality and video_similarity refuse a
// list that is not a whole number of frames.
std::string whole_args(const Clip& k, const std::string& tail = "") {
  return "[" + k.whole + "," + dims(k) + tail + "]";
}

std::string clip_py(const std::string& name, const Clip& k) {
  // The bytes become float64 at once, since differences of uint8 values would wrap around below
  // zero.
  return name + " = np.frombuffer(base64.b64decode('" + k.b64 + "'), np.uint8).astype(np.float64)\n";
}

// x: (F, P, C) of clip v; helpers shared by the scripts.
std::string prelude(const Clip& k) {
  // seqsum goes through cumsum because np.sum may add in pairs and round differently, which a
  // tolerance of 0 would not forgive. In boxes the sort is stable, so regions of equal area stay
  // in label order. find_objects gives the row slice first and exclusive ends, hence the swapped
  // indices and the - 1 that turn them into left, top, right, bottom and area. out prints repr,
  // which brings each double back unchanged.
  return "import base64\n" + clip_py("v", k) +
         "W, H, C = " + dims(k) + "\nP = W * H\n"
         "def seqsum(a): return np.cumsum(np.ravel(a))[-1] if np.size(a) else 0.0\n"
         "def frames(v):\n"
         "    F = len(v) // (P * C)\n"
         "    return v[:F * P * C].reshape(F, P, C)\n"
         "def grey(x, f):\n"
         "    s = x[f, :, 0].copy()\n"
         "    for ch in range(1, C): s = s + x[f, :, ch]\n"
         "    return s / C\n"
         "x = frames(v)\nF = len(x)\n"
         "def D(x, a, b): return seqsum(np.abs(grey(x, a) - grey(x, b))) / P\n"
         "def M(x, f): return seqsum(grey(x, f)) / P\n"
         "def diffs(x): return [D(x, t - 1, t) / 255 for t in range(1, len(x))]\n"
         "def mask(x, a, b, th): return np.abs(grey(x, a) - grey(x, b)) >= th\n"
         "def boxes(m):\n"
         "    import scipy.ndimage\n"
         "    lab, n = scipy.ndimage.label(m.reshape(H, W), structure=[[0, 1, 0], [1, 1, 1], [0, 1, 0]])\n"
         "    areas = np.bincount(lab.ravel(), minlength=n + 1)\n"
         "    objs = scipy.ndimage.find_objects(lab)\n"
         "    order = sorted(range(1, n + 1), key=lambda l: -areas[l])\n"
         "    return [[objs[l - 1][1].start, objs[l - 1][0].start, objs[l - 1][1].stop - 1,"
         " objs[l - 1][0].stop - 1, areas[l]] for l in order]\n"
         "def out(*a):\n"
         "    for t in a: print(repr(float(t)))\n";
}

std::vector<Clip> clips() {
  // The seed is fixed and a braced list is evaluated from left to right, so every call returns the
  // same five clips. Each has at least 3 frames, which the tests rely on when they name frame 2 or
  // divide by F - 1. Two of them are narrower than the 9 columns of the hash grid.
  std::mt19937_64 rng(2026);
  return {blocky_clip(rng, 13, 10, 1, 5), blocky_clip(rng, 20, 9, 3, 4), blocky_clip(rng, 5, 4, 2, 6),
          blocky_clip(rng, 3, 11, 4, 3, 3), blocky_clip(rng, 31, 17, 1, 3)};
}

std::vector<double> numbers(const Clip& k, const std::string& script, const std::string& name) {
  return numpy_numbers(prelude(k) + script, name);
}

TEST_F(Video, FrameStatisticsAgreeWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    std::vector<double> got = reply_numbers(call("video_ops", "frame_mean_intensities", args(k)));
    // The mean is asked before the maximum, as the script prints them.
    for (const char* f : {"temporal_mean_abs_diff", "temporal_max_abs_diff"})
      got.push_back(reply_numbers(call("video_ops", f, args(k)))[0]);
    // Frames 2 and 0 are neither neighbours nor in rising order, so the call cannot be answered
    // from the series of consecutive differences.
    got.push_back(reply_numbers(call("video_ops", "frame_mean_abs_diff", args(k, ",2,0")))[0]);
    // The limit of 40 is on the 0 to 255 scale and includes equality. The scene thresholds further
    // down apply to differences divided by 255.
    got.push_back(reply_numbers(call("video_ops", "freeze_frame_ratio", args(k, ",40")))[0]);
    const std::vector<double> ref = numbers(
        k, "d = [D(x, t - 1, t) for t in range(1, F)]\n"
           "out(*[M(x, f) for f in range(F)], seqsum(d) / (F - 1), max(d), D(x, 2, 0),"
           " sum(1 for e in d if e <= 40) / (F - 1))\n",
        "s026_stats");
    expect_numbers_close(got, ref, 0, "frame statistics " + std::to_string(n++));
  }
}

TEST_F(Video, MasksAndBoxesAgreeWithSciPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    std::vector<double> got;
    // Replies vary in length with the number of boxes found. Where the model finds no region it
    // prints nothing, so the reply has to add nothing either, or all later values shift.
    auto add = [&got](const std::string& reply) {
      const std::vector<double> r = reply_numbers(reply);
      got.insert(got.end(), r.begin(), r.end());
    };
    // The strings go into the calls as they stand and must list the same thresholds as the
    // script's loop. A difference equal to the threshold counts as motion.
    for (const std::string t : {"20", "60", "110.5"}) {
      add(call("video_regions", "frame_diff_mask_flat", args(k, ",0,1," + t)));
      // The largest of these clips has 31 * 17 = 527 pixels, so a limit of 1000 cuts nothing off.
      // The next call limits the list to the 3 largest regions.
      add(call("video_regions", "motion_boxes_between_frames", args(k, ",0,1," + t + ",1000")));
      add(call("video_regions", "motion_boxes_between_frames", args(k, ",2,1," + t + ",3")));
      add(call("video_regions", "largest_motion_box_between_frames", args(k, ",1,2," + t)));
      add(call("video_regions", "temporal_motion_area_series", args(k, "," + t)));
      // Coverage and union box both come from the pixels that moved in at least one frame pair.
      // The union box spans them all, connected or not: moved pixels at (0, 0) and (4, 3) alone
      // give 0, 0, 4, 3 with area 2. The peak box is the largest region of the pair with the most
      // moved pixels, the earliest pair on a tie.
      for (const char* f : {"motion_coverage_ratio_flat", "temporal_union_motion_box_flat", "peak_motion_box_flat"})
        add(call("video_regions", f, args(k, "," + t)));
    }
    const std::vector<double> ref = numbers(
        k, "for th in (20, 60, 110.5):\n"
           "    out(*(mask(x, 0, 1, th) * 255.0))\n"
           "    for b in boxes(mask(x, 0, 1, th)): out(*b)\n"
           "    for b in boxes(mask(x, 2, 1, th))[:3]: out(*b)\n"
           "    for b in boxes(mask(x, 1, 2, th))[:1]: out(*b)\n"
           "    ms = [mask(x, t - 1, t, th) for t in range(1, F)]\n"
           "    u = np.logical_or.reduce(ms)\n"
           "    ys, xs = np.nonzero(u.reshape(H, W))\n"
           "    out(*[m.sum() / P for m in ms], u.sum() / P)\n"
           "    if u.any(): out(xs.min(), ys.min(), xs.max(), ys.max(), u.sum())\n"
           "    best = int(np.argmax([m.sum() for m in ms]))\n"
           "    for b in boxes(ms[best])[:1]: out(*b)\n",
        "s026_boxes");
    expect_numbers_close(got, ref, 0, "masks and boxes " + std::to_string(n++));
  }
}

// A 640 x 480 pair whose mask holds thousands of regions, some winding.
TEST_F(Video, LabellingALargeMaskAgreesWithSciPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  std::mt19937_64 rng(7);
  // With extra = 0 the clip is exactly two frames, and arg and whole are the same.
  const Clip k = blocky_clip(rng, 640, 480, 1, 2, 0);
  const std::vector<double> got =
      reply_numbers(call("video_regions", "motion_boxes_between_frames", args(k, ",0,1,90,100000")));
  const std::vector<double> ref = numbers(k, "for b in boxes(mask(x, 0, 1, 90)): out(*b)\n", "s026_large");
  // A box is five numbers, so this demands more than 1000 regions and keeps the comparison from
  // passing on a nearly empty mask.
  ASSERT_GT(ref.size(), 5000u);
  expect_numbers_close(got, ref, 0, "large mask");
}

TEST_F(Video, FrameQualityAgreesWithSciPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  int n = 0;
  for (const Clip& k : clips()) {
    std::vector<double> got;
    // Counts below the clip length pick evenly spread frames: 3 of 5 frames gives 0, 2 and 4, and
    // 3 of 4 gives 0, 1 and 3. A count of 1 takes the first frame, and 50 exceeds every clip here
    // and so takes all frames.
    for (const std::string c : {"1", "2", "3", "50"}) {
      const std::vector<double> q =
          reply_numbers(call("video_quality", "frame_quality_series", whole_args(k, "," + c)));
      got.insert(got.end(), q.begin(), q.end());
      for (const char* f : {"average_frame_quality", "video_quality_score"})
        got.push_back(reply_numbers(call("video_quality", f, whole_args(k, "," + c)))[0]);
    }
    // Flicker takes no frame count, so it is asked once after the loop, and the script prints fl
    // last. It also feeds the video score: a flicker of 48 halves the steadiness term to 1 / (1 +
    // 1) = 0.5.
    got.push_back(reply_numbers(call("video_quality", "brightness_flicker_score", whole_args(k)))[0]);
    const std::vector<double> ref = numbers(
        k, "import scipy.signal, scipy.stats\n"
           "K = np.array([[0, 1, 0], [1, -4, 1], [0, 1, 0]], dtype=float)\n"
           "def quality(f):\n"
           "    g = grey(x, f).reshape(H, W)\n"
           "    b = 1 - abs(g.mean() - 128) / 128\n"
           "    bins = np.clip(np.trunc(g.ravel()), 0, 255).astype(int)\n"
           "    e = scipy.stats.entropy(np.bincount(bins, minlength=256), base=2) / 8\n"
           "    L = np.var(scipy.signal.correlate2d(g, K, mode='valid')) if W >= 3 and H >= 3 else 0.0\n"
           "    return min(1.0, max(0.0, 0.3 * e + 0.3 * b + 0.4 * L / (L + 100)))\n"
           "m = [M(x, f) for f in range(F)]\n"
           "fl = sum(abs(m[t + 1] - m[t]) for t in range(F - 1)) / (F - 1)\n"
           "st = min(1.0, 1 / (1 + fl / 48))\n"
           "for cnt in (1, 2, 3, 50):\n"
           "    idx = [0] if cnt == 1 else list(range(F)) if cnt >= F else "
           "[(F - 1) * i // (cnt - 1) for i in range(cnt)]\n"
           "    q = [quality(f) for f in idx]\n"
           "    out(*q, np.mean(q), min(1.0, 0.2 * st + 0.7 * np.mean(q) + 0.1))\n"
           "out(fl)\n",
        "s026_quality");
    // Entropy, variance and means come from NumPy and SciPy routines that need not add in the
    // worker's order, so the last bits may differ.
    expect_numbers_close(got, ref, 1e-12, "frame quality " + std::to_string(n++));
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](double q) { return q > 0 && q < 1; }));  // not all clamped
  }
}

TEST_F(Video, SimilarityAgreesWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  const std::vector<Clip> all = clips();
  std::mt19937_64 rng(99);
  int n = 0;
  for (const Clip& a : all) {
    // The clip against itself, and against a clip of other content and length.
    for (int variant = 0; variant < 2; ++variant) {
      // The new clip takes the size and channels of a, because the call carries one set of
      // dimensions for both. Its lengths of 2, 3, 4, 5 and 2 frames differ from the 5, 4, 6, 3 and
      // 3 of the originals, and once it is the longer one. Frames are paired up to the shorter
      // length, and the difference in length enters the signature distance only.
      const Clip b = variant == 0 ? a : blocky_clip(rng, a.w, a.h, a.c, 2 + n % 4);
      const std::string both = "[" + a.whole + "," + b.whole + "," + dims(a) + "]";
      const std::vector<double> scores = reply_numbers(call("video_similarity", "frame_duplicate_scores", both));
      const std::vector<double> hashes = reply_numbers(call("video_similarity", "frame_hash_hamming_series", both));
      std::vector<double> clip;
      // The script ends with d, h, g and the combined score in this same order.
      for (const char* f : {"average_frame_duplicate_score", "average_frame_hash_hamming",
                            "temporal_signature_distance", "clip_duplicate_score_flat"})
        clip.push_back(reply_numbers(call("video_similarity", f, both))[0]);
      // A frame without variation has no correlation, so dup then takes 1 for equal frames and 0
      // otherwise. In dhash each cell covers at least one pixel, so cells may overlap on small
      // frames: at a width of 5, cells 0 and 1 both read column 0. They tie, and the strict
      // comparison sets no bit. The combined score weighs hash agreement, duplicate score and
      // signature closeness, and reaches 1 for identical clips.
      const std::vector<double> ref = numbers(
          a, clip_py("w", b) +
                 "y = frames(w)\nn = min(F, len(y))\n"
                 "def g01(t): return 0.0 if t < 0 else min(1.0, t)\n"
                 "def dup(u, s):\n"
                 "    mu, ms = u.mean(), s.mean()\n"
                 "    du, ds = u - mu, s - ms\n"
                 "    su, ss, c = (du * du).sum(), (ds * ds).sum(), (du * ds).sum()\n"
                 "    st = ((2 * mu * ms + 6.5025) * (2 * c / P + 58.5225)) / "
                 "((mu * mu + ms * ms + 6.5025) * (su / P + ss / P + 58.5225))\n"
                 "    d = np.sqrt(su * ss)\n"
                 "    r = c / d if d > 1e-12 else (1.0 if np.abs(u - s).mean() <= 1e-12 else 0.0)\n"
                 "    m = (np.abs(u - s) > 12).mean()\n"
                 "    return min(1.0, max(0.0, 0.25 * g01((r + 1) / 2) + 0.55 * g01(st) + 0.2 * (1 - m)))\n"
                 "def dhash(g):\n"
                 "    Hg, Wg = g.shape\n"
                 "    cells = np.zeros((8, 9))\n"
                 "    for r in range(8):\n"
                 "        rs = r * Hg // 8; re = min(max(rs + 1, (r + 1) * Hg // 8), Hg)\n"
                 "        for k in range(9):\n"
                 "            ks = k * Wg // 9; ke = min(max(ks + 1, (k + 1) * Wg // 9), Wg)\n"
                 "            blk = g[rs:re, ks:ke]\n"
                 "            cells[r, k] = seqsum(blk) / blk.size\n"
                 "    h = 0\n"
                 "    for bit in (cells[:, 1:] > cells[:, :-1]).ravel(): h = h * 2 + int(bit)\n"
                 "    return h\n"
                 "ds = [dup(grey(x, t), grey(y, t)) for t in range(n)]\n"
                 "hs = [bin(dhash(grey(x, t).reshape(H, W)) ^ dhash(grey(y, t).reshape(H, W))).count('1')"
                 " for t in range(n)]\n"
                 "d = np.mean(ds); h = np.mean(hs)\n"
                 "L = sum(abs(M(x, t) - M(y, t)) / 255 for t in range(n)) / n\n"
                 "da, db = diffs(x), diffs(y)\nk = min(len(da), len(db))\n"
                 "J = 0.3 * sum(abs(da[j] - db[j]) for j in range(k)) / k if k else 0.0\n"
                 "R = abs(F - len(y)) / max(F, len(y))\n"
                 "g = min(1.0, max(0.0, 0.15 * R + 0.55 * L + J))\n"
                 "e = min(1.0, max(0.0, 1 - h / 64))\n"
                 "out(*ds, *hs, d, h, g, min(1.0, max(0.0, 0.25 * e + 0.55 * d + 0.2 * (1 - g))))\n",
          "s026_similar");
      const std::string what = std::to_string(n) + "/" + std::to_string(variant);
      // ref holds a duplicate score and a hash distance per paired frame, then four clip values. A
      // shorter list has to stop the test here, since the iterators below would run past its end.
      ASSERT_EQ(ref.size(), 2 * scores.size() + 4) << what;
      expect_numbers_close(scores, std::vector<double>(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(scores.size())),
                   1e-12, "duplicate scores " + what);
      const auto h0 = ref.begin() + static_cast<std::ptrdiff_t>(scores.size());
      // Hash distances are counts of differing bits, so they have to match exactly.
      expect_numbers_close(hashes, std::vector<double>(h0, h0 + static_cast<std::ptrdiff_t>(hashes.size())), 0,
                   "hash distances " + what);
      expect_numbers_close(clip, std::vector<double>(ref.end() - 4, ref.end()), 1e-12, "clip scores " + what);
      double total = 0;
      for (double h : hashes) total += h;
      // Equal frames give equal hashes, so no distance may remain for the clip against itself.
      if (variant == 0) {
        EXPECT_EQ(total, 0) << what;
      }
      if (variant == 1) {  // other content: the hashes see it
        EXPECT_GT(total, 0) << what;
      }
    }
    ++n;
  }
}

TEST_F(Video, ScenesAgreeWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  std::mt19937_64 rng(5);
  // A single frame has no differences at all and still has to form one scene, from frame 0 to
  // frame 0.
  for (int frames : {1, 2, 7, 12}) {
    const Clip k = blocky_clip(rng, 6, 5, 3, frames);
    std::vector<double> got;
    auto add = [&got](const std::string& reply) {
      const std::vector<double> r = reply_numbers(reply);
      got.insert(got.end(), r.begin(), r.end());
    };
    // Differences lie in 0 to 1 and a cut needs one strictly above the threshold. So -1 makes
    // every frame a scene of its own, and 2 never cuts.
    for (const std::string t : {"-1", "0.05", "0.2", "0.35", "2"}) {
      for (const char* f : {"scene_start_indices", "scene_end_indices", "scene_lengths_frames",
                            "scene_representative_frames", "longest_scene_index"})
        add(call("video_storyboard", f, args(k, "," + t)));
      // Three cases are covered: a count that reaches the number of scenes returns all
      // representatives, 1 returns that of the longest scene, and others spread evenly, as scenes
      // 0, 3 and 6 for 3 out of 7.
      for (const char* count : {"1", "2", "3", "5"})
        add(call("video_storyboard", "storyboard_frame_indices", args(k, "," + t + "," + count)));
    }
    // d[i] compares frames i and i + 1, so a cut there starts a scene at i + 1. e holds exclusive
    // ends: a scene with s = 2 and e = 7 ends at frame 6 and is represented by (2 + 7 - 1) // 2 =
    // 4. index() picks the first of equally long scenes.
    const std::vector<double> ref = numbers(
        k, "d = diffs(x)\n"
           "for th in (-1, 0.05, 0.2, 0.35, 2):\n"
           "    s = [0] + [i + 1 for i in range(len(d)) if d[i] > th]\n"
           "    e = s[1:] + [F]\n"
           "    lens = [b - a for a, b in zip(s, e)]\n"
           "    r = [(a + b - 1) // 2 for a, b in zip(s, e)]\n"
           "    best = lens.index(max(lens))\n"
           "    out(*s, *[b - 1 for b in e], *lens, *r, best)\n"
           "    for cnt in (1, 2, 3, 5):\n"
           "        m = len(r)\n"
           "        if cnt >= m: out(*r)\n"
           "        elif cnt == 1: out(r[best])\n"
           "        else: out(*[r[i * (m - 1) // (cnt - 1)] for i in range(cnt)])\n",
        "s026_scenes");
    expect_numbers_close(got, ref, 0, "scenes of " + std::to_string(frames) + " frames");
  }
}

// 18,000,000 one-value frames: lists of one value per frame could not fit
// one reply and are refused before they are built, while the answers that
// only walk the frames are given.
TEST_F(Video, LongClipsOfTinyFrames) {
  // Four base64 characters stand for three bytes, so 24,000,000 times A decodes to 18,000,000 zero
  // bytes, each a frame of its own at 1 x 1 x 1.
  const std::string zeros = "\"@u8:" + std::string(24000000, 'A') + "\"";
  const std::string clip = "[" + zeros + ",1,1,1";
  for (const char* f : {"frame_quality_series", "frame_mean_intensities"}) {
    // Character 6 is the first after "frame_" and tells the two functions apart. The quality
    // series also needs a count, set to all frames so that its result would be just as long.
    const std::string reply = call(f[6] == 'q' ? "video_quality" : "video_ops", f,
                                   clip + (f[6] == 'q' ? ",18000000]" : "]"));
    EXPECT_EQ(reply.rfind(R"({"error":"result_too_large: the result would hold at least )", 0), 0u) << f << " " << reply.substr(0, 200);
  }
  // A black frame has no entropy, no brightness score and no edges, so its quality is 0. What
  // remains is 0.2 for perfect steadiness plus 0.1, whose double sum prints as
  // 0.30000000000000004.
  EXPECT_EQ(call("video_quality", "video_quality_score", clip + ",1]"), R"({"result":0.30000000000000004})");
  EXPECT_EQ(call("video_storyboard", "scene_start_indices", clip + ",0.5]"), R"({"result":[0]})");
  // The clip is one scene, so its only representative comes back although 3 were asked for: (0 +
  // 18000000 - 1) // 2 = 8999999.
  EXPECT_EQ(call("video_storyboard", "storyboard_frame_indices", clip + ",0.5,3]"), R"({"result":[8999999]})");
  EXPECT_EQ(call("video_similarity", "temporal_signature_distance", "[" + zeros + "," + zeros + ",1,1,1]"),
            R"({"result":0.0})");
}

// Boxes of the shared labelling straight from masks: regions that merge late,
// masks shorter than the grid, box limits.
TEST(VideoFrames, ComponentBoxes) {
  using V = std::vector<int64_t>;
  // As a 4 x 4 grid, the two teeth in row 0 are separate until row 1 joins them. Together they
  // make 7 pixels in the box 0, 0, 3, 2, while the pixel at (3, 3) stays alone because it has no
  // neighbour above or to the left.
  const std::vector<double> comb{255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255};
  EXPECT_EQ(lib::video::component_boxes(comb, 4, 4, 5, 128.0), (V{0, 0, 3, 2, 7, 3, 3, 3, 3, 1}));
  // The limit keeps the largest region, and a limit of 0 gives an empty list.
  EXPECT_EQ(lib::video::component_boxes(comb, 4, 4, 1, 128.0), (V{0, 0, 3, 2, 7}));
  EXPECT_EQ(lib::video::component_boxes(comb, 4, 4, 0, 128.0), V{});
  EXPECT_EQ(lib::video::component_boxes(comb, 4, 4, 5, 256.0), V{});
  // Past the end of the mask every pixel reads 0.
  EXPECT_EQ(lib::video::component_boxes({255, 255, 255}, 2, 1000000, 5, 128.0), (V{0, 0, 1, 1, 3}));
  EXPECT_EQ(lib::video::component_boxes({}, 4, 4, 5, 128.0), V{});
  // Past the mask a pixel reads 0.0, so a cut of 0 or below takes it in.
  EXPECT_EQ(lib::video::component_boxes({}, 2, 2, 5, 0.0), (V{0, 0, 1, 1, 4}));
  // Only the first pixel, at -1, misses the cut of -0.5. The 5 and the four missing pixels form
  // one region whose box still spans the whole grid.
  EXPECT_EQ(lib::video::component_boxes({-1, 5}, 2, 3, 5, -0.5), (V{0, 0, 1, 2, 5}));
  EXPECT_EQ(lib::video::component_boxes({-1, 5}, 2, 3, 5, 1.0), (V{1, 0, 1, 0, 1}));
  // Width times height does not fit in 64 bits here, so the answer must not depend on that product
  // or on visiting every pixel.
  EXPECT_EQ(lib::video::component_boxes({255}, INT64_MAX, INT64_MAX, 5, 128.0), (V{0, 0, 0, 0, 1}));
  EXPECT_EQ(lib::video::component_boxes({255}, 0, 1, 5, 128.0), V{});
  // Equal areas keep scan order of their first pixels, however the runs merge.
  const std::vector<double> twins{0, 0, 0, 255, 0, 255, 0, 255, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0};
  // Both regions have 3 pixels. The one that starts at (3, 0) comes first, although its lower run
  // begins to the right of the column that starts at (0, 1).
  EXPECT_EQ(lib::video::component_boxes(twins, 5, 4, 5, 1.0), (V{2, 0, 3, 1, 3, 0, 1, 0, 3, 3}));
}

}  // namespace
}  // namespace vorn::testing
