// The image modules on worker_s011 against SciPy and NumPy over generated
// images: the valid-region filter against signal.correlate2d, the noise
// level against numpy.median of the same Laplacian, the entropy against
// stats.entropy, and the joint RGB histogram against numpy.histogramdd.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S011_BIN;
class Image : public LibrarySuite<kWorker> {};

using Grid = std::vector<std::vector<double>>;

// The same text serves twice, as a JSON argument for the worker and as a Python literal inside
// np.array, so both sides read the same digits. An empty grid gives [].
std::string grid_json(const Grid& g) {
  std::string s = "[";
  for (std::size_t i = 0; i < g.size(); ++i) s += (i ? "," : "") + json_list(g[i]);
  return s + "]";
}

// Values fall in [lo, hi) and are drawn row by row from the caller's generator, so an added or
// reordered call changes the later grids of that test. With whole set, the floor turns 0..256 into
// the integers 0 to 255 and -3..4 into -3 to 3.
Grid random_grid(std::mt19937_64& rng, std::size_t rows, std::size_t cols, bool whole, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  Grid g(rows, std::vector<double>(cols));
  for (auto& row : g)
    for (double& v : row) v = whole ? std::floor(u(rng)) : u(rng);
  return g;
}

TEST_F(Image, ConvolutionIsScipyValidCorrelation) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(11);
  struct Shape {
    std::size_t h, w, kh, kw;
    bool whole;
  };
  // Each kernel fits inside its image, and the valid region has (h - kh + 1) x (w - kw + 1)
  // values: 12 x 9 under 3 x 3 gives 10 x 7. The last kernel is as tall as its image, so its
  // result is a single row of 8.
  for (Shape s : {Shape{12, 9, 3, 3, true}, Shape{10, 14, 4, 2, true}, Shape{16, 16, 7, 7, false},
                  Shape{5, 8, 5, 1, false}}) {
    const Grid image = random_grid(rng, s.h, s.w, s.whole, 0, 256);
    // A random kernel is practically never symmetric, so code that flipped it, as true convolution
    // does, would not match correlate2d.
    const Grid kernel = random_grid(rng, s.kh, s.kw, s.whole, -3, 4);
    // np is used without an import, so numpy_numbers has to supply it.
    const std::string script = "from scipy.signal import correlate2d\n"
                               "r = correlate2d(np.array(" + grid_json(image) + "), np.array(" + grid_json(kernel) +
                               "), mode='valid')\nfor v in r.ravel(): print(repr(float(v)))\n";
    const std::vector<double> ref = numpy_numbers(script, "s011_image_correlate");
    const std::vector<double> ours =
        reply_numbers(call("image_ops", "convolve_2d", "[" + grid_json(image) + "," + grid_json(kernel) + "]"));
    // Whole numbers: every partial sum is exact, so the values agree bit for bit.
    expect_close_mixed(ours, ref, s.whole ? 0.0 : 1e-12, "convolve_2d");
  }
}

TEST_F(Image, NoiseLevelIsScaledMedianDeviationOfTheLaplacian) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(12);
  // With 11 columns the valid Laplacian holds 4 x 9 = 36 values for h = 6 and 7 x 9 = 63 for h =
  // 9, so the median is once the mean of the two middle values and once a single one.
  for (std::size_t h : {6u, 9u}) {
    const Grid image = random_grid(rng, h, 11, true, 0, 256);
    const std::string script = "from scipy.signal import correlate2d\n"
                               "v = correlate2d(np.array(" + grid_json(image) +
                               "), np.array([[0,1,0],[1,-4,1],[0,1,0]]), mode='valid').ravel()\n"
                               "m = np.median(v)\nprint(repr(float(np.median(np.abs(v - m)) * 1.4826)))\n";
    const std::vector<double> ref = numpy_numbers(script, "s011_image_noise");
    const std::vector<double> ours = reply_numbers(call("image_quality", "noise_estimate", "[" + grid_json(image) + "]"));
    expect_close_mixed(ours, ref, 1e-15, "noise_estimate");
  }
}

TEST_F(Image, EntropyIsBaseTwoEntropyOfTheUnitBins) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(13);
  // The 91 pixels are fractional, so a pixel of 7.9 has to count in bin 7. An upper end of 8 fills
  // at most 8 bins and caps the entropy at 3 bits, while 256 leaves most bins empty, and those
  // must add nothing.
  for (double hi : {8.0, 40.0, 256.0}) {
    const Grid image = random_grid(rng, 7, 13, false, 0, hi);
    const std::string script = "from scipy.stats import entropy\n"
                               "c = np.bincount(np.floor(np.array(" + grid_json(image) +
                               ")).astype(int).ravel(), minlength=256)\nprint(repr(float(entropy(c, base=2))))\n";
    const std::vector<double> ref = numpy_numbers(script, "s011_image_entropy");
    const std::vector<double> ours =
        reply_numbers(call("image_quality", "shannon_entropy", "[" + grid_json(image) + "]"));
    // The runtime's logarithm is good to about 1e-9 absolute.
    expect_close_mixed(ours, ref, 1e-8, "shannon_entropy");
  }
}

