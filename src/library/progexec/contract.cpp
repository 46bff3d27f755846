// Module progexec.contract: the names of the interpreter's status codes.
#include "library/progexec/contract.h"

#include "core/bind.h"

namespace vorn::lib::progexec::contract {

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
