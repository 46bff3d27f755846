// optimization.routing on worker_s016 against brute force on the system
// Python: TSP tours and vehicle routes on generated instances are feasible by
// the reference's own check, never shorter than the optimum that
// itertools.permutations finds, and a tour answered as a local optimum has no
// improving 2-opt or Or-opt move in an exhaustive scan. Also: equal
// arguments give equal replies, the work budget ends a large search, and the
// size limits that need long inputs.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Generates small instances, sends each to the worker as text and appends a matching check call to
// a Python script, which runs once after the loop. The i-th group of numbers it prints therefore
// belongs to the i-th remembered reply. The generated distances are whole numbers, so tour lengths
// can be compared for equality. Further tests compare replies with one another or with fixed reply
// text, and one stops a large search by its work budget.
constexpr char kWorker[] = WORKER_S016_BIN;
class Routing : public LibrarySuite<kWorker> {};

const std::string M = "optimization.routing";

// The top-level fields of a record reply, as texts.
std::vector<std::string> fields(const std::string& reply) {
  // An empty result means that the record marker was not found, which the size checks of the
  // callers turn into a failure.
  std::vector<std::string> out;
  const std::size_t v = reply.find("\"v\":[");
  if (v == std::string::npos) return out;
  int depth = 0;
  std::string cur;
  // The scan starts after the five characters of the marker. Commas split only at depth 0, so
  // [120,[0,1,0],5] yields "120", "[0,1,0]" and "5".
  for (std::size_t i = v + 5; i < reply.size(); ++i) {
    const char ch = reply[i];
    // Tested before depth changes: a ] at depth 0 ends the record, while one at depth 1 belongs to
    // a nested list and is kept in the field.
    if (depth == 0 && (ch == ',' || ch == ']')) {
      out.push_back(cur);
      cur.clear();
      if (ch == ']') break;
      continue;
    }
    if (ch == '[') ++depth;
    if (ch == ']') --depth;
    cur += ch;
  }
  return out;
}

std::string flat_matrix(const std::vector<double>& d) { return json_list(d); }

// Integer distances: every sum is exact, so lengths compare exactly.
std::vector<double> random_matrix(std::mt19937_64& rng, int n, bool symmetric) {
  // Entry i * n + j is the distance from i to j, and the diagonal stays zero. The symmetric kind
  // is the Manhattan distance between grid points, so it satisfies the triangle inequality. The
  // other kind draws each direction on its own and need not.
  std::vector<double> d(static_cast<std::size_t>(n * n), 0.0);
  if (symmetric) {
    // The standard leaves the algorithm of this distribution to the library, so the same seed may
    // give other instances elsewhere. The tests therefore check properties and not fixed tours.
    std::uniform_int_distribution<int> coord(0, 40);
    std::vector<int> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = coord(rng), y[i] = coord(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j)
          d[static_cast<std::size_t>(i * n + j)] =
              std::abs(x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)]) +
              std::abs(y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(j)]);
  } else {
    std::uniform_int_distribution<int> w(1, 30);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) d[static_cast<std::size_t>(i * n + j)] = w(rng);
  }
  return d;
}

// check prints four numbers even for an invalid tour, so the groups stay aligned. optimum fixes
// node 0 and tries every order of the rest, 5,040 for eight nodes. improving builds each neighbour
// in full: a 2-opt move reverses a stretch that leaves out position 0, and an Or-opt move puts a
// segment, unreversed, after position g. From 0 1 2 3 4, the segment 1 2 moved after position 3
// gives 0 3 1 2 4.
const char* kTspScript = R"PY(
import itertools
def length(d, n, t):
    return sum(d[t[k] * n + t[k + 1]] for k in range(len(t) - 1))
def optimum(d, n):
    if n == 1:
        return 0.0
    return min(length(d, n, [0] + list(p) + [0]) for p in itertools.permutations(range(1, n)))
