// The recalculation driver (module sheet.engine): an explicit stack of cells
// in progress, precedent collection over the formula trees, retries of
// formulas that met a cell not yet computed, cycle detection along the
// pushed_by chain, and one step budget for the whole run.
//
// Nothing recurses over cells; recursion happens only inside one formula
// (eval_node, bounded by kEvalDepthLimit).
#include "library/sheet/engine.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/work_meter.h"
#include "library/sheet/builtins.h"
#include "library/sheet/detail/engine_internal.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

// The run's steps count cells and nodes, not the length of what they hold: a
// stored text longer than this, copied to the formula that reads it and then
// scanned, costs the call its bytes.
constexpr std::size_t kShortTextBytes = 256;

CellPos cell_pos(const Workbook& wb, int64_t p) {
  const auto i = static_cast<std::size_t>(p);
  CellPos pos;
  pos.cell = p;
  pos.sheet = wb.cell_sheets[i];
  pos.row = refs::coord_row(wb.cell_keys[i]);
  pos.col = refs::coord_col(wb.cell_keys[i]);
  pos.base_row = wb.shared_row_offsets[i];
  pos.base_col = wb.shared_col_offsets[i];
  pos.array_mode = wb.formula_kinds[i] == kFormulaArray;
  return pos;
}

std::string cell_label(const Workbook& wb, int64_t p) {
  const auto i = static_cast<std::size_t>(p);
  std::string out;
  const int64_t s = wb.cell_sheets[i];
  if (s >= 0 && s < static_cast<int64_t>(wb.sheet_names.size())) out = wb.sheet_names[static_cast<std::size_t>(s)];
  out += '!';
  refs::append_a1(out, refs::coord_row(wb.cell_keys[i]), refs::coord_col(wb.cell_keys[i]));
  return out;
}

CellValue pending_on(int64_t p) { return values::cv_pending(p); }

CellValue cycle_value() { return values::cv_cycle(); }

void push_cell(RecalcContext& ctx, int64_t cell, int64_t pusher) {
  const auto i = static_cast<std::size_t>(cell);
  if (ctx.state[i] == kUnvisited) {
    ctx.state[i] = kInProgress;
  } else if (ctx.state[i] != kInProgress || pusher < 0) {
    return;
  }
  ctx.pushed_by[i] = pusher;
  ctx.stack.push_back(cell);
  if (static_cast<int64_t>(ctx.stack.size()) > ctx.max_depth) ctx.max_depth = static_cast<int64_t>(ctx.stack.size());
}

// A cell in progress read by the running formula: the cycle value after
// marking the cycle when the pushed_by chain from the running cell reaches p,
// else pending on p.
CellValue read_in_progress(const Workbook& wb, RecalcContext& ctx, int64_t p) {
  const int64_t cur = ctx.current_cell;
  if (cur < 0) return pending_on(p);
  const uint64_t limit = static_cast<uint64_t>(ctx.stack.size()) + 1;
  uint64_t follows = 0;
  // The walk along the stack is paid to the call: its length is not a step.
  for (int64_t u = cur; u != p;) {
    if (follows == limit) {
      values::pay_beyond_steps(follows, guard::kOp);
      return pending_on(p);
    }
    u = ctx.pushed_by[static_cast<std::size_t>(u)];
    ++follows;
    if (u < 0) {
      values::pay_beyond_steps(follows, guard::kOp);
      return pending_on(p);
    }
  }
  values::pay_beyond_steps(follows, guard::kOp);
  std::vector<int64_t> path;
  path.reserve(static_cast<std::size_t>(follows) + 1);
  for (int64_t u = cur;; u = ctx.pushed_by[static_cast<std::size_t>(u)]) {
    path.push_back(u);
    if (u == p) break;
  }
  if (static_cast<int64_t>(ctx.cycle_paths.size()) < kMaxCyclePaths) {
    std::string text;
    int64_t written = 0;
    for (std::size_t k = path.size(); k-- > 0;) {
      if (written == kMaxCycleLabels) {
        text += "... -> ";
        break;
      }
      text += cell_label(wb, path[k]);
      text += " -> ";
      ++written;
    }
    text += cell_label(wb, p);
    ctx.cycle_paths.push_back(std::move(text));
  }
  for (const int64_t u : path) {
    const auto i = static_cast<std::size_t>(u);
    if (ctx.state[i] == kDone) continue;
    ctx.state[i] = kDone;
    ctx.values[i] = cycle_value();
    ++ctx.cycle_cells;
  }
  ++ctx.cycles;
  return cycle_value();
}

bool has_formula(const Workbook& wb, int64_t p) { return wb.formula_roots[static_cast<std::size_t>(p)] >= 0; }

