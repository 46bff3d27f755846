#include <optional>

#include "core/canonical.h"
#include "core/codec.h"
#include "core/failure.h"
#include "core/guard.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/sha256.h"
#include "worker/batch.h"

namespace vorn::worker {

namespace {

constexpr std::size_t kMaxNodes = 512;

bool is_node_reference(std::string_view t) {
  if (t.size() < 4 || t.front() != '"' || t.back() != '"' || t[1] != '$') return false;
  for (std::size_t i = 2; i + 1 < t.size(); ++i)
    if (!num::is_digit(t[i])) return false;
  return true;
}

// The referenced index, or nullopt when it does not fit in 64 bits.
std::optional<uint64_t> node_reference_index(std::string_view t) {
  num::UnsignedRead r = num::parse_uint64(t.substr(2, t.size() - 3));
  if (r.overflow) return std::nullopt;
  return r.value;
}

// The value of the reply's top-level "result" member, or null.
std::string result_text(std::string_view reply) {
  std::size_t v = json::find_member(reply, "result");
  if (v == json::npos || v >= reply.size()) return "null";
  std::size_t e = json::skip_value(reply, v);
  if (e <= v) return "null";
  return std::string(reply.substr(v, e - v));
}

std::string pipeline_plan_hash(std::string_view nodes) {
  try {
    return sha256::canonical_hash(canonical::canonical_from_json(nodes));
  } catch (const std::exception&) {
    return sha256::sha256_hex(nodes);
  }
}

std::string refuse(const std::string& message) { return reply::error_envelope("invalid_arguments", message); }

std::string too_large(uint64_t size) {
  return reply::error_envelope(
      "result_too_large",
      reply::too_large_message("the pipeline reply", size,
                               "split the pipeline, or end it with a node that reduces the result"));
}

}  // namespace

std::string handle_pipeline_execute(std::string_view request, DatasetStore& datasets,
                                    const Inventory& inventory) {
  std::string_view nodes_text = json::get_array_text(request, "nodes");
  if (nodes_text.empty()) return refuse("pipeline_execute requires a non-empty nodes array.");
  auto nodes = json::split_array(nodes_text);
  std::size_t n = nodes.size();
  if (n > kMaxNodes) return refuse("pipeline_execute accepts at most 512 nodes.");

  std::vector<std::vector<std::string_view>> node_args(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view args = json::get_array_text(nodes[i], "args");
    node_args[i] = json::split_array(args.empty() ? std::string_view("[]") : args);
    for (auto el : node_args[i]) {
      if (!is_node_reference(el)) continue;
      auto m = node_reference_index(el);
      if (!m || *m >= i) {
        std::string m_text = m ? std::to_string(*m) : std::string(el.substr(2, el.size() - 3));
        return refuse("node " + std::to_string(i) + " references node " + m_text +
                      "; references must point to an earlier node.");
      }
    }
  }
  std::size_t cv = json::find_member(request, "continue_on_error");
  bool continue_on_error = cv != json::npos && cv < request.size() && request[cv] == 't';

  // Every node's result appears in the reply: their total is held to the cap.
  std::vector<std::string> results;
  results.reserve(n);
  uint64_t held = 0;
  reply::Writer lineage;
  lineage.open_array();
  int64_t ok = 0, failed = 0;
  bool last_ok = true;
  for (std::size_t i = 0; i < n; ++i) {
    std::string module = json::get_string(nodes[i], "module");
    std::string function = json::get_string(nodes[i], "function");
    std::string node_reply;
    try {
      // The bound call may not be larger than one allocation may be.
      uint64_t bytes = 2;
      bool bound = true;
      // Each referenced dataset text, looked up once; one that is a whole
      // value stays a reference and reaches the dispatcher through held.
      std::vector<std::shared_ptr<const std::string>> texts(node_args[i].size());
      DatasetArguments held(datasets);
      for (std::size_t k = 0; k < node_args[i].size(); ++k) {
        std::string_view el = node_args[i][k];
        if (is_node_reference(el)) {
          bytes += results[*node_reference_index(el)].size() + 1;
        } else if (is_dataset_reference(el)) {
          const int64_t at = find_dataset_index(datasets, reference_handle(el));
          if (at < 0) {
            bound = false;
          } else {
            texts[k] = datasets.entries[static_cast<std::size_t>(at)].text;
            bytes += texts[k]->size() + 1;
            if (dataset_is_whole_value(datasets, static_cast<std::size_t>(at)))
              held.bind(k, reference_handle(el), texts[k]);
          }
        } else {
          bytes += el.size() + 1;
        }
      }
      if (bytes > guard::kMaxAllocationBytes) bound = false;
      if (!bound) {
        node_reply = reply::error_envelope("invalid_arguments",
                                           "node " + std::to_string(i) + " could not bind its arguments.");
      } else {
        std::string call = "{\"module\":";
        codec::append_quoted(call, module);
        call += ",\"function\":";
        codec::append_quoted(call, function);
        call += ",\"args\":[";
        call.reserve(call.size() + bytes + 2);
        for (std::size_t k = 0; k < node_args[i].size(); ++k) {
          std::string_view el = node_args[i][k];
          if (k) call.push_back(',');
          if (is_node_reference(el)) call += results[*node_reference_index(el)];
          else if (texts[k] && !held.token(k).data()) call += *texts[k];
          else call += el;
        }
        call += "]}";
        if (held.empty()) {
          node_reply = library_execute_router(inventory, call);
        } else {
          lib::HoldArguments hold(held);
          node_reply = library_execute_router(inventory, call);
        }
      }
    } catch (...) {
      report_failure("pipeline_execute.node", std::to_string(i));
      node_reply = reply::error_envelope("vorn_library_execution_failed",
                                         "node " + std::to_string(i) + " raised during dispatch.");
    }
    last_ok = !codec::is_error_reply(node_reply);
    lineage.open_object().key("index").integer(static_cast<int64_t>(i));
    lineage.key("module").string(module).key("function").string(function).key("ok").boolean(last_ok);
    lineage.close_object();
    if (last_ok) {
      results.push_back(result_text(node_reply));
      ++ok;
    } else {
      results.push_back("null");
      ++failed;
      if (!continue_on_error) {
        lineage.close_array();
        if (lineage.over_cap()) return too_large(lineage.size());
        std::string idx = std::to_string(i);
        reply::Writer out;
        out.open_object().key("error").string("pipeline_node_failed: node " + idx + " failed");
        out.key("error_code").string("pipeline_node_failed");
        out.key("error_message").string("node " + idx + " (" + module + "." + function + ") failed");
        out.key("failed_index").integer(static_cast<int64_t>(i)).key("node_response").raw(node_reply);
        out.key("lineage").raw(lineage.take()).key("plan_hash").string(pipeline_plan_hash(nodes_text));
        out.key("nodes").integer(static_cast<int64_t>(n)).key("ok").integer(ok).key("failed").integer(failed);
        out.close_object();
        if (out.over_cap()) return too_large(out.size());
        return out.take();
      }
    }
    held += results.back().size() + 1;
    // The last result is written twice ("result" and the end of "results").
    if (held + results.back().size() + lineage.size() > reply::kFrameCapBytes || lineage.over_cap())
      return too_large(held + results.back().size() + lineage.size());
  }
  lineage.close_array();
  std::string lineage_text = lineage.take();
  reply::Writer out;
  out.open_object().key("result").raw((n > 0 && last_ok) ? results.back() : std::string("null"));
  if (failed > 0) {
    std::string f = std::to_string(failed), total = std::to_string(n);
    out.key("error").string("pipeline_partial: " + f + " of " + total + " node(s) failed");
    out.key("error_code").string("pipeline_partial");
    out.key("error_message").string(f + " of " + total + " node(s) failed; per-node outcomes are in results and lineage.");
  }
  out.key("results").open_array();
  for (const std::string& r : results) out.raw(r);
  out.close_array();
  out.key("lineage").raw(lineage_text).key("plan_hash").string(pipeline_plan_hash(nodes_text));
  out.key("nodes").integer(static_cast<int64_t>(n)).key("ok").integer(ok).key("failed").integer(failed);
  out.close_object();
  if (out.over_cap()) return too_large(out.size());
  return out.take();
}

}  // namespace vorn::worker