def improving(d, n, closed, two, orr, seg):
    t = closed[:n]
    base = length(d, n, closed)
    cands = []
    if two and n >= 3:
        for i in range(1, n - 1):
            for j in range(i + 1, n):
                cands.append(t[:i] + t[i:j + 1][::-1] + t[j + 1:])
    if orr and n >= 4:
        for L in range(1, seg + 1):
            for s in range(1, n - L + 1):
                segm = t[s:s + L]
                for g in range(n):
                    if s - 1 <= g <= s + L - 1:
                        continue
                    rest = []
                    for k in range(n):
                        if s <= k <= s + L - 1:
                            continue
                        rest.append(t[k])
                        if k == g:
                            rest += segm
                    cands.append(rest)
    return any(length(d, n, c + c[:1]) < base - 1e-9 * max(1.0, base) for c in cands)
def check(d, n, closed, two, orr, seg):
    valid = len(closed) == n + 1 and closed[0] == closed[-1] and sorted(closed[:n]) == list(range(n))
    if not valid:
        print(0, 0, 0, 0)
        return
    print(1, optimum(d, n), length(d, n, closed), 1 if improving(d, n, closed, two, orr, seg) else 0)
)PY";

// One request together with the moves it claims to have exhausted. two and orr go to the reference
// scan alone, so they must agree with the function named and its arguments.
struct TspCall {
  std::string function, args;
  bool two, orr;
  int segment;  // as passed; 0 for the greedy tour
};

TEST_F(Routing, TspToursAgainstBruteForce) {
  VORN_NEED_REFERENCE(python_numbers("print(1)\n", "s016_routing_python").size() == 1, "python3");
  std::mt19937_64 rng(16);
  std::string script = kTspScript;
  struct Seen {
    int status;
    double length;
  };
  std::vector<Seen> seen;
  int local_optima = 0;
  for (int trial = 0; trial < 24; ++trial) {
    // Sizes run from 4 to 8, small enough to try every order. The size repeats every five trials
    // and the matrix kind every two, so each size meets both kinds.
    const int n = 4 + trial % 5;
    const std::vector<double> d = random_matrix(rng, n, trial % 2 == 0);
    const std::string D = flat_matrix(d), N = std::to_string(n);
    const std::vector<TspCall> calls = {
        {"tsp_two_opt", "[" + D + "," + N + ",100]", true, false, 1},
        {"tsp_or_opt", "[" + D + "," + N + ",100,3]", false, true, 3},
        {"tsp_local_search", "[" + D + "," + N + ",100,true,true,2]", true, true, 2},
        {"tsp_iterated_local_search", "[" + D + "," + N + ",100,3,6," + std::to_string(trial * 7 + 1) + "]", true,
         true, 3},
        {"tsp_greedy_flat", "[" + D + "," + N + "]", false, false, 0},
    };
    for (const TspCall& c : calls) {
      const std::string reply = call(M, c.function, c.args);
      EXPECT_EQ(call(M, c.function, c.args), reply) << "same arguments, same reply: " << c.function;
      const std::vector<std::string> f = fields(reply);
      ASSERT_EQ(f.size(), 22u) << reply;
      // 120 is the claim of a local optimum, which the reference tests below. With 121 no such
      // claim is made, and a remaining improvement is accepted.
      const int status = std::stoi(f[0]);
      EXPECT_TRUE(status == 120 || status == 121) << reply;
      if (status == 120) ++local_optima;
      const int seg = std::stoi(f[12]);
      // The segment limit is cut to n - 2, and below 2 it is 1.
      int expected_seg = std::min(c.segment, n - 2);
      if (c.segment == 0) expected_seg = 0;
      else if (expected_seg < 2) expected_seg = 1;
      EXPECT_EQ(seg, expected_seg) << reply;
      seen.push_back({status, std::stod(f[4])});
      // The script gets the segment limit the worker reported, raised to at least 1, so the scan
      // covers the moves that were declared and not those requested.
      script += "check(" + D + "," + N + "," + f[5] + "," + (c.two ? "True" : "False") + "," +
                (c.orr ? "True" : "False") + "," + std::to_string(std::max(seg, 1)) + ")\n";
    }
  }
  EXPECT_GT(local_optima, 0);
  const std::vector<double> ref = python_numbers(script, "s016_routing_tsp_brute_force");
  ASSERT_EQ(ref.size(), 4 * seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const double valid = ref[4 * i], opt = ref[4 * i + 1], len = ref[4 * i + 2], better = ref[4 * i + 3];
    EXPECT_EQ(valid, 1.0) << "tour " << i;
    // Exact equality holds because sums of small integers have no rounding in a double.
    EXPECT_EQ(seen[i].length, len) << "tour " << i << ": reported length against the recomputed one";
    EXPECT_GE(seen[i].length, opt) << "tour " << i << ": shorter than the optimum";
    // The scan result counts for status 120 alone. For the greedy tour both move flags are false,
    // so the script has no neighbours to try.
    if (seen[i].status == 120) {
      EXPECT_EQ(better, 0.0) << "tour " << i << ": a declared move still improves it";
    }
  }
}

