// Module forecasting.hierarchy: coherence and reconciliation of forecasts
// over a hierarchy of series.
//
// A hierarchy is a parent list (-1 for a root, otherwise an earlier node), so
// nodes come parents first and a forest is allowed. Values are node-major:
// node i at step c is values[i * H + c]. Every outcome is a status in the
// returned record. Top-down shares out the reconciled parent (not its given
// value) in proportion to the children's given values.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/forecasting/contract.h"

namespace vorn::lib::forecasting::hierarchy {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;
using contract::fc_status_name;

struct CoherenceReport {
  int64_t status = contract::kOk;
  int64_t nodes = 0;
  int64_t periods = 0;
  int64_t parents_checked = 0;
  List gaps;
  bool defined = false;
  bool coherent = false;
  double largest_gap = 0;
  int64_t gap_node = -1;
  int64_t gap_period = -1;
  int64_t incoherent_cells = 0;
  std::string status_name;
};
VORN_RECORD(CoherenceReport, status, nodes, periods, parents_checked, gaps, defined, coherent, largest_gap, gap_node,
            gap_period, incoherent_cells, status_name)

struct Reconciliation {
  int64_t status = contract::kOk;
  int64_t method = 0;
  int64_t nodes = 0;
  int64_t periods = 0;
  int64_t leaves = 0;
  int64_t roots = 0;
  List values;
  bool defined = false;
  bool coherent = false;
  double largest_gap = 0;
  int64_t gap_node = -1;
  int64_t gap_period = -1;
  int64_t incoherent_cells = 0;
  double total_adjustment = 0;
  std::string status_name;
};
VORN_RECORD(Reconciliation, status, method, nodes, periods, leaves, roots, values, defined, coherent, largest_gap,
            gap_node, gap_period, incoherent_cells, total_adjustment, status_name)

namespace {

constexpr int64_t kBottomUp = 200;
constexpr int64_t kTopDown = 201;

CoherenceReport coherence_failure(int64_t status, int64_t nodes, int64_t periods) {
  CoherenceReport r;
  r.status = status;
  r.nodes = nodes;
  r.periods = periods;
  r.status_name = fc_status_name(status);
  return r;
}

Reconciliation reconciliation_failure(int64_t status, int64_t method, int64_t nodes, int64_t periods) {
  Reconciliation r;
  r.status = status;
  r.method = method;
  r.nodes = nodes;
  r.periods = periods;
  r.status_name = fc_status_name(status);
  return r;
}

IntList child_counts(const IntList& parent) {
  IntList counts(parent.size(), 0);
  for (int64_t p : parent)
    if (p >= 0) ++counts[static_cast<std::size_t>(p)];
  return counts;
}

// Runs after a successful shape check.
CoherenceReport coherence_residuals(const List& values, const IntList& parent, int64_t periods, double tolerance) {
  const std::size_t n = parent.size(), h = static_cast<std::size_t>(periods), cells = n * h;
  CoherenceReport r;
  r.nodes = static_cast<int64_t>(n);
  r.periods = periods;
  List sums(cells, 0.0), abs_sums(cells, 0.0);
  r.gaps.assign(cells, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (parent[i] < 0) continue;
    const std::size_t p = static_cast<std::size_t>(parent[i]);
    for (std::size_t c = 0; c < h; ++c) {
      sums[p * h + c] += values[i * h + c];
      abs_sums[p * h + c] += std::fabs(values[i * h + c]);
    }
  }
  const IntList kids = child_counts(parent);
  bool finite = true;
  for (std::size_t p = 0; p < n; ++p) {
    if (kids[p] == 0) continue;
    ++r.parents_checked;
    for (std::size_t c = 0; c < h; ++c) {
      const double x = values[p * h + c];
      const double gap = x - sums[p * h + c];
      r.gaps[p * h + c] = gap;
      if (!std::isfinite(gap)) finite = false;
      const double a = std::fabs(gap);
      if (a > r.largest_gap) {
        r.largest_gap = a;
        r.gap_node = static_cast<int64_t>(p);
        r.gap_period = static_cast<int64_t>(c);
      }
      const double allowance = contract::fc_sum_tolerance(std::fabs(x) + abs_sums[p * h + c], kids[p] + 1, tolerance);
      if (a > allowance) ++r.incoherent_cells;
    }
  }
  if (!finite) return coherence_failure(contract::kNonFiniteInput, r.nodes, periods);
  r.status = contract::kOk;
  r.defined = true;
  r.coherent = r.incoherent_cells == 0;
  r.status_name = fc_status_name(contract::kOk);
  return r;
}

// Leaves, roots, adjustment and the coherence of the result; the caller has
// checked the shape and filled the values.
Reconciliation finish(Reconciliation r, const List& given, const IntList& parent, double tolerance) {
  for (double v : r.values)
    if (!std::isfinite(v)) return reconciliation_failure(contract::kNonFiniteInput, r.method, r.nodes, r.periods);
  const IntList kids = child_counts(parent);
  for (std::size_t i = 0; i < parent.size(); ++i) {
    if (kids[i] == 0) ++r.leaves;
    if (parent[i] == -1) ++r.roots;
  }
  for (std::size_t i = 0; i < given.size(); ++i) r.total_adjustment += std::fabs(r.values[i] - given[i]);
  const CoherenceReport c = coherence_residuals(r.values, parent, r.periods, tolerance);
  r.status = contract::kOk;
  r.defined = true;
  r.coherent = c.coherent;
  r.largest_gap = c.largest_gap;
  r.gap_node = c.gap_node;
  r.gap_period = c.gap_period;
  r.incoherent_cells = c.incoherent_cells;
  r.status_name = fc_status_name(contract::kOk);
  return r;
}

}  // namespace

// Checks a hierarchy of forecasts before use. parent gives each node's parent as a 0-based index of
// an earlier node, or -1 for a root (so parents come first; a forest is allowed), and values is
// node-major, node i at step c being values[i * periods + c]. The first failing test decides:
// either list empty (301), 1,048,577 nodes or more (303), periods below 1 (307), a length other
// than nodes * periods or over 2,097,152 values (304), a parent not -1 and not an earlier node
// (314), a non-finite value (302).
// Returns: the status Int, 300 (ok) when the hierarchy is usable; codes: see the family's status
// table.
int64_t hierarchy_shape_defect(const List& values, const IntList& parent, int64_t periods) {
  if (values.empty() || parent.empty()) return contract::kEmptySeries;
  const auto n = static_cast<int64_t>(parent.size());
  if (n >= 1048577) return contract::kDimensionTooLarge;
  if (periods <= 0) return contract::kParameterOutOfRange;
  if (periods > 67108864 || values.size() > 2097152 || static_cast<int64_t>(values.size()) != n * periods) return contract::kLengthMismatch;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t p = parent[static_cast<std::size_t>(i)];
    if (p != -1 && (p < 0 || p >= i)) return contract::kHierarchyShapeInvalid;
  }
  if (!contract::fc_all_finite(values)) return contract::kNonFiniteInput;
  return contract::kOk;
}

