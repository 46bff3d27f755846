// The records and codes shared by every sheet.* module and the recalculation
// engine. Each record is declared once, its fields in wire order.
//
// Invariants the modules rely on:
// - Cells are addressed 0-based: rows 0..1048575, columns 0..16383; a cell key
//   is row * 16384 + column.
// - CellValue.num is finite in every value a module builds or returns
//   (non-finite numbers become #NUM!, code 6).
// - A pending value carries the awaited cell in `sheet`; a range value its
//   sheet and corners; an array value (kind 9, engine only) its first element
//   in `sheet`, its row count in `row1` and its column count in `col1`.
// - All formulas of a workbook share `nodes` and `node_children`; a node's
//   children are node_children[child_start .. child_start + child_count) and
//   have smaller node indices than the node.
// - In FNode reference flags the relative bits follow the sorted corners
//   (also for whole columns and rows: `$C:A` carries 16 + 2); in
//   RefParse.ref_flags they follow the written order (`$C:A` carries 16 + 8).
// - Workbook fields 12-13 are member-minus-master offsets of a shared-formula
//   member, 0 for every other cell; references store absolute rows/columns and
//   the offsets are added to the parts marked relative.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::sheet {

// ---- Grid -------------------------------------------------------------------

inline constexpr int64_t kRows = 1048576;
inline constexpr int64_t kCols = 16384;
inline constexpr int64_t kLastRow = kRows - 1;
inline constexpr int64_t kLastCol = kCols - 1;

// ---- Cell values --------------------------------------------------------------

// CellValue kinds. 6, 7 and 8 are the taint kinds.
inline constexpr int64_t kEmpty = 0;
inline constexpr int64_t kNumber = 1;
inline constexpr int64_t kText = 2;
inline constexpr int64_t kBool = 3;
inline constexpr int64_t kError = 4;
inline constexpr int64_t kRange = 5;
inline constexpr int64_t kUnsupported = 6;
inline constexpr int64_t kPending = 7;
inline constexpr int64_t kCycle = 8;
inline constexpr int64_t kArray = 9;

inline constexpr bool is_taint_kind(int64_t kind) { return kind == kUnsupported || kind == kPending || kind == kCycle; }

// Rank of a taint when two compete: pending > unsupported > cycle > any
// other kind (0). On equal rank the first value stays.
inline constexpr int taint_priority(int64_t kind) {
  return kind == kPending ? 3 : kind == kUnsupported ? 2 : kind == kCycle ? 1 : 0;
}

// Error codes and their texts; any other code reads "#UNKNOWN_ERR!".
inline constexpr int64_t kErrNull = 1;
inline constexpr int64_t kErrDiv0 = 2;
inline constexpr int64_t kErrValue = 3;
inline constexpr int64_t kErrRef = 4;
inline constexpr int64_t kErrName = 5;
inline constexpr int64_t kErrNum = 6;
inline constexpr int64_t kErrNA = 7;
inline constexpr std::string_view kErrorTexts[8] = {"",      "#NULL!", "#DIV/0!", "#VALUE!",
                                                    "#REF!", "#NAME?", "#NUM!",   "#N/A"};
inline constexpr std::string_view kUnknownErrorText = "#UNKNOWN_ERR!";

struct CellValue {
  int64_t kind = kEmpty;
  double num = 0.0;
  std::string text;
  int64_t code = 0;
  int64_t sheet = 0;
  int64_t row1 = 0;
  int64_t col1 = 0;
  int64_t row2 = 0;
  int64_t col2 = 0;
};
VORN_RECORD(CellValue, kind, num, text, code, sheet, row1, col1, row2, col2)

// ---- References -----------------------------------------------------------------

// Reference flag bits ("relative" = written without "$").
inline constexpr int64_t kRow1Relative = 1;
inline constexpr int64_t kCol1Relative = 2;
inline constexpr int64_t kRow2Relative = 4;
inline constexpr int64_t kCol2Relative = 8;
inline constexpr int64_t kWholeColumns = 16;
inline constexpr int64_t kWholeRows = 32;

