// env on a worker_s007 started with an environment written out here (never
// the host's): each getter against the variable texts below, the empty
// variable, unset names, names that no entry can match, a duplicated entry
// and a value that is not UTF-8.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S007_BIN;
const std::string M = "env";

class Env : public LibrarySuite<kWorker> {
 protected:
  // The worker inherits exactly these entries (plus the sanitizer settings
  // the test run was given).
  static void SetUpTestSuite() {
    static std::vector<std::string> entries = {
        "E=",         "X=  42",     "B=Yes",    "T=TRUE",   "ONE=1",       "NO=NO",      "ZERO=0",
        "ON=on",      "TWO=2",      "SP= true", "HEX=0x1F", "SCI=1e3",     "BIG=1e999",  "TAIL=12abc",
        "FRAC=3.9",   "ABC=abc",    "NEG=-17",  "FL=2.5x",  "A=B=x",       "DUP=first",  "DUP=last",
        "U=\xc3\xa9", "BAD=a\xff",  "NOEQUALS", "LOWER=no", "WORD=hello world"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) entries.push_back(std::string(keep) + "=" + v);
    std::vector<char*> env;
    for (std::string& e : entries) env.push_back(e.data());
    env.push_back(nullptr);
    char** saved = environ;
    environ = env.data();
    LibrarySuite<kWorker>::SetUpTestSuite();  // forks the worker with this environment
    environ = saved;
  }
};

TEST_F(Env, EmptyVariableIsSetAndWinsOverTheTextDefault) {
  expect_replies(M, {
                        {"env_get", R"(["E","d"])", ok(R"("")")},
                        {"env_get_int", R"(["E",7])", ok("7")},
                        {"env_get_float", R"(["E",2.5])", ok("2.5")},
                        {"env_get_bool", R"(["E",true])", ok("false")},
                        {"env_is_set", R"(["E"])", ok("true")},
                    });
}

TEST_F(Env, UnsetNamesGiveTheDefaults) {
  expect_replies(M, {
                        {"env_get", R"(["MISSING"])", ok(R"("")")},
                        {"env_get", R"(["MISSING","fallback"])", ok(R"("fallback")")},
                        {"env_get_int", R"(["MISSING"])", ok("0")},
                        {"env_get_int", R"(["MISSING",-3])", ok("-3")},
                        {"env_get_float", R"(["MISSING"])", ok("0.0")},
                        {"env_get_float", R"(["MISSING",0.25])", ok("0.25")},
                        {"env_get_bool", R"(["MISSING"])", ok("false")},
                        {"env_get_bool", R"(["MISSING",true])", ok("true")},
                        {"env_is_set", R"(["MISSING"])", ok("false")},
                        // names are compared byte for byte, case-sensitive
                        {"env_is_set", R"(["x"])", ok("false")},
                        {"env_is_set", R"(["X "])", ok("false")},
                        {"env_get", R"(["WORD"])", ok(R"("hello world")")},
                        {"env_get", R"(["U"])", ok("\"\xc3\xa9\"")},
                        // escapes in the name are decoded first
                        {"env_get", R"(["\u0058"])", ok(R"("  42")")},
                    });
}

TEST_F(Env, NumbersAreReadLeniently) {
  expect_replies(M, {
                        {"env_get_int", R"(["X"])", ok("42")},
                        {"env_get_int", R"(["HEX",5])", ok("0")},
                        {"env_get_int", R"(["SCI"])", ok("1")},
                        {"env_get_float", R"(["SCI"])", ok("1000.0")},
                        {"env_get_int", R"(["TAIL"])", ok("12")},
                        {"env_get_int", R"(["FRAC"])", ok("3")},
                        {"env_get_int", R"(["ABC",9])", ok("0")},
                        {"env_get_int", R"(["NEG"])", ok("-17")},
                        {"env_get_float", R"(["FL"])", ok("2.5")},
                        {"env_get_float", R"(["ABC",9])", ok("0.0")},
                        {"env_get_float", R"(["X"])", ok("42.0")},
                        {"env_get_float", R"(["BIG"])",
                         non_finite(M, "env_get_float", R"(from the argument 0 = \"BIG\")")},
                        // a non-finite default is refused even when unused
                        {"env_get_float", R"(["X",1e999])", generic(M, "env_get_float")},
                    });
}

