#include "worker/query_request.h"

#include <new>
#include <optional>
#include <stdexcept>

#include "columnar/query_limits.h"
#include "core/json_index.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "query/executor.h"
#include "query/plan_members.h"
#include "worker/shared_tables.h"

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

// The row array and the column list of a resident dataset's text, found on
// the first query and kept: the text never changes.
struct TextViews {
  std::string_view rows, columns;
};
TextViews dataset_views(ResidentDataset& ds) {
  const std::string& t = *ds.text;
  if (!ds.views_known) {
    std::string_view rows = dataset_rows_text(t), columns = plan_member_text(t, "columns", '[');
    ds.rows_at = rows.empty() ? 0 : static_cast<std::size_t>(rows.data() - t.data());
    ds.rows_len = rows.size();
    ds.columns_at = columns.empty() ? 0 : static_cast<std::size_t>(columns.data() - t.data());
    ds.columns_len = columns.size();
    ds.views_known = true;
  }
  std::string_view all(t);
  return {all.substr(ds.rows_at, ds.rows_len), all.substr(ds.columns_at, ds.columns_len)};
}

// A dataset object's "rows" array taken to be its last member: from the
// array's '[' to the last ']' before the object's '}', found without
// walking the rows. It is the array only where the rows read from it as one
// (read_dataset_rows); empty for a row array alone or another form, and
// where the text does not end as a row array does (a last row's ']', or
// "[]"), as where the column names follow the rows.
std::string_view last_rows_text(std::string_view t) {
  std::size_t p = json::skip_ws(t, 0);
  if (p >= t.size() || t[p] != '{') return {};
  const std::size_t v = json::find_member(t, "rows");
  std::size_t e = t.size();
  auto back_past_ws = [&] {
    while (e > 0 && num::is_ws(t[e - 1])) --e;
  };
  back_past_ws();
  if (e == 0 || t[e - 1] != '}') return {};
  --e;
  back_past_ws();
  if (v == json::npos || v >= e || t[v] != '[' || t[e - 1] != ']') return {};
  const std::size_t close = e;
  --e;
  back_past_ws();
  if (e <= v || (t[e - 1] != ']' && e - 1 != v)) return {};
  return t.substr(v, close - v);
}

// The cached table of the dataset at `at` when it was built for `key`.
std::shared_ptr<const Batch> cached_for(const DatasetStore& store, int64_t at, std::string_view key) {
  if (key.empty() || at < 0) return nullptr;
  const ResidentDataset& ds = store.entries[static_cast<std::size_t>(at)];
  return ds.cached_table && ds.cache_key == key ? ds.cached_table : nullptr;
}

// A table read from files carries its column names: a query over it that
// declares columns declares those, in their order.
std::string declared_columns_refusal(json::MemberIndex& request, const Batch& table, std::string_view handle) {
  if (plan_member_text(request, "columns", '[').empty()) return {};
  const std::vector<std::string> declared = query::read_column_names(request);
  if (declared == table.names) return {};
  return fail("invalid_arguments", "resident dataset '" + reply::quoted_text(handle) + "' holds the columns " +
                                       columnar::column_names_text(table) +
                                       ", read from files; a query over it declares those columns, in that order, or none");
}