// The two calls share the pass limit and segment 3 and allow both kinds of move, so without kicks
// the whole reply must match except for the seed in the last field.
TEST_F(Routing, IteratedSearchWithoutKicksIsTheLocalSearch) {
  std::mt19937_64 rng(5);
  for (int n : {5, 9, 14}) {
    const std::string D = flat_matrix(random_matrix(rng, n, n != 9)), N = std::to_string(n);
    std::string ils = call(M, "tsp_iterated_local_search", "[" + D + "," + N + ",50,3,0,12345]");
    std::string ls = call(M, "tsp_local_search", "[" + D + "," + N + ",50,true,true,3]");
    // Checked first because replace throws when it is given npos as position.
    ASSERT_NE(ils.rfind(",12345]}}"), std::string::npos) << ils;
    // The nine characters replaced are the comma, the five digits and the three closing brackets.
    // The local search reports 0 there, so the replies can then be compared as whole texts.
    ils.replace(ils.rfind(",12345]}}"), 9, ",0]}}");
    EXPECT_EQ(ils, ls);
  }
}

TEST_F(Routing, KicksAreReproducibleAndNeverLengthenTheBest) {
  std::mt19937_64 rng(9);
  const int n = 12;
  const std::string D = flat_matrix(random_matrix(rng, n, true)), N = std::to_string(n);
  const std::string once = call(M, "tsp_local_search", "[" + D + "," + N + ",500,true,true,3]");
  // The last seed is 2^53 + 1, which a double cannot represent. Its exact echo in the final field
  // shows that it was handled as an integer.
  for (const char* seed : {"1", "2", "9007199254740993"}) {
    const std::string args = "[" + D + "," + N + ",500,3,20," + seed + "]";
    const std::string a = call(M, "tsp_iterated_local_search", args);
    EXPECT_EQ(call(M, "tsp_iterated_local_search", args), a);
    const std::vector<std::string> f = fields(a), g = fields(once);
    ASSERT_EQ(f.size(), 22u) << a;
    // At most, not less: the kicks may find nothing better, but the answer must not be longer than
    // the local search with the same limits.
    EXPECT_LE(std::stod(f[4]), std::stod(g[4])) << a;
    EXPECT_EQ(f[17], "20") << a;
    EXPECT_EQ(f[21], seed) << a;
  }
}

