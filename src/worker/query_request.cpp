#include "worker/query_request.h"

#include <new>
#include <stdexcept>

#include "core/json_text.h"
#include "core/reply.h"
#include "query/executor.h"

namespace vorn::worker {

using columnar::Batch;
using query::build_inline_table;
using query::execute_plan;
using query::plan_member_text;
using query::plan_split_array;
using query::plan_string_member;
using query::PlanOps;
using query::read_plan_ops;

namespace {

std::string normalise_handle(std::string h) {
  if (h.size() >= 2 && h[0] == '@') h.erase(0, 1);
  return h;
}

std::string_view dataset_rows_text(std::string_view text) {
  std::size_t p = json::skip_ws(text, 0);
  if (p < text.size() && text[p] == '[') return text;
  return plan_member_text(text, "rows", '[');
}

std::string fail(std::string_view code, const std::string& message) {
  return reply::error_envelope(code, message, reply::Escape::plan);
}

std::string handle(std::string_view request, worker::DatasetStore& store) {
  std::vector<std::string> resolved_rows, resolved_columns;
  // Dataset texts stay alive for the request: views below point into them.
  std::vector<std::shared_ptr<const std::string>> held;
  std::string_view tables = plan_member_text(request, "tables", '[');
  for (std::string_view t : plan_split_array(tables)) {
    std::string h = normalise_handle(plan_string_member(t, "dataset"));
    std::string name = plan_string_member(t, "name");
    if (h.empty()) {
      resolved_rows.emplace_back();
      resolved_columns.emplace_back();
      continue;
    }
    std::shared_ptr<const std::string> text = worker::dataset_text(store, h);
    if (!text || text->empty())
      return fail("unknown_dataset", "no resident dataset '" + h + "' for table '" + name +
                                         "'; open one with dataset_open first (handles are connection-scoped)");
    std::string_view rows = dataset_rows_text(*text);
    if (rows.empty())
      return fail("dataset_has_no_rows", "resident dataset '" + h + "' for table '" + name +
                                             "' holds no 'rows' array; store either a row array or an object with a "
                                             "'rows' key");
    resolved_rows.emplace_back(rows);
    resolved_columns.emplace_back(plan_member_text(*text, "columns", '['));
  }
  std::string d = normalise_handle(json::get_string(request, "dataset"));
  if (!d.empty()) {
    std::shared_ptr<const std::string> text = worker::dataset_text(store, d);
    if (!text || text->empty())
      return fail("unknown_dataset",
                  "no resident dataset '" + d + "'; open one with dataset_open first (handles are connection-scoped)");
    std::string_view rows = dataset_rows_text(*text);
    if (rows.empty())
      return fail("dataset_has_no_rows", "resident dataset '" + d +
                                             "' holds no 'rows' array; store either a row array or an object with a "
                                             "'rows' key");
    PlanOps plan = read_plan_ops(request);
    if (!plan.error_reply.empty()) return plan.error_reply;
    std::string_view key = plan_member_text(request, "columns", '[');
    int64_t at = worker::find_dataset_index(store, d);
    Batch base;
    bool hit = false;
    if (!key.empty() && at >= 0) {
      const worker::ResidentDataset& ds = store.entries[static_cast<std::size_t>(at)];
      if (ds.cached_table && ds.cache_key == key) {
        base = *ds.cached_table;
        hit = true;
      }
    }
    if (!hit) {
      try {
        base = build_inline_table(request, rows);
      } catch (const std::runtime_error& e) {
        return fail("invalid_arguments", e.what());
      }
      worker::cache_dataset_table(store, d, std::string(key), std::make_shared<const Batch>(base), columnar::batch_bytes(base));
    }
    return execute_plan(request, std::move(base), resolved_rows, resolved_columns, plan);
  }
  std::string_view rows = plan_member_text(request, "rows", '[');
  PlanOps plan = read_plan_ops(request);
  if (!plan.error_reply.empty()) return plan.error_reply;
  Batch base;
  try {
    base = build_inline_table(request, rows);
  } catch (const std::runtime_error& e) {
    return fail("invalid_arguments", e.what());
  }
  return execute_plan(request, std::move(base), resolved_rows, resolved_columns, plan);
}

}  // namespace

std::string handle_query_execute(std::string_view request, worker::DatasetStore& datasets) {
  try {
    return handle(request, datasets);
  } catch (const std::bad_alloc&) {
    return reply::error_envelope("invalid_arguments",
                                     "query_execute could not allocate the memory this request needs; reduce the "
                                     "tables or the plan");
  }
}

}  // namespace vorn::worker