// The request and its plan are read whole before any dataset is looked up
// or table built: a member they do not read or of the wrong type, a bare
// word, too many ops.
std::string handle(json::MemberIndex& request, DatasetStore& store) {
  if (const std::string refused = query::request_member_refusal(request); !refused.empty())
    return reply::error_envelope("invalid_arguments", refused);
  const PlanOps plan = read_plan_ops(request);
  if (!plan.error_reply.empty()) return plan.error_reply;
  // A result asked for as files of the shared folder.
  std::unique_ptr<query::ResultFiles> files;
  if (const std::string prefix = json::string_member(request, "result_files"); request.find("result_files") != json::npos) {
    if (!has_shared_folder()) return fail("invalid_arguments", no_shared_folder("query_execute's result_files"));
    files = result_files(prefix);
  }
  std::vector<query::ResolvedTable> resolved;
  std::vector<std::string> handles;
  std::vector<std::string_view> keys;
  // Dataset texts stay alive for the request: views below point into them.
  std::vector<std::shared_ptr<const std::string>> held;
  std::string_view tables = plan_member_text(request, "tables", '[');
  for (std::string_view t : plan_split_array(tables)) {
    std::string h = normalise_handle(plan_string_member(t, "dataset"));
    std::string name = plan_string_member(t, "name");
    resolved.emplace_back();
    handles.push_back(h);
    keys.push_back(plan_member_text(t, "columns", '['));
    if (const std::string_view files = plan_member_text(t, "files", '['); !files.empty() && h.empty()) {
      const std::string where = "table '" + reply::quoted_text(name) + "'";
      if (!has_shared_folder()) return fail("invalid_arguments", no_shared_folder(where));
      const guard::MemoryBound m = columnar::query_memory();
      const int64_t room = m.bound <= 0 ? INT64_MAX : m.bound - static_cast<int64_t>(columnar::held_total(m));
      try {
        resolved.back().parsed = std::make_shared<const Batch>(read_files_table(files, room));
      } catch (const FilesTableTooLarge& e) {
        return fail("invalid_arguments", where + "'s files would hold " + std::to_string(e.bytes) + " bytes" +
                                             columnar::past_bound_text(m));
      } catch (const std::runtime_error& e) {
        return fail("invalid_arguments", where + ": " + e.what());
      }
      continue;
    }
    if (h.empty()) continue;
    int64_t at = find_dataset_index(store, h);
    if (at >= 0 && store.entries[static_cast<std::size_t>(at)].table) {
      resolved.back().parsed = store.entries[static_cast<std::size_t>(at)].table;
      resolved.back().header = {};
      continue;
    }
    if (at < 0 || !store.entries[static_cast<std::size_t>(at)].text ||
        store.entries[static_cast<std::size_t>(at)].text->empty())
      return fail("unknown_dataset", "no resident dataset '" + reply::quoted_text(h) + "' for table '" +
                                         reply::quoted_text(name) +
                                         "'; open one with dataset_open first (handles are connection-scoped)");
    ResidentDataset& ds = store.entries[static_cast<std::size_t>(at)];
    held.push_back(ds.text);
    TextViews views = dataset_views(ds);
    if (views.rows.empty())
      return fail("dataset_has_no_rows", "resident dataset '" + reply::quoted_text(h) + "' for table '" +
                                             reply::quoted_text(name) +
                                             "' holds no 'rows' array; store either a row array or an object with a "
                                             "'rows' key");
    resolved.back().rows = views.rows;
    resolved.back().header = views.columns;
    resolved.back().parsed = cached_for(store, at, keys.back());
  }
  // Named tables built by this request join the dataset cache.
  auto keep_built = [&]() {
    for (std::size_t i = 0; i < resolved.size(); ++i)
      if (resolved[i].built && resolved[i].parsed && !keys[i].empty())
        cache_dataset_table(store, handles[i], std::string(keys[i]), resolved[i].parsed,
                            columnar::batch_bytes(*resolved[i].parsed));
  };
  std::string d = normalise_handle(json::string_member(request, "dataset"));
  if (!d.empty()) {
    int64_t at = find_dataset_index(store, d);
    if (at >= 0 && store.entries[static_cast<std::size_t>(at)].table) {
      const std::shared_ptr<const Batch> table = store.entries[static_cast<std::size_t>(at)].table;
      if (std::string refused = declared_columns_refusal(request, *table, d); !refused.empty()) return refused;
      std::string out = execute_plan(request, Batch(*table), resolved, plan, true, files.get());
      keep_built();
      return out;
    }
    if (at < 0 || !store.entries[static_cast<std::size_t>(at)].text ||
        store.entries[static_cast<std::size_t>(at)].text->empty())
      return fail("unknown_dataset", "no resident dataset '" + reply::quoted_text(d) +
                                         "'; open one with dataset_open first (handles are connection-scoped)");
    ResidentDataset& ds = store.entries[static_cast<std::size_t>(at)];
    held.push_back(ds.text);
    // The rows' end is found by walking them only where they do not read
    // as the object's last member.
    const std::string_view last_rows = ds.views_known ? std::string_view{} : last_rows_text(*ds.text);
    std::string_view rows = last_rows.empty() ? dataset_views(ds).rows : last_rows;
    if (rows.empty())
      return fail("dataset_has_no_rows", "resident dataset '" + reply::quoted_text(d) +
                                             "' holds no 'rows' array; store either a row array or an object with a "
                                             "'rows' key");
    std::string_view key = plan_member_text(request, "columns", '[');
    Batch base;
    const std::shared_ptr<const Batch> hit = cached_for(store, at, key);
    if (hit) {
      base = *hit;
    } else {
      try {
        std::vector<std::string> names = query::read_column_names(request);
        std::optional<Batch> quick;
        if (!last_rows.empty()) quick = query::read_dataset_rows(names, last_rows);
        base = quick ? std::move(*quick) : build_inline_table(std::move(names), dataset_views(ds).rows, d);
      } catch (const std::runtime_error& e) {
        return fail("invalid_arguments", e.what());
      }
      cache_dataset_table(store, d, std::string(key), std::make_shared<const Batch>(base), columnar::batch_bytes(base));
    }
    std::string out = execute_plan(request, std::move(base), resolved, plan, hit != nullptr, files.get());
    keep_built();
    return out;
  }
  std::string_view rows = plan_member_text(request, "rows", '[');
  Batch base;
  try {
    base = build_inline_table(query::read_column_names(request), rows);
  } catch (const std::runtime_error& e) {
    return fail("invalid_arguments", e.what());
  }
  std::string out = execute_plan(request, std::move(base), resolved, plan, false, files.get());
  keep_built();
  return out;
}

}  // namespace

std::string handle_query_execute(json::MemberIndex& request, worker::DatasetStore& datasets) {
  const columnar::QueryMemoryScope bound(static_cast<int64_t>(request.text().size()));
  try {
    return handle(request, datasets);
  } catch (const std::bad_alloc&) {
    return reply::error_envelope("invalid_arguments",
                                     "query_execute could not allocate the memory this request needs; reduce the "
                                     "tables or the plan");
  }
}

}  // namespace vorn::worker
