// Module progexec.contract: the names of the interpreter's status codes.
#include "library/progexec/contract.h"

#include "core/bind.h"

namespace vorn::lib::progexec::contract {

// Name of a status code of the flat program interpreter (`progexec.exec.progexec_run_flat`). Any
// Int is accepted.
// Returns: "ok" for 1400, the others (1401..1409) as in the family's status table, "unknown_status"
// outside that range.
std::string progexec_status_name(int64_t code) {
  static const char* const names[] = {
      "ok",               // every instruction ran: the program's results are answered
      "empty_program",    // the instruction count is 0 or below
      "length_mismatch",  // an instruction list (ops, kinds, values, row starts, row lengths) holds fewer entries than
                          // the count
      "unknown_op",       // an op is none of 0 .. 9 (0 add, 1 sub, 2 mul, 3 div, 4 pow, 5 greater, 6 .. 9 table-row
                          // reductions)
      "bad_arg_kind",     // a table-row reduction's first argument is not of kind 2 (a table row)
      "bad_ref",          // an argument's kind is unknown, or it refers to an instruction at or after its own, or to a
                          // comparison's result
      "table_range",      // a row's start or length is negative, or the row runs past the table
      "empty_table_row",  // a table-row reduction names a row of length 0
      "divide_by_zero",   // a division's divisor is 0
      "non_finite"};      // an instruction's result is NaN or an infinity
  if (code >= kOk && code <= kNonFinite) return names[code - kOk];
  return "unknown_status";
}

const Module& module() {
  static const Module m{"progexec.contract", {fn("progexec_status_name", &progexec_status_name)}};
  return m;
}

}  // namespace vorn::lib::progexec::contract
