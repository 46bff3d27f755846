// The document modules on worker_s006 against NumPy over generated pages:
// Otsu thresholds and masks from numpy.bincount and a vectorised
// between-class search, adaptive-mean masks from a cumsum integral image,
// projections, ink boxes and density grids from array sums, and the text
// and scan-quality scores from a NumPy model (np.std, np.log2, np.var of a
// sliced Laplacian, np.polyfit for the skew).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S006_BIN;
class Documents : public LibrarySuite<kWorker> {};

// Pixels are row by row, pixel (x, y) at y * w + x. The list may be shorter than w * h.
struct Page {
  std::vector<double> flat;
  int w, h;
};

// Whole grey levels (kind 0), a light page with dark blocks (1), or
// fractional values partly outside 0..255 (2); sometimes a short list (the
// model reads its missing pixels as 0.0).
Page make_page(std::mt19937_64& rng, int kind) {
  // All random choices come from one generator, so adding or reordering a draw changes the later
  // pages of a test. Braced initialisation evaluates left to right, which fixes width before
  // height.
  std::uniform_int_distribution<int> side(1, 23), grey(0, 255), coin(0, 5);
  Page p{{}, side(rng), side(rng)};
  const int n = p.w * p.h;
  // One page in six on average lists two thirds of its pixels. A 1 x 1 page cut this way has an
  // empty list, since 1 * 2 / 3 is 0.
  const int listed = coin(rng) == 0 ? n * 2 / 3 : n;
  std::uniform_real_distribution<double> frac(-30.0, 290.0);
  const int bx = side(rng) % p.w, by = side(rng) % p.h;
  for (int i = 0; i < listed; ++i) {
    const int x = i % p.w, y = i / p.w;
    if (kind == 0) {
      p.flat.push_back(grey(rng));
    } else if (kind == 1) {
      // Dark pixels form a vertical band starting at bx and rows 1, 5, 9 and so on from by
      // downwards. Their levels are 20 to 59 against 190 to 239 for the rest, so the two groups
      // never overlap.
      const bool dark = (x >= bx && x < bx + 1 + p.w / 3) || (y % 4 == 1 && y >= by);
      p.flat.push_back(dark ? 20 + grey(rng) % 40 : 190 + grey(rng) % 50);
    } else {
      p.flat.push_back(frac(rng));
    }
  }
  return p;
}

// The page with its missing pixels written as the 0.0 the model reads:
// document_vision and document_layout refuse a list of other than width *
// height values.
std::string full_page_args(const Page& p) {
  std::vector<double> flat = p.flat;
  flat.resize(static_cast<std::size_t>(p.w * p.h), 0.0);
  return json_list(flat) + "," + std::to_string(p.w) + "," + std::to_string(p.h);
}

// Python definitions put ahead of each test's own statements. They use np without importing it. In
// otsu, argmax takes the first of equal scores, so ties go to the lowest level, and a page with a
// single level gives 0. The masks mark dark pixels with 255. In grid, a cell covers at least one
// pixel even when cells outnumber pixels: with h = 2 and R = 5, row 1 starts at 1 * 2 // 5 = 0 and
// its end, -1, is raised to 0.
const char kModel[] = R"(
def page(flat, w, h):
    v = np.zeros(w * h)
    m = min(len(flat), w * h)
    v[:m] = flat[:m]
    return v
def bins(v):
    return np.trunc(np.clip(v, 0, 255)).astype(np.int64)
def otsu(v):
    n = v.size
    cnt = np.bincount(bins(v), minlength=256)
    prod = (np.arange(256) * cnt).astype(np.float64)
    total = prod.sum()
    w0 = np.cumsum(cnt)
    s0 = np.cumsum(prod)
    ok = (w0 > 0) & (w0 < n)
    if not ok.any():
        return 0
    with np.errstate(all='ignore'):
        d = s0 / w0 - (total - s0) / (n - w0)
        score = w0.astype(np.float64) * (n - w0).astype(np.float64) * d * d
    score[~ok] = -np.inf
    return int(np.argmax(score))