// Checks whether each parent's forecast equals the sum of its children's at every step, with parent
// and values laid out as `forecasting.hierarchy.hierarchy_shape_defect` says. A cell is incoherent
// when |parent - sum of children| exceeds the rounding allowance of the sum plus tolerance
// (absolute, at least 0, else 307). Shape problems answer their status.
// Returns: a CoherenceReport record: status (300 ok; codes: see the family's status table), nodes,
// periods, parents_checked (nodes with children), gaps (parent minus children's sum, node-major, 0
// for leaves), defined, coherent (no incoherent cell), largest_gap (absolute) with its gap_node and
// gap_period (0-based; -1 when none), incoherent_cells and status_name.
CoherenceReport hierarchy_coherence_flat(const List& values, const IntList& parent, int64_t periods,
                                         double tolerance) {
  const auto n = static_cast<int64_t>(parent.size());
  if (!(tolerance >= 0.0)) return coherence_failure(contract::kParameterOutOfRange, n, periods);
  const int64_t shape = hierarchy_shape_defect(values, parent, periods);
  if (shape != contract::kOk) return coherence_failure(shape, n, periods);
  return coherence_residuals(values, parent, periods, tolerance);
}

// Bottom-up reconciliation (method 200): leaves keep their forecasts and every parent becomes the
// sum of its children, built from the leaves up, so the result is coherent by construction. Layout
// and shape checks as `forecasting.hierarchy.hierarchy_shape_defect`; a negative or NaN tolerance
// is 307.
// Returns: a Reconciliation record: status (300 ok; codes: see the family's status table), method
// (200), nodes, periods, leaves, roots, values (the reconciled forecasts, node-major), defined,
// coherent, largest_gap, gap_node, gap_period and incoherent_cells (the coherence of the result, as
// `forecasting.hierarchy.hierarchy_coherence_flat`), total_adjustment (sum of |reconciled - given|)
// and status_name.
Reconciliation reconcile_bottom_up_flat(const List& values, const IntList& parent, int64_t periods,
                                        double tolerance) {
  const auto n = static_cast<int64_t>(parent.size());
  if (!(tolerance >= 0.0)) return reconciliation_failure(contract::kParameterOutOfRange, kBottomUp, n, periods);
  const int64_t shape = hierarchy_shape_defect(values, parent, periods);
  if (shape != contract::kOk) return reconciliation_failure(shape, kBottomUp, n, periods);
  const std::size_t h = static_cast<std::size_t>(periods);
  const IntList kids = child_counts(parent);
  Reconciliation r = reconciliation_failure(contract::kOk, kBottomUp, n, periods);
  r.values.assign(values.size(), 0.0);
  for (std::size_t i = 0; i < parent.size(); ++i)
    if (kids[i] == 0)
      for (std::size_t c = 0; c < h; ++c) r.values[i * h + c] = values[i * h + c];
  for (std::size_t i = parent.size(); i-- > 0;) {
    if (parent[i] < 0) continue;
    const std::size_t p = static_cast<std::size_t>(parent[i]);
    for (std::size_t c = 0; c < h; ++c) r.values[p * h + c] += r.values[i * h + c];
  }
  return finish(std::move(r), values, parent, tolerance);
}

