#include "worker/batch.h"

#include <time.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "core/failure.h"
#include "core/json_index.h"
#include "core/member_tables.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"

namespace vorn::worker {

namespace {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string item_failure(std::size_t k, std::string_view why) {
  return reply::error_envelope("vorn_library_execution_failed",
                               "batch item " + num::format_int(static_cast<int64_t>(k)) +
                                   " could not bind its arguments or raised during dispatch.",
                               reply::Escape::reply, why);
}

// The item's call with its dataset references bound (bind_call_references);
// false when it could not be bound.
bool bind_item(std::string_view item, const CallPlaces* place, DatasetStore& datasets, lib::Call& call,
               std::string& buffer, std::vector<std::string_view>& elements, CallValues& values, std::string& why) {
  const std::string_view args = read_call(item, place, call.module, call.function, elements);
  return bind_call_references(args, elements, datasets, BindRules{}, buffer, call, values, why);
}

// Notes item k as the last so far to name each dataset whose reference
// token ("@ds_<digits>", quoted) its text holds; a token inside a string
// counts too, which only holds a value longer.
void note_references(std::string_view item, std::size_t k, std::unordered_map<std::string_view, std::size_t>& last_use) {
  // '@' is rarer than the quote before it: the search is for it.
  for (std::size_t q = item.find("@ds_"); q != std::string_view::npos; q = item.find("@ds_", q + 1)) {
    if (q == 0 || item[q - 1] != '"') continue;
    const std::size_t p = q - 1;
    std::size_t e = p + 5;
    while (e < item.size() && num::is_digit(item[e])) ++e;
    if (e > p + 5 && e < item.size() && item[e] == '"') last_use[item.substr(p + 2, e - p - 2)] = k;
  }
}

std::string too_large(uint64_t size) {
  return reply::error_envelope(
      "result_too_large",
      reply::too_large_message("the batch reply", size,
                               "split the batch, or set budget.max_result_bytes to stop it early"));
}

// The least the batch's reply holds around item k's reply, the results
// before it written: {"results":[...,<item>],"count":<k + 1>,"ok":0,
// "failed":0,"stopped_early":true} at the shortest.
uint64_t around_item(std::size_t results_bytes, std::size_t k) {
  constexpr std::string_view kHead = "{\"results\":";
  constexpr std::string_view kTail = "],\"count\":,\"ok\":0,\"failed\":0,\"stopped_early\":true}";
  return kHead.size() + results_bytes + (k > 0 ? 1 : 0) + kTail.size() +
         num::int_text_bytes(static_cast<int64_t>(k) + 1);
}

}  // namespace

namespace {

// A call's places are kept for the first this many calls shorter than this
// many bytes: below ReadProgress's report and the index's look, which then
// never fall due in the call's own walk.
constexpr std::size_t kPlacedCalls = std::size_t{1} << 16;
constexpr std::size_t kPlacedCallBytes = std::size_t{1} << 16;

// unknown_member(call, members::kCall), noting in place where each member's
// value starts (place.known once the walk has met the object's end).
std::optional<std::string_view> unknown_in_call(std::string_view t, CallPlaces& place) {
  const std::size_t n = t.size();
  std::size_t p = json::skip_ws(t, 0);
  if (p >= n || t[p] != '{') {
    place.known = true;  // no object: no members
    return std::nullopt;
  }
  ++p;
  for (bool first = true;; first = false) {
    p = json::skip_ws(t, p);
    if (p >= n || t[p] != '"') {
      place.known = first && p < n && t[p] == '}';
      return std::nullopt;
    }
    const std::size_t key_end = json::skip_value(t, p);
    if (key_end < p + 2 || key_end > n) return std::nullopt;
    const std::string_view key = t.substr(p + 1, key_end - p - 2);
    auto slot = [&](std::string_view name) {
      return name == members::kCall[0]   ? &place.module
             : name == members::kCall[1] ? &place.function
             : name == members::kCall[2] ? &place.args
                                         : nullptr;
    };
    uint32_t* at = slot(key);
    if (at == nullptr && key.find('\\') != std::string_view::npos) {
      // A key is its text, whatever its escapes.
      std::string decoded;
      json::append_unescaped(decoded, key);
      at = slot(decoded);
    }
    if (at == nullptr) return key;
    p = json::skip_ws(t, key_end);
    if (p >= n || t[p] != ':') return std::nullopt;
    const std::size_t v = json::skip_ws(t, p + 1);
    if (*at == CallPlaces::kAbsent) *at = static_cast<uint32_t>(v);
    p = json::skip_ws(t, json::skip_value(t, v));
    if (p < n && t[p] == '}') {
      place.known = true;
      return std::nullopt;
    }
    if (p >= n || t[p] != ',') return std::nullopt;
    ++p;
  }
}

std::size_t place_of(uint32_t at) { return at == CallPlaces::kAbsent ? json::npos : at; }

}  // namespace

std::string unknown_call_member(const std::vector<std::string_view>& calls, std::string_view what,
                                std::vector<CallPlaces>* places) {
  if (places) places->assign(std::min(calls.size(), kPlacedCalls), CallPlaces{});
  for (std::size_t k = 0; k < calls.size(); ++k) {
    CallPlaces scratch;
    const bool keep = places && k < places->size() && calls[k].size() < kPlacedCallBytes;
    CallPlaces& place = keep ? (*places)[k] : scratch;
    if (const auto key = unknown_in_call(calls[k], place))
      return reply::error_envelope("invalid_arguments",
                                   json::unknown_member_message(*key, std::string(what) + " " + std::to_string(k),
                                                                members::kCall));
    if (!keep) place.known = false;
  }
  return {};
}

std::string_view read_call(std::string_view text, const CallPlaces* place, std::string& module, std::string& function,
                           std::vector<std::string_view>& elements) {
  if (place && place->known) {
    json::string_member_at(text, place_of(place->module), "module", module);
    json::string_member_at(text, place_of(place->function), "function", function);
    return json::array_elements_member_at(text, place_of(place->args), "args", elements);
  }
  json::MemberIndex members(text);
  module = json::string_member(members, "module");
  function = json::string_member(members, "function");
  return json::array_elements_member(members, "args", elements);
}

std::string handle_batch_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory) {
  // A member the batch does not read runs nothing.
  if (std::string m = json::check_members(request, "the batch_execute request", members::kBatchExecute); !m.empty())
    return reply::error_envelope("invalid_arguments", m);
  if (std::string m = json::check_members(json::object_member(request, "budget"), "the batch_execute request's budget",
                                          members::kBatchBudget);
      !m.empty())
    return reply::error_envelope("invalid_arguments", m);
  std::string_view requests = json::array_member(request, "requests");
  if (requests.empty())
    return reply::error_envelope("invalid_arguments", "batch_execute requires a non-empty requests array.");
  auto items = json::split_array(requests);
  std::vector<CallPlaces> places;
  if (std::string refusal = unknown_call_member(items, "batch item", &places); !refusal.empty()) return refusal;
  const bool partial_ok = json::bool_member(request, "partial_ok", true);
  int64_t start = monotonic_ns();
  std::string_view budget = json::object_member(request, "budget");
  int64_t deadline_ms = std::max<int64_t>(0, json::int_member(budget, "deadline_ms", 0));
  int64_t max_ops = std::max<int64_t>(0, json::int_member(budget, "max_ops", 0));
  int64_t max_bytes = std::max<int64_t>(0, json::int_member(budget, "max_result_bytes", 0));
  // Saturate rather than overflow for absurd deadlines.
  int64_t deadline_ns = deadline_ms > std::numeric_limits<int64_t>::max() / 1000000
                            ? std::numeric_limits<int64_t>::max()
                            : deadline_ms * 1000000;

  // A dataset's decoded values are shared by the items naming it and let go after the last of them.
  CallValues values(datasets);
  std::vector<std::pair<std::size_t, std::string_view>> releases;  // (last item naming it, handle), in item order
  {
    std::unordered_map<std::string_view, std::size_t> last_use;
    for (std::size_t k = 0; k < items.size(); ++k) note_references(items[k], k, last_use);
    for (const auto& [handle, last] : last_use) releases.emplace_back(last, handle);
    std::sort(releases.begin(), releases.end());
  }
  std::size_t released = 0;

  int64_t count = 0, ok = 0, failed = 0, result_bytes = 0;
  bool stopped_early = false;
  reply::Writer results;
  results.open_array();
  const char* exceeded = nullptr;
  // The item's call and arguments, their room kept from item to item.
  lib::Call call;
  std::vector<std::string_view> elements;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (deadline_ns > 0 && monotonic_ns() - start >= deadline_ns) exceeded = "deadline_ms";
    else if (max_ops > 0 && count >= max_ops) exceeded = "max_ops";
    else if (max_bytes > 0 && result_bytes >= max_bytes) exceeded = "max_result_bytes";
    if (exceeded) break;

    std::string item;
    try {
      call.values = nullptr;
      std::string buffer;
      values.next_call();
      call.enclosing_reply_bytes = around_item(results.size(), k);
      std::string why;
      const CallPlaces* place = k < places.size() ? &places[k] : nullptr;
      item = bind_item(items[k], place, datasets, call, buffer, elements, values, why)
                 ? library_execute_router(inventory, call)
                 : item_failure(k, why);
    } catch (...) {
      report_failure("batch_execute.item", std::to_string(k));
      item = item_failure(k, failure_reason());
    }
    for (; released < releases.size() && releases[released].first == k; ++released)
      values.release(releases[released].second);
    results.raw(item);
    // Past the frame cap nothing more can be sent: stop here.
    if (results.over_cap()) return too_large(results.size());
    ++count;
    if (!codec::is_error_reply(item)) {
      ++ok;
      result_bytes += static_cast<int64_t>(item.size());
    } else {
      ++failed;
      if (!partial_ok) {
        stopped_early = true;
        break;
      }
      result_bytes += static_cast<int64_t>(item.size());
    }
  }
  results.close_array();
  if (results.over_cap()) return too_large(results.size());
  std::string partial = results.take();

  reply::Writer out;
  out.open_object();
  if (exceeded) {
    int64_t elapsed_ms = (monotonic_ns() - start) / 1000000;
    std::string ex = exceeded;
    out.error_members("budget_exceeded", ex + " exhausted").key("exceeded").string(ex);
    out.key("partial").raw(partial);
    out.key("consumed").open_object();
    out.key("elapsed_ms").integer(elapsed_ms).key("ops").integer(count).key("result_bytes").integer(result_bytes);
    out.close_object();
  } else {
    out.key("results").raw(partial).key("count").integer(count).key("ok").integer(ok);
    out.key("failed").integer(failed).key("stopped_early").boolean(stopped_early);
  }
  out.close_object();
  if (out.over_cap()) return too_large(out.size());
  return out.take();
}

}  // namespace vorn::worker
