// The status vocabulary of the flat program interpreter: codes 1400-1409,
// named by progexec_status_name; any other code is "unknown_status".
#pragma once
#include <cstdint>
#include <string>

namespace vorn::lib::progexec::contract {

enum Status : int64_t {
  kOk = 1400,
  kEmptyProgram = 1401,
  kLengthMismatch = 1402,
  kUnknownOp = 1403,
  kBadArgKind = 1404,
  kBadRef = 1405,
  kTableRange = 1406,
  kEmptyTableRow = 1407,
  kDivideByZero = 1408,
  kNonFinite = 1409,
};

std::string progexec_status_name(int64_t code);

}  // namespace vorn::lib::progexec::contract