TEST_F(Image, JointColourHistogramMatchesHistogramdd) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(14);
  std::uniform_int_distribution<int> channel(0, 255);
  // 256 / 5 = 51.2, so for 5 bins the inner edges fall between whole channel values. The last
  // channel varies fastest in ravel: with 5 bins, (100, 200, 30) lands in bins 1, 3 and 0, which
  // is cell 1 * 25 + 3 * 5 + 0 = 40.
  for (int bins : {2, 5, 16}) {
    std::vector<double> rgb(3 * 40);
    for (double& v : rgb) v = channel(rng);
    const std::string script = "h, _ = np.histogramdd(np.array(" + json_list(rgb) + ").reshape(-1, 3), bins=" +
                               std::to_string(bins) + ", range=[(0, 256)] * 3)\n"
                               "for v in (h / h.sum()).ravel(): print(repr(float(v)))\n";
    const std::vector<double> ref = numpy_numbers(script, "s011_image_histdd");
    const std::vector<double> ours = reply_numbers(
        call("image_features", "color_histogram", "[" + json_list(rgb) + ",8,5," + std::to_string(bins) + "]"));
    expect_close_mixed(ours, ref, 1e-15, "color_histogram");
  }
}

TEST_F(Image, WholeBlockReductionIsTheNumpyBlockMean) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(15);
  struct Shape {
    std::size_t h, w, oh, ow;
  };
  // oh must divide h and ow must divide w, or the reshape in the script fails: 12 x 18 to 4 x 6
  // averages 3 x 3 blocks, and 9 x 10 to 9 x 5 averages pairs within a row.
  for (Shape s : {Shape{12, 18, 4, 6}, Shape{16, 16, 2, 8}, Shape{9, 10, 9, 5}}) {
    const Grid image = random_grid(rng, s.h, s.w, true, 0, 256);
    const std::string script = "a = np.array(" + grid_json(image) + ").reshape(" + std::to_string(s.oh) + ", " +
                               std::to_string(s.h / s.oh) + ", " + std::to_string(s.ow) + ", " +
                               std::to_string(s.w / s.ow) + ")\nfor v in a.mean(axis=(1, 3)).ravel(): print(repr(float(v)))\n";
    const std::vector<double> ref = numpy_numbers(script, "s011_image_blocks");
    // The output width goes before the height here, the reverse of Shape.
    const std::vector<double> ours = reply_numbers(call(
        "image_resize", "box_downscale",
        "[" + grid_json(image) + "," + std::to_string(s.ow) + "," + std::to_string(s.oh) + "]"));
    // Whole-number sums are exact in either order; one division each.
    expect_close_mixed(ours, ref, 0.0, "box_downscale");
  }
}

// A score made from the filter answers for an image whose filtered grid
// could not travel in one reply: 4,100 x 4,100 zeros give 4,098 x 4,098
// Laplacian and Sobel values (16,793,604, "0.0," each past the 64 MiB
// frame), every one 0.0, so no variance and no edge; the grid itself is
// still refused.
TEST_F(Image, ScoresMadeFromALargeFilteredGridAnswer) {
  // Each row is 8,201 bytes, so the request is about 33.6 million bytes, half a frame; the
  // filtered grid alone is too long, with 16,793,604 * 4 = 67,174,416 bytes against 67,108,864.
  std::string row = "[0";
  for (int c = 1; c < 4100; ++c) row += ",0";
  row += "]";
  std::string image = "[" + row;
  for (int r = 1; r < 4100; ++r) image += "," + row;
  image += "]";
  EXPECT_EQ(call("image_quality", "blur_score", "[" + image + "]"), R"({"result":0.0})");
  EXPECT_EQ(call("image_features", "edge_density", "[" + image + ",10]"), R"({"result":0.0})");
  // rfind with position 0 matches only at the start, so this pins the error code and leaves the
  // text after it free.
  EXPECT_EQ(call("image_features", "sobel_magnitude", "[" + image + "]").rfind(R"({"error":"result_too_large)", 0), 0u);
}

}  // namespace
}  // namespace vorn::testing
