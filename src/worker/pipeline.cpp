#include <optional>

#include "core/canonical.h"
#include "core/codec.h"
#include "core/failure.h"
#include "core/guard.h"
#include "core/json_index.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/sha256.h"
#include "worker/batch.h"

namespace vorn::worker {

namespace {

constexpr std::size_t kMaxNodes = 512;

struct Node {
  std::string module, function;
  std::string_view args;  // the argument array's text
  std::vector<std::string_view> elements;
};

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

std::string handle_pipeline_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory) {
  std::string_view nodes_text = request.get_array_text("nodes");
  if (nodes_text.empty()) return refuse("pipeline_execute requires a non-empty nodes array.");
  auto nodes = json::split_array(nodes_text);
  std::size_t n = nodes.size();
  if (n > kMaxNodes) return refuse("pipeline_execute accepts at most 512 nodes.");

  std::vector<Node> node(n);
  // The last node that names each node's result (0: none does).
  std::vector<std::size_t> last_use(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    json::MemberIndex members(nodes[i]);
    node[i].module = members.get_string("module");
    node[i].function = members.get_string("function");
    node[i].args = members.get_array_elements("args", node[i].elements);
    for (auto el : node[i].elements) {
      if (!is_node_reference(el)) continue;
      auto m = node_reference_index(el);
      if (!m || *m >= i) {
        std::string m_text = m ? std::to_string(*m) : std::string(el.substr(2, el.size() - 3));
        return refuse("node " + std::to_string(i) + " references node " + m_text +
                      "; references must point to an earlier node.");
      }
      last_use[*m] = i;
    }
  }
  const std::string_view text = request.text();
  std::size_t cv = request.find("continue_on_error");
  bool continue_on_error = cv != json::npos && cv < text.size() && text[cv] == 't';

  // Every node's result appears in the reply: their total is held to the cap.
  std::vector<std::string> results;
  results.reserve(n);  // never moved: later nodes' arguments view them
  // A node's result value, kept decoded while a later node names it.
  std::vector<KeptResult> kept(n);
  int64_t kept_bytes = 0;
  uint64_t held = 0;
  reply::Writer lineage;
  lineage.open_array();
  int64_t ok = 0, failed = 0;
  bool last_ok = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& module = node[i].module;
    const std::string& function = node[i].function;
    const std::vector<std::string_view>& elements = node[i].elements;
    std::string node_reply;
    KeptResult result;
    try {
      // The bound arguments may not be larger than one allocation may be.
      uint64_t bytes = 2;
      bool bound = true;
      // Each referenced dataset text, looked up once; one that is a whole
      // value stands as the argument itself.
      std::vector<std::shared_ptr<const std::string>> texts(elements.size());
      std::vector<ArgumentText> args(elements.size());
      for (std::size_t k = 0; k < elements.size(); ++k) {
        std::string_view el = elements[k];
        if (is_node_reference(el)) {
          args[k].text = results[*node_reference_index(el)];
        } else if (is_dataset_reference(el)) {
          const int64_t at = find_dataset_index(datasets, reference_handle(el));
          if (at < 0) {
            bound = false;
            continue;
          }
          texts[k] = datasets.entries[static_cast<std::size_t>(at)].text;
          args[k] = {*texts[k], !dataset_is_whole_value(datasets, static_cast<std::size_t>(at))};
        } else {
          args[k].text = el;
        }
        bytes += args[k].text.size() + 1;
      }
      if (bytes > guard::kMaxAllocationBytes) bound = false;
      if (!bound) {
        node_reply = reply::error_envelope("invalid_arguments",
                                           "node " + std::to_string(i) + " could not bind its arguments.");
      } else {
        lib::Call call;
        call.module = module;
        call.function = function;
        std::string buffer;
        CallValues values(datasets);
        const bool open_end = !elements.empty() && elements.back().data() + elements.back().size() ==
                                                       node[i].args.data() + node[i].args.size();
        if (set_call_args(args, open_end, buffer, call)) {
          for (std::size_t k = 0; k < elements.size(); ++k) {
            if (texts[k] && !args[k].pasted) {
              values.bind_dataset(k, reference_handle(elements[k]), texts[k]);
            } else if (is_node_reference(elements[k])) {
              const KeptResult& r = kept[*node_reference_index(elements[k])];
              if (r.value) values.bind_value(k, *r.type, r.value);
            }
          }
        }
        if (!values.empty()) call.values = &values;
        if (last_use[i] > i) call.result = &result;
        node_reply = library_execute_router(inventory, call);
      }
    } catch (...) {
      report_failure("pipeline_execute.node", std::to_string(i));
      node_reply = reply::error_envelope("vorn_library_execution_failed",
                                         "node " + std::to_string(i) + " raised during dispatch.");
    }
    // The results no later node names are let go.
    for (std::size_t m = 0; m < i; ++m)
      if (last_use[m] == i && kept[m].value) {
        kept_bytes -= kept[m].bytes;
        kept[m] = KeptResult();
      }
    last_ok = !codec::is_error_reply(node_reply);
    lineage.open_object().key("index").integer(static_cast<int64_t>(i));
    lineage.key("module").string(module).key("function").string(function).key("ok").boolean(last_ok);
    lineage.close_object();
    if (last_ok) {
      results.push_back(result_text(node_reply));
      ++ok;
      if (result.value && result.bytes <= kMaxResidentBytes - kept_bytes) {
        kept_bytes += result.bytes;
        kept[i] = std::move(result);
      }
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
