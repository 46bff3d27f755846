// image_morphology and image_regions on worker_s011 over generated images
// against scipy.ndimage: square-window erosion and dilation (background outside the
// image), opening and closing, hole filling, 4-connected labels (numbered
// in raster order of the first pixel) and the taxicab chamfer distance.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// The tests grow two parallel streams of numbers: the worker's replies, appended to one vector,
// and a Python script that gains a matching out() for each request. The script runs once at the
// end and its values are compared with the vector by position, so the order of the out() calls
// must follow the order of the worker calls. Both sides get the image from blobs as the same
// json_list text. Everything compared is a whole number, so equality is exact.
constexpr char kWorker[] = WORKER_S011_BIN;
// A string literal cannot be a template argument, so the macro's text goes through the named
// array.
class MorphologyScipy : public LibrarySuite<kWorker> {};

const std::string M = "image_morphology";

// Blobs: a coarse random grid spread over the image, plus noise, so the
// foreground at 128 has components of many sizes, holes and thin bridges.
std::vector<double> blobs(std::mt19937_64& rng, int w, int h) {
  // Coarse values average 128, the threshold the tests use, so about half of the cells start as
  // foreground.
  std::uniform_real_distribution<double> u(0, 256);
  std::normal_distribution<double> noise(0, 30);
  // The spare cells keep each lookup in range: w = 37 gives cw = 8, and the largest index used is
  // 36 / 6 = 6.
  const int cw = w / 6 + 2, ch = h / 6 + 2;
  std::vector<double> coarse(static_cast<std::size_t>(cw * ch));
  for (double& v : coarse) v = u(rng);
  std::vector<double> img(static_cast<std::size_t>(w * h));
  // Nothing clamps the sum, so pixels can be negative or above 255.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img[static_cast<std::size_t>(y * w + x)] =
          std::round(coarse[static_cast<std::size_t>((y / 6) * cw + x / 6)] + noise(rng));
  return img;
}

struct Shape {
  int w, h;
};

TEST_F(MorphologyScipy, AgreesWithNdimage) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(11);
  auto ask_numbers = [](const std::string& function, const std::string& args) {
    return reply_numbers(call(M, function, args));
  };
  // The last two images are thinner than the larger windows: a 5-wide image cannot hold the 7-wide
  // window, so its erosion at size 7 is empty.
  const Shape shapes[] = {{37, 23}, {64, 48}, {5, 61}, {90, 3}};
  std::string script =
      "import numpy as np\nfrom scipy import ndimage\n"
      "def sq(r, shape):\n    r = min(r, max(shape)); return np.ones((2*r+1, 2*r+1), bool)\n"
      "def out(a):\n    print(' '.join(str(int(v)) for v in np.asarray(a).ravel()))\n";
  std::vector<double> ours;
  for (const Shape& s : shapes) {
    const std::vector<double> img = blobs(rng, s.w, s.h);
    const std::string dims = "," + std::to_string(s.w) + "," + std::to_string(s.h);
    const std::string head = "[" + json_list(img) + dims;
    script += "fg = np.array(" + json_list(img) + ").reshape(" + std::to_string(s.h) + "," + std::to_string(s.w) +
              ") >= 128\n";
    // An even size widens to the next odd window: size 4 gives r = 2 and a window 5 wide.
    for (int size : {3, 4, 7, 9, 12}) {
      const int r = size / 2;
      script += "s = sq(" + std::to_string(r) + ", fg.shape)\n";
      script += "e = ndimage.binary_erosion(fg, s, border_value=0); d = ndimage.binary_dilation(fg, s)\n";
      script += "out(e * 255); out(d * 255)\n";
      // The second erosion also sees background past the edge, so a closed image has no foreground
      // within r pixels of its border. The four results must come in the order of the function
      // names below.
      script += "out(ndimage.binary_dilation(e, s) * 255); out(ndimage.binary_erosion(d, s, border_value=0) * 255)\n";
      for (const char* f : {"binary_erode_flat", "binary_dilate_flat", "binary_open_flat", "binary_close_flat"}) {
        const std::vector<double> v = ask_numbers(f, head + "," + std::to_string(size) + ",128]");
        ASSERT_EQ(v.size(), static_cast<std::size_t>(s.w * s.h)) << f;
        ours.insert(ours.end(), v.begin(), v.end());
      }
    }
    script += "out(ndimage.binary_fill_holes(fg) * 255)\n";
    script += "out(ndimage.label(fg)[0])\n";
    // Unlike the erosion, this distance ignores the image edge: it counts steps to the nearest
    // background pixel inside the image.
    script += "out(ndimage.distance_transform_cdt(fg, metric='taxicab'))\n";
    for (const char* f : {"binary_fill_holes_flat", "connected_components_4_flat", "distance_transform_cityblock_flat"}) {
      const std::vector<double> v = ask_numbers(f, head + ",128]");
      ASSERT_EQ(v.size(), static_cast<std::size_t>(s.w * s.h)) << f;
      ours.insert(ours.end(), v.begin(), v.end());
    }
  }
  // Each image yields 23 results (5 sizes times 4 operations, plus 3); over 4498 pixels in all,
  // that makes 103,454 values.
  const std::vector<double> ref = python_numbers(script, "s011_morphology_scipy");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(ours[i], ref[i]) << "value " << i;
}

