// The members each kind of object reads: a request kind, an engine's
// request and the objects inside it, a variable, a batch call or pipeline
// node, a query request and its ops. The code that refuses a member not
// read checks against these tables, and docs/members.md is written from
// them (tools/members), so the two never differ. Each list is in the order
// a refusal names it.
#pragma once
#include <span>
#include <string_view>

#include "core/members.h"

namespace vorn::members {

// ---- The worker's own request kinds --------------------------------------

inline constexpr std::string_view kTypeOnly[] = {"type"};
inline constexpr std::string_view kDatasetOpen[] = {"type", "name", "value", "files"};
// A column read from a file of the shared folder (dataset_open's files[i],
// a query table's files[i]).
inline constexpr std::string_view kColumnFile[] = {"column", "file", "texts", "mask"};
inline constexpr std::string_view kDatasetClose[] = {"type", "handle"};
inline constexpr std::string_view kStreamOpen[] = {"type", "handle", "chunk_rows"};
inline constexpr std::string_view kStreamNext[] = {"type", "cursor", "max_rows"};
inline constexpr std::string_view kStreamClose[] = {"type", "cursor"};
inline constexpr std::string_view kDecodeOpen[] = {"type", "checkpoint_dir", "prompt_token_ids", "max_new_tokens"};
inline constexpr std::string_view kDecodeSession[] = {"type", "session"};
inline constexpr std::string_view kLibraryExecute[] = {"type", "module", "function", "args", "result_files"};

// batch_execute, its budget, and a call: a batch's requests and a
// pipeline's nodes.
inline constexpr std::string_view kBatchExecute[] = {"type", "requests", "partial_ok", "budget"};
inline constexpr std::string_view kBatchBudget[] = {"deadline_ms", "max_ops", "max_result_bytes"};
inline constexpr std::string_view kCall[] = {"module", "function", "args"};
inline constexpr std::string_view kPipelineExecute[] = {"type", "nodes", "continue_on_error"};

// The column-rank table's requests; `type` and `engine_type` are the
// router's.
inline constexpr std::string_view kColumnRankInit[] = {"type", "engine_type", "entries"};
inline constexpr std::string_view kColumnRankEntry[] = {"column", "source_id", "role_id"};
inline constexpr std::string_view kColumnRankQuery[] = {"type",    "engine_type", "hint",         "source_id",
                                                        "role_id", "top_k",       "candidate_ids"};
inline constexpr std::string_view kColumnRankBatch[] = {"type", "engine_type", "requests"};
inline constexpr std::string_view kColumnRankBatchQuery[] = {"hint", "source_id", "role_id", "top_k",
                                                             "candidate_ids"};

// ---- Engines ----------------------------------------------------------------

// What every engine's request may hold (the router's), beside its own.
inline constexpr std::string_view kEngineRouter[] = {
    "type", "engine_type", "runs", "seed", "workers", "stream", "checkpoint_every", "scoring", "variables",
    "correlations", "objective_function", "time_series_config", "decision_tree_config",
    "importance_sampling_config", "scenario_config", "bootstrap_config", "mcmc_config"};
inline constexpr std::string_view kScoring[] = {"expected_value", "downside_risk"};
// A variable, in a request's variables and in a scenario's or a path's.
inline constexpr std::string_view kVariable[] = {"name", "distribution", "params"};
inline constexpr std::string_view kCorrelation[] = {"variables", "coefficient"};
inline constexpr std::string_view kTimeSeriesConfig[] = {"model",       "initial_value", "drift",     "volatility",
                                                         "dt",          "ou_theta",      "ou_mu",     "autocorrelation",
                                                         "granularity", "horizons",      "pct_levels"};
inline constexpr std::string_view kImportanceSamplingConfig[] = {"target_threshold", "tail_direction",
                                                                 "tilt_variable", "tilt_sigma"};
inline constexpr std::string_view kBootstrapConfig[] = {"statistic", "historical_data"};
inline constexpr std::string_view kMcmcConfig[] = {"burn_in", "chains", "likelihood", "observed_data"};
inline constexpr std::string_view kScenarioConfig[] = {"scenarios"};
inline constexpr std::string_view kScenario[] = {"name", "probability", "variables", "objective_function"};
inline constexpr std::string_view kDecisionTreeConfig[] = {"paths"};
inline constexpr std::string_view kPath[] = {"label", "probability", "variables", "objective_function"};
// The compare engine's own member, and each of its scenarios.
inline constexpr std::string_view kCompare[] = {"scenarios"};
inline constexpr std::string_view kCompareScenario[] = {"name", "variables", "objective_function"};

// The profiling engines' own members, and the objects they hold.
inline constexpr std::string_view kFieldMap[] = {"data"};
inline constexpr std::string_view kFieldRange[] = {"low", "high"};
inline constexpr std::string_view kColumnRank[] = {"hint_words", "context", "candidates", "top_k"};
inline constexpr std::string_view kColumnRankContext[] = {"source_type", "query_role"};
inline constexpr std::string_view kColumnRankCandidate[] = {"fill_rate", "column", "role", "source"};
inline constexpr std::string_view kColumnProfile[] = {"columns"};
inline constexpr std::string_view kProfiledColumn[] = {"values", "strings"};
inline constexpr std::string_view kColumnMatch[] = {"source_a", "source_b", "min_confidence", "columns_a",
                                                    "columns_b"};
inline constexpr std::string_view kColumnDescriptor[] = {"name", "semantic_type", "distribution", "polarity",
                                                         "mean", "std"};
inline constexpr std::string_view kJoinDetect[] = {"min_confidence", "columns"};
inline constexpr std::string_view kJoinColumn[] = {"values", "unique_ratio"};
inline constexpr std::string_view kRelationDetect[] = {"source", "min_confidence", "columns"};
inline constexpr std::string_view kRepoClassifier[] = {"top_k", "languages", "files"};
inline constexpr std::string_view kRepoLanguage[] = {"suffixes", "basenames", "tokens", "rank", "language"};
inline constexpr std::string_view kRepoFile[] = {"path", "basename", "suffix", "path_tokens", "content_tokens"};
inline constexpr std::string_view kStringSimilarity[] = {"hint_words", "threshold", "columns"};

// ---- query_execute ----------------------------------------------------------

// The forms a query member's value takes (docs/query.md's tables). A list
// of strings, flags or Ints has each element looked at; the objects a
// member holds are walked for their own members.
enum class Form {
  text,             // a string
  texts,            // a list of strings
  text_or_texts,    // a string or a list of strings
  flag,             // true or false
  flags,            // a list of true or false
  flag_or_flags,    // true or false, or a list of them
  integer,          // a whole JSON number in any form, within Int64
  integers,         // a list of them
  number,           // a finite JSON number
  text_or_integer,  // a string or an Int
  list,             // a list whose elements are not looked at (rows: data)
  object,           // an object, walked for its members
  objects,          // a list of objects, each walked for its members
};

// The form as a refusal and the page name it: "a string", "an Int", ...
const char* form_text(Form f);

// How the place of an object a member holds is written.
enum class Naming {
  member,   // <outer>'s <member>
  indexed,  // <outer>'s <member>[<i>]
  node,     // <outer> node <i>
  table,    // table '<name>' of tables, or table <i> of tables
};

// A member an object reads, the form of its value and, for an object or a
// list of objects, the members of what it holds and how their place is
// written.
struct Member {
  std::string_view name;
  Form form;
  std::span<const Member> held = {};
  Naming naming = Naming::member;
};
using Members = std::span<const Member>;

// Each list is what the code reads of that object, in every branch (the
// request's `type` is the router's; `ops` are walked by their kind).
inline constexpr Member kQueryTableFile[] = {
    {"column", Form::text}, {"file", Form::text}, {"texts", Form::texts}, {"mask", Form::text}};
inline constexpr Member kQueryTable[] = {{"name", Form::text},
                                         {"columns", Form::texts},
                                         {"rows", Form::list},
                                         {"dataset", Form::text},
                                         {"files", Form::objects, kQueryTableFile, Naming::indexed}};
inline constexpr Member kQueryRequest[] = {{"type", Form::text},
                                           {"columns", Form::texts},
                                           {"rows", Form::list},
                                           {"dataset", Form::text},
                                           {"tables", Form::objects, kQueryTable, Naming::table},
                                           {"ops", Form::objects},
                                           {"strict", Form::flag},
                                           {"result_files", Form::text}};

inline constexpr Member kQueryNode[] = {{"op", Form::integer},   {"column", Form::text_or_integer},
                                        {"value", Form::number}, {"left", Form::integer},
                                        {"right", Form::integer}, {"extra", Form::integer},
                                        {"text", Form::text}};
inline constexpr Member kQueryPredicate[] = {{"nodes", Form::objects, kQueryNode, Naming::node},
                                             {"root", Form::integer}};
inline constexpr Member kQueryExpressions[] = {{"nodes", Form::objects, kQueryNode, Naming::node},
                                               {"roots", Form::integers}};
inline constexpr Member kQueryPair[] = {{"agg", Form::text}, {"value", Form::text}};

inline constexpr Member kFilterOp[] = {{"op", Form::text}, {"predicate", Form::object, kQueryPredicate}};
inline constexpr Member kProjectOp[] = {{"op", Form::text},
                                        {"expressions", Form::object, kQueryExpressions},
                                        {"names", Form::texts},
                                        {"columns", Form::texts}};
inline constexpr Member kColumnsOp[] = {{"op", Form::text}, {"columns", Form::texts}};
inline constexpr Member kSortOp[] = {
    {"op", Form::text}, {"by", Form::text_or_texts}, {"desc", Form::flag_or_flags}, {"nulls_last", Form::flag}};
inline constexpr Member kTopKOp[] = {
    {"op", Form::text}, {"by", Form::text}, {"k", Form::integer}, {"desc", Form::flag}, {"nulls_last", Form::flag}};
inline constexpr Member kLimitOp[] = {{"op", Form::text}, {"offset", Form::integer}, {"count", Form::integer}};
inline constexpr Member kAggregateOp[] = {{"op", Form::text},
                                          {"by", Form::text_or_texts},
                                          {"agg", Form::text},
                                          {"value", Form::text},
                                          {"aggs", Form::objects, kQueryPair, Naming::indexed}};
inline constexpr Member kJoinOp[] = {{"op", Form::text},      {"table", Form::text},    {"on", Form::text},
                                     {"left_on", Form::text}, {"right_on", Form::text}, {"how", Form::text},
                                     {"method", Form::text},  {"prefix", Form::text}};
inline constexpr Member kUnionOp[] = {{"op", Form::text}, {"tables", Form::texts}};
inline constexpr Member kWindowOp[] = {{"op", Form::text},          {"fn", Form::text},
                                       {"as", Form::text},          {"partition_by", Form::texts},
                                       {"order_by", Form::texts},   {"desc", Form::flags},
                                       {"nulls_last", Form::flag},  {"value", Form::text},
                                       {"agg", Form::text},         {"offset", Form::integer},
                                       {"preceding", Form::integer}};

struct OpKind {
  std::string_view name;
  Members members;
};

inline constexpr OpKind kOpKinds[] = {
    {"filter", kFilterOp}, {"project", kProjectOp},     {"select", kColumnsOp}, {"sort", kSortOp},
    {"top_k", kTopKOp},    {"distinct", kColumnsOp},    {"limit", kLimitOp},    {"aggregate", kAggregateOp},
    {"join", kJoinOp},     {"union", kUnionOp},         {"window", kWindowOp},
};

// ---- Every table, for the page ----------------------------------------------

// One object's members: the group it is listed under, the object (a kind,
// an engine, or a place inside one) and its names.
struct Table {
  std::string_view group;
  std::string_view object;
  json::MemberNames names;
};

// Every table of names, grouped, in the page's order; query_execute's are
// kQueryRequest, kOpKinds and the objects their members hold.
std::span<const Table> all_tables();

}  // namespace vorn::members