// Sheet index of a reference without a sheet part, and of a sheet name the
// workbook does not have.
inline constexpr int64_t kOwnSheet = -1;
inline constexpr int64_t kMissingSheet = -2;

struct A1Parse {
  bool ok = false;
  int64_t row = 0;
  int64_t col = 0;
  bool row_relative = false;
  bool col_relative = false;
};
VORN_RECORD(A1Parse, ok, row, col, row_relative, col_relative)

struct RefParse {
  bool ok = false;
  bool has_sheet = false;
  std::string sheet;
  bool is_range = false;
  int64_t row1 = 0;
  int64_t col1 = 0;
  int64_t row2 = 0;
  int64_t col2 = 0;
  int64_t ref_flags = 0;
};
VORN_RECORD(RefParse, ok, has_sheet, sheet, is_range, row1, col1, row2, col2, ref_flags)

// ---- Formula tokens ---------------------------------------------------------------

inline constexpr int64_t kTokEnd = 0;
inline constexpr int64_t kTokNumber = 1;
inline constexpr int64_t kTokString = 2;
inline constexpr int64_t kTokError = 3;
inline constexpr int64_t kTokName = 4;
inline constexpr int64_t kTokQuotedSheet = 5;
inline constexpr int64_t kTokBang = 6;        // !
inline constexpr int64_t kTokLParen = 7;      // (
inline constexpr int64_t kTokRParen = 8;      // )
inline constexpr int64_t kTokComma = 9;       // ,
inline constexpr int64_t kTokColon = 10;      // :
inline constexpr int64_t kTokSemicolon = 11;  // ;
inline constexpr int64_t kTokLBrace = 12;     // {
inline constexpr int64_t kTokRBrace = 13;     // }
inline constexpr int64_t kTokLBracket = 14;   // [
inline constexpr int64_t kTokPlus = 15;
inline constexpr int64_t kTokMinus = 16;
inline constexpr int64_t kTokStar = 17;
inline constexpr int64_t kTokSlash = 18;
inline constexpr int64_t kTokCaret = 19;
inline constexpr int64_t kTokAmp = 20;
inline constexpr int64_t kTokPercent = 21;
inline constexpr int64_t kTokEq = 22;  // =
inline constexpr int64_t kTokNe = 23;  // <>
inline constexpr int64_t kTokLt = 24;  // <
inline constexpr int64_t kTokGt = 25;  // >
inline constexpr int64_t kTokLe = 26;  // <=
inline constexpr int64_t kTokGe = 27;  // >=
inline constexpr int64_t kTokOther = 28;

inline constexpr int64_t kMaxFormulaBytes = 32768;

struct Token {
  int64_t kind = kTokEnd;
  double num = 0.0;
  std::string text;
};
VORN_RECORD(Token, kind, num, text)

// ---- Formula trees -----------------------------------------------------------------

inline constexpr int64_t kNodeNumber = 1;   // num
inline constexpr int64_t kNodeString = 2;   // text
inline constexpr int64_t kNodeBool = 3;     // num 1.0 / 0.0
inline constexpr int64_t kNodeError = 4;    // i1 = error code
inline constexpr int64_t kNodeCell = 5;     // i1 sheet, i2 row, i3 col, i6 flags (1, 2)
inline constexpr int64_t kNodeRange = 6;    // i1 sheet, i2..i5 corners, i6 flags
inline constexpr int64_t kNodeName = 7;     // text lower-cased, i1 = -1
inline constexpr int64_t kNodeCall = 8;     // text upper-cased name, i2 function id; children = arguments
inline constexpr int64_t kNodeInfix = 9;    // i1 operator 1..12; 2 children
inline constexpr int64_t kNodeUnary = 10;   // i1 20 (minus) or 21 (percent); 1 child
inline constexpr int64_t kNodeMissing = 11; // empty call argument
inline constexpr int64_t kNodeArray = 12;   // i1 rows, i2 cols; rows * cols literal children, row by row
inline constexpr int64_t kNodeFailure = 13; // text = reason