// image_regions on the same kind of images: component boxes ranked by area
// (equal areas in label order) from ndimage.label / find_objects, and the
// Otsu mask from a NumPy between-class search over 256 integer bins.
TEST_F(MorphologyScipy, RegionsAgreeWithNdimageAndNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(12);
  // The strict comparison in otsu keeps the lowest of tied thresholds, and b <= t marks the dark
  // side with 255, the opposite side to the >= 128 test used for the boxes.
  std::string script =
      "import numpy as np\nfrom scipy import ndimage\n"
      "def out(a):\n    print(' '.join(str(int(v)) for v in np.asarray(a).ravel()))\n"
      "def otsu(img):\n"
      "    b = np.clip(np.trunc(np.clip(img, 0, 255)), 0, 255).astype(int).ravel()\n"
      "    hist = np.bincount(b, minlength=256).astype(float); k = np.arange(256.0); n = len(b)\n"
      "    best, t = -1.0, 0\n"
      "    for c in range(256):\n"
      "        w0 = hist[:c+1].sum()\n"
      "        if w0 == 0: continue\n"
      "        if w0 == n: break\n"
      "        m0 = (k[:c+1] * hist[:c+1]).sum() / w0; m1 = (k[c+1:] * hist[c+1:]).sum() / (n - w0)\n"
      "        s = w0 * (n - w0) * (m0 - m1) * (m0 - m1)\n"
      "        if s > best: best, t = s, c\n"
      "    return (b <= t) * 255\n";
  std::vector<double> ours;
  auto numbers = [](const std::string& function, const std::string& args) {
    return reply_numbers(call("image_regions", function, args));
  };
  const Shape shapes[] = {{41, 29}, {70, 52}};
  for (const Shape& s : shapes) {
    std::vector<double> img = blobs(rng, s.w, s.h);
    // A pixel of 57.25 falls in bin 57 and belongs to the mask when t = 57, although 57.25 <= 57
    // is false.
    for (double& v : img) v += 0.25;  // fractional values: the mask compares bins
    const std::string dims = "," + std::to_string(s.w) + "," + std::to_string(s.h);
    const std::string list = json_list(img);
    script += "img = np.array(" + list + ").reshape(" + std::to_string(s.h) + "," + std::to_string(s.w) + ")\n";
    script += "lab, count = ndimage.label(img >= 128)\n";
    script += "boxes = []\n";
    script += "for i, sl in enumerate(ndimage.find_objects(lab), 1):\n";
    // The area is negated so that an ascending sort puts the largest first, with the label i
    // breaking ties. Slice stops are exclusive, hence the - 1 for inclusive corners.
    script += "    boxes.append((-(lab[sl] == i).sum(), i, sl[1].start, sl[0].start, sl[1].stop - 1, sl[0].stop - 1))\n";
    script += "boxes.sort()\n";
    script += "out([v for b in boxes[:25] for v in (b[2], b[3], b[4], b[5], -b[0])])\n";
    script += "out(otsu(img))\n";
    const std::vector<double> boxes = numbers("connected_component_boxes_flat", "[" + list + dims + ",128,25]");
    // The number of boxes depends on the image, so a count that differs from SciPy's shows up in
    // the total size check after the loop.
    ASSERT_FALSE(boxes.empty());
    ours.insert(ours.end(), boxes.begin(), boxes.end());
    const std::vector<double> mask = numbers("foreground_mask_otsu_flat", "[" + list + dims + "]");
    ASSERT_EQ(mask.size(), static_cast<std::size_t>(s.w * s.h));
    ours.insert(ours.end(), mask.begin(), mask.end());
  }
  const std::vector<double> ref = python_numbers(script, "s011_regions_scipy");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(ours[i], ref[i]) << "value " << i;
}

}  // namespace
}  // namespace vorn::testing
