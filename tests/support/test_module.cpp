// A module that exists only in the test worker: it exercises every shape the
// binding layer supports, so the codec, batches and pipelines can be tested
// end to end without depending on a real library module.
#include <cmath>
#include <optional>

#include "core/bind.h"
#include "core/work_meter.h"

namespace vorn::lib::testing {

struct Pair {
  double x = 0;
  int64_t n = 0;
};
VORN_RECORD(Pair, x, n)

struct Bag {
  std::string label;
  std::vector<double> values;
  Pair inner;
  std::vector<Pair> pairs;
  uint8_t code = 0;
  float f32 = 0;
  bool flag = false;
};
VORN_RECORD_TAGGED(Bag, "_Bag", label, values, inner, pairs, code, f32, flag)

double add(double a, double b) { return a + b; }
double divide(double a, double b) { return a / b; }
int64_t add_int(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
bool negate(bool b) { return !b; }
std::string echo(const std::string& s) { return s; }
// Its argument read in place where it can be.
std::string echo_view(std::string_view s) { return std::string(s); }
// The first text, the second only read: a large frame that the call reads
// but does not answer.
std::string first_of(std::string_view keep, std::string_view) { return std::string(keep); }
uint64_t echo_u64(uint64_t v) { return v; }
uint32_t echo_u32(uint32_t v) { return v; }
uint8_t echo_u8(uint8_t v) { return v; }
float to_f32(double x) { return static_cast<float>(x); }
std::vector<double> scale(const std::vector<double>& v, double k) {
  std::vector<double> out(v);
  for (double& x : out) x *= k;
  return out;
}
std::vector<int64_t> ints(const std::vector<int64_t>& v) { return v; }
std::vector<bool> bools(const std::vector<bool>& v) { return v; }
std::vector<std::string> strings(const std::vector<std::string>& v) { return v; }
std::vector<uint8_t> bytes(const std::vector<uint8_t>& v) { return v; }
std::vector<std::vector<double>> matrix(const std::vector<std::vector<double>>& m) { return m; }
std::vector<std::vector<int64_t>> int_matrix(const std::vector<std::vector<int64_t>>& m) { return m; }
Pair make_pair(double x, int64_t n) { return {x, n}; }
Bag bag_echo(const Bag& b) { return b; }
std::vector<Pair> pairs_echo(const std::vector<Pair>& p) { return p; }
double pair_sum(const Pair& p) { return p.x + static_cast<double>(p.n); }
// Defaults: 1 to 3 arguments.
double poly(double x, double a, double b) { return a * x + b; }
// Count-dependent: an optional tail.
std::string arity(double, std::optional<int64_t> k) { return k ? "two" : "one"; }
double opt_scale(double x, std::optional<double> k) { return x * k.value_or(1.0); }
// In-place changes.
void push(std::vector<double>& v, double x) { v.push_back(x); }
int64_t bump(Pair& p, int64_t by) {
  p.n += by;
  return p.n;
}
void swap_first(std::vector<int64_t>& a, std::vector<int64_t>& b) {
  if (!a.empty() && !b.empty()) std::swap(a[0], b[0]);
}
double raise_error(double) { fail("raised on purpose"); }
// A refusal with the caller's words.
double refuse(const std::string& why) { fail(why); }
// The guard's refusal once the call charges past its work budget.
int64_t spend(int64_t steps) {
  guard::charge(static_cast<uint64_t>(steps));
  return steps;
}
// Work that pays one step a pass for a hundred times that of CPU: the CPU
// backstop stops it long before the budget's steps would.
int64_t underpaid(int64_t passes) {
  volatile uint64_t x = 1;
  for (int64_t p : guard::passes(passes, 1)) {
    for (int i = 0; i < 30; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    (void)p;
  }
  return static_cast<int64_t>(x & 1);
}
// A fault, not a refusal: std::out_of_range past the end.
double element(const std::vector<double>& v, int64_t i) { return v.at(static_cast<std::size_t>(i)); }
std::vector<double> nan_list() { return {1.0, std::nan("")}; }
// A NaN from arguments of every shape, which its reply names.
double nan_from(const std::string&, const std::vector<std::vector<double>>&, const Pair&, bool, uint8_t,
                std::optional<double>) {
  return std::nan("");
}
// A NaN put in place: the list comes back changed, and is named as sent.
void push_nan(std::vector<double>& v) { v.push_back(std::nan("")); }
int64_t zero() { return 0; }

const Module& module() {
  static const Module m{"vorn_test",
                        {
                            fn("add", &add),
                            fn("divide", &divide),
                            fn("add_int", &add_int),
                            fn("negate", &negate),
                            fn("echo", &echo),
                            fn("echo_view", &echo_view),
                            fn("first_of", &first_of),
                            fn("echo_u64", &echo_u64),
                            fn("echo_u32", &echo_u32),
                            fn("echo_u8", &echo_u8),
                            fn("to_f32", &to_f32),
                            fn("scale", &scale),
                            fn("ints", &ints),
                            fn("bools", &bools),
                            fn("strings", &strings),
                            fn("bytes", &bytes),
                            fn("matrix", &matrix),
                            fn("int_matrix", &int_matrix),
                            fn("make_pair", &make_pair),
                            fn("bag_echo", &bag_echo),
                            fn("pairs_echo", &pairs_echo),
                            fn("pair_sum", &pair_sum),
                            fn("poly", &poly, 1.0, 0.0),
                            fn("arity", &arity),
                            fn("opt_scale", &opt_scale),
                            fn("push", &push),
                            fn("bump", &bump),
                            fn("swap_first", &swap_first),
                            fn("raise_error", &raise_error),
                            fn("refuse", &refuse),
                            fn("spend", &spend),
                            fn("underpaid", &underpaid),
                            fn("element", &element),
                            fn("nan_list", &nan_list),
                            fn("nan_from", &nan_from),
                            fn("push_nan", &push_nan),
                            fn("zero", &zero),
                        }};
  return m;
}

}  // namespace vorn::lib::testing