def otsu_mask(v):
    return np.where(bins(v) <= otsu(v), 255.0, 0.0)
def adaptive(v, w, h, r, off):
    g = v.reshape(h, w)
    s = np.zeros((h + 1, w + 1))
    s[1:, 1:] = np.cumsum(np.cumsum(g, axis=0), axis=1)
    r = max(r, 0)
    out = []
    for y in range(h):
        y0, y1 = max(y - r, 0), min(y + r, h - 1)
        for x in range(w):
            x0, x1 = max(x - r, 0), min(x + r, w - 1)
            total = s[y1 + 1, x1 + 1] - s[y0, x1 + 1] - s[y1 + 1, x0] + s[y0, x0]
            out.append(255.0 if g[y, x] <= total / ((y1 - y0 + 1) * (x1 - x0 + 1)) - off else 0.0)
    return out
def grid(v, w, h, t, R, C):
    ink = v.reshape(h, w) >= t
    out = []
    for r in range(R):
        ya = r * h // R; yb = max(ya, (r + 1) * h // R - 1)
        for c in range(C):
            xa = c * w // C; xb = max(xa, (c + 1) * w // C - 1)
            out.append(ink[ya:yb + 1, xa:xb + 1].mean())
    return out
def cv(p):
    return 0.0 if p.mean() <= 0 else p.std() / p.mean()
def text(v, w, h, t):
    ink = v.reshape(h, w) >= t
    R, C = ink.sum(axis=1).astype(float), ink.sum(axis=0).astype(float)
    if R.sum() <= 0:
        return 0.0
    vr, vc = cv(R), cv(C)
    if vr <= 0 and vc <= 0:
        return 0.5
    return min(1.0, max(0.0, vr / (vr + vc)))
def skew(v, w, h, t):
    ink = v.reshape(h, w) >= t
    ys, cs = [], []
    for y in range(h):
        xs = np.nonzero(ink[y])[0]
        if xs.size:
            ys.append(y); cs.append((xs[0] + xs[-1]) * 0.5)
    if len(ys) < 2:
        return 0.0
    return np.degrees(np.arctan(np.polyfit(ys, cs, 1)[0]))
def quality(v, w, h):
    g = v.reshape(h, w)
    hist = np.bincount(np.clip(np.trunc(g.ravel()), 0, 255).astype(np.int64), minlength=256)
    p = hist[hist > 0] / g.size
    entropy = -(p * np.log2(p)).sum()
    sharp = 0.0
    if h >= 3 and w >= 3:
        lap = g[:-2, 1:-1] + g[1:-1, :-2] - 4 * g[1:-1, 1:-1] + g[1:-1, 2:] + g[2:, 1:-1]
        sharp = lap.var()
    s = 0.4 * sharp / (sharp + 100) + 0.3 * (1 - abs(g.mean() - 128) / 128) + 0.3 * entropy / 8
    q = 0.0 if s < 0 else 0.45 * min(s, 1.0)
    m = otsu_mask(v)
    count = (m >= 128).sum()
    if count == 0:
        return 0.0
    f = count / v.size
    cover = min(1.0, max(0.0, (0.95 - f) * 2 if f > 0.45 else f / 0.18))
    straight = min(1.0, max(0.0, 1 - abs(skew(m, w, h, 128)) / 15))
    return min(1.0, max(0.0, q + 0.2 * cover + 0.2 * straight + 0.15 * text(m, w, h, 128)))
)";

// Passes the list unpadded, because page() in the model fills in the zeros. The worker's arguments
// get the same zeros from full_page_args, so both sides see equal pixels.
std::string page_py(const Page& p) { return "page(" + json_list(p.flat) + "," + std::to_string(p.w) + "," + std::to_string(p.h) + ")"; }

