#include "query/executor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "columnar/query_limits.h"
#include "core/work_meter.h"
#include "core/huge_pages.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/settings.h"
#include "query/plan.h"

namespace vorn::query {

using columnar::count_valid;

namespace {

std::string shape_text(int64_t rows, std::size_t cols, int64_t nulls) {
  std::string s = std::to_string(rows) + " rows x " + std::to_string(cols) + " cols";
  if (nulls >= 1) s += " (" + std::to_string(nulls) + " null cells)";
  return s;
}

std::string shape_text(const OpOutcome& out) {
  if (out.whole_rows >= 0) return shape_text(out.whole_rows, out.batch.columns.size(), out.whole_nulls);
  int64_t nulls = 0;
  for (const Column& c : out.batch.columns) nulls += c.length - count_valid(c.validity, c.length);
  return shape_text(out.batch.n_rows, out.batch.columns.size(), nulls);
}

// The rows of b a limit op keeps at most, counted from the first: what a sort
// just before it must produce.
int64_t rows_before_limit_end(const Batch& b, std::string_view op) {
  const int64_t n = std::max<int64_t>(b.n_rows, 0);
  const int64_t start = std::clamp<int64_t>(json::int_member(op, "offset", 0), 0, n);
  return start + std::min(std::max<int64_t>(json::int_member(op, "count", n), 0), n - start);
}

// The names an op that answers only the columns it names may read a column
// by: each string it holds and each element of each array, read as its
// members are. None for an op that may carry or read other columns.
std::optional<std::vector<std::string>> names_read(std::string_view op) {
  const std::string name = plan_string_member(op, "op");
  if (name != "aggregate" && name != "select" &&
      (name != "project" || !plan_member_text(op, "expressions", '{').empty()))
    return std::nullopt;
  guard::charge(op.size(), columnar::kTextByteWork);
  std::vector<std::string> names;
  const auto add = [&](std::string text) {
    if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(std::move(text));
  };
  // A string's closing quote, from its opening one.
  const auto string_end = [&](std::size_t i) {
    for (++i; i < op.size() && op[i] != '"';) i += op[i] == '\\' ? 2 : 1;
    return std::min(i, op.size());
  };
  for (std::size_t i = 0; i < op.size(); ++i) {
    if (op[i] == '"') {
      const std::size_t end = string_end(i);
      add(plan_unescape(op.substr(i + 1, end - i - 1)));
      i = end;
    } else if (op[i] == '[') {
      // Its elements, each as a name list reads it; nested ones are met
      // again as the walk goes on.
      std::size_t end = i;
      for (int64_t depth = 0; end < op.size(); ++end) {
        if (op[end] == '"') end = string_end(end);
        else if (op[end] == '[') ++depth;
        else if (op[end] == ']' && --depth == 0) break;
      }
      if (end >= op.size()) return std::nullopt;
      for (std::string_view el : plan_split_array(op.substr(i, end - i + 1))) add(plan_unquote(el));
    }
  }
  return names;
}

// A text cell's text: its code's in the column's dictionary.
std::string_view text_of(const Column& col, int64_t r) {
  const auto code = static_cast<std::size_t>(column_raw_value(col, r));
  const columnar::TextDictionary& d = *col.texts;
  return code < d.size() ? std::string_view(d[code]) : std::string_view();
}

// A cell's text measured or written: a number's shortest form.
constexpr uint64_t kCellTextWork = guard::kFormula;

// Exact length of the result object's text.
int64_t measure(const Batch& b) {
  const int64_t R = b.n_rows, C = static_cast<int64_t>(b.columns.size());
  int64_t total = 24;
  for (int64_t c = 0; c < C; ++c) {
    std::string name = c < static_cast<int64_t>(b.names.size()) ? b.names[c] : std::string();
    total += static_cast<int64_t>(plan_escape(name).size()) + 2 + (c > 0 ? 1 : 0);
  }
  std::string cell;
  for (int64_t r = 0; r < R; ++r) {
    guard::charge(static_cast<uint64_t>(C), kCellTextWork);
    total += 2 + (r > 0 ? 1 : 0);
    for (int64_t c = 0; c < C; ++c) {
      const Column& col = b.columns[c];
      int64_t len = 4;
      if (row_valid(col, r) && columnar::is_text(col)) {
        len = static_cast<int64_t>(plan_escape(text_of(col, r)).size()) + 2;
      } else if (row_valid(col, r)) {
        double v = column_raw_value(col, r);
        if (num::finite(v)) {
          cell.clear();
          num::append_float64(cell, v);
          len = static_cast<int64_t>(cell.size());
        }
      }
      total += len + (c > 0 ? 1 : 0);
    }
  }
  return total;
}

// Bytes of the batch's buffers and bitmaps, each buffer once, but for the
// resident ones.
uint64_t held_bytes(const Batch& b, const std::vector<const std::vector<double>*>& resident,
                    const std::vector<const columnar::TextDictionary*>& resident_texts) {
  std::vector<const std::vector<double>*> seen;
  std::vector<const columnar::TextDictionary*> seen_texts;
  uint64_t total = 0;
  const auto held = [&](const columnar::TextDictionary* d) {
    return d != nullptr && std::find(seen_texts.begin(), seen_texts.end(), d) == seen_texts.end();
  };
  for (const Column& c : b.columns) {
    total += c.validity.capacity();
    // A text column's texts, each dictionary once (but a resident column's),
    // and a shared base once beside those built on it (but a resident one).
    if (const columnar::TextDictionary* d = c.texts.get();
        held(d) && std::find(resident.begin(), resident.end(), c.buffer.get()) == resident.end()) {
      seen_texts.push_back(d);
      const columnar::TextDictionary* base = d->base.get();
      total += d->bytes - (base ? base->bytes : 0) + d->place_block_bytes() +
               d->added.capacity() * sizeof(std::string) + d->added_code.capacity() * sizeof(int64_t);
      if (held(base) && std::find(resident_texts.begin(), resident_texts.end(), base) == resident_texts.end()) {
        seen_texts.push_back(base);
        total += base->bytes + base->place_block_bytes();
      }
    }
    const std::vector<double>* buf = c.buffer.get();
    if (buf == nullptr || std::find(resident.begin(), resident.end(), buf) != resident.end() ||
        std::find(seen.begin(), seen.end(), buf) != seen.end())
      continue;
    seen.push_back(buf);
    total += buf->capacity() * sizeof(double);
  }
  return total;
}

// The reply of a plan that ran: its result, measured first when it may pass
// the cap, and its lineage. Both passes pay by the row.
std::string result_reply(const Batch& current, const std::string& lineage_text, std::size_t n_ops,
                         const std::string& hash) {
  constexpr reply::Escape kPlan = reply::Escape::plan;
  const int64_t R = current.n_rows, C = static_cast<int64_t>(current.columns.size());
  const int64_t per_row = C < 1 ? 3 : (C > 184467440737095516LL ? (int64_t{1} << 62) : 25 * C + 3);
  __int128 estimate = static_cast<__int128>(R) * per_row;
  // The column names count too: escaped, a byte can take six.
  __int128 names = 0;
  for (const std::string& n : current.names) names += 6 * static_cast<__int128>(n.size()) + 3;
  if (estimate + names > kResponseCap || estimate > (static_cast<__int128>(1) << 62)) {
    // The cap holds the result and its lineage together: both are named.
    const int64_t S = measure(current), T = S + static_cast<int64_t>(lineage_text.size());
    if (T > kResponseCap)
      return reply::error_envelope(
          "result_too_large", "the result is " + std::to_string(R) + " rows x " + std::to_string(C) +
                                  " columns, which serialises to " + std::to_string(S) + " bytes, " +
                                  std::to_string(T) + " with its lineage; a response may hold at most " +
                                  std::to_string(kResponseCap) +
                                  " bytes of result and lineage (the transport frame cap is 64 MB) -- reduce the "
                                  "result with select, aggregate, limit or top_k. The plan itself was accepted and "
                                  "ran; only the response cannot be delivered",
          kPlan);
  }
  reply::Writer w(reply::kFrameCapBytes, kPlan);
  w.reserve(static_cast<std::size_t>(std::min<__int128>(estimate, kResponseCap)) + lineage_text.size() + 128);
  w.open_object().key("result").open_object().key("columns").open_array();
  for (int64_t c = 0; c < C; ++c)
    w.string(c < static_cast<int64_t>(current.names.size()) ? current.names[c] : std::string());
  w.close_array().key("rows").open_array();
  int64_t non_finite = 0;
  for (int64_t r = 0; r < R; ++r) {
    guard::charge(static_cast<uint64_t>(C), kCellTextWork);
    w.open_array();
    for (int64_t c = 0; c < C; ++c) {
      const Column& col = current.columns[c];
      if (!row_valid(col, r)) {
        w.null();
        continue;
      }
      if (columnar::is_text(col)) {
        w.string(text_of(col, r));
        continue;
      }
      double v = column_raw_value(col, r);
      if (!num::finite(v)) {
        w.null();
        ++non_finite;
        continue;
      }
      w.number(v);
    }
    w.close_array();
  }
  w.close_array().close_object().key("lineage").raw(lineage_text);
  w.key("ops").integer(static_cast<int64_t>(n_ops)).key("rows").integer(R);
  if (non_finite >= 1) w.key("non_finite_cells").integer(non_finite);
  w.key("plan_hash").string(hash).close_object();
  return w.take();
}

}  // namespace

std::string response_cap_text() {
  return "a response may hold at most " + std::to_string(kResponseCap) + " (the transport frame cap is 64 MB)";
}

// An allocation counter loaded beside the worker for the memory bench
// (bench/alloc_peak.c): the bytes held now, which start its peaks again, the
// most held since, and the resident set's most since.
extern "C" int64_t vorn_alloc_mark() __attribute__((weak));
extern "C" int64_t vorn_alloc_peak() __attribute__((weak));
extern "C" int64_t vorn_resident_peak() __attribute__((weak));

namespace {
const bool kLogEstimates = settings::read(settings::kMemoryEstimates) == uint64_t{1};
}  // namespace

namespace {

// The reply of a plan whose result went to files: its columns, the files,
// its lineage.
std::string files_reply(const Batch& current, const std::string& files, const std::string& lineage_text,
                        std::size_t n_ops, const std::string& hash) {
  reply::Writer w(reply::kFrameCapBytes, reply::Escape::plan);
  w.open_object().key("result").open_object().key("columns").open_array();
  for (const std::string& n : current.names) w.string(n);
  w.close_array().key("files").raw(files).close_object().key("lineage").raw(lineage_text);
  w.key("ops").integer(static_cast<int64_t>(n_ops)).key("rows").integer(current.n_rows);
  w.key("plan_hash").string(hash).close_object();
  return w.take();
}

}  // namespace

std::string execute_plan(json::MemberIndex& request, Batch current, std::vector<ResolvedTable>& resolved,
                         const PlanOps& plan, bool base_resident, ResultFiles* files) {
  constexpr reply::Escape kPlan = reply::Escape::plan;
  std::vector<const std::vector<double>*> resident;
  std::vector<const columnar::TextDictionary*> resident_texts;
  if (base_resident)
    for (const Column& c : current.columns) {
      resident.push_back(c.buffer.get());
      if (c.texts) resident_texts.push_back(c.texts.get());
    }
  NamedTables tables;
  try {
    // The named tables are built beside the base.
    columnar::set_query_held_bytes(held_bytes(current, resident, resident_texts));
    tables = build_named_tables(request, resolved);
  } catch (const std::runtime_error& e) {
    return reply::error_envelope("invalid_arguments", e.what(), kPlan);
  }
  const std::size_t sv = request.find("strict");
  const bool strict = sv != json::npos && sv < request.text().size() && request.text()[sv] == 't';
  const std::string& hash = plan.hash;
  reply::Writer lineage(reply::kFrameCapBytes, kPlan);
  lineage.open_array();
  for (std::size_t i = 0; i < plan.ops.size(); ++i) {
    std::string_view op = plan.ops[i];
    std::string name = plan_string_member(op, "op");
    columnar::set_query_held_bytes(held_bytes(current, resident, resident_texts) + tables.built_bytes);
    int64_t keep = -1;
    if (name == "sort" && i + 1 < plan.ops.size() && plan_string_member(plan.ops[i + 1], "op") == "limit")
      keep = rows_before_limit_end(current, plan.ops[i + 1]);
    columnar::take_estimate_peak();
    const bool counted = kLogEstimates && vorn_alloc_mark != nullptr && vorn_alloc_peak != nullptr;
    // The free pages handed back as the worker's hand-back does, so that the
    // op's peaks count what it touches.
    if (counted) huge_pages::trim_heaps();
    const int64_t before = counted ? vorn_alloc_mark() : 0;
    const uint64_t held = counted ? columnar::query_memory().held : 0;
    // A join followed by an op naming the columns it answers gathers only those.
    std::optional<std::vector<std::string>> later;
    if (name == "join" && i + 1 < plan.ops.size()) later = names_read(plan.ops[i + 1]);
    OpOutcome out = apply_op(current, op, strict, tables, keep, later ? &*later : nullptr);
    if (kLogEstimates) {
      std::string line = "query op " + std::to_string(i) + " (" + reply::quoted_text(name) + "): estimate " +
                         std::to_string(columnar::take_estimate_peak()) + " bytes";
      // What the op allocated at most, beside what the query held as it began.
      if (counted)
        line += ", allocated " + std::to_string(vorn_alloc_peak() - before) + " beside " + std::to_string(held) +
                " held" + (vorn_resident_peak != nullptr ? ", resident " + std::to_string(vorn_resident_peak()) : "");
      line += "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // An op whose work was paid at once may end past the backstop, and one
    // that failed may have walked a long text first.
    try {
      guard::check_cpu_backstop_now();
    } catch (const BudgetRefusal& e) {
      out.ok = false;
      out.error = e.what();
    }
    if (!out.ok) {
      std::string idx = std::to_string(i);
      reply::Writer w(reply::kFrameCapBytes, kPlan);
      w.open_object().key("error").string("query_op_failed: " + out.error).key("error_code").string("query_op_failed");
      w.key("error_message").string("op " + idx + " (" + reply::quoted_text(name) + "): " + out.error);
      w.key("op_index").integer(static_cast<int64_t>(i)).key("plan_hash").string(hash).close_object();
      return w.take();
    }
    lineage.open_object().key("index").integer(static_cast<int64_t>(i)).key("op").string(name);
    lineage.key("shape").string(shape_text(out));
    current = std::move(out.batch);
    if (!out.detail.empty()) lineage.key("detail").string(out.detail);
    lineage.close_object();
  }
  columnar::set_query_held_bytes(0);
  tables = NamedTables{};
  lineage.close_array();
  const std::string lineage_text = lineage.take();

  try {
    if (files != nullptr) {
      std::string written;
      try {
        written = files->write(current);
      } catch (const BudgetRefusal&) {
        throw;
      } catch (const std::runtime_error& e) {
        return reply::error_envelope("invalid_arguments", std::string("writing the result's files: ") + e.what(), kPlan);
      }
      return files_reply(current, written, lineage_text, plan.ops.size(), hash);
    }
    return result_reply(current, lineage_text, plan.ops.size(), hash);
  } catch (const BudgetRefusal& e) {
    return reply::error_envelope("invalid_arguments", std::string("writing the result: ") + e.what(), kPlan);
  }
}

}  // namespace vorn::query
