#include "core/codec.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "worker/state.h"

namespace vorn::worker {

std::string handle_dataset_open(std::string_view request, DatasetStore& store) {
  std::string_view value = json::get_array_text(request, "value");
  if (value.empty()) value = json::get_object_text(request, "value");
  if (value.empty()) {
    // A non-empty string is stored as its token, quotes and escapes included.
    std::size_t v = json::find_member(request, "value");
    if (v != json::npos && v < request.size() && request[v] == '"') {
      std::string_view token = request.substr(v, json::skip_value(request, v) - v);
      bool closed = token.size() >= 2 && token.back() == '"';
      if (token.size() > (closed ? 2u : 1u)) value = token;
    }
  }
  if (value.empty()) return codec::error_envelope_raw("invalid_arguments", "dataset_open requires a non-empty value.");
  auto bytes = static_cast<int64_t>(value.size());
  if (store.total_bytes + bytes > kMaxResidentBytes)
    return codec::error_envelope_raw("dataset_capacity_exceeded",
                                     "resident datasets would exceed 536870912 bytes; close a handle first.");
  ResidentDataset d;
  d.name = json::get_string(request, "name");
  d.handle = "ds_" + num::format_int(store.next_number);
  d.text = std::make_shared<const std::string>(value);
  d.bytes = bytes;
  std::string reply = "{\"handle\":\"" + d.handle + "\",\"name\":";
  codec::append_quoted(reply, d.name);
  reply += ",\"bytes\":" + num::format_int(bytes);
  store.entries.push_back(std::move(d));
  store.total_bytes += bytes;
  store.next_number += 1;
  reply += ",\"count\":" + num::format_int(static_cast<int64_t>(store.entries.size())) + "}";
  return reply;
}

std::string handle_dataset_close(std::string_view request, DatasetStore& store) {
  std::string handle = json::get_string(request, "handle");
  if (handle.empty()) return codec::error_envelope_raw("invalid_arguments", "dataset_close requires a handle.");
  int64_t i = find_dataset_index(store, handle);
  if (i < 0)
    return codec::error_envelope_raw("dataset_not_found",
                                     "no resident dataset for handle " + codec::json_escape(handle) + ".");
  store.total_bytes -= store.entries[static_cast<std::size_t>(i)].bytes;
  store.entries.erase(store.entries.begin() + i);
  return "{\"closed\":true,\"count\":" + num::format_int(static_cast<int64_t>(store.entries.size())) + "}";
}

std::string handle_dataset_list(const DatasetStore& store) {
  std::string out = "{\"datasets\":[";
  for (std::size_t i = 0; i < store.entries.size(); ++i) {
    const auto& e = store.entries[i];
    if (i) out.push_back(',');
    out += "{\"handle\":\"" + e.handle + "\",\"name\":";
    codec::append_quoted(out, e.name);
    out += ",\"bytes\":" + num::format_int(e.bytes) + "}";
  }
  out += "],\"count\":" + num::format_int(static_cast<int64_t>(store.entries.size()));
  out += ",\"bytes\":" + num::format_int(store.total_bytes) + "}";
  return out;
}

}  // namespace vorn::worker