// Top-down reconciliation (method 201): roots keep their forecasts and each child receives its
// reconciled parent's value shared in proportion to the children's given forecasts, from the roots
// down. Every value must be at least 0 (else 312, with the first negative value and its node and
// period in largest_gap, gap_node, gap_period); a parent with a non-zero value whose children all
// forecast 0 cannot be shared out (315, same fields). Layout and shape checks as
// `forecasting.hierarchy.hierarchy_shape_defect`.
// Returns: a Reconciliation record: status (300 ok; codes: see the family's status table), method
// (201), nodes, periods, leaves, roots, values (node-major), defined, coherent, largest_gap,
// gap_node, gap_period, incoherent_cells, total_adjustment (sum of |reconciled - given|) and
// status_name.
Reconciliation reconcile_top_down_flat(const List& values, const IntList& parent, int64_t periods,
                                       double tolerance) {
  const auto n = static_cast<int64_t>(parent.size());
  if (!(tolerance >= 0.0)) return reconciliation_failure(contract::kParameterOutOfRange, kTopDown, n, periods);
  const int64_t shape = hierarchy_shape_defect(values, parent, periods);
  if (shape != contract::kOk) return reconciliation_failure(shape, kTopDown, n, periods);
  const std::size_t h = static_cast<std::size_t>(periods);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0.0) {
      Reconciliation f = reconciliation_failure(contract::kNegativeValue, kTopDown, n, periods);
      f.largest_gap = values[i];
      f.gap_node = static_cast<int64_t>(i / h);
      f.gap_period = static_cast<int64_t>(i % h);
      return f;
    }
  }
  List sums(values.size(), 0.0);
  for (std::size_t i = 0; i < parent.size(); ++i) {
    if (parent[i] < 0) continue;
    const std::size_t p = static_cast<std::size_t>(parent[i]);
    for (std::size_t c = 0; c < h; ++c) sums[p * h + c] += values[i * h + c];
  }
  Reconciliation r = reconciliation_failure(contract::kOk, kTopDown, n, periods);
  r.values.assign(values.size(), 0.0);
  for (std::size_t i = 0; i < parent.size(); ++i) {
    if (parent[i] < 0) {
      for (std::size_t c = 0; c < h; ++c) r.values[i * h + c] = values[i * h + c];
      continue;
    }
    const std::size_t p = static_cast<std::size_t>(parent[i]);
    for (std::size_t c = 0; c < h; ++c) {
      const double s = sums[p * h + c], q = r.values[p * h + c];
      if (s > 0.0) {
        r.values[i * h + c] = (q * values[i * h + c]) / s;
      } else if (q == 0.0) {
        r.values[i * h + c] = 0.0;
      } else {
        Reconciliation f = reconciliation_failure(contract::kCannotReconcile, kTopDown, n, periods);
        f.largest_gap = q;
        f.gap_node = static_cast<int64_t>(p);
        f.gap_period = static_cast<int64_t>(c);
        return f;
      }
    }
  }
  return finish(std::move(r), values, parent, tolerance);
}

// Reconciles a hierarchy of forecasts by method code: 200 bottom-up (as
// `forecasting.hierarchy.reconcile_bottom_up_flat`) or 201 top-down (as
// `forecasting.hierarchy.reconcile_top_down_flat`); any other code answers 311.
// Returns: a Reconciliation record as the chosen method answers it (status 300 ok; codes: see the
// family's status table).
Reconciliation reconcile_flat(const List& values, const IntList& parent, int64_t periods, int64_t method,
                              double tolerance) {
  if (method == kTopDown) return reconcile_top_down_flat(values, parent, periods, tolerance);
  if (method == kBottomUp) return reconcile_bottom_up_flat(values, parent, periods, tolerance);
  return reconciliation_failure(contract::kUnknownMethod, method, static_cast<int64_t>(parent.size()), periods);
}

const Module& module() {
  static const Module m{"forecasting.hierarchy",
                        {
                            fn("hierarchy_shape_defect", &hierarchy_shape_defect),
                            fn("hierarchy_coherence_flat", &hierarchy_coherence_flat),
                            fn("reconcile_bottom_up_flat", &reconcile_bottom_up_flat),
                            fn("reconcile_top_down_flat", &reconcile_top_down_flat),
                            fn("reconcile_flat", &reconcile_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::forecasting::hierarchy