// Operator codes.
inline constexpr int64_t kOpAdd = 1;
inline constexpr int64_t kOpSub = 2;
inline constexpr int64_t kOpMul = 3;
inline constexpr int64_t kOpDiv = 4;
inline constexpr int64_t kOpPow = 5;
inline constexpr int64_t kOpConcat = 6;
inline constexpr int64_t kOpEq = 7;
inline constexpr int64_t kOpNe = 8;
inline constexpr int64_t kOpLt = 9;
inline constexpr int64_t kOpGt = 10;
inline constexpr int64_t kOpLe = 11;
inline constexpr int64_t kOpGe = 12;
inline constexpr int64_t kOpNeg = 20;
inline constexpr int64_t kOpPercent = 21;

// Parser limits: a routine called at depth >= kParseDepthLimit refuses; one
// formula appends at most kMaxFormulaNodes nodes.
inline constexpr int64_t kParseDepthLimit = 201;
inline constexpr int64_t kMaxFormulaNodes = 65536;

// Reasons of failure nodes (the parser) and of unsupported values (engine).
inline constexpr std::string_view kReasonParse = "PARSE";
inline constexpr std::string_view kReasonDeepExpr = "DEEP_EXPR";
inline constexpr std::string_view kReasonExternalRef = "EXTERNAL_REF";
inline constexpr std::string_view kReasonRangeUnion = "RANGE_UNION";
inline constexpr std::string_view kReasonStructuredRef = "STRUCTURED_REF";
inline constexpr std::string_view kReasonModernError = "MODERN_ERROR_LITERAL";
inline constexpr std::string_view kReasonDynamicRange = "DYNAMIC_RANGE_OP";
inline constexpr std::string_view kReasonSharedOrphan = "SHARED_ORPHAN";
inline constexpr std::string_view kReasonBudget = "BUDGET";
inline constexpr std::string_view kReasonDeepEval = "DEEP_EVAL";
inline constexpr std::string_view kReasonInternalNode = "INTERNAL_NODE";
inline constexpr std::string_view kReasonInternalFid = "INTERNAL_FID";
inline constexpr std::string_view kReasonArrayTooLarge = "ARRAY_TOO_LARGE";
inline constexpr std::string_view kReasonIndirectR1C1 = "INDIRECT_R1C1";
inline constexpr std::string_view kReasonDateText = "DATE_TEXT_COERCION";
inline constexpr std::string_view kReasonRetryLimit = "RETRY_LIMIT";
inline constexpr std::string_view kReasonDataTable = "__DATATABLE__";

struct FNode {
  int64_t kind = 0;
  double num = 0.0;
  std::string text;
  int64_t i1 = 0;
  int64_t i2 = 0;
  int64_t i3 = 0;
  int64_t i4 = 0;
  int64_t i5 = 0;
  int64_t i6 = 0;
  int64_t child_start = 0;
  int64_t child_count = 0;
};
VORN_RECORD(FNode, kind, num, text, i1, i2, i3, i4, i5, i6, child_start, child_count)

// ---- Built-in functions ----------------------------------------------------------------

// Function ids: the position in kFunctionNames (1..47). Volatile names map to
// kFnVolatile, every other name to kFnUnknown.
inline constexpr int64_t kFnOffset = 1, kFnRow = 2, kFnMin = 3, kFnIf = 4, kFnSum = 5, kFnVlookup = 6,
                         kFnIferror = 7, kFnCountifs = 8, kFnTime = 9, kFnIndirect = 10, kFnAnd = 11, kFnMax = 12,
                         kFnAverage = 13, kFnTextafter = 14, kFnAbs = 15, kFnStdev = 16, kFnYear = 17,
                         kFnCountif = 18, kFnIndex = 19, kFnMatch = 20, kFnMonth = 21, kFnSumif = 22, kFnRank = 23,
                         kFnColumn = 24, kFnWeekday = 25, kFnInt = 26, kFnLeft = 27, kFnEdate = 28,
                         kFnSubstitute = 29, kFnEomonth = 30, kFnSln = 31, kFnRoundup = 32, kFnValue = 33,
                         kFnSumproduct = 34, kFnSumifs = 35, kFnDays = 36, kFnLookup = 37, kFnLarge = 38,
                         kFnRight = 39, kFnLen = 40, kFnOr = 41, kFnRows = 42, kFnIsnumber = 43, kFnChoose = 44,
                         kFnRounddown = 45, kFnIsblank = 46, kFnDate = 47;
