#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

// Each item or node is a call built from its own text and the resident
// datasets (and, in a pipeline, the earlier nodes' results).
std::string handle_batch_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory);
std::string handle_pipeline_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory);

// Where a call's module, function and args values start in its text (the
// first of each), found by the walk that checks its members, so that the
// call is read without walking its members again.
struct CallPlaces {
  static constexpr uint32_t kAbsent = UINT32_MAX;
  uint32_t module = kAbsent, function = kAbsent, args = kAbsent;
  bool known = false;  // false: read the call through its own index
};

// The refusal of the first of the calls (batch items or pipeline nodes,
// "<what> <k>" in the message) holding a member a call does not read (it
// reads module, function and args), or empty. places, when given, gets the
// places of the first calls (a bounded number of them; a long call's are
// not kept).
std::string unknown_call_member(const std::vector<std::string_view>& calls, std::string_view what,
                                std::vector<CallPlaces>* places = nullptr);

// A call's module, function and argument elements (into elements), read as
// string_member and array_elements_member read them; its args text. place
// is the call's from unknown_call_member, or null.
std::string_view read_call(std::string_view text, const CallPlaces* place, std::string& module, std::string& function,
                           std::vector<std::string_view>& elements);

}  // namespace vorn::worker