// A large instance: one 2-opt pass costs about 720,000 evaluations, so the
// budget ends the search long before a local optimum.
TEST_F(Routing, WorkBudgetEndsALargeSearch) {
  std::mt19937_64 rng(1200);
  const int n = 1200;
  std::uniform_int_distribution<int> coord(0, 9999);
  std::vector<int> x(n), y(n);
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = coord(rng), y[static_cast<std::size_t>(i)] = coord(rng);
  std::string D = "[";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double dx = x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)];
      const double dy = y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(j)];
      // Rounding to whole numbers keeps sums exact and lets the matrix be written as integers. The
      // test on i and j leaves out the comma before the very first entry.
      D += (i || j ? "," : "") + std::to_string(static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy))));
    }
  D += "]";
  // The greedy tour on the same matrix is the baseline: the length field 2-opt reports for its
  // start must equal it as text, and the final length must be smaller.
  const std::vector<std::string> greedy = fields(call(M, "tsp_greedy_flat", "[" + D + ",1200]"));
  const std::vector<std::string> f = fields(call(M, "tsp_two_opt", "[" + D + ",1200,65536]"));
  ASSERT_EQ(f.size(), 22u);
  ASSERT_EQ(greedy.size(), 22u);
  EXPECT_EQ(f[0], "121");
  EXPECT_EQ(f[9], "false");
  EXPECT_LT(std::stod(f[4]), std::stod(greedy[4]));
  EXPECT_EQ(f[7], greedy[4]);
  // Every evaluation costs one unit of the 2^25: the count stays below it.
  EXPECT_LT(std::stoll(f[15]), 33554432LL);
  // The lower bound is 2^25 less three times n squared, 33,554,432 - 4,320,000 = 29,234,432. It
  // shows that the search ran until its budget was nearly spent and did not stop early for another
  // reason.
  EXPECT_GT(std::stoll(f[15]), 33554432LL - 3 * 1200LL * 1200LL);
}

// optimum cuts each order of the customers into at most as many non-empty routes as there are
// vehicles; order 1 2 3 with a cut at 1 gives 1 and 2 3. route_ok waits when a vehicle is early:
// arriving at 4 with ready 10 starts service at 10, and 3 units of service mean leaving at 13. An
// empty ready list turns all time checks off. An unsolvable instance prints -1 as its optimum.
const char* kVrpScript = R"PY(
import itertools
def routes_of(order, cuts):
    out, start = [], 0
    for c in cuts + [len(order)]:
        out.append(list(order[start:c]))
        start = c
    return out
def route_ok(inst, r):
    d, n, dem, cap, ready, due, serv = inst
    if sum(dem[c] for c in r) > cap + 1e-9:
        return False, 0.0
    t = ready[0] if ready else 0.0
    prev, dist = 0, 0.0
    for c in r:
        dist += d[prev * n + c]
        if ready:
            t = max(ready[c], t + d[prev * n + c])
            if t > due[c] + 1e-9:
                return False, 0.0
            t += serv[c]
        prev = c
    dist += d[prev * n]
    if ready and t + d[prev * n] > due[0] + 1e-9:
        return False, 0.0
    return True, dist
def optimum(inst, vehicles):
    n = inst[1]
    best = None
    for order in itertools.permutations(range(1, n)):
        for k in range(0, min(vehicles, n - 1)):
            for cuts in itertools.combinations(range(1, n - 1), k):
                total, ok = 0.0, True
                for r in routes_of(order, list(cuts)):
                    good, dist = route_ok(inst, r)
                    if not good:
                        ok = False
                        break
                    total += dist
                if ok and (best is None or total < best):
                    best = total
    return best
def check(inst, vehicles, status, nodes, offsets, total):
    opt = optimum(inst, vehicles)
    if status in (120, 121):
        n = inst[1]
        routes = [nodes[offsets[k]:offsets[k + 1]] for k in range(len(offsets) - 1)]
        once = sorted(nodes) == list(range(1, n))
        fine = all(route_ok(inst, r)[0] and r for r in routes) and len(routes) <= vehicles
        mine = sum(route_ok(inst, r)[1] for r in routes)
        print(1 if once and fine else 0, mine, -1 if opt is None else opt)
    else:
        print(1, total, -1 if opt is None else opt)
)PY";