inline constexpr int64_t kFnUnknown = -1;
inline constexpr int64_t kFnVolatile = -2;
inline constexpr int64_t kFunctionCount = 47;
inline constexpr std::string_view kFunctionNames[kFunctionCount + 1] = {
    "",          "OFFSET",  "ROW",        "MIN",     "IF",         "SUM",     "VLOOKUP", "IFERROR",
    "COUNTIFS",  "TIME",    "INDIRECT",   "AND",     "MAX",        "AVERAGE", "TEXTAFTER", "ABS",
    "STDEV",     "YEAR",    "COUNTIF",    "INDEX",   "MATCH",      "MONTH",   "SUMIF",   "RANK",
    "COLUMN",    "WEEKDAY", "INT",        "LEFT",    "EDATE",      "SUBSTITUTE", "EOMONTH", "SLN",
    "ROUNDUP",   "VALUE",   "SUMPRODUCT", "SUMIFS",  "DAYS",       "LOOKUP",  "LARGE",   "RIGHT",
    "LEN",       "OR",      "ROWS",       "ISNUMBER", "CHOOSE",    "ROUNDDOWN", "ISBLANK", "DATE"};
inline constexpr std::string_view kVolatileNames[4] = {"TODAY", "NOW", "RAND", "RANDBETWEEN"};

// ---- Workbooks ---------------------------------------------------------------------------

// Formula kinds (Workbook.formula_kinds).
inline constexpr int64_t kFormulaNone = 0;
inline constexpr int64_t kFormulaNormal = 1;
inline constexpr int64_t kFormulaArray = 2;
inline constexpr int64_t kFormulaSharedMaster = 3;
inline constexpr int64_t kFormulaSharedMember = 4;
inline constexpr int64_t kFormulaDataTable = 5;

// Load statuses and recalculation statuses.
inline constexpr int64_t kLoaded = 1300;
inline constexpr int64_t kLoadNoHeader = 1301;
inline constexpr int64_t kLoadMalformed = 1302;
inline constexpr int64_t kLoadSheetIndex = 1303;
inline constexpr int64_t kLoadBadAddress = 1304;
inline constexpr int64_t kLoadBadFlag = 1305;
inline constexpr int64_t kLoadLimit = 1306;
inline constexpr int64_t kLoadDuplicateCell = 1307;
inline constexpr int64_t kLoadEmpty = 1308;
inline constexpr int64_t kRecalcComplete = 1320;
inline constexpr int64_t kRecalcBudget = 1321;

// Loader limits.
inline constexpr int64_t kMaxSheets = 1024;
inline constexpr int64_t kMaxNames = 1048576;
inline constexpr int64_t kMaxCells = 33554432;
inline constexpr int64_t kMaxNodes = 67108864;

struct Workbook {
  std::vector<std::string> sheet_names;    // 0
  std::vector<std::string> name_texts;     // 1: lower-cased
  std::vector<int64_t> name_scopes;        // 2: sheet index or -1
  std::vector<int64_t> name_roots;         // 3: node index
  std::vector<int64_t> cell_sheets;        // 4
  std::vector<int64_t> cell_keys;          // 5: row * 16384 + col
  std::vector<int64_t> input_kinds;        // 6: 1..4 constants, 0 formula cells
  std::vector<double> input_nums;          // 7
  std::vector<std::string> input_texts;    // 8
  std::vector<int64_t> input_errors;       // 9
  std::vector<int64_t> formula_roots;      // 10: node index, -1 constants
  std::vector<int64_t> formula_kinds;      // 11
  std::vector<int64_t> shared_row_offsets; // 12: member row - master row, else 0
  std::vector<int64_t> shared_col_offsets; // 13: member col - master col, else 0
  std::vector<std::string> formula_texts;  // 14
  std::vector<int64_t> cached_kinds;       // 15
  std::vector<double> cached_nums;         // 16
  std::vector<std::string> cached_texts;   // 17
  std::vector<int64_t> cached_errors;      // 18
  std::vector<FNode> nodes;                // 19
  std::vector<int64_t> node_children;      // 20
  std::vector<int64_t> row_major_order;    // 21: by sheet, row, column
  std::vector<int64_t> col_major_order;    // 22: by sheet, column, row
  std::vector<int64_t> row_major_offsets;  // 23: sheets + 1 entries
  std::vector<int64_t> col_major_offsets;  // 24: sheets + 1 entries
  std::vector<int64_t> formula_cells;      // 25: formula cells in load order
};
VORN_RECORD(Workbook, sheet_names, name_texts, name_scopes, name_roots, cell_sheets, cell_keys, input_kinds,
            input_nums, input_texts, input_errors, formula_roots, formula_kinds, shared_row_offsets,
            shared_col_offsets, formula_texts, cached_kinds, cached_nums, cached_texts, cached_errors, nodes,
            node_children, row_major_order, col_major_order, row_major_offsets, col_major_offsets, formula_cells)

