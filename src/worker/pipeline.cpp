#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/canonical.h"
#include "core/codec.h"
#include "core/failure.h"
#include "core/json_index.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/reply.h"
#include "core/sha256.h"
#include "core/work_meter.h"
#include "worker/batch.h"

namespace vorn::worker {

namespace {

constexpr std::size_t kMaxNodes = 512;
constexpr std::size_t kPlanHashDigits = 64;  // a SHA-256 digest in hex

struct Node {
  std::string module, function;
  std::string_view args;  // the argument array's text
  std::vector<std::string_view> elements;
};

// The value of the reply's top-level "result" member, or null.
std::string result_text(std::string_view reply) {
  std::size_t v = json::find_member(reply, "result");
  if (v == json::npos || v >= reply.size()) return "null";
  std::size_t e = json::skip_value(reply, v);
  if (e <= v) return "null";
  return std::string(reply.substr(v, e - v));
}

// The hash is the pipeline's own work, paid as a call of its own once the
// nodes have run (the first, when no node opened one, counts from the
// request's arrival); past its budget or backstop the request is refused.
std::string pipeline_plan_hash(std::string_view nodes) {
  guard::CallScope call;
  try {
    return sha256::canonical_hash(canonical::canonical_from_json(nodes));
  } catch (const BudgetRefusal&) {
    throw;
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

// Reads every node's module, function and arguments into node, and into
// last_use the last node that names each node's result (0: none does); the
// refusal when a "$k" names no earlier node, else empty.
std::string read_nodes(const std::vector<std::string_view>& texts, const std::vector<CallPlaces>& places,
                       std::vector<Node>& node, std::vector<std::size_t>& last_use) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    node[i].args = read_call(texts[i], i < places.size() ? &places[i] : nullptr, node[i].module, node[i].function,
                             node[i].elements);
    for (auto el : node[i].elements) {
      if (!is_node_reference(el)) continue;
      auto m = node_reference_index(el);
      if (!m || *m >= i) {
        std::string m_text = m ? std::to_string(*m) : reply::quoted_text(el.substr(2, el.size() - 3));
        return refuse("node " + std::to_string(i) + " references node " + m_text +
                      "; references must point to an earlier node.");
      }
      last_use[*m] = i;
    }
  }
  return {};
}

// Node i's entry in the lineage.
void write_lineage_entry(reply::Writer& out, std::size_t i, const Node& node, bool ok) {
  out.open_object().key("index").integer(static_cast<int64_t>(i));
  out.key("module").string(node.module).key("function").string(node.function);
  out.key("ok").boolean(ok).close_object();
}

// The reply once every node has run, of n nodes, ok of them answered.
void write_finished(reply::Writer& out, std::string_view result, std::span<const std::string> results,
                    std::string_view lineage, std::string_view plan_hash, std::size_t n, int64_t ok) {
  const auto failed = static_cast<int64_t>(n) - ok;
  out.open_object().key("result").raw(result);
  if (failed > 0) {
    std::string f = std::to_string(failed), total = std::to_string(n);
    out.key("error").string("pipeline_partial: " + f + " of " + total + " node(s) failed");
    out.key("error_code").string("pipeline_partial");
    out.key("error_message").string(f + " of " + total + " node(s) failed; per-node outcomes are in results and lineage.");
  }
  out.key("results").open_array();
  for (const std::string& r : results) out.raw(r);
  out.close_array();
  out.key("lineage").raw(lineage).key("plan_hash").string(plan_hash);
  out.key("nodes").integer(static_cast<int64_t>(n)).key("ok").integer(ok).key("failed").integer(failed);
  out.close_object();
}

// The run so far: each node's result text ("null" for a failed one), the
// values kept of them for later nodes, and the lineage.
struct Run {
  explicit Run(std::size_t n) : kept(n) {
    results.reserve(n);  // never moved: later nodes' arguments view them
    lineage.open_array();
  }
  std::vector<std::string> results;
  std::vector<KeptResult> kept;
  int64_t kept_bytes = 0;
  reply::Writer lineage;
  int64_t ok = 0, failed = 0;
};

// Node i's reply; its result value goes to result when a later node names it.
// around is what its size checks count beside its own reply (around_node).
// call is the node's to fill (its room kept from node to node).
std::string run_node(const Node& node, std::size_t i, bool named_later, uint64_t around, const Run& run,
                     DatasetStore& datasets, CallValues& values, const Inventory& inventory, KeptResult& result,
                     lib::Call& call) {
  try {
    call.values = nullptr;
    call.result = nullptr;
    call.module = node.module;
    call.function = node.function;
    call.enclosing_reply_bytes = around;
    std::string buffer;
    values.next_call();
    const BindRules rules{&run.results, &run.kept, BoundSize::kJoinedTexts};
    std::string why;
    if (!bind_call_references(node.args, node.elements, datasets, rules, buffer, call, values, why))
      return reply::error_envelope("invalid_arguments", "node " + std::to_string(i) + " could not bind its arguments.",
                                   reply::Escape::reply, why);
    if (named_later) call.result = &result;
    return library_execute_router(inventory, call);
  } catch (...) {
    report_failure("pipeline_execute.node", std::to_string(i));
    return reply::error_envelope("vorn_library_execution_failed", "node " + std::to_string(i) + " raised during dispatch.",
                                 reply::Escape::reply, failure_reason());
  }
}

// The reply of a pipeline that node i's failure stopped.
std::string stopped_reply(Run& run, std::size_t i, const Node& node, std::string_view node_reply,
                          std::string_view nodes_text, std::size_t n) {
  run.lineage.close_array();
  if (run.lineage.over_cap()) return too_large(run.lineage.size());
  std::string idx = std::to_string(i);
  reply::Writer out;
  out.open_object().key("error").string("pipeline_node_failed: node " + idx + " failed");
  out.key("error_code").string("pipeline_node_failed");
  out.key("error_message")
      .string("node " + idx + " (" + reply::quoted_text(node.module) + "." + reply::quoted_text(node.function) +
              ") failed");
  out.key("failed_index").integer(static_cast<int64_t>(i)).key("node_response").raw(node_reply);
  out.key("lineage").raw(run.lineage.take()).key("plan_hash").string(pipeline_plan_hash(nodes_text));
  out.key("nodes").integer(static_cast<int64_t>(n)).key("ok").integer(run.ok).key("failed").integer(run.failed);
  out.close_object();
  if (out.over_cap()) return too_large(out.size());
  return out.take();
}

// The reply once every node has run.
std::string finished_reply(Run& run, bool last_ok, std::string_view nodes_text) {
  const std::size_t n = run.results.size();
  run.lineage.close_array();
  if (run.lineage.over_cap()) return too_large(run.lineage.size());
  std::string lineage_text = run.lineage.take();
  const std::string hash = pipeline_plan_hash(nodes_text);
  reply::Writer out;
  write_finished(out, (n > 0 && last_ok) ? run.results.back() : std::string("null"), run.results, lineage_text, hash,
                 n, run.ok);
  if (out.over_cap()) return too_large(out.size());
  return out.take();
}

// What the pipeline's reply holds around node i's reply (core's
// CallMeter::enclosing_reply_bytes), the nodes before it run: at the least,
// the nodes after it answer a result of one byte each. Only the result's
// text goes into it, not the node's {"result":...}. The last node's result
// is written twice ("result" and the end of "results"): 2 r + rest bytes
// fit the frame exactly when r + (frame - floor((frame - rest) / 2)) do, so
// a result that cannot fit is refused before the work, and one that fits
// never is (the size named is then past the frame, and at most the reply's).
// entry_bytes holds each node's lineage entry as it reads when the node
// answers; later_lineage those after node i, each with its comma.
uint64_t around_node(const Run& run, std::size_t i, std::size_t n, uint64_t results_bytes,
                     const std::vector<uint64_t>& entry_bytes, uint64_t later_lineage) {
  reply::Writer skeleton(0);  // only measured
  write_finished(skeleton, "", {}, "", std::string(kPlanHashDigits, '0'), n, static_cast<int64_t>(n) - run.failed);
  const bool last = i + 1 == n;
  uint64_t rest = skeleton.size() + (last ? 0 : 1);  // the last node's result in "result"
  rest += results_bytes + (n - 1) + (n - 1 - i);     // the results before it, the commas, those after it
  rest += run.lineage.size() + (i > 0 ? 1 : 0) + entry_bytes[i] + later_lineage + 1;
  const uint64_t frame = guard::kMaxReplyBytes;
  if (last) rest = rest >= frame ? rest : frame - (frame - rest) / 2;
  return rest > guard::kResultEnvelopeBytes ? rest - guard::kResultEnvelopeBytes : 0;
}

}  // namespace

std::string handle_pipeline_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory) {
  // A member the pipeline does not read runs nothing.
  if (std::string m = json::check_members(request, "the pipeline_execute request", members::kPipelineExecute);
      !m.empty())
    return refuse(m);
  std::string_view nodes_text = json::array_member(request, "nodes");
  if (nodes_text.empty()) return refuse("pipeline_execute requires a non-empty nodes array.");
  auto texts = json::split_array(nodes_text);
  std::size_t n = texts.size();
  if (n > kMaxNodes) return refuse("pipeline_execute accepts at most 512 nodes.");
  std::vector<CallPlaces> places;
  if (std::string refusal = unknown_call_member(texts, "pipeline node", &places); !refusal.empty()) return refusal;
  std::vector<Node> node(n);
  std::vector<std::size_t> last_use(n, 0);
  if (std::string refusal = read_nodes(texts, places, node, last_use); !refusal.empty()) return refusal;
  const bool continue_on_error = json::bool_member(request, "continue_on_error", false);

  // Every node's result appears in the reply: their total is held to the cap.
  Run run(n);
  // A dataset's decoded values are shared by the nodes naming it and let go after the last of them.
  CallValues values(datasets);
  std::vector<std::pair<std::size_t, std::string_view>> releases;  // (last node naming it, handle), in node order
  {
    std::unordered_map<std::string_view, std::size_t> dataset_use;
    for (std::size_t i = 0; i < n; ++i)
      for (std::string_view el : node[i].elements)
        if (is_dataset_reference(el)) dataset_use[reference_handle(el)] = i;
    for (const auto& [handle, last] : dataset_use) releases.emplace_back(last, handle);
    std::sort(releases.begin(), releases.end());
  }
  std::size_t released = 0;
  // Each node's lineage entry as it reads when the node answers, and those
  // after each node's together.
  std::vector<uint64_t> entry_bytes(n), later_lineage(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    reply::Writer entry(0);  // only measured
    write_lineage_entry(entry, i, node[i], true);
    entry_bytes[i] = entry.size();
  }
  for (std::size_t i = n; i > 1; --i) later_lineage[i - 2] = later_lineage[i - 1] + 1 + entry_bytes[i - 1];
  uint64_t held = 0, results_bytes = 0;
  bool last_ok = true;
  lib::Call call;
  for (std::size_t i = 0; i < n; ++i) {
    KeptResult result;
    const uint64_t around = around_node(run, i, n, results_bytes, entry_bytes, later_lineage[i]);
    const std::string node_reply =
        run_node(node[i], i, last_use[i] > i, around, run, datasets, values, inventory, result, call);
    for (; released < releases.size() && releases[released].first == i; ++released)
      values.release(releases[released].second);
    // The results no later node names are let go.
    for (std::size_t m = 0; m < i; ++m)
      if (last_use[m] == i && run.kept[m].value) {
        run.kept_bytes -= run.kept[m].bytes;
        run.kept[m] = KeptResult();
      }
    last_ok = !codec::is_error_reply(node_reply);
    write_lineage_entry(run.lineage, i, node[i], last_ok);
    if (last_ok) {
      run.results.push_back(result_text(node_reply));
      ++run.ok;
      if (result.value && result.bytes <= kMaxResidentBytes - run.kept_bytes) {
        run.kept_bytes += result.bytes;
        run.kept[i] = std::move(result);
      }
    } else {
      run.results.push_back("null");
      ++run.failed;
      if (!continue_on_error) return stopped_reply(run, i, node[i], node_reply, nodes_text, n);
    }
    held += run.results.back().size() + 1;
    results_bytes += run.results.back().size();
    // The final node's result is written twice ("result" and the end of
    // "results"); an earlier node's result may yet be followed by a small one.
    const uint64_t size = held + (i + 1 == n ? run.results.back().size() : 0) + run.lineage.size();
    if (size > reply::kFrameCapBytes || run.lineage.over_cap()) return too_large(size);
  }
  return finished_reply(run, last_ok, nodes_text);
}

}  // namespace vorn::worker
