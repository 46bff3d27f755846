// Module document_layout: text lines and text columns of an ink page as
// boxes, a grid of ink densities, and multi-column and table scores.
//
// A pixel is ink when it is >= the caller's threshold. A box is five Ints
// x0, y0, x1, y1, ink with inclusive bounds.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/reply_text.h"
#include "core/work_meter.h"
#include "library/document_vision.h"

namespace vorn::lib::document_layout {

using document_vision::Flat;
using document_vision::pixel;
using document_vision::pixel_count;
using IntList = std::vector<int64_t>;

namespace {

// Density grids hold at most 2^22 cells.
constexpr uint64_t kMaxCells = uint64_t{1} << 22;

// Pixel count of a page, refusing a side below 1 (such a page does not
// exist), a page past 2^26 pixels, and a list of other than width * height
// values (it disagrees with its sizes).
uint64_t page_pixels(const Flat& flat, int64_t width, int64_t height) {
  if (width < 1) fail("width must be at least 1, got " + num::format_int(width));
  if (height < 1) fail("height must be at least 1, got " + num::format_int(height));
  const uint64_t n = pixel_count(width, height);
  if (flat.size() != n)
    fail("flat holds " + std::to_string(flat.size()) + " values, not width * height = " + num::format_int(width) +
         " * " + num::format_int(height) + " = " + std::to_string(n));
  return n;
}

int64_t least_ink(int64_t min_ink) { return min_ink >= 2 ? min_ink : 1; }

double clamp01(double v) {
  if (v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

// Every Int of a box list takes at least two bytes of the reply.
void add_box(IntList& out, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t ink) {
  if (out.size() + 5 > guard::kMaxReplyBytes / 2) fail("box list cannot fit a reply");
  out.insert(out.end(), {x0, y0, x1, y1, ink});
}

// Maximal runs of consecutive counts at or above the limit.
int64_t runs(const Flat& counts, double limit) {
  int64_t n = 0;
  bool in_run = false;
  for (double c : counts) {
    const bool dense = c >= limit;
    if (dense && !in_run) ++n;
    in_run = dense;
  }
  return n;
}

// The bands of one grid axis: cell i of parts covers floor(i*side/parts) ..
// max(that, floor((i+1)*side/parts) - 1). Distinct cells never overlap and
// together cover the side, so ink is counted once per band.
struct Bands {
  std::vector<int64_t> start, end;  // per distinct band
  std::vector<std::size_t> of_cell;  // band of each cell
};

Bands bands(int64_t side, int64_t parts) {
  Bands b;
  b.of_cell.resize(static_cast<std::size_t>(parts));
  for (int64_t i = 0; i < parts; ++i) {
    guard::settle_paid(guard::kFewOps);
    const int64_t lo = i * side / parts;
    const int64_t next = (i + 1) * side / parts - 1;
    const int64_t hi = next > lo ? next : lo;
    if (b.start.empty() || b.start.back() != lo) {
      b.start.push_back(lo);
      b.end.push_back(hi);
    }
    b.of_cell[static_cast<std::size_t>(i)] = b.start.size() - 1;
  }
  return b;
}

}  // namespace

IntList text_line_boxes_flat(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t min_ink) {
  page_pixels(flat, width, height);
  const int64_t k = least_ink(min_ink);
  IntList out;
  bool open = false;
  int64_t x0 = 0, x1 = 0, y0 = 0, ink = 0;
  for (int64_t y = 0; y < height; ++y) {
    int64_t count = 0, left = -1, right = -1;
    for (int64_t x = 0; x < width; ++x)
      if (pixel(flat, static_cast<uint64_t>(y * width + x)) >= threshold) {
        ++count;
        if (left < 0) left = x;
        right = x;
      }
    if (count >= k) {
      if (!open) {
        open = true;
        x0 = left;
        x1 = right;
        y0 = y;
        ink = 0;
      }
      if (left < x0) x0 = left;
      if (right > x1) x1 = right;
      ink += count;
    } else if (open) {
      add_box(out, x0, y0, x1, y - 1, ink);
      open = false;
    }
  }
  if (open) add_box(out, x0, y0, x1, height - 1, ink);
  return out;
}

// Number of text lines `document_layout.text_line_boxes_flat` finds on the page with the same
// threshold and min_ink. A side below 1 or a list of other than width * height values is refused.
// Returns: the line count.
int64_t line_count_flat(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t min_ink) {
  return static_cast<int64_t>(text_line_boxes_flat(flat, width, height, threshold, min_ink).size() / 5);
}

IntList column_boxes_flat(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t min_ink) {
  page_pixels(flat, width, height);
  const int64_t k = least_ink(min_ink);
  const auto w = static_cast<std::size_t>(width);
  std::vector<int64_t> count(w, 0), top(w, -1), bottom(w, -1);
  for (int64_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < w; ++x)
      if (pixel(flat, static_cast<uint64_t>(y * width) + x) >= threshold) {
        ++count[x];
        if (top[x] < 0) top[x] = y;
        bottom[x] = y;
      }
  IntList out;
  bool open = false;
  int64_t x0 = 0, y0 = 0, y1 = 0, ink = 0;
  for (std::size_t x = 0; x < w; ++x) {
    const auto xi = static_cast<int64_t>(x);
    if (count[x] >= k) {
      if (!open) {
        open = true;
        x0 = xi;
        y0 = top[x];
        y1 = bottom[x];
        ink = 0;
      }
      if (top[x] < y0) y0 = top[x];
      if (bottom[x] > y1) y1 = bottom[x];
      ink += count[x];
    } else if (open) {
      add_box(out, x0, y0, xi - 1, y1, ink);
      open = false;
    }
  }
  if (open) add_box(out, x0, y0, width - 1, y1, ink);
  return out;
}

// Number of text columns `document_layout.column_boxes_flat` finds on the page with the same
// threshold and min_ink. A side below 1 or a list of other than width * height values is refused.
// Returns: the column count.
int64_t column_count_flat(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t min_ink) {
  return static_cast<int64_t>(column_boxes_flat(flat, width, height, threshold, min_ink).size() / 5);
}

// Ink density on a grid_rows x grid_cols grid over a page (flat row-major, ink at or above
// threshold): cell (i, j) covers rows floor(i * height / grid_rows) to floor((i + 1) * height /
// grid_rows) - 1 (at least one row) and likewise for columns; cells of a grid finer than the page
// repeat a band. A grid side of 0 answers an empty list; a negative grid side, a page side below 1, a
// list of other than width * height values or more than 2^22 cells is refused.
// Returns: grid_rows * grid_cols ink fractions (0 to 1), row-major.
Flat text_density_grid_flat(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t grid_rows,
                            int64_t grid_cols) {
  page_pixels(flat, width, height);
  if (grid_rows < 0) fail("grid_rows must not be negative, got " + num::format_int(grid_rows));
  if (grid_cols < 0) fail("grid_cols must not be negative, got " + num::format_int(grid_cols));
  if (grid_rows == 0 || grid_cols == 0) return {};
  const auto rows = static_cast<uint64_t>(grid_rows), cols = static_cast<uint64_t>(grid_cols);
  if (rows > kMaxCells || cols > kMaxCells || rows * cols > kMaxCells) fail("density grid beyond 2^22 cells");
  guard::check_result_floats(rows * cols);
  // Both factors of every product below are at most 2^26.
  const Bands rb = bands(height, grid_rows), cb = bands(width, grid_cols);
  const std::size_t nc = cb.start.size();
  std::vector<int64_t> ink(rb.start.size() * nc, 0);
  for (std::size_t r = 0; r < rb.start.size(); ++r)
    for (int64_t y = rb.start[r]; y <= rb.end[r]; ++y) {
      guard::settle_paid(static_cast<uint64_t>(width));
      for (std::size_t c = 0; c < nc; ++c) {
        int64_t& cell = ink[r * nc + c];
        for (int64_t x = cb.start[c]; x <= cb.end[c]; ++x)
          if (pixel(flat, static_cast<uint64_t>(y * width + x)) >= threshold) ++cell;
      }
    }
  Flat out;
  out.reserve(static_cast<std::size_t>(rows * cols));
  for (std::size_t r = 0; r < rows; ++r) {
    guard::settle_paid(guard::saturating_product(cols, guard::kFewOps));
    const std::size_t br = rb.of_cell[r];
    const int64_t span_y = rb.end[br] - rb.start[br] + 1;
    for (std::size_t c = 0; c < cols; ++c) {
      const std::size_t bc = cb.of_cell[c];
      const int64_t span_x = cb.end[bc] - cb.start[bc] + 1;
      out.push_back(static_cast<double>(ink[br * nc + bc]) / static_cast<double>(span_y * span_x));
    }
  }
  reply::check_float64_reply(out);
  return out;
}

// Two-column layout score of an ink page: over every gutter column g, fill (the sparser side's ink
// density over 0.35) times balance (1 - |left - right| / max density) times gap emptiness (1 -
// gutter density / max), the best candidate kept, clamped to [0, 1]. A width of 1 or 2 or no ink
// answers 0.0; a side below 1 or a list of other than width * height values is refused.
// Returns: the score from 0 (single block) to 1 (two clear columns).
double multi_column_score_flat(const Flat& flat, int64_t width, int64_t height, double threshold) {
  page_pixels(flat, width, height);
  if (width < 3) return 0.0;
  const Flat p = document_vision::column_ink(flat, width, height, threshold);
  const auto w = static_cast<std::size_t>(width);
  // The running sums and the gutter candidates, paid before they begin,
  // report as they run.
  guard::charge(w, guard::kOp + guard::kFormula);
  guard::PaidPasses summed(guard::kOp), tried(guard::kFormula);
  Flat running(w, 0.0);
  double sum = 0.0;
  for (std::size_t x = 0; x < w; ++x, summed.pass()) running[x] = sum += p[x];
  const double total = running[w - 1];
  if (total <= 0.0) return 0.0;
  const auto h = static_cast<double>(height);
  double best = 0.0;
  for (std::size_t g = 1; g + 1 < w; ++g, tried.pass()) {
    const double left = running[g - 1], right = total - running[g];
    if (left <= 0.0 || right <= 0.0) continue;
    const double dl = left / (static_cast<double>(g) * h);
    const double dr = right / (static_cast<double>(w - g - 1) * h);
    const double mx = dl > dr ? dl : dr;
    if (mx <= 0.0) continue;
    const double fill = clamp01((dl < dr ? dl : dr) / 0.35);
    const double balance = clamp01(1.0 - std::fabs(dl - dr) / mx);
    const double gap = clamp01(1.0 - (p[g] / h) / mx);
    const double candidate = fill * (balance * gap);
    if (candidate > best) best = candidate;
  }
  return clamp01(best);
}

// Table-likeness of an ink page: 0.2 times the share of 4 x 4 density cells holding at least 12 %
// ink, plus 0.8 times a ruling term from the runs of dense rows (ink in at least a fifth of the
// width) and dense columns (a fifth of the height), reduced to 35 % unless both directions have two
// runs or more; clamped to [0, 1]. A side below 1 or a list of other than width * height values is
// refused.
// Returns: the score from 0 to 1 (high for grid-ruled tables).
double table_like_score_flat(const Flat& flat, int64_t width, int64_t height, double threshold) {
  page_pixels(flat, width, height);
  const int64_t row_limit = width / 5 > 1 ? width / 5 : 1, col_limit = height / 5 > 1 ? height / 5 : 1;
  const int64_t hr = runs(document_vision::row_ink(flat, width, height, threshold), static_cast<double>(row_limit));
  const int64_t vr = runs(document_vision::column_ink(flat, width, height, threshold), static_cast<double>(col_limit));
  int64_t spread = 0;
  for (double d : text_density_grid_flat(flat, width, height, threshold, 4, 4))
    if (d >= 0.12) ++spread;
  const double g = 0.2 * static_cast<double>(spread) / 16.0;
  const double k = 0.5 * clamp01(static_cast<double>(hr - 1) / 2.0) + 0.5 * clamp01(static_cast<double>(vr - 1) / 2.0);
  const double l = hr >= 2 && vr >= 2 ? k : 0.35 * k;
  return clamp01(g + 0.8 * l);
}

// Finds text lines in an ink page (flat row-major, pixel (x, y) at y * width + x; ink is a pixel at
// or above threshold): maximal runs of consecutive rows each holding at least min_ink ink pixels
// (min_ink below 2 counts as 1), boxed from the leftmost to the rightmost ink of the run. A side
// below 1, a page past 2^26 pixels, a list of other than width * height values or a box list too
// long for a reply is refused.
// Returns: a flat list of five Ints per line, top to bottom: x0, y0, x1, y1 (inclusive bounds) and
// the line's ink pixel count.
//
// The box lists as replies (the counts take them too): refused when they
// cannot fit.
IntList text_line_boxes_reply(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t min_ink) {
  IntList out = text_line_boxes_flat(flat, width, height, threshold, min_ink);
  reply::check_list_reply<int64_t>(out);
  return out;
}

// Finds text columns in an ink page (flat row-major, ink at or above threshold): maximal runs of
// consecutive pixel columns each holding at least min_ink ink pixels (min_ink below 2 counts as 1),
// boxed from the topmost to the bottommost ink of the run. A side below 1, a page past 2^26
// pixels, a list of other than width * height values or a box list too long for a reply is refused.
// Returns: a flat list of five Ints per column, left to right: x0, y0, x1, y1 (inclusive bounds)
// and the column's ink pixel count.
IntList column_boxes_reply(const Flat& flat, int64_t width, int64_t height, double threshold, int64_t min_ink) {
  IntList out = column_boxes_flat(flat, width, height, threshold, min_ink);
  reply::check_list_reply<int64_t>(out);
  return out;
}

const Module& module() {
  static const Module m{"document_layout",
                        {
                            fn("text_line_boxes_flat", &text_line_boxes_reply),
                            fn("line_count_flat", &line_count_flat),
                            fn("column_boxes_flat", &column_boxes_reply),
                            fn("column_count_flat", &column_count_flat),
                            fn("text_density_grid_flat", &text_density_grid_flat),
                            fn("multi_column_score_flat", &multi_column_score_flat),
                            fn("table_like_score_flat", &table_like_score_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::document_layout