struct LoadResult {
  int64_t status = 0;
  int64_t line = 0;
  Workbook workbook;
};
VORN_RECORD(LoadResult, status, line, workbook)

// ---- Recalculation ------------------------------------------------------------------------

// A budget below 1 stands for kDefaultBudget steps.
inline constexpr int64_t kDefaultBudget = 2147483647;
inline constexpr int64_t kEvalDepthLimit = 240;
inline constexpr int64_t kMaxArrayElements = int64_t{1} << 21;  // one array value
inline constexpr int64_t kMaxArrayStore = int64_t{1} << 24;     // all arrays held for one cell
inline constexpr int64_t kMaxNamesPerCell = 64;
inline constexpr int64_t kMaxRetries = 4096;
inline constexpr int64_t kMaxCyclePaths = 4;
inline constexpr int64_t kMaxCycleLabels = 32;
inline constexpr int64_t kMaxTextChars = 32767;

struct RecalcOutcome {
  int64_t status = kRecalcComplete;
  int64_t roots_done = 0;
  int64_t roots_pending = 0;
  int64_t steps = 0;
  int64_t max_depth = 0;
  int64_t cycles = 0;
  int64_t cycle_cells = 0;
  std::vector<std::string> cycle_paths;
  std::vector<CellValue> values;  // one per cell
};
VORN_RECORD(RecalcOutcome, status, roots_done, roots_pending, steps, max_depth, cycles, cycle_cells, cycle_paths,
            values)

// ---- Reports (sheet.api) ------------------------------------------------------------------

struct SheetRecalcReport {
  int64_t status = 0;
  int64_t load_line = 0;
  int64_t sheet_count = 0;
  int64_t cell_count = 0;
  int64_t formula_cell_count = 0;
  int64_t evaluated_count = 0;
  int64_t pending_count = 0;
  int64_t no_cached_count = 0;
  int64_t exact_count = 0;
  int64_t close_count = 0;
  int64_t near_zero_count = 0;
  int64_t error_match_count = 0;
  int64_t value_mismatch_count = 0;
  int64_t error_mismatch_count = 0;
  int64_t unsupported_count = 0;
  int64_t volatile_count = 0;
  int64_t cycle_value_count = 0;
  int64_t cycle_count = 0;
  int64_t unrecognised_error_count = 0;
  int64_t step_count = 0;
  int64_t peak_depth = 0;
  std::string cycle_paths;
  std::string unsupported_tally;
  std::string mismatch_samples;
};
VORN_RECORD(SheetRecalcReport, status, load_line, sheet_count, cell_count, formula_cell_count, evaluated_count,
            pending_count, no_cached_count, exact_count, close_count, near_zero_count, error_match_count,
            value_mismatch_count, error_mismatch_count, unsupported_count, volatile_count, cycle_value_count,
            cycle_count, unrecognised_error_count, step_count, peak_depth, cycle_paths, unsupported_tally,
            mismatch_samples)

struct SheetCellResult {
  int64_t status = 0;
  bool found = false;
  int64_t kind = 0;
  double num = 0.0;
  std::string text;
  std::string detail;
};
VORN_RECORD(SheetCellResult, status, found, kind, num, text, detail)

}  // namespace vorn::lib::sheet
