// Cell values, the spreadsheet text rules and number text (module
// sheet.values), as the other sheet modules and the engine call them.
//
// - Texts are byte strings; the only case folding is ASCII A-Z to a-z.
// - wildcard_match reads characters (numeric/utf8_text.h): "?" is one UTF-8
//   character, "*" any run of them, "~" escapes the character after it.
// - error_name: codes 1..7 their texts, any other code "#UNKNOWN_ERR!";
//   error_code_of: exact byte match of one of the seven texts, else 0.
// - parse_number_strict: [+-] digits [. digits] [(e|E) [+-] digits] over the
//   whole text (1..512 bytes, at least one mantissa digit), correctly rounded;
//   overflow gives +/-inf with ok. parse_number_text trims blanks, tabs, LF
//   and CR first. When not ok, value is the fallback.
// - num_to_text: the 15-significant-digit display; NaN and infinities give
//   "#NUM!". value_to_display writes a non-finite number "#NUM!" as well.
// - pay_beyond_steps(count, steps_each): work of a recalculation that its own
//   steps do not count (wildcard turns, long text reads, walks along the
//   cells in progress) pays the call as it begins. The steps run admitted;
//   this other work still fails the call once it passes what the call's
//   budget had left when the recalculation was admitted.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "library/sheet/detail/records.h"

namespace vorn::lib::sheet::values {

std::string_view error_name(int64_t code);
int64_t error_code_of(std::string_view text);

CellValue cv_empty();
CellValue cv_num(double x);  // fails for a non-finite x
CellValue cv_text(std::string s);
CellValue cv_bool(bool b);
CellValue cv_err(int64_t code);
CellValue cv_unsup(std::string s);
CellValue cv_pending(int64_t x);
CellValue cv_cycle();
CellValue cv_range(int64_t sheet, int64_t row1, int64_t col1, int64_t row2, int64_t col2);
// Whether a cell value is a taint, that is of kind 6 (unsupported), 7 (pending) or 8 (cycle), which
// spreads through formulas in place of a result.
// Returns: true for kinds 6, 7 and 8.
inline bool is_taint(const CellValue& v) { return is_taint_kind(v.kind); }

inline char fold_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string fold_ascii(std::string_view s);
bool text_equal_ci(std::string_view a, std::string_view b);
int64_t text_cmp_ci(std::string_view a, std::string_view b);  // -1, 0, 1
bool wildcard_match(std::string_view pattern, std::string_view text);
bool has_wildcard(std::string_view s);

struct NumberRead {
  bool ok = false;
  double value = 0.0;
};
NumberRead parse_number_strict(std::string_view text, double fallback);
NumberRead parse_number_text(std::string_view text, double fallback);

std::string num_to_text(double x);
void append_num_to_text(std::string& out, double x);
std::string value_to_display(const CellValue& v);

void pay_beyond_steps(uint64_t count, uint64_t steps_each);

}  // namespace vorn::lib::sheet::values