// Collects the precedents of cell v and pushes those not yet visited.
void collect_precedents(const Workbook& wb, RecalcContext& ctx, int64_t v, std::vector<int64_t>& nodes) {
  const int64_t root = wb.formula_roots[static_cast<std::size_t>(v)];
  if (root < 0) return;
  const CellPos pos = cell_pos(wb, v);
  const auto sheets = static_cast<int64_t>(wb.sheet_names.size());
  const auto node_count = static_cast<int64_t>(wb.nodes.size());
  int64_t names_followed = 0;
  nodes.clear();
  nodes.push_back(root);
  auto consider = [&](int64_t p) {
    if (has_formula(wb, p) && ctx.state[static_cast<std::size_t>(p)] == kUnvisited) push_cell(ctx, p, v);
  };
  while (!nodes.empty()) {
    const int64_t x = nodes.back();
    nodes.pop_back();
    if (x < 0 || x >= node_count) continue;
    if (charge_nodes(ctx, 1)) return;
    const FNode& node = wb.nodes[static_cast<std::size_t>(x)];
    switch (node.kind) {
      case kNodeCell:
      case kNodeRange: {
        RefCorners rc;
        if (!ref_corners(node, pos, rc)) break;
        const int64_t s = rc.sheet, r1 = rc.row1, c1 = rc.col1, r2 = rc.row2, c2 = rc.col2;
        if (r1 == r2 && c1 == c2) {
          const int64_t p = grid::workbook_find_cell(wb, s, r1, c1);
          if (p >= 0) consider(p);
          break;
        }
        if (s >= sheets) break;
        if (r2 - r1 < 4097 || c2 - c1 + 1 > 4) {
          const grid::CellSpan span = grid::row_major_cell_span(wb, s, r1 * kCols + c1, r2 * kCols + c2);
          if (charge(ctx, span.end - span.start + 1)) return;
          for (int64_t k = span.start; k < span.end; ++k) {
            const int64_t p = wb.row_major_order[static_cast<std::size_t>(k)];
            const int64_t col = refs::coord_col(wb.cell_keys[static_cast<std::size_t>(p)]);
            if (col >= c1 && col <= c2) consider(p);
          }
        } else {
          for (int64_t c = c1; c <= c2; ++c) {
            const grid::CellSpan span = grid::column_major_cell_span(wb, s, c * kRows + r1, c * kRows + r2);
            if (charge(ctx, span.end - span.start + 1)) return;
            for (int64_t k = span.start; k < span.end; ++k) consider(wb.col_major_order[static_cast<std::size_t>(k)]);
          }
        }
        break;
      }
      case kNodeCall:
      case kNodeInfix:
      case kNodeUnary:
      case kNodeArray:
        for (int64_t j = 0; j < node.child_count; ++j) {
          const uint64_t at = static_cast<uint64_t>(node.child_start) + static_cast<uint64_t>(j);
          if (node.child_start < 0 || at >= wb.node_children.size()) break;
          nodes.push_back(wb.node_children[at]);
        }
        break;
      case kNodeName:
        if (names_followed < kMaxNamesPerCell) {
          const int64_t r = grid::lookup_defined_name(wb, node.text, pos.sheet);
          if (r >= 0) {
            nodes.push_back(r);
            ++names_followed;
          }
        }
        break;
      default: break;
    }
  }
}

void evaluate_cell(const Workbook& wb, RecalcContext& ctx, int64_t v) {
  const auto i = static_cast<std::size_t>(v);
  Frame f{wb, ctx, cell_pos(wb, v)};
  ctx.current_cell = v;
  CellValue result;
  if (wb.formula_kinds[i] == kFormulaDataTable)
    result = unsupported_value(kReasonDataTable);
  else
    result = eval_node(f, wb.formula_roots[i], 0);
  if (result.kind == kRange || result.kind == kArray) result = fetch_scalar(f, result);
  if (result.kind == kEmpty) result = number_value(0.0);
  if (result.kind == kNumber && !std::isfinite(result.num)) result = error_value(kErrNum);
  ctx.array_store.clear();
  if (result.kind == kPending) {
    ++ctx.retries[i];
    if (ctx.retries[i] <= kMaxRetries) {
      const int64_t w = result.sheet;
      if (w >= 0 && w < static_cast<int64_t>(ctx.state.size()) && ctx.state[static_cast<std::size_t>(w)] != kDone)
        push_cell(ctx, w, v);
      return;
    }
    ctx.values[i] = unsupported_value(kReasonRetryLimit);
    ctx.state[i] = kDone;
    ctx.stack.pop_back();
    return;
  }
  if (ctx.state[i] != kDone) {
    ctx.values[i] = std::move(result);
    ctx.state[i] = kDone;
  }
  ctx.stack.pop_back();
}

}  // namespace

