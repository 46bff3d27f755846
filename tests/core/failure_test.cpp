// The reason a handler reports: each kind of refusal by its own word, any
// other exception by its type, on one line.
#include "core/failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/codec.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn {
namespace {

// The cases below name fields by position in "v": x is field 0 and n is field 1, so a string for n
// is reported as "field 1: expected an Int".
struct Point {
  double x = 0;
  int64_t n = 0;
};
VORN_RECORD(Point, x, n)

std::string reason_of(const std::function<void()>& f) {
  // current_failure takes no argument and reads the exception being handled, so it has to be
  // called inside the handler. Catching everything lets a thrown int through as well.
  try {
    f();
  } catch (...) {
    return current_failure();
  }
  // Matches no expected reason, so a case that stops throwing fails its comparison instead of
  // passing unnoticed.
  return "<nothing thrown>";
}

TEST(CurrentFailure, EachRefusalByItsKind) {
  struct Case {
    const char* what;
    std::function<void()> f;
    std::string reason;
  };
  // Each reason is a kind, a colon and the message. Refusals use their own word, other exceptions
  // their qualified type name, and a thrown non-exception "unknown" with its type. In the last
  // case the newline and the carriage return each become one space, so the trailing space is
  // expected.
  const std::vector<Case> cases = {
      {"fail", [] { fail("too few rows"); }, "fail: too few rows"},
      {"refuse_argument", [] { refuse_argument("bad token"); }, "argument: bad token"},
      {"refuse_budget", [] { refuse_budget("too much"); }, "budget: too much"},
      {"Bool token", [] { codec::decode_bool_arg("1"); }, "argument: Expected Bool token, received 1"},
      {"UInt64 token", [] { codec::decode_uint64_arg("-1"); },
       "argument: Expected non-negative UInt64 token, received -1"},
      {"UInt8 token", [] { codec::decode_unsigned_arg("-3", 8, "UInt8"); },
       "argument: Expected non-negative UInt8 token, received -3"},
      {"non-finite Float32", [] { codec::decode<float>("1e999"); },
       "argument: non_finite_argument: 1e999 is past the Float64 range"},
      {"past Float32", [] { codec::decode<float>("1e39"); },
       "argument: non_finite_argument: 1e+39 is past the Float32 range"},
      {"record tag", [] { codec::decode<Point>(R"({"__corvane_struct":"Line","v":[1.0,2]})"); },
       "argument: Expected a Point record, received Line"},
      {"record fields", [] { codec::decode<Point>(R"({"v":[1.0]})"); },
       "argument: Expected 2 fields for Point, received 1"},
      {"non-finite field", [] { codec::decode<Point>(R"({"v":[1e999,2]})"); },
       "argument: field 0: non_finite_argument: 1e999 is past the Float64 range"},
      {"Int field", [] { codec::decode<Point>(R"({"v":[1,"2"]})"); }, "argument: field 1: expected an Int, got a string"},
      {"allocation", [] { guard::check_allocation(uint64_t{1} << 40, 8); },
       "budget: allocation of 1099511627776 elements refused"},
      {"work budget",
       [] {
         // Eleven charges of 100 ask for 1100 steps against 1000, so the budget runs out gradually
         // and the message carries no figures.
         guard::CallScope call(1000);
         for (int pass = 0; pass < 11; ++pass) guard::charge(100);
       },
       "budget: call work budget spent"},
      {"work budget at once",
       [] {
         // The reported 2400 is 400 + 2000, while "1000 left" is still the whole budget: the first
         // charge was pending and not yet deducted when the second arrived.
         guard::CallScope call(1000);
         guard::charge(400);
         guard::charge(2000);
       },
       "budget: call work budget spent at once (2400 steps asked, 1000 left)"},
      {"fault", [] { throw std::out_of_range("past the end"); }, "std::out_of_range: past the end"},
      {"subclass of runtime_error", [] { throw std::range_error("wide"); }, "std::range_error: wide"},
      {"not an exception", [] { throw 7; }, "unknown: int"},
      {"two lines", [] { fail("one\ntwo\r"); }, "fail: one two "},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(c.f), c.reason) << c.what;
}

// What a reply's detail says: a refusal's own words, and of any other fault
// only its type (and its message where that holds no text of the machine).
TEST(CurrentFailure, TheReasonAReplyGives) {
  const auto reason = [](const std::function<void()>& f) {
    try {
      f();
    } catch (...) {
      // Same pattern as reason_of, but through failure_reason, which leaves out the kind word in
      // front of a refusal's message.
      return failure_reason();
    }
    return std::string("<nothing thrown>");
  };
  EXPECT_EQ(reason([] { fail("k out of range"); }), "k out of range");
  EXPECT_EQ(reason([] { refuse_argument("argument 1: expected an Int, got a string"); }),
            "argument 1: expected an Int, got a string");
  EXPECT_EQ(reason([] { refuse_budget("call work budget spent"); }), "call work budget spent");
  EXPECT_EQ(reason([] { refuse_invalid("unknown unit 'KM'"); }), "unknown unit 'KM'");
  // A length_error's message comes through bare, unlike the out_of_range below, which gets the
  // "internal fault" prefix and its type.
  EXPECT_EQ(reason([] { throw std::length_error("simulation allocation too large"); }), "simulation allocation too large");
  EXPECT_EQ(reason([] { throw std::bad_alloc(); }), "out of memory: an allocation of the call failed");
  EXPECT_EQ(reason([] { throw std::out_of_range("past the end"); }), "internal fault (std::out_of_range): past the end");
  // The exception's what() can include the path, so only the type may appear in the reply.
  EXPECT_EQ(reason([] { throw std::filesystem::filesystem_error("open", "/home/u/secret", std::error_code()); }),
            "internal fault (std::filesystem::filesystem_error)");
  EXPECT_EQ(reason([] { throw 7; }), "internal fault (int)");
  // An empty message is replaced by fixed words, so the reply's detail is never blank here.
  EXPECT_EQ(reason([] { fail(""); }), "refused without a reason");
  EXPECT_EQ(reason([] { fail("one\ntwo"); }), "one two");
}

// Every catch of std::runtime_error still receives the other two kinds.
TEST(CurrentFailure, RefusalsAreRuntimeErrors) {
  // EXPECT_THROW accepts derived types, so this holds as long as the refusal classes keep
  // runtime_error as a base.
  EXPECT_THROW(refuse_argument("a"), std::runtime_error);
  EXPECT_THROW(refuse_budget("b"), std::runtime_error);
  // The product of these two arguments does not fit in 64 bits, yet the call must still end in a
  // refusal.
  EXPECT_THROW(guard::check_allocation(UINT64_MAX, 2), std::runtime_error);
}

}  // namespace
}  // namespace vorn