TEST_F(Routing, VehicleRoutesAgainstBruteForce) {
  VORN_NEED_REFERENCE(python_numbers("print(1)\n", "s016_routing_python").size() == 1, "python3");
  std::mt19937_64 rng(222);
  std::string script = kVrpScript;
  struct Seen {
    int status;
    double total;
  };
  std::vector<Seen> seen;
  int solved = 0, improved = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 3 + trial % 4;
    // Both this flag and the number of vehicles come from trial % 3, so the instances with time
    // windows are the ones with three vehicles.
    const bool tw = trial % 3 == 2;
    const std::vector<double> d = random_matrix(rng, n, trial % 2 == 0);
    std::uniform_int_distribution<int> dem(1, 6);
    std::vector<double> demands(static_cast<std::size_t>(n), 0.0), ready(static_cast<std::size_t>(n), 0.0),
        due(static_cast<std::size_t>(n), 400.0), service(static_cast<std::size_t>(n), 0.0);
    // Starts at 1 because node 0 is the depot and keeps demand 0.
    for (int i = 1; i < n; ++i) demands[static_cast<std::size_t>(i)] = dem(rng);
    // Capacity is 6 to 10 and a demand at most 6, so every customer fits a vehicle alone. Without
    // windows, an instance can fail only because there are too few vehicles.
    const double capacity = 6 + trial % 5;
    const int vehicles = 1 + trial % 3;
    if (tw) {
      std::uniform_int_distribution<int> at(0, 60), width(10, 60), serv(0, 5);
      for (int i = 1; i < n; ++i) {
        ready[static_cast<std::size_t>(i)] = at(rng);
        // The window is at least 10 wide, so it is never empty. It can still close before a
        // vehicle gets there, which makes some instances unsolvable.
        due[static_cast<std::size_t>(i)] = ready[static_cast<std::size_t>(i)] + width(rng);
        service[static_cast<std::size_t>(i)] = serv(rng);
      }
      // The depot's due time limits the return of each route, not just the visits; its ready and
      // service times stay 0.
      due[0] = 150;
    }
    const std::string D = flat_matrix(d), N = std::to_string(n), seed = std::to_string(trial + 3);
    const std::string args =
        tw ? "[" + D + "," + N + "," + json_list(demands) + "," + json_number(capacity) + "," +
                 std::to_string(vehicles) + "," + json_list(ready) + "," + json_list(due) + "," + json_list(service) +
                 ",50,4," + seed + "]"
           : "[" + D + "," + N + "," + json_list(demands) + "," + json_number(capacity) + "," +
                 std::to_string(vehicles) + ",50,4," + seed + "]";
    const std::string function = tw ? "vrp_time_window_solve" : "vrp_capacity_solve";
    const std::string reply = call(M, function, args);
    EXPECT_EQ(call(M, function, args), reply) << "same arguments, same reply";
    const std::vector<std::string> f = fields(reply);
    ASSERT_EQ(f.size(), 28u) << reply;
    const int status = std::stoi(f[0]);
    EXPECT_TRUE(status >= 120 && status <= 123) << reply;
    if (status == 120 || status == 121) {
      ++solved;
      // Counts the answers that report at least one improving move, so that the check after the
      // loop can tell whether the improvement phase ran at all.
      if (f[25] != "0") ++improved;
      // The module's own audit of its answer: feasible, the same total.
      const std::string audit = call(M, "vrp_check",
                                     "[" + D + "," + N + "," + json_list(demands) + "," + json_number(capacity) + "," +
                                         (tw ? json_list(ready) + "," + json_list(due) + "," + json_list(service)
                                             : std::string("[],[],[]")) +
                                         "," + f[10] + "," + f[11] + "]");
      const std::vector<std::string> a = fields(audit);
      ASSERT_EQ(a.size(), 22u) << audit;
      EXPECT_EQ(a[5], "true") << audit;
      EXPECT_EQ(a[11], f[8]) << audit;
    }
    seen.push_back({status, std::stod(f[8])});
    // A Python tuple in the order in which the script unpacks it. Without windows the three time
    // lists are empty, which switches the time checks off there.
    const std::string inst = "(" + D + "," + N + "," + json_list(demands) + "," + json_number(capacity) + "," +
                             (tw ? json_list(ready) + "," + json_list(due) + "," + json_list(service)
                                 : std::string("[],[],[]")) +
                             ")";
    script += "check(" + inst + "," + std::to_string(vehicles) + "," + f[0] + "," + f[10] + "," + f[11] + "," +
              f[8] + ")\n";
  }
  EXPECT_GT(solved, 10);
  EXPECT_GT(improved, 0) << "no answer took an improving move";
  const std::vector<double> ref = python_numbers(script, "s016_routing_vrp_brute_force");
  // Three numbers per instance are printed whatever the status, so the index arithmetic below
  // holds for unsolved instances too.
  ASSERT_EQ(ref.size(), 3 * seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const double ok = ref[3 * i], mine = ref[3 * i + 1], opt = ref[3 * i + 2];
    if (seen[i].status == 120 || seen[i].status == 121) {
      EXPECT_EQ(ok, 1.0) << "instance " << i << ": the answer breaks a capacity, a window or a visit";
      EXPECT_NEAR(seen[i].total, mine, 1e-9) << "instance " << i;
      // An optimum of -1 would make this bound empty, but the check that the routes are feasible
      // already fails if no solution exists.
      EXPECT_GE(seen[i].total, opt - 1e-9) << "instance " << i << ": shorter than the optimum";
    }
    // 123 claims a proof, so the exhaustive search must have found nothing. Status 122 makes no
    // claim that is tested here.
    if (seen[i].status == 123) {
      EXPECT_EQ(opt, -1.0) << "instance " << i << ": proven infeasible, yet solvable";
    }
  }
}

