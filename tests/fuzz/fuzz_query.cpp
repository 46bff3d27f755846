// The query plan reader and executor: query_execute texts (separated by
// 0x1E) against a store holding two resident datasets, so cached tables and
// named-table datasets are reached too.
#include "fuzz_support.h"
#include "worker/query_request.h"
#include "worker/state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  vorn::worker::DatasetStore store;
  vorn::worker::handle_dataset_open(
      R"({"name":"t","value":{"columns":["k","v"],"rows":[[1,2.5],[2,null],[2,-1],[null,4]]}})", store);
  vorn::worker::handle_dataset_open(R"({"name":"r","value":[[1,"a"],[3,"b"],[2,true]]})", store);
  for (std::string_view request : vorn::fuzz::split_requests(all)) {
    if (request.empty() || !vorn::utf8::valid(request)) continue;
    vorn::json::MemberIndex members(request);
    std::string reply = vorn::worker::handle_query_execute(members, store);
    vorn::fuzz::check_reply(request, reply, vorn::fuzz::strict_json(request));
  }
  return 0;
}
