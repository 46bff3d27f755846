#include <optional>

#include "core/canonical.h"
#include "core/codec.h"
#include "core/json_text.h"
#include "core/numtext.h"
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

std::string refuse(const std::string& message) { return codec::error_envelope_raw("invalid_arguments", message); }

}  // namespace

std::string handle_pipeline_execute(std::string_view request, const DatasetStore& datasets,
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

  std::vector<std::string> results;
  results.reserve(n);
  std::string lineage = "[";
  int64_t ok = 0, failed = 0;
  bool last_ok = true;
  for (std::size_t i = 0; i < n; ++i) {
    std::string module = json::get_string(nodes[i], "module");
    std::string function = json::get_string(nodes[i], "function");
    std::string reply;
    try {
      std::string array = "[";
      bool bound = true;
      for (std::size_t k = 0; k < node_args[i].size(); ++k) {
        std::string_view el = node_args[i][k];
        if (k) array.push_back(',');
        if (is_node_reference(el)) {
          array += results[*node_reference_index(el)];
        } else if (is_dataset_reference(el)) {
          auto text = dataset_text(datasets, reference_handle(el));
          if (!text) {
            bound = false;
            break;
          }
          array += *text;
        } else {
          array += el;
        }
      }
      array.push_back(']');
      if (!bound) {
        reply = codec::error_envelope_raw("invalid_arguments",
                                          "node " + std::to_string(i) + " could not bind its arguments.");
      } else {
        std::string call = "{\"module\":";
        codec::append_quoted(call, module);
        call += ",\"function\":";
        codec::append_quoted(call, function);
        call += ",\"args\":" + array + "}";
        reply = library_execute_router(inventory, call);
      }
    } catch (...) {
      reply = codec::error_envelope_raw("vorn_library_execution_failed",
                                        "node " + std::to_string(i) + " raised during dispatch.");
    }
    last_ok = !codec::is_error_reply(reply);
    if (i) lineage.push_back(',');
    lineage += "{\"index\":" + std::to_string(i) + ",\"module\":";
    codec::append_quoted(lineage, module);
    lineage += ",\"function\":";
    codec::append_quoted(lineage, function);
    lineage += std::string(",\"ok\":") + (last_ok ? "true" : "false") + "}";
    if (last_ok) {
      results.push_back(result_text(reply));
      ++ok;
    } else {
      results.push_back("null");
      ++failed;
      if (!continue_on_error) {
        lineage.push_back(']');
        std::string idx = std::to_string(i);
        std::string out = "{\"error\":\"pipeline_node_failed: node " + idx +
                          " failed\",\"error_code\":\"pipeline_node_failed\",\"error_message\":\"node " + idx + " (" +
                          codec::json_escape(module) + "." + codec::json_escape(function) +
                          ") failed\",\"failed_index\":" + idx + ",\"node_response\":" + reply +
                          ",\"lineage\":" + lineage + ",\"plan_hash\":\"" + pipeline_plan_hash(nodes_text) +
                          "\",\"nodes\":" + std::to_string(n) + ",\"ok\":" + std::to_string(ok) +
                          ",\"failed\":" + std::to_string(failed) + "}";
        return out;
      }
    }
  }
  lineage.push_back(']');
  std::string out = "{\"result\":";
  out += (n > 0 && last_ok) ? results.back() : std::string("null");
  if (failed > 0) {
    std::string f = std::to_string(failed), total = std::to_string(n);
    out += ",\"error\":\"pipeline_partial: " + f + " of " + total +
           " node(s) failed\",\"error_code\":\"pipeline_partial\",\"error_message\":\"" + f + " of " + total +
           " node(s) failed; per-node outcomes are in results and lineage.\"";
  }
  out += ",\"results\":[";
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i) out.push_back(',');
    out += results[i];
  }
  out += "],\"lineage\":" + lineage + ",\"plan_hash\":\"" + pipeline_plan_hash(nodes_text) +
         "\",\"nodes\":" + std::to_string(n) + ",\"ok\":" + std::to_string(ok) + ",\"failed\":" +
         std::to_string(failed) + "}";
  return out;
}

}  // namespace vorn::worker
