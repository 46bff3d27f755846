/*
 * Holds one constant list of the member tables for request kinds, engines and profiling engines,
 * and the wording for each form a member's value can take. A row joins a group heading and a title
 * to a member table, and all_tables hands out the rows as a view. Nothing here changes at run
 * time, so calls may come in any order and from any thread.
 */
#include "core/member_tables.h"

namespace vorn::members {

// Returns a string literal, which the caller need not free or copy. The switch has no default, so
// a compiler that warns about unhandled enumerators points at a Form added without its words.
const char* form_text(Form f) {
  switch (f) {
    case Form::text: return "a string";
    case Form::texts: return "a list of strings";
    case Form::text_or_texts: return "a string or a list of strings";
    case Form::flag: return "true or false";
    case Form::flags: return "a list of true or false values";
    case Form::flag_or_flags: return "true or false or a list of them";
    case Form::integer: return "an Int";
    case Form::integers: return "a list of Ints";
    case Form::number: return "a number";
    case Form::text_or_integer: return "a string or an Int";
    case Form::list: return "a list";
    case Form::object: return "an object";
    case Form::objects: return "a list of objects";
  }
  // Reached only by a value that matches no case, such as a cast integer; the empty text keeps the
  // result non-null.
  return "";
}

namespace {

// The rows share these headings, so a group is reworded in one place and its rows cannot drift
// apart.
constexpr std::string_view kKinds = "Request kinds";
constexpr std::string_view kEngines = "Engines";
constexpr std::string_view kProfiling = "Profiling engines";

// Rows of one heading stand together, and a nested object has a row of its own, as
// "batch_execute's requests[i]" does. Some tables serve several rows: kCall describes both a
// batch's requests[i] and a pipeline's nodes[i], and kDecodeSession both qwen3_decode_next and
// qwen3_decode_close, so an edit to one of them changes every row that names it.
constexpr Table kTables[] = {
    {kKinds, "ping", kTypeOnly},
    {kKinds, "shutdown", kTypeOnly},
    {kKinds, "library_execute", kLibraryExecute},
    {kKinds, "batch_execute", kBatchExecute},
    {kKinds, "batch_execute's budget", kBatchBudget},
    {kKinds, "batch_execute's requests[i]", kCall},
    {kKinds, "pipeline_execute", kPipelineExecute},
    {kKinds, "pipeline_execute's nodes[i]", kCall},
    {kKinds, "dataset_open", kDatasetOpen},
    {kKinds, "dataset_open's files[i]", kColumnFile},
    {kKinds, "dataset_close", kDatasetClose},
    {kKinds, "dataset_list", kTypeOnly},
    {kKinds, "stream_open", kStreamOpen},
    {kKinds, "stream_next", kStreamNext},
    {kKinds, "stream_close", kStreamClose},
    {kKinds, "column_rank_init", kColumnRankInit},
    {kKinds, "column_rank_init's entries[i]", kColumnRankEntry},
    {kKinds, "column_rank_query", kColumnRankQuery},
    {kKinds, "column_rank_batch", kColumnRankBatch},
    {kKinds, "column_rank_batch's requests[i]", kColumnRankBatchQuery},
    {kKinds, "qwen3_decode_open", kDecodeOpen},
    {kKinds, "qwen3_decode_next", kDecodeSession},
    {kKinds, "qwen3_decode_close", kDecodeSession},

    {kEngines, "every engine's request (the router's)", kEngineRouter},
    {kEngines, "compare's request, beside the router's", kCompare},
    {kEngines, "scoring", kScoring},
    {kEngines, "variables[i], and a path's or a compare scenario's variables[i]", kVariable},
    {kEngines, "correlations[i]", kCorrelation},
    {kEngines, "time_series_config", kTimeSeriesConfig},
    {kEngines, "importance_sampling_config", kImportanceSamplingConfig},
    {kEngines, "bootstrap_config", kBootstrapConfig},
    {kEngines, "mcmc_config", kMcmcConfig},
    {kEngines, "scenario_config", kScenarioConfig},
    {kEngines, "scenario_config's scenarios[i]", kScenario},
    {kEngines, "decision_tree_config", kDecisionTreeConfig},
    {kEngines, "decision_tree_config's paths[i]", kPath},
    {kEngines, "compare's scenarios[i]", kCompareScenario},

    {kProfiling, "field_map", kFieldMap},
    {kProfiling, "field_map's `data.<field>`, an object", kFieldRange},
    {kProfiling, "column_rank", kColumnRank},
    {kProfiling, "column_rank's context", kColumnRankContext},
    {kProfiling, "column_rank's candidates[i]", kColumnRankCandidate},
    {kProfiling, "column_profile", kColumnProfile},
    {kProfiling, "column_profile's `columns.<column>`", kProfiledColumn},
    {kProfiling, "column_match", kColumnMatch},
    {kProfiling, "column_match's columns_a[i] and columns_b[i]", kColumnDescriptor},
    {kProfiling, "join_detect", kJoinDetect},
    {kProfiling, "join_detect's `columns.<column>`", kJoinColumn},
    {kProfiling, "relation_detect", kRelationDetect},
    {kProfiling, "repo_classifier", kRepoClassifier},
    {kProfiling, "repo_classifier's languages[i]", kRepoLanguage},
    {kProfiling, "repo_classifier's files[i]", kRepoFile},
    {kProfiling, "string_similarity", kStringSimilarity},
};

}  // namespace

// The span takes its length from the array, so a new row reaches callers with no count to update.
// It points at static storage and stays valid for the whole run.
std::span<const Table> all_tables() { return kTables; }

}  // namespace vorn::members
