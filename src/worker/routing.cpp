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

// What a kind's handler is given. request indexes the request text: the
// members found while reading the kind are not walked over again.
struct Handling {
  json::MemberIndex& request;
  WorkerState& state;
  const Inventory& inventory;
  bool& shutdown;
};

// The worker's own request kinds and their handlers, in the order refusals
// name them. opens_call: the handler opens a call of its own (or is run in
// one), whose first look refuses a request read past the CPU backstop; one
// that opens none is refused before it runs (route_request).
struct Kind {
  std::string_view name;
  bool opens_call;
  std::string (*run)(Handling&);
};

constexpr Kind kKinds[] = {
    {"ping", false, [](Handling&) { return std::string("{\"status\":\"ok\"}"); }},
    {"shutdown", false,
     [](Handling& h) {
       h.shutdown = true;
       return std::string("{\"status\":\"bye\"}");
     }},
    {"library_execute", true, [](Handling& h) { return library_execute_router(h.inventory, h.request); }},
    {"batch_execute", true,
     [](Handling& h) { return handle_batch_execute(h.request, h.state.dataset_store, h.inventory); }},
    {"pipeline_execute", true,
     [](Handling& h) { return handle_pipeline_execute(h.request, h.state.dataset_store, h.inventory); }},
    {"dataset_open", true, [](Handling& h) { return handle_dataset_open(h.request, h.state.dataset_store); }},
    {"dataset_close", false,
     [](Handling& h) { return handle_dataset_close(h.request.text(), h.state.dataset_store); }},
    {"dataset_list", false, [](Handling& h) { return handle_dataset_list(h.state.dataset_store); }},
    {"query_execute", true,
     [](Handling& h) {
       guard::CallScope call;
       return handle_query_execute(h.request, h.state.dataset_store);
     }},
    {"stream_open", false,
     [](Handling& h) {
       return handle_stream_open(h.request.text(), h.state.cursor_store, h.state.dataset_store);
     }},
    {"stream_next", false,
     [](Handling& h) {
       return handle_stream_next(h.request.text(), h.state.cursor_store, h.state.dataset_store);
     }},
    {"stream_close", false, [](Handling& h) { return handle_stream_close(h.request.text(), h.state.cursor_store); }},
    {"column_rank_init", true,
     [](Handling& h) {
       guard::CallScope call;
       return handle_column_rank_init(h.request.text(), h.state.column_rank_table);
     }},
    {"column_rank_query", false,
     [](Handling& h) { return handle_column_rank_query(h.request.text(), h.state.column_rank_table); }},
    {"column_rank_batch", false,
     [](Handling& h) { return handle_column_rank_batch(h.request.text(), h.state.column_rank_table); }},
    {"qwen3_decode_open", false, [](Handling& h) { return handle_qwen3_decode_open(h.request.text()); }},
    {"qwen3_decode_next", false, [](Handling& h) { return handle_qwen3_decode_next(h.request.text()); }},
    {"qwen3_decode_close", false, [](Handling& h) { return handle_qwen3_decode_close(h.request.text()); }},
};

// The worker's own kind of that name, or null (an engine, or no kind).
const Kind* find_kind(std::string_view name) {
  for (const Kind& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

// A `type` that is neither a kind nor an engine: refused, so that a
// misspelt kind runs nothing.
std::string unknown_type_reply(std::string_view type) {
  std::string kinds;
  for (const Kind& k : kKinds) kinds.append(kinds.empty() ? "" : ", ").append(k.name);
  return reply::error_envelope("invalid_arguments", "unknown type '" + reply::quoted_text(type) +
                                                        "': neither a request kind (" + kinds +
                                                        ") nor an engine (" + engines::engine_names() + ")");
}

// Runs the worker's own kind, or routes the request to an engine.
std::string handle(const Kind* kind, std::string_view kind_name, json::MemberIndex& request, WorkerState& state,
                   const Inventory& inventory, bool& shutdown) {
  if (kind != nullptr) {
    Handling h{request, state, inventory, shutdown};
    return kind->run(h);
  }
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
    report_failure("engine", kind_name);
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
// reply text before they change anything, so a refused reply changes nothing;
// a cursor moved for a reply that then cannot be written is put back by the
// transport (restore_unsent_cursor).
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
  state.cursor_store.before_reply.reset();
  RouteResult r;
  std::string kind;
  try {
    json::MemberIndex members(request);
    kind = members.get_string("type");
    if (kind.empty()) kind = members.get_string("engine_type");
    if (kind.empty()) kind = "request";
    // A ping of a few bytes: nothing to give back after it.
    r.ping = kind == "ping" && request.size() < kArrivalNotedBytes;
    const Kind* own = find_kind(kind);
    if (own != nullptr && !own->opens_call) {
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
    r.reply = handle(own, kind, members, state, inventory, r.shutdown);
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