CellValue cell_value(Frame& f, int64_t p) {
  const Workbook& wb = f.wb;
  const auto i = static_cast<std::size_t>(p);
  if (wb.formula_roots[i] < 0) {
    switch (wb.input_kinds[i]) {
      case kNumber: return number_value(wb.input_nums[i]);
      case kText:
        if (wb.input_texts[i].size() > kShortTextBytes) values::pay_beyond_steps(wb.input_texts[i].size(), guard::kOp);
        return text_value(wb.input_texts[i]);
      case kBool: return bool_value(wb.input_nums[i] != 0.0);
      case kError: return error_value(wb.input_errors[i]);
      default: return empty_value();
    }
  }
  switch (f.ctx.state[i]) {
    case kDone:
      if (f.ctx.values[i].kind == kText && f.ctx.values[i].text.size() > kShortTextBytes)
        values::pay_beyond_steps(f.ctx.values[i].text.size(), guard::kOp);
      return f.ctx.values[i];
    case kUnvisited: return pending_on(p);
    default: return read_in_progress(wb, f.ctx, p);
  }
}

CellValue fetch_scalar(Frame& f, const CellValue& v) {
  if (v.kind == kArray) {
    if (v.row1 >= 1 && v.col1 >= 1 && v.sheet >= 0 && v.sheet < static_cast<int64_t>(f.ctx.array_store.size()))
      return f.ctx.array_store[static_cast<std::size_t>(v.sheet)];
    return error_value(kErrNA);
  }
  if (v.kind != kRange) return v;
  int64_t row = v.row1, col = v.col1;
  if (!f.pos.array_mode) {
    if (v.row1 == v.row2 && v.col1 == v.col2) {
    } else if (v.col1 == v.col2 && v.row1 <= f.pos.row && f.pos.row <= v.row2) {
      row = f.pos.row;
    } else if (v.row1 == v.row2 && v.col1 <= f.pos.col && f.pos.col <= v.col2) {
      col = f.pos.col;
    } else {
      return error_value(kErrValue);
    }
  }
  return value_at(f, v.sheet, row, col);
}

RecalcOutcome recalc_workbook(const Workbook& wb, int64_t budget) {
  const std::size_t n = wb.cell_keys.size();
  RecalcContext ctx;
  ctx.values.assign(n, CellValue{});
  ctx.state.assign(n, kUnvisited);
  ctx.expanded.assign(n, 0);
  ctx.pushed_by.assign(n, -1);
  ctx.retries.assign(n, 0);
  ctx.budget = budget < 1 ? kDefaultBudget : budget;
  // The run's step budget admits the work it pays the call for: counted,
  // never cut. Work beyond the steps stays within the call's budget.
  guard::Admitted admitted;
  std::vector<int64_t> node_stack;
  for (const int64_t root : wb.formula_cells) {
    if (ctx.budget_hit) break;
    if (root < 0 || static_cast<std::size_t>(root) >= n) continue;
    if (ctx.state[static_cast<std::size_t>(root)] == kDone) continue;
    push_cell(ctx, root, -1);
    while (!ctx.stack.empty() && !ctx.budget_hit) {
      const int64_t v = ctx.stack.back();
      const auto i = static_cast<std::size_t>(v);
      if (ctx.state[i] == kDone) {
        ctx.stack.pop_back();
      } else if (!ctx.expanded[i]) {
        ctx.expanded[i] = 1;
        collect_precedents(wb, ctx, v, node_stack);
      } else {
        evaluate_cell(wb, ctx, v);
      }
    }
  }
  RecalcOutcome out;
  out.status = ctx.budget_hit ? kRecalcBudget : kRecalcComplete;
  for (const int64_t root : wb.formula_cells) {
    if (root >= 0 && static_cast<std::size_t>(root) < n && ctx.state[static_cast<std::size_t>(root)] == kDone)
      ++out.roots_done;
    else
      ++out.roots_pending;
  }
  out.steps = ctx.steps;
  out.max_depth = ctx.max_depth;
  out.cycles = ctx.cycles;
  out.cycle_cells = ctx.cycle_cells;
  out.cycle_paths = std::move(ctx.cycle_paths);
  out.values = std::move(ctx.values);
  return out;
}

namespace {

// Recalculates every formula cell of a workbook (as `sheet.grid.load_workbook` builds it) under a
// step budget, budget < 1 meaning 2^31 - 1 steps: cells are evaluated from an explicit stack after
// their precedents, formulas that meet a cell not yet computed are retried, and circular references
// become cycle values. The workbook is first checked in full and an inconsistent one is refused
// (the generic failure); on a valid one it never fails, problems becoming cell values (errors,
// unsupported or pending taints).
// Returns: a RecalcOutcome record: status (1320 complete, 1321 step budget reached), roots_done and
// roots_pending (formula cells finished and not), steps used, max_depth (deepest cell stack),
// cycles and cycle_cells (cycles found, cells marked), cycle_paths (up to 4 texts "Sheet!A1 -> ...
// -> Sheet!A1"), values (one CellValue per cell in cell order; constant cells read empty).
//
// recalc_workbook_call checks the decoded workbook before the engine, which trusts it.
RecalcOutcome recalc_workbook_call(const Workbook& wb, int64_t budget) {
  grid::check_workbook(wb);
  return recalc_workbook(wb, budget);
}

}  // namespace

const Module& module() {
  static const Module m{"sheet.engine", {fn("recalc_workbook", &recalc_workbook_call)}};
  return m;
}

}  // namespace vorn::lib::sheet::engine
