#include <algorithm>

#include "core/error.h"
#include "core/failure.h"
#include "core/huge_pages.h"
#include "core/json_index.h"
#include "core/json_strict.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "core/members.h"
#include "columnar/columnar.h"
#include "worker/shared_tables.h"
#include "worker/state.h"

namespace vorn::worker {

namespace {

// The value's text is checked as JSON and copied a block at a time, each
// block paid (a step a byte, about what copying into fresh pages costs) as
// it begins, so that the backstop looks as a long text is copied; null
// when the check finds the text is not JSON. A long text's pages are
// offered as huge pages, which fault in several times faster: the time
// saved pays for much of the check.
constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

// check is null where the request was checked whole before it came here.
std::shared_ptr<const std::string> checked_copy(std::string_view value, json::StrictCheck* check) {
  auto text = std::make_shared<std::string>();
  text->reserve(value.size());
  huge_pages::advise(text->data(), value.size());
  for (std::size_t at = 0; at < value.size(); at += kCopyBlock) {
    const std::size_t n = std::min(kCopyBlock, value.size() - at);
    guard::charge(n);
    if (check && !check->read_to(at + n)) return nullptr;
    text->append(value.substr(at, n));
  }
  return text;
}

std::string out_of_room() {
  return reply::error_envelope("dataset_capacity_exceeded",
                               "resident datasets would exceed 536870912 bytes; close a handle first.");
}

std::string not_json(const json::StrictCheck& check, std::size_t size) {
  return reply::error_envelope("invalid_arguments",
                               "dataset_open's value is not JSON at offset " +
                                   num::format_int(static_cast<int64_t>(check.fault_at())) + " of its " +
                                   num::format_int(static_cast<int64_t>(size)) + " bytes: expected " +
                                   check.expected() + ".");
}

// The value's text: an array, an object or a non-empty string, stored as
// its token (quotes and escapes included); empty when there is none.
std::string_view value_of(json::MemberIndex& members) {
  const std::string_view request = members.text();
  std::string_view value = members.get_array_text("value");
  if (value.empty()) value = members.get_object_text("value");
  if (value.empty()) {
    std::size_t v = members.find("value");
    if (v != json::npos && v < request.size() && request[v] == '"') {
      std::string_view token = request.substr(v, members.value_end(v) - v);
      bool closed = token.size() >= 2 && token.back() == '"';
      if (token.size() > (closed ? 2u : 1u)) value = token;
    }
  }
  return value;
}

// The refusal of the dataset's name, or of one more dataset; empty when
// neither is refused (d's name then set).
std::string name_refusal(json::MemberIndex& members, const DatasetStore& store, ResidentDataset& d) {
  // A name left out is the empty one; a null one is not read as it.
  if (const std::size_t v = members.find("name"); v != json::npos && v < members.text().size() && members.text()[v] == 'n')
    return reply::error_envelope("invalid_arguments", "member 'name': expected a string, got null");
  d.name = json::string_member(members, "name");
  if (d.name.size() > kMaxDatasetNameBytes)
    return reply::error_envelope("invalid_arguments",
                                 "dataset_open's name holds " + num::format_int(static_cast<int64_t>(d.name.size())) +
                                     " bytes; a name may hold at most " +
                                     num::format_int(static_cast<int64_t>(kMaxDatasetNameBytes)) + ".");
  if (store.entries.size() >= kMaxDatasets)
    return reply::error_envelope("dataset_capacity_exceeded",
                                 "resident datasets number " +
                                     num::format_int(static_cast<int64_t>(store.entries.size())) +
                                     ", the most that may be open at once; close a handle first.");
  return {};
}

// A dataset whose columns are files in the shared folder: every file is
// opened and checked, and the table's size held against the room left,
// before any is read; a refusal leaves the store as it was.
std::string open_files_dataset(json::MemberIndex& members, DatasetStore& store, std::string_view files) {
  if (!has_shared_folder()) return reply::error_envelope("invalid_arguments", no_shared_folder("dataset_open"));
  ResidentDataset d;
  if (std::string refused = name_refusal(members, store, d); !refused.empty()) return refused;
  const auto name_bytes = static_cast<int64_t>(d.name.size());
  const int64_t room = kMaxResidentBytes - store.total_bytes - store.name_bytes - name_bytes;
  columnar::Batch table;
  try {
    table = read_files_table(files, room);
  } catch (const FilesTableTooLarge&) {
    return out_of_room();
  } catch (const std::runtime_error& e) {
    return reply::error_envelope("invalid_arguments", std::string("dataset_open: ") + e.what() + ".");
  }
  const int64_t bytes = columnar::batch_bytes(table);
  if (!make_room(store, bytes, name_bytes)) return out_of_room();
  d.handle = "ds_" + num::format_int(store.next_number);
  d.bytes = bytes;
  d.table = std::make_shared<const columnar::Batch>(std::move(table));
  reply::Writer out;
  out.open_object().key("handle").string(d.handle).key("name").string(d.name).key("bytes").integer(bytes);
  out.key("rows").integer(d.table->n_rows);
  out.key("count").integer(static_cast<int64_t>(store.entries.size() + 1)).close_object();
  std::string text = out.take();
  store.entries.push_back(std::move(d));
  store.total_bytes += bytes;
  store.name_bytes += name_bytes;
  store.next_number += 1;
  return text;
}

std::string open_dataset(json::MemberIndex& members, DatasetStore& store, bool request_checked) {
  // Reading and checking the frame counted from its arrival.
  guard::check_cpu_backstop_now();
  const std::string_view value = value_of(members);
  if (members.find("files") != json::npos) {
    if (!value.empty())
      return reply::error_envelope("invalid_arguments", "dataset_open takes either a value or files, not both.");
    const std::string_view files = members.get_array_text("files");
    if (files.empty())
      return reply::error_envelope("invalid_arguments",
                                   "member 'files': expected a list of objects, {\"column\":...,\"file\":...} a column");
    return open_files_dataset(members, store, files);
  }
  if (value.empty()) return reply::error_envelope("invalid_arguments", "dataset_open requires a non-empty value.");
  ResidentDataset d;
  if (std::string refused = name_refusal(members, store, d); !refused.empty()) return refused;
  auto bytes = static_cast<int64_t>(value.size());
  const auto name_bytes = static_cast<int64_t>(d.name.size());
  if (!has_room(store, bytes, name_bytes)) return out_of_room();
  d.handle = "ds_" + num::format_int(store.next_number);
  d.bytes = bytes;
  reply::Writer out;
  out.open_object().key("handle").string(d.handle).key("name").string(d.name).key("bytes").integer(bytes);
  out.key("count").integer(static_cast<int64_t>(store.entries.size() + 1)).close_object();
  // The reply, the check and the copy are whole before anything resident
  // changes: a copy the backstop stops, or a value that is not JSON, leaves
  // the store as it was.
  std::string text = out.take();
  json::StrictCheck check(value);
  d.text = checked_copy(value, request_checked ? nullptr : &check);
  if (!d.text) return not_json(check, value.size());
  // has_room held before the copy and nothing resident has changed since;
  // should the forms still not give way, nothing is stored.
  if (!make_room(store, bytes, name_bytes)) return out_of_room();
  store.entries.push_back(std::move(d));
  store.total_bytes += bytes;
  store.name_bytes += name_bytes;
  store.next_number += 1;
  return text;
}

}  // namespace

// One call's work, from the frame's arrival: reading the request, finding
// its value, checking and copying it.
std::string handle_dataset_open(json::MemberIndex& members, DatasetStore& store, bool request_checked) {
  guard::CallScope call;
  try {
    return open_dataset(members, store, request_checked);
  } catch (const BudgetRefusal& e) {
    report_failure("dataset_open");
    return reply::error_envelope("invalid_arguments", std::string("dataset_open was refused: ") + e.what());
  }
}

std::string handle_dataset_open(std::string_view request, DatasetStore& store) {
  json::MemberIndex members(request);
  return handle_dataset_open(members, store);
}

std::string dataset_open_value_refusal(std::string_view request) {
  json::MemberIndex members(request);
  const std::string_view value = value_of(members);
  if (value.empty()) return {};
  json::StrictCheck check(value);
  return check.read_to(value.size()) ? std::string() : not_json(check, value.size());
}

std::string handle_dataset_close(std::string_view request, DatasetStore& store) {
  std::string handle = json::string_member(request, "handle");
  if (handle.empty()) return reply::error_envelope("invalid_arguments", "dataset_close requires a handle.");
  int64_t i = find_dataset_index(store, handle);
  if (i < 0)
    return reply::error_envelope("dataset_not_found",
                                 "no resident dataset for handle " + reply::quoted_text(handle) + ".");
  reply::Writer out;
  out.open_object().key("closed").boolean(true).key("count").integer(static_cast<int64_t>(store.entries.size() - 1));
  std::string text = out.close_object().take();
  const auto at = static_cast<std::size_t>(i);
  drop_cached_table(store, at);
  drop_decoded(store, at);
  store.total_bytes -= store.entries[at].bytes;
  store.name_bytes -= static_cast<int64_t>(store.entries[at].name.size());
  store.entries.erase(store.entries.begin() + i);
  return text;
}

std::string handle_dataset_list(const DatasetStore& store) {
  reply::Writer out;
  out.open_object().key("datasets").open_array();
  for (const auto& e : store.entries)
    out.open_object().key("handle").string(e.handle).key("name").string(e.name).key("bytes").integer(e.bytes).close_object();
  out.close_array().key("count").integer(static_cast<int64_t>(store.entries.size()));
  // Names and the number of datasets are bounded so that this always fits.
  out.key("bytes").integer(store.total_bytes).close_object();
  return out.take();
}

}  // namespace vorn::worker
