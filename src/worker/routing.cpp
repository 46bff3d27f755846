#include "worker/routing.h"

#include <new>
#include <vector>

#include "core/codec.h"
#include "core/error.h"
#include "core/failure.h"
#include "core/json_index.h"
#include "core/json_strict.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "engines/engine_router.h"
#include "worker/batch.h"
#include "worker/decode_session.h"
#include "worker/query_request.h"

namespace vorn::worker {

namespace {

constexpr std::string_view kDispatchFailed = "vorn worker dispatch failed";

// What a kind's handler is given. request indexes the request text: the
// members found while reading the kind are not walked over again.
struct Handling {
  json::MemberIndex& request;
  WorkerState& state;
  const Inventory& inventory;
  bool& shutdown;
  std::optional<StreamCursor>& moved_cursor;
};

// The worker's own request kinds and their handlers, in the order refusals
// name them. opens_call: the handler opens a call of its own (or is run in
// one), whose first look refuses a request read past the CPU backstop; one
// that opens none is refused before it runs (route_request). members: what
// the kind reads, where the router refuses any other member before the
// handler runs (empty: the handler checks its own, or, for a library call,
// every member it reads is required).
struct Kind {
  std::string_view name;
  bool opens_call;
  std::string (*run)(Handling&);
  json::MemberNames members = {};
};

constexpr Kind kKinds[] = {
    {"ping", false, [](Handling&) { return std::string("{\"status\":\"ok\"}"); }, members::kTypeOnly},
    {"shutdown", false,
     [](Handling& h) {
       h.shutdown = true;
       return std::string("{\"status\":\"bye\"}");
     },
     members::kTypeOnly},
    {"library_execute", true, [](Handling& h) { return library_execute_router(h.inventory, h.request); }},
    {"batch_execute", true,
     [](Handling& h) { return handle_batch_execute(h.request, h.state.dataset_store, h.inventory); }},
    {"pipeline_execute", true,
     [](Handling& h) { return handle_pipeline_execute(h.request, h.state.dataset_store, h.inventory); }},
    {"dataset_open", true,
     [](Handling& h) { return handle_dataset_open(h.request, h.state.dataset_store, /*request_checked=*/true); },
     members::kDatasetOpen},
    {"dataset_close", false,
     [](Handling& h) { return handle_dataset_close(h.request.text(), h.state.dataset_store); }, members::kDatasetClose},
    {"dataset_list", false, [](Handling& h) { return handle_dataset_list(h.state.dataset_store); }, members::kTypeOnly},
    {"query_execute", true,
     [](Handling& h) {
       guard::CallScope call;
       return handle_query_execute(h.request, h.state.dataset_store);
     }},
    {"stream_open", false,
     [](Handling& h) {
       return handle_stream_open(h.request.text(), h.state.cursor_store, h.state.dataset_store);
     },
     members::kStreamOpen},
    {"stream_next", false,
     [](Handling& h) {
       return handle_stream_next(h.request.text(), h.state.cursor_store, h.state.dataset_store, h.moved_cursor);
     },
     members::kStreamNext},
    {"stream_close", false, [](Handling& h) { return handle_stream_close(h.request.text(), h.state.cursor_store); },
     members::kStreamClose},
    {"column_rank_init", true,
     [](Handling& h) {
       guard::CallScope call;
       return handle_column_rank_init(h.request.text(), h.state.column_rank_table);
     }},
    {"column_rank_query", false,
     [](Handling& h) { return handle_column_rank_query(h.request.text(), h.state.column_rank_table); }},
    {"column_rank_batch", false,
     [](Handling& h) { return handle_column_rank_batch(h.request.text(), h.state.column_rank_table); }},
    {"qwen3_decode_open", false, [](Handling& h) { return handle_qwen3_decode_open(h.request.text()); },
     members::kDecodeOpen},
    {"qwen3_decode_next", false, [](Handling& h) { return handle_qwen3_decode_next(h.request.text()); },
     members::kDecodeSession},
    {"qwen3_decode_close", false, [](Handling& h) { return handle_qwen3_decode_close(h.request.text()); },
     members::kDecodeSession},
};

// The worker's own kind of that name, or null (an engine, or no kind).
const Kind* find_kind(std::string_view name) {
  for (const Kind& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

// A `type` that is neither a kind nor an engine: refused, naming the nearest
// of them within two edits, so that a misspelt kind runs nothing.
std::string unknown_type_reply(std::string_view type) {
  std::string kinds;
  std::vector<std::string_view> names;
  for (const Kind& k : kKinds) {
    kinds.append(kinds.empty() ? "" : ", ").append(k.name);
    names.push_back(k.name);
  }
  const std::vector<std::string_view> engine_list = engines::engine_name_list();
  names.insert(names.end(), engine_list.begin(), engine_list.end());
  std::string m = "unknown type '" + reply::quoted_text(type) + "'";
  if (const std::string_view near = json::nearest_name(type, names); !near.empty())
    m.append(" (did you mean '").append(near).append("'?)");
  return reply::error_envelope("invalid_arguments", m + ": neither a request kind (" + kinds + ") nor an engine (" +
                                                        engines::engine_names() + ")");
}

// Runs the worker's own kind, or routes the request to an engine.
std::string handle(const Kind* kind, std::string_view kind_name, json::MemberIndex& request, WorkerState& state,
                   const Inventory& inventory, RouteResult& r) {
  if (kind != nullptr) {
    if (!kind->members.empty())
      if (std::string m = json::check_members(request, "the " + std::string(kind->name) + " request", kind->members);
          !m.empty())
        return reply::error_envelope("invalid_arguments", m);
    Handling h{request, state, inventory, r.shutdown, r.moved_cursor};
    return kind->run(h);
  }
  // With no `type` the engine router reads engine_type; a `type` naming an
  // engine goes there too (engine_type still chooses the engine).
  if (const std::string type = json::string_member(request, "type"); !type.empty() && !engines::is_engine_name(type))
    return unknown_type_reply(type);
  try {
    // A streamed Monte Carlo run answers with its final envelope over the
    // socket (its progress lines still go to standard output).
    return engines::route_engine_request(request, engines::EngineOptions{.stream_envelope = true});
  } catch (const guard::ReplyTooLarge&) {
    throw;
  } catch (...) {
    report_failure("engine", kind_name);
    return reply::short_error(kDispatchFailed, failure_reason());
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

// The failure of a request outside any call, with its reason.
std::string failure_reply(std::string_view kind, std::string_view why) {
  if (kind == "library_execute" || kind == "batch_execute" || kind == "pipeline_execute")
    return reply::error_envelope("vorn_library_execution_failed", "Vorn library execution failed.",
                                 reply::Escape::reply, why);
  return reply::short_error(kDispatchFailed, why);
}

// A reply refused at the frame, in the kind's own error form.
std::string too_large_reply(std::string_view kind, uint64_t size) {
  if (short_error_form(kind)) return reply::too_large_short_error(size);
  return reply::error_envelope("result_too_large",
                               reply::too_large_message("the reply", size, "ask for a smaller result"));
}

// Between stretches of the JSON check: a look at the backstop, which stops
// the check once passed (the request's first look refuses it then).
bool backstop_passed() {
  guard::look_before_call();
  return guard::passed_before_call();
}

// The word at a fault (letters, with the '-' before them), as a refusal
// quotes it; empty where the fault is not at one.
std::string bare_word(std::string_view text, std::size_t at) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t e = at;
  while (e < text.size() && e - at < 40 && letter(text[e])) ++e;
  if (e == at) return {};
  const std::size_t b = at > 0 && text[at - 1] == '-' ? at - 1 : at;
  return std::string(text.substr(b, e - b));
}

}  // namespace

// A check that runs past the CPU backstop stops there, noted as a look
// before the call: the request is then refused at its first look, or before
// it runs.
std::string not_json_refusal(std::string_view request) {
  const json::JsonVerdict v = json::check_json(request, &backstop_passed);
  if (v.ok && v.twice_at != std::string_view::npos) {
    // Readers disagree on which copy counts: neither is run.
    const std::string key =
        json::unquote_json_string(request.substr(v.twice_at, json::skip_value(request, v.twice_at) - v.twice_at));
    auto offset = [](std::size_t at) { return num::format_int(static_cast<int64_t>(at)); };
    std::string m = "member '" + reply::quoted_text(key) + "' is named twice in ";
    if (v.object_at == json::skip_ws(request, 0)) m += "the request";
    else m += "the object at offset " + offset(v.object_at) + " of the request";
    m += ", at offsets " + offset(v.first_at) + " and " + offset(v.twice_at) + "; a member may appear once.";
    return reply::error_envelope("invalid_arguments", m);
  }
  if (v.ok) return {};
  if (json::get_string(request, "type") == "dataset_open")
    if (std::string refusal = dataset_open_value_refusal(request); !refusal.empty()) return refusal;
  // A bare word where a value goes (NaN, Infinity, -Infinity, True) is
  // named from its start.
  const std::string_view wanted = v.expected;
  const std::string word = bare_word(request, v.fault_at);
  const bool bare = !word.empty() && (wanted.starts_with("a value") || (wanted == "a digit" && word[0] == '-'));
  const std::size_t at_byte = v.fault_at - (bare && word[0] == '-' ? 1 : 0);
  std::string m = "the request is not JSON at offset " + num::format_int(static_cast<int64_t>(at_byte)) + " of its " +
                  num::format_int(static_cast<int64_t>(request.size())) + " bytes: ";
  if (bare)
    m += "'" + word + "' is not a JSON value: the only bare literals JSON defines are true, false and null "
         "(Infinity, -Infinity and NaN are not JSON -- send null for a missing value, or a finite number)";
  else
    m += std::string("expected ") + v.expected + ".";
  return reply::error_envelope("invalid_arguments", m);
}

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
  RouteResult r;
  std::string kind;
  try {
    // Nothing runs, and nothing is stored, for a request that is not JSON.
    if (std::string refusal = not_json_refusal(request); !refusal.empty()) return RouteResult{.reply = std::move(refusal)};
    json::MemberIndex members(request);
    kind = json::string_member(members, "type");
    const Kind* own = find_kind(kind);
    if (kind.empty()) {
      // engine_type names an engine only; a request kind goes in type.
      kind = json::string_member(members, "engine_type");
      if (find_kind(kind) != nullptr)
        return RouteResult{.reply = reply::error_envelope(
                               "invalid_arguments", "engine_type '" + kind +
                                                        "' names a request kind, not an engine: send it as "
                                                        "{\"type\":\"" + kind + "\"}; engines: " +
                                                        engines::engine_names())};
    }
    if (kind.empty()) kind = "request";
    // A ping of a few bytes: nothing to give back after it.
    r.ping = kind == "ping" && request.size() < kArrivalNotedBytes;
    if (own != nullptr && !own->opens_call) {
      // Read past the CPU backstop: refused before the handler changes
      // anything, as a call is at its first look.
      try {
        guard::refuse_if_passed_before_call();
      } catch (const BudgetRefusal& e) {
        report_failure("request", kind);
        if (short_error_form(kind)) return RouteResult{.reply = failure_reply(kind, e.what())};
        return RouteResult{.reply = reply::error_envelope("invalid_arguments", kind + " was refused: " + e.what())};
      }
    }
    r.reply = handle(own, kind, members, state, inventory, r);
    if (r.reply.size() > reply::kFrameCapBytes) r.reply = too_large_reply(kind, r.reply.size());
  } catch (const guard::ReplyTooLarge& e) {
    r.reply = too_large_reply(kind, e.size);
  } catch (const InvalidArgument& e) {
    // A member of the wrong type, found as the handler read it.
    r.reply = reply::error_envelope("invalid_arguments", e.what());
  } catch (...) {
    // Out of memory or an unexpected fault inside a handler: answer, keep serving.
    report_failure("request", kind);
    r.reply = failure_reply(kind, failure_reason());
  }
  if (r.reply.empty()) {
    // Never sent: a frame of length 0 is no JSON.
    r.reply = failure_reply(kind, "internal fault: the handler wrote no reply");
  }
  return r;
}

}  // namespace vorn::worker
