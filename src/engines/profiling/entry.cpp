// Entry points of the eight profiling engines. Every outcome is a reply
// text: running out of memory on a hostile request answers like any other
// refusal and leaves the worker serving.
#include <new>
#include <stdexcept>

#include "engines/engines.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/reply.h"

namespace vorn::engines {

namespace {
template <class F>
std::string guarded(F&& body, std::string_view request) {
  try {
    return body(request);
  } catch (const std::bad_alloc&) {
    return std::string(profiling::kOutOfMemoryReply);
  } catch (const std::length_error&) {
    return std::string(profiling::kOutOfMemoryReply);
  }
}
}  // namespace

std::string run_field_map(std::string_view r) { return guarded(profiling::field_map_reply, r); }
std::string run_column_rank(std::string_view r) { return guarded(profiling::column_rank_reply, r); }
std::string run_column_profile(std::string_view r) { return guarded(profiling::column_profile_reply, r); }
std::string run_column_match(std::string_view r) { return guarded(profiling::column_match_reply, r); }
std::string run_join_detect(std::string_view r) { return guarded(profiling::join_detect_reply, r); }
std::string run_relation_detect(std::string_view r) { return guarded(profiling::relation_detect_reply, r); }
std::string run_repo_classifier(std::string_view r) { return guarded(profiling::repo_classifier_reply, r); }
std::string run_string_similarity(std::string_view r) { return guarded(profiling::string_similarity_reply, r); }

}  // namespace vorn::engines