// Compares without tolerance. The size assertion has to come first, since the loop indexes ref by
// the length of ours.
void expect_equal(const std::vector<double>& ours, const std::vector<double>& ref, const std::string& what) {
  ASSERT_EQ(ours.size(), ref.size()) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], ref[i]) << what << " at " << i;
}

// One script covers all the pages, and its output is a single flat list. The replies must
// therefore be appended in print order, threshold and then mask for each page: a 5 x 4 page adds 1
// + 20 numbers to both lists.
TEST_F(Documents, OtsuThresholdAndMaskMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(61);
  std::vector<Page> pages;
  for (int i = 0; i < 24; ++i) pages.push_back(make_page(rng, i % 3));
  std::string script = kModel;
  for (const Page& p : pages)
    script += "v = " + page_py(p) + "\nprint(otsu(v))\nfor x in otsu_mask(v): print(x)\n";
  const std::vector<double> ref = numpy_numbers(script, "s006_document_otsu");
  std::vector<double> ours;
  for (const Page& p : pages) {
    const std::string args = "[" + full_page_args(p) + "]";
    const std::vector<double> t = reply_numbers(call("document_vision", "otsu_threshold_flat", args));
    const std::vector<double> m = reply_numbers(call("document_vision", "binarize_otsu_flat", args));
    ours.insert(ours.end(), t.begin(), t.end());
    ours.insert(ours.end(), m.begin(), m.end());
  }
  expect_equal(ours, ref, "otsu");
}

TEST_F(Documents, AdaptiveMeanMatchesNumpyIntegralImage) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(62);
  // The model treats radius -1 as 0, where the window is the pixel itself and the test becomes g
  // <= g - off. Offsets 0 and -3.5 then mark the whole page 255, while 7 and 0.25 mark nothing.
  std::uniform_int_distribution<int> radius(-1, 5);
  const double offsets[] = {0.0, 7.0, -3.5, 0.25};
  std::string script = kModel;
  std::vector<std::string> calls;
  for (int i = 0; i < 16; ++i) {
    const Page p = make_page(rng, i % 2);  // whole grey levels: every window sum is exact
    const int r = radius(rng);
    const double off = offsets[i % 4];
    script += "for x in adaptive(" + page_py(p) + "," + std::to_string(p.w) + "," + std::to_string(p.h) + "," +
              std::to_string(r) + "," + json_number(off) + "): print(x)\n";
    // The page, radius and offset are drawn once and written into both the script and this call.
    // The calls wait here until the model has run, and their order must match the script's.
    calls.push_back("[" + full_page_args(p) + "," + std::to_string(r) + "," + json_number(off) + "]");
  }
  const std::vector<double> ref = numpy_numbers(script, "s006_document_adaptive");
  std::vector<double> ours;
  for (const std::string& args : calls) {
    const std::vector<double> m = reply_numbers(call("document_vision", "adaptive_mean_binarize_flat", args));
    ours.insert(ours.end(), m.begin(), m.end());
  }
  expect_equal(ours, ref, "adaptive_mean_binarize_flat");
}