TEST_F(Routing, LimitsThatNeedLongInputs) {
  // Points on a line: the distance is the index difference, so the matrix is symmetric, its
  // smallest distance between different nodes is 1 and its largest is 96.
  std::string D = "[";
  for (int i = 0; i < 97; ++i)
    for (int j = 0; j < 97; ++j) D += (i || j ? "," : "") + std::to_string(std::abs(i - j));
  D += "]";
  EXPECT_EQ(call(M, "distance_matrix_check", "[" + D + ",97]"),
            R"({"result":{"__corvane_struct":"RouteMatrixCensus","v":[120,97,true,0.0,-1,-1,true,1.0,96.0,0,false,)"
            R"(false,-1.0,-1]}})");
  // The list is left open so that each call can close it as it stands, with 4096 entries, or add
  // one more first.
  std::string ones = "[1";
  for (int i = 1; i < 4096; ++i) ones += ",1";
  // 4096 unit demands against a capacity of 4096 fill one vehicle exactly, so the bound is 1 and
  // not 2. One more entry is refused with 125, and the count is still reported.
  EXPECT_EQ(call(M, "vrp_vehicle_bound", "[" + ones + "],4096]"),
            R"({"result":{"__corvane_struct":"RouteVehicleBound","v":[120,4096,true,1,1,1,4096.0,1.0,0,-1]}})");
  EXPECT_EQ(call(M, "vrp_vehicle_bound", "[" + ones + ",1],4096]"),
            R"({"result":{"__corvane_struct":"RouteVehicleBound","v":[125,4097,false,0,0,0,0.0,0.0,0,-1]}})");
  // The capacity rule comes before the count rule.
  EXPECT_EQ(call(M, "vrp_vehicle_bound", "[" + ones + ",1],0]"),
            R"({"result":{"__corvane_struct":"RouteVehicleBound","v":[128,4097,false,0,0,0,0.0,0.0,0,-1]}})");
  // Or-opt segments: cut to n - 2 and reported so.
  const std::vector<std::string> f = fields(call(M, "tsp_or_opt", "[" + D + ",97,0,500]"));
  ASSERT_EQ(f.size(), 22u);
  // 97 - 2 = 95, the same cut that expected_seg models for the small tours.
  EXPECT_EQ(f[12], "95");
}

}  // namespace
}  // namespace vorn::testing