TEST_F(Env, BooleanWords) {
  expect_replies(M, {
                        {"env_get_bool", R"(["B"])", ok("true")},
                        {"env_get_bool", R"(["ONE"])", ok("true")},
                        {"env_get_bool", R"(["T"])", ok("true")},
                        {"env_get_bool", R"(["NO",true])", ok("false")},
                        {"env_get_bool", R"(["LOWER",true])", ok("false")},
                        {"env_get_bool", R"(["ZERO",true])", ok("false")},
                        {"env_get_bool", R"(["ON",true])", ok("true")},
                        {"env_get_bool", R"(["ON",false])", ok("false")},
                        {"env_get_bool", R"(["TWO",true])", ok("true")},
                        {"env_get_bool", R"(["SP",false])", ok("false")},
                        {"env_get_bool", R"(["SP",true])", ok("true")},
                        // the default must be exactly true or false
                        {"env_get_bool", R"(["B",1])", generic(M, "env_get_bool")},
                        {"env_get_bool", R"(["B","true"])", generic(M, "env_get_bool")},
                    });
}

// A name holding '=' or NUL names no variable (a C lookup would answer the
// tail of A's value, or the variable X); of duplicate entries the last
// counts; an entry without '=' is no variable; a value that is not UTF-8
// fails every getter, while env_is_set only asks whether it is there.
TEST_F(Env, EntriesNoNameCanMatch) {
  expect_replies(M, {
                        {"env_get", R"(["A=B","d"])", ok(R"("d")")},
                        {"env_is_set", R"(["A=B"])", ok("false")},
                        {"env_get", R"(["A"])", ok(R"("B=x")")},
                        {"env_get", R"(["X\u0000junk","d"])", ok(R"("d")")},
                        {"env_is_set", R"(["X\u0000"])", ok("false")},
                        {"env_get", R"(["DUP"])", ok(R"("last")")},
                        {"env_is_set", R"(["NOEQUALS"])", ok("false")},
                        {"env_get", R"(["BAD"])", generic(M, "env_get")},
                        {"env_get_int", R"(["BAD"])", generic(M, "env_get_int")},
                        {"env_get_bool", R"(["BAD"])", generic(M, "env_get_bool")},
                        {"env_is_set", R"(["BAD"])", ok("true")},
                    });
}

TEST_F(Env, ArgumentCountsAndNames) {
  expect_replies(M, {
                        {"env_get", "[]", arity(M, "env_get", "1 or 2", 0)},
                        {"env_get_int", R"(["X",1,2])", arity(M, "env_get_int", "1 or 2", 3)},
                        {"env_get_float", "[]", arity(M, "env_get_float", "1 or 2", 0)},
                        {"env_get_bool", R"(["X",true,1])", arity(M, "env_get_bool", "1 or 2", 3)},
                        {"env_is_set", R"(["X","d"])", arity(M, "env_is_set", "1", 2)},
                        {"env_set", R"(["X","1"])",
                         reply_to_detail(unknown_function(M, "env_set"), "env_set",
                                         " (did you mean 'env_get'?); known functions of env: env_get, "
                                         "env_get_int, env_get_float, env_get_bool, env_is_set") +
                             "\"}"},
                    });
  // The router: "env" is an ordinary entry; a longer name is not.
  const std::string envx = ask(R"({"type":"library_execute","module":"envx","function":"env_get","args":["X"]})");
  EXPECT_EQ(envx.rfind(reply_to_detail(err("module_not_registered",
                                           "Module 'envx' is not registered in the executable Vorn runtime inventory."),
                                       "envx", " (did you mean 'env'?); known modules: ensembles, "),
                       0),
            0u)
      << envx;
}

}  // namespace
}  // namespace vorn::testing