TEST_F(Documents, CountsAndDensityGridsMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(63);
  // Up to 30 cells a side against pages of at most 23 pixels, so some grids are finer than the
  // page.
  std::uniform_int_distribution<int> cells(1, 30);
  std::string script = kModel;
  std::vector<double> ours;
  for (int i = 0; i < 18; ++i) {
    const Page p = make_page(rng, i % 3);
    // The threshold alternates while the page kind cycles through three, so each kind meets both
    // values. With 100.5, a whole level of 100 is not ink and 101 is.
    const double t = i % 2 ? 128.0 : 100.5;
    const int R = cells(rng), C = cells(rng);
    const std::string v = page_py(p), dims = std::to_string(p.w) + "," + std::to_string(p.h);
    // Ink here means a value at or above the threshold, so bright pixels count, the reverse of the
    // Otsu mask. Row sums come first, then column sums, the box with inclusive corners and its ink
    // count, and the grid. A page without ink prints no box, so the worker's reply must then add
    // no numbers either.
    script += "v = " + v + "\ng = v.reshape(" + std::to_string(p.h) + "," + std::to_string(p.w) + ") >= " +
              json_number(t) + "\nfor x in g.sum(axis=1): print(x)\nfor x in g.sum(axis=0): print(x)\n" +
              "ys, xs = np.nonzero(g)\nif ys.size: print(xs.min(), ys.min(), xs.max(), ys.max(), ys.size)\n" +
              "for x in grid(v," + dims + "," + json_number(t) + "," + std::to_string(R) + "," + std::to_string(C) +
              "): print(repr(float(x)))\n";
    // The closing bracket is left off because the grid call appends its row and column counts.
    const std::string args = full_page_args(p) + "," + json_number(t);
    for (const char* f : {"horizontal_projection", "vertical_projection", "mask_content_bbox_flat"}) {
      const std::vector<double> r =
          reply_numbers(call("document_vision", f, "[" + full_page_args(p) + "," + json_number(t) + "]"));
      ours.insert(ours.end(), r.begin(), r.end());
    }
    // A density is a whole count divided by a whole cell area, a single rounding, which is why
    // exact equality can be asked of it. The model prints it with repr so that no digits are lost.
    const std::vector<double> d = reply_numbers(call(
        "document_layout", "text_density_grid_flat", "[" + args + "," + std::to_string(R) + "," + std::to_string(C) + "]"));
    ours.insert(ours.end(), d.begin(), d.end());
  }
  expect_equal(ours, numpy_numbers(script, "s006_document_counts"), "counts");
}

TEST_F(Documents, ScoresMatchNumpyModel) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(64);
  std::string script = kModel;
  std::vector<double> ours;
  for (int i = 0; i < 24; ++i) {
    const Page p = make_page(rng, i % 3);
    const std::string v = page_py(p), dims = std::to_string(p.w) + "," + std::to_string(p.h);
    // Three numbers per page: text score, skew, quality. The first two take the raw page at 128,
    // so on a light page the background is the ink. Quality runs them on the Otsu mask instead,
    // where the dark pixels are. Skew fits the midpoint of each inked row against y: midpoints 0,
    // 1, 2 on rows 0, 1, 2 give slope 1 and 45 degrees. With fewer than two inked rows it is 0.
    script += "v = " + v + "\nprint(repr(float(text(v," + dims + ",128))))\nprint(repr(float(skew(v," + dims +
              ",128))))\nprint(repr(float(quality(v," + dims + "))))\n";
    for (const char* f : {"horizontal_text_score_flat", "skew_angle_estimate_flat"}) {
      const std::vector<double> r = reply_numbers(call("document_vision", f, "[" + full_page_args(p) + ",128]"));
      ours.insert(ours.end(), r.begin(), r.end());
    }
    // In the model, coverage peaks between 18 and 45 percent ink and falls off on both sides: 9
    // percent scores 0.09 / 0.18 = 0.5, and 70 percent scores (0.95 - 0.7) * 2 = 0.5. A skew of 15
    // degrees or more earns nothing for straightness.
    const std::vector<double> q =
        reply_numbers(call("document_vision", "document_scan_quality_flat", "[" + full_page_args(p) + "]"));
    ours.insert(ours.end(), q.begin(), q.end());
  }
  const std::vector<double> ref = numpy_numbers(script, "s006_document_scores");
  ASSERT_EQ(ours.size(), ref.size());
  // Summation orders differ (NumPy sums pairwise, polyfit solves by SVD).
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], ref[i], 1e-9 * (1.0 + std::fabs(ref[i]))) << i;
}

}  // namespace
}  // namespace vorn::testing
