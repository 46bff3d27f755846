#include "worker/routing.h"

#include <new>

#include "core/codec.h"
#include "core/failure.h"
#include "core/json_index.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "engines/engine_router.h"
#include "worker/batch.h"
#include "worker/decode_session.h"
#include "worker/query_request.h"

namespace vorn::worker {

namespace {

constexpr std::string_view kDispatchFailed = "{\"error\":\"vorn worker dispatch failed\"}";

// The worker's own request kinds, as handle answers them (for refusals).
constexpr std::string_view kKinds[] = {
    "ping", "shutdown", "library_execute", "batch_execute", "pipeline_execute", "dataset_open", "dataset_close",
    "dataset_list", "query_execute", "stream_open", "stream_next", "stream_close", "column_rank_init",
    "column_rank_query", "column_rank_batch", "qwen3_decode_open", "qwen3_decode_next", "qwen3_decode_close"};

// A `type` that is neither a kind nor an engine: refused, so that a
// misspelt kind runs nothing.
std::string unknown_type_reply(std::string_view type) {
  std::string kinds;
  for (std::string_view k : kKinds) kinds.append(kinds.empty() ? "" : ", ").append(k);
  return reply::error_envelope("invalid_arguments", "unknown type '" + reply::quoted_text(type) +
                                                        "': neither a request kind (" + kinds +
                                                        ") nor an engine (" + engines::engine_names() + ")");
}

// request indexes the request text: the members found while reading the
// kind are not walked over again.
std::string handle(std::string_view kind, json::MemberIndex& request, WorkerState& state, const Inventory& inventory,
                   bool& shutdown) {
  if (kind == "shutdown") {
    shutdown = true;
    return "{\"status\":\"bye\"}";
  }
  if (kind == "ping") return "{\"status\":\"ok\"}";
  if (kind == "library_execute") return library_execute_router(inventory, request);
  if (kind == "batch_execute") return handle_batch_execute(request, state.dataset_store, inventory);
  if (kind == "pipeline_execute") return handle_pipeline_execute(request, state.dataset_store, inventory);
  if (kind == "dataset_open") return handle_dataset_open(request, state.dataset_store);
  const std::string_view text = request.text();
  if (kind == "column_rank_init") {
    guard::CallScope call;
    return handle_column_rank_init(text, state.column_rank_table);
  }
  if (kind == "column_rank_query") return handle_column_rank_query(text, state.column_rank_table);
  if (kind == "column_rank_batch") return handle_column_rank_batch(text, state.column_rank_table);
  if (kind == "query_execute") {
    guard::CallScope call;
    return handle_query_execute(request, state.dataset_store);
  }
  if (kind == "dataset_close") return handle_dataset_close(text, state.dataset_store);
  if (kind == "dataset_list") return handle_dataset_list(state.dataset_store);
  if (kind == "stream_open") return handle_stream_open(text, state.cursor_store, state.dataset_store);
  if (kind == "stream_next") return handle_stream_next(text, state.cursor_store, state.dataset_store);
  if (kind == "stream_close") return handle_stream_close(text, state.cursor_store);
  if (kind == "qwen3_decode_open") return handle_qwen3_decode_open(text);
  if (kind == "qwen3_decode_next") return handle_qwen3_decode_next(text);
  if (kind == "qwen3_decode_close") return handle_qwen3_decode_close(text);
  // With no `type` the engine router reads engine_type; a `type` naming an
  // engine goes there too (engine_type still chooses the engine).
  if (const std::string type = request.get_string("type"); !type.empty() && !engines::is_engine_name(type))
    return unknown_type_reply(type);
  try {
    // A streamed Monte Carlo run answers with its final envelope over the
    // socket (its progress lines still go to standard output).
    return engines::route_engine_request(request, engines::EngineOptions{.stream_envelope = true});
  } catch (const guard::ReplyTooLarge&) {
    throw;
  } catch (...) {
    report_failure("engine", kind);
    return std::string(kDispatchFailed);
  }
}

// Kinds whose errors are {"error":"<text>"} rather than the error envelope.
bool short_error_form(std::string_view kind) {
  static constexpr std::string_view envelope_kinds[] = {
      "library_execute", "batch_execute", "pipeline_execute", "query_execute", "dataset_open",
      "dataset_close",   "dataset_list",  "stream_open",      "stream_next",   "stream_close"};
  for (std::string_view k : envelope_kinds)
    if (kind == k) return false;
  return true;
}

// Kinds whose handlers open no call of their own.
bool opens_no_call(std::string_view kind) {
  static constexpr std::string_view kinds[] = {
      "ping",         "shutdown",    "dataset_close",     "dataset_list",      "stream_open",      "stream_next",
      "stream_close", "column_rank_query", "column_rank_batch", "qwen3_decode_open", "qwen3_decode_next",
      "qwen3_decode_close"};
  for (std::string_view k : kinds)
    if (kind == k) return true;
  return false;
}

std::string failure_reply(std::string_view kind) {
  if (kind == "library_execute" || kind == "batch_execute" || kind == "pipeline_execute")
    return reply::error_envelope("vorn_library_execution_failed", "Vorn library execution failed.");
  return std::string(kDispatchFailed);
}

// A reply refused at the frame, in the kind's own error form.
std::string too_large_reply(std::string_view kind, uint64_t size) {
  if (short_error_form(kind)) return reply::too_large_short_error(size);
  return reply::error_envelope("result_too_large",
                               reply::too_large_message("the reply", size, "ask for a smaller result"));
}

}  // namespace

// Every reply passes here. Handlers refuse what they can see will not fit
// before they work; this is the guarantee: a reply past the frame (or one a
// writer stopped at the cap, which throws guard::ReplyTooLarge) is answered
// result_too_large instead. Handlers that change resident state finish their
// reply text before they change anything, so a refused reply changes nothing.
RouteResult route_request(std::string_view request, WorkerState& state, const Inventory& inventory,
                          uint64_t read_from_ns) {
  // The first call the request opens counts its CPU time from the reading
  // of its frame: receiving and checking tens of MB costs as much as their
  // parsing and decoding, which count too. A frame under 4 KiB parses in
  // microseconds, so its call counts from its opening (and a ping reads no
  // clock).
  if (request.size() < kArrivalNotedBytes) guard::clear_request_arrival();
  else if (read_from_ns != 0) guard::note_request_arrival(read_from_ns);
  else guard::note_request_arrival();
  RouteResult r;
  std::string kind;
  try {
    json::MemberIndex members(request);
    kind = members.get_string("type");
    if (kind.empty()) kind = members.get_string("engine_type");
    if (kind.empty()) kind = "request";
    // A ping of a few bytes: nothing to give back after it.
    r.ping = kind == "ping" && request.size() < kArrivalNotedBytes;
    if (opens_no_call(kind)) {
      // Read past the CPU backstop: refused before the handler changes
      // anything, as a call is at its first look.
      try {
        guard::refuse_if_passed_before_call();
      } catch (const BudgetRefusal& e) {
        report_failure("request", kind);
        if (short_error_form(kind)) return RouteResult{.reply = failure_reply(kind)};
        return RouteResult{.reply = reply::error_envelope("invalid_arguments", kind + " was refused: " + e.what())};
      }
    }
    r.reply = handle(kind, members, state, inventory, r.shutdown);
    if (r.reply.size() > reply::kFrameCapBytes) r.reply = too_large_reply(kind, r.reply.size());
  } catch (const guard::ReplyTooLarge& e) {
    r.reply = too_large_reply(kind, e.size);
  } catch (...) {
    // Out of memory or an unexpected fault inside a handler: answer, keep serving.
    report_failure("request", kind);
    r.reply = failure_reply(kind);
  }
  if (r.reply.empty()) {
    // Never sent: a frame of length 0 is no JSON.
    report_failure("request", kind);
    r.reply = failure_reply(kind);
  }
  return r;
}

}  // namespace vorn::worker
