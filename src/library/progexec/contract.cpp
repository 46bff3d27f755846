// Module progexec.contract: the names of the interpreter's status codes.
#include "library/progexec/contract.h"

#include "core/bind.h"

namespace vorn::lib::progexec::contract {

// Name of a status code of the flat program interpreter (`progexec.exec.progexec_run_flat`). Any
// Int is accepted.
// Returns: "ok" for 1400, the others (1401..1409) as in the family's status table, "unknown_status"
// outside that range.
std::string progexec_status_name(int64_t code) {
  static const char* const names[] = {"ok",      "empty_program",   "length_mismatch", "unknown_op",
                                      "bad_arg_kind", "bad_ref", "table_range", "empty_table_row",
                                      "divide_by_zero", "non_finite"};
  if (code >= kOk && code <= kNonFinite) return names[code - kOk];
  return "unknown_status";
}

const Module& module() {
  static const Module m{"progexec.contract", {fn("progexec_status_name", &progexec_status_name)}};
  return m;
}

}  // namespace vorn::lib::progexec::contract
