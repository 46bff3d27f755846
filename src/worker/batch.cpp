#include "worker/batch.h"

#include <time.h>

#include <limits>

#include "core/codec.h"
#include "core/json_text.h"
#include "core/numtext.h"

namespace vorn::worker {

namespace {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string item_failure(std::size_t k) {
  return codec::error_envelope_raw("vorn_library_execution_failed",
                                   "batch item " + num::format_int(static_cast<int64_t>(k)) +
                                       " could not bind its arguments or raised during dispatch.");
}

// The item's call text with dataset references replaced by their stored
// text; false when a reference names no open dataset.
bool bind_item(std::string_view item, const DatasetStore& datasets, std::string& out, bool& rebuilt) {
  rebuilt = false;
  std::string_view args = json::get_array_text(item, "args");
  if (args.empty()) return true;
  auto elements = json::split_array(args);
  bool any = false;
  for (auto e : elements)
    if (is_dataset_reference(e)) any = true;
  if (!any) return true;
  std::string array = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) array.push_back(',');
    if (is_dataset_reference(elements[i])) {
      auto text = dataset_text(datasets, reference_handle(elements[i]));
      if (!text) return false;
      array.append(*text);
    } else {
      array.append(elements[i]);
    }
  }
  array.push_back(']');
  out = "{\"module\":";
  codec::append_quoted(out, json::get_string(item, "module"));
  out += ",\"function\":";
  codec::append_quoted(out, json::get_string(item, "function"));
  out += ",\"args\":" + array + "}";
  rebuilt = true;
  return true;
}

}  // namespace

std::string handle_batch_execute(std::string_view request, const DatasetStore& datasets, const Inventory& inventory) {
  std::string_view requests = json::get_array_text(request, "requests");
  if (requests.empty())
    return codec::error_envelope_raw("invalid_arguments", "batch_execute requires a non-empty requests array.");
  auto items = json::split_array(requests);
  std::size_t pv = json::find_member(request, "partial_ok");
  bool partial_ok = !(pv != json::npos && pv < request.size() && request[pv] == 'f');
  int64_t start = monotonic_ns();
  std::string_view budget = json::get_object_text(request, "budget");
  int64_t deadline_ms = std::max<int64_t>(0, json::get_int(budget, "deadline_ms", 0));
  int64_t max_ops = std::max<int64_t>(0, json::get_int(budget, "max_ops", 0));
  int64_t max_bytes = std::max<int64_t>(0, json::get_int(budget, "max_result_bytes", 0));
  // Saturate rather than overflow for absurd deadlines.
  int64_t deadline_ns = deadline_ms > std::numeric_limits<int64_t>::max() / 1000000
                            ? std::numeric_limits<int64_t>::max()
                            : deadline_ms * 1000000;

  int64_t count = 0, ok = 0, failed = 0, result_bytes = 0;
  bool stopped_early = false;
  std::string results = "[";
  const char* exceeded = nullptr;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (deadline_ns > 0 && monotonic_ns() - start >= deadline_ns) exceeded = "deadline_ms";
    else if (max_ops > 0 && count >= max_ops) exceeded = "max_ops";
    else if (max_bytes > 0 && result_bytes >= max_bytes) exceeded = "max_result_bytes";
    if (exceeded) break;

    std::string reply;
    try {
      std::string rebuilt_text;
      bool rebuilt = false;
      if (!bind_item(items[k], datasets, rebuilt_text, rebuilt)) reply = item_failure(k);
      else reply = library_execute_router(inventory, rebuilt ? std::string_view(rebuilt_text) : items[k]);
    } catch (...) {
      reply = item_failure(k);
    }
    if (count) results.push_back(',');
    results += reply;
    ++count;
    if (!codec::is_error_reply(reply)) {
      ++ok;
      result_bytes += static_cast<int64_t>(reply.size());
    } else {
      ++failed;
      if (!partial_ok) {
        stopped_early = true;
        break;
      }
      result_bytes += static_cast<int64_t>(reply.size());
    }
  }
  results.push_back(']');
  if (exceeded) {
    int64_t elapsed_ms = (monotonic_ns() - start) / 1000000;
    std::string ex = exceeded;
    return "{\"error\":\"budget_exceeded: " + ex + " exhausted\",\"error_code\":\"budget_exceeded\",\"error_message\":\"" +
           ex + " exhausted\",\"exceeded\":\"" + ex + "\",\"partial\":" + results +
           ",\"consumed\":{\"elapsed_ms\":" + num::format_int(elapsed_ms) + ",\"ops\":" + num::format_int(count) +
           ",\"result_bytes\":" + num::format_int(result_bytes) + "}}";
  }
  return "{\"results\":" + results + ",\"count\":" + num::format_int(count) + ",\"ok\":" + num::format_int(ok) +
         ",\"failed\":" + num::format_int(failed) + ",\"stopped_early\":" + (stopped_early ? "true" : "false") + "}";
}

}  // namespace vorn::worker
