// The formula front end (module sheet.formula): the function-name table, the
// tokenizer and the parser, as the loader calls them.
//
// - function_id_of: exact bytes against kFunctionNames (1..47), then
//   kVolatileNames (-2); any other text -1.
// - tokenize replaces `tokens`; false for a text over kMaxFormulaBytes (list
//   empty) or an unterminated string / quoted sheet name.
// - parse_formula appends one formula's tree to the shared lists and returns
//   its root, always a valid index; a refusal leaves `nodes` as at entry plus
//   one kNodeFailure node (node_children may keep entries).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "library/sheet/detail/records.h"

namespace vorn::lib::sheet::formula {

int64_t function_id_of(const std::string& name);
bool tokenize(const std::string& text, std::vector<Token>& tokens);
int64_t parse_formula(const std::string& text, const std::vector<std::string>& sheet_names, std::vector<FNode>& nodes,
                      std::vector<int64_t>& node_children);

}  // namespace vorn::lib::sheet::formula
