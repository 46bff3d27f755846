// The reason behind a failure that a handler folds into a generic reply.
//
// Deliberate refusals (core/error.h) come in three kinds: a module's fail()
// (exactly std::runtime_error), the codec's and binder's refuse_argument()
// and the guard's refuse_budget(). Anything else reaching a handler
// (std::out_of_range, std::bad_alloc, a type not derived from
// std::exception) is a fault.
#pragma once
#include <string>
#include <string_view>

namespace vorn {

// The kind and message of the exception being handled (call only inside a
// catch block): "fail: <message>", "argument: <message>" or "budget:
// <message>" for a refusal, "<type>: <what()>" for any other std::exception
// (e.g. "std::out_of_range: vector::_M_range_check..."), "unknown: <type>"
// for anything else.
std::string current_failure();

// The reason a reply's "detail" gives for the exception being handled (call
// only inside a catch block): a refusal's own message (the module's, the
// binder's naming the argument, the guard's, a size check's std::length_error),
// "out of memory" for std::bad_alloc, and for any other fault "internal fault (<type>)" with its
// message where the type's message holds no text of the machine (a file
// system error's paths are left out).
std::string failure_reason();

// True when the environment holds VORN_FAILURE_DETAIL=1.
bool failure_detail();

// With failure_detail(), writes "<where>: <current_failure()>" as one line on
// standard error (call only inside a catch block); the reply is untouched.
void report_failure(std::string_view where);
// where = "<module>.<function>"
void report_failure(std::string_view module, std::string_view function);

}  // namespace vorn
