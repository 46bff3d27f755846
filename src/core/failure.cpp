/*
 * Turns the exception being handled into text by rethrowing it inside a local try block and
 * sorting it by type. One reading gives the reason for a reply, the other a line for standard
 * error that is written only when the setting is on. Both need an active catch block: with no
 * exception in flight, the bare throw ends the process through std::terminate.
 */
#include "core/failure.h"

#include "core/error.h"
#include "core/settings.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace vorn {

namespace {

std::string type_name(const std::type_info* t) {
  if (!t) return "?";
  int status = 0;
  // The demangled name is a malloc buffer, hence std::free as the deleter; if demangling fails,
  // the raw name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(t->name());
}

// Keeps a reason on one line.
void flatten(std::string& s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
}

}  // namespace

std::string current_failure() {
  std::string out;
  try {
    throw;
  } catch (const std::exception& e) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    // Compares the exact type, since a catch clause would also take derived classes: a
    // std::range_error is labelled with its own name, not "fail".
    if (t && *t == typeid(std::runtime_error))
      out = "fail";
    else if (t && *t == typeid(ArgumentRefusal))
      out = "argument";
    else if (t && *t == typeid(BudgetRefusal))
      out = "budget";
    else
      out = type_name(t);
    out.append(": ").append(e.what());
  } catch (...) {
    out.append("unknown: ").append(type_name(abi::__cxa_current_exception_type()));
  }
  flatten(out);
  return out;
}

std::string failure_reason() {
  std::string out;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // These narrower handlers must stay ahead of std::exception, their base, which would otherwise
    // take them first.
    out = "out of memory: an allocation of the call failed";
  } catch (const std::length_error& e) {
    // A size refused before it is allocated (the engines' size checks).
    out = e.what();
  } catch (const std::filesystem::filesystem_error&) {
    out = "internal fault (std::filesystem::filesystem_error)";
  } catch (const std::exception& e) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    if (t && (*t == typeid(std::runtime_error) || *t == typeid(ArgumentRefusal) || *t == typeid(BudgetRefusal) ||
              *t == typeid(InvalidArgument))) {
      out = e.what();
    } else {
      out.append("internal fault (").append(type_name(t)).append(")");
      // The text "std::exception" is a default what() that adds nothing to the type already named.
      if (const std::string_view what = e.what(); !what.empty() && what != "std::exception")
        out.append(": ").append(what);
    }
  } catch (...) {
    out.append("internal fault (").append(type_name(abi::__cxa_current_exception_type())).append(")");
  }
  flatten(out);
  // Reached by a refusal with an empty message, such as fail("").
  if (out.empty()) out = "refused without a reason";
  return out;
}

bool failure_detail() {
  static const bool on = [] {
    return settings::read(settings::kFailureDetail) == uint64_t{1};
  }();
  return on;
}

void report_failure(std::string_view where) {
  if (!failure_detail()) return;
  std::string line(where);
  line.append(": ").append(current_failure()).push_back('\n');
  // One write per line, so that lines from concurrent calls stay whole.
  const char* p = line.data();
  std::size_t n = line.size();
  while (n > 0) {
    // A short write resumes at the unwritten rest; an error drops what is left of the line.
    ssize_t r = ::write(2, p, n);
    if (r <= 0) return;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

void report_failure(std::string_view module, std::string_view function) {
  // Tested here as well, so that no string is built when reporting is off.
  if (!failure_detail()) return;
  std::string where(module);
  where.push_back('.');
  where.append(function);
  report_failure(where);
}

}  // namespace vorn
