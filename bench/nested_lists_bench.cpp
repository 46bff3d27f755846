// Nested list arguments decoded by the call codec, on one thread, side by
// side with simdjson's on-demand parse of the same request into the same
// vectors: many tiny rows (the allocation per row is the cost), short rows
// and long rows, and flat lists of numbers. Each figure is the median of the
// runs' CPU times. Every run starts on a trimmed heap, as a worker's decoding
// does after a large request: neither side takes over the heap the other
// freed (free pages for one, a heap trimmed by its frees for the other),
// which swings either side's time by a third.
//
//   nested_lists_bench [repetitions [case]]   (default 5, every case; case 1-10 runs one)
//   nested_lists_bench pool [repetitions [case]]
//   nested_lists_bench worker [repetitions [case]]
//
// The worker form sends the same arguments to a worker in a call that takes
// them (json.writer.json_build_object for rows of strings, matrix_ops.
// matrix_norm_inf for rows of numbers, linalg.vec_norm for a flat list) and
// prints the median wall time of the round trip, request text sent to reply
// read back, beside simdjson's parse in process (median CPU, one thread).
// The request goes to one worker that answers every repetition twice: once
// after the other side's turn (the worker idle for longer than it keeps
// memory for the next request) and once right after its own reply (back to
// back, finding what the last request left it); VORN_NESTED_WORKER_DIR names
// another build's directory to measure in place of this tree's workers, and
// VORN_NESTED_BASE_DIR one to measure beside them in turns (replies must
// match byte for byte).
//
// The pool form decodes dataset-sized texts as a worker decodes a resident
// dataset (the call codec's number list and matrix types, on the whole pool,
// strings among them read the slow way) and
// prints the median CPU time of all threads per text byte, element and row,
// and of freeing the value: what a decoding's charge in steps should match.
// The first repetition, on memory the process never held, is shown beside
// it; run one case a process for a fresh heap.
#include <malloc.h>
#include <simdjson.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/json_index.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "support/test_client.h"

namespace {

int g_reps = 5;

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs f as one task of the worker pool: a pool loop inside a task runs on
// its thread, so the codec's chunks are read one after another.
double cpu_ms_of(const std::function<void()>& f, bool trimmed = true) {
  if (trimmed) ::malloc_trim(0);
  const double a = cpu_ms();
  vorn::parallel::parallel_for(2, [&](int64_t k) {
    if (k == 0) f();
  });
  return cpu_ms() - a;
}

// The medians of f's and g's CPU times, run in turns.
std::pair<double, double> medians_ms(const std::function<void()>& f, const std::function<void()>& g) {
  std::vector<double> a, b;
  for (int i = 0; i < g_reps; ++i) {
    a.push_back(cpu_ms_of(f));
    b.push_back(cpu_ms_of(g));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

std::string request(const std::string& arg) {
  return R"({"type":"library_execute","module":"m","function":"f","args":[)" + arg + "]}";
}

// The first argument of the request, as the worker's dispatcher finds it.
std::string_view first_arg(const std::string& req) {
  std::vector<std::string_view> args;
  vorn::json::get_array_elements(req, "args", args);
  return args[0];
}

template <class Row>
std::size_t simdjson_rows(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
  simdjson::ondemand::document doc = parser.iterate(text);
  std::vector<Row> out;
  for (auto first : doc["args"].get_array()) {
    for (auto row : first.get_array()) {
      auto& r = out.emplace_back();
      for (auto x : row.get_array()) {
        if constexpr (std::is_same_v<Row, std::vector<double>>) {
          r.push_back(double(x));
        } else {
          r.emplace_back(std::string_view(x));
        }
      }
    }
    break;
  }
  return out.size();
}

std::size_t simdjson_list(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
  simdjson::ondemand::document doc = parser.iterate(text);
  std::vector<double> out;
  for (auto first : doc["args"].get_array()) {
    for (auto x : first.get_array()) out.push_back(double(x));
    break;
  }
  return out.size();
}

enum class Shape { strings, rows, list };

struct Case {
  const char* name;
  std::string arg;
  Shape shape;
};

struct PoolCase {
  const char* name;
  const vorn::codec::WireType* type;
  std::string text;
  double elements, rows;
};

template <class T>
void pool_case(const PoolCase& c) {
  std::vector<double> decode, release;
  for (int i = 0; i < g_reps; ++i) {
    auto value = std::make_unique<T>();
    const double a = cpu_ms();
    c.type->decode(c.text, value.get());
    const double b = cpu_ms();
    value.reset();
    release.push_back(cpu_ms() - b);
    decode.push_back(b - a);
  }
  const double first = decode[0];
  std::sort(decode.begin(), decode.end());
  std::sort(release.begin(), release.end());
  const double ms = decode[decode.size() / 2], free_ms = release[release.size() / 2];
  std::printf("| %s | %.1f | %.0f | %.0f | %.2f | %.2f | %s | %.0f |\n", c.name,
              static_cast<double>(c.text.size()) / 1e6, first, ms, ms * 1e6 / static_cast<double>(c.text.size()),
              ms * 1e6 / c.elements, c.rows > 0 ? std::to_string(ms * 1e6 / c.rows).substr(0, 6).c_str() : "-",
              free_ms);
}

int pool_main(const std::function<std::string(std::size_t, std::size_t, int)>& rows_of, int only) {
  auto strings_of = [&](std::size_t n, std::size_t len, bool rows) {
    std::string t = "[";
    const std::string s(len, 'a');
    for (std::size_t i = 0; i < n; ++i) {
      if (i) t += ',';
      t += rows ? "[\"" + s + "\"]" : "\"" + s + "\"";
    }
    return t + "]";
  };
  auto list_of = [&](std::size_t width, int digits) {
    const std::string t = rows_of(1, width, digits);
    return t.substr(1, t.size() - 2);
  };
  using vorn::codec::kFloat64List, vorn::codec::kInt64List, vorn::codec::kFloat64Matrix;
  const std::vector<PoolCase> cases = {
      {"Float64 list, 30,000,000 zeros", &kFloat64List, list_of(30'000'000, 0), 30e6, 0},
      {"Int list, 30,000,000 zeros", &kInt64List, list_of(30'000'000, 0), 30e6, 0},
      {"Float64 list, 4,000,000 doubles (6 decimals)", &kFloat64List, list_of(4'000'000, 6), 4e6, 0},
      {"Float64 matrix, 14,000,000 rows [0]", &kFloat64Matrix, rows_of(14'000'000, 1, 0), 14e6, 14e6},
      {"Float64 matrix, 2,000,000 rows of 4 (3 decimals)", &kFloat64Matrix, rows_of(2'000'000, 4, 3), 8e6, 2e6},
      {"Float64 matrix, 20,000 rows of 200 (6 decimals)", &kFloat64Matrix, rows_of(20'000, 200, 6), 4e6, 2e4},
      {"Float64 list, 10,000,000 strings of 8 bytes", &kFloat64List, strings_of(10'000'000, 8, false), 10e6, 0},
      {"Float64 matrix, 13,421,710 rows [\"\"]", &kFloat64Matrix, strings_of(13'421'710, 0, true), 13421710,
       13421710},
  };
  std::printf("nested_lists_bench pool: %d repetitions, median CPU of all threads\n\n", g_reps);
  std::printf("| text | MB | first ms | decode ms | ns/byte | ns/element | ns/row | free ms |\n"
              "|---|---|---|---|---|---|---|---|\n");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const PoolCase& c = cases[k];
    if (only > 0 && static_cast<std::size_t>(only) != k + 1) continue;
    if (c.type == &kFloat64List) pool_case<std::vector<double>>(c);
    else if (c.type == &kInt64List) pool_case<std::vector<int64_t>>(c);
    else pool_case<std::vector<std::vector<double>>>(c);
  }
  return 0;
}

// The worker build that holds a module, in the directory `dir` names (this
// tree's build when it is not set).
std::string worker_binary(const char* dir, const char* build) {
  const char* d = std::getenv(dir);
  return std::string(d && *d ? d : WORKER_DIR) + "/worker_" + build;
}

struct Worker {
  std::unique_ptr<vorn::testing::WorkerProcess> process;
  std::unique_ptr<vorn::testing::Client> client;
};

double wall_ms_since(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

// The round trip of `frame` through the worker of `build` in `dir`
// (started on first use), in ms; the reply in `reply`.
double round_trip_ms(Worker& w, const char* dir, const char* build, const std::string& frame, std::string& reply) {
  if (!w.process) {
    w.process = std::make_unique<vorn::testing::WorkerProcess>(worker_binary(dir, build));
    w.client = std::make_unique<vorn::testing::Client>(w.process->connect());
  }
  const auto a = std::chrono::steady_clock::now();
  std::optional<std::string> r;
  if (w.client->send_raw(frame)) r = w.client->read_frame();
  const double ms = wall_ms_since(a);
  reply = r ? std::move(*r) : std::string("connection closed");
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The round trip of each case's request through a worker, beside
// simdjson's parse of the same text (and the workers of the build
// VORN_NESTED_BASE_DIR names, when set), in turns.
int worker_main(const std::vector<Case>& cases, int only) {
  const char* base_dir = std::getenv("VORN_NESTED_BASE_DIR");
  const bool base = base_dir && *base_dir;
  simdjson::ondemand::parser parser(std::size_t{80} << 20);
  std::printf("nested_lists_bench worker: %d repetitions, median ms (round trip: wall; simdjson: CPU, one thread)%s\n\n",
              g_reps, base ? "; before: the workers of VORN_NESTED_BASE_DIR, replies compared" : "");
  std::printf("| arguments | request MB | call | after idle | back to back | %ssimdjson | ratio idle | ratio back to back "
              "| simdjson, warm heap | ratio idle, warm | ratio back to back, warm | reply |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|%s\n",
              base ? "before: idle | before: back to back | " : "", base ? "---|---|" : "");
  Worker workers[2], before[2];
  int bad = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    if (only > 0 && static_cast<std::size_t>(only) != k + 1) continue;
    const int which = c.shape == Shape::rows ? 1 : 0;
    const char* build = which == 1 ? "s013" : "s012";
    const char* call = c.shape == Shape::strings ? "json.writer.json_build_object"
                       : c.shape == Shape::rows  ? "matrix_ops.matrix_norm_inf"
                                                 : "linalg.vec_norm";
    const std::string call_s(call);
    const std::size_t dot = call_s.rfind('.');
    const std::string req = R"({"type":"library_execute","module":")" + call_s.substr(0, dot) +
                            R"(","function":")" + call_s.substr(dot + 1) + R"(","args":[)" + c.arg + "]}";
    const auto n = static_cast<uint32_t>(req.size());
    const std::string frame =
        std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)} +
        req;
    const simdjson::padded_string padded(req);
    std::vector<double> ours, ours_next, old, old_next, peer, warm;
    std::string reply, old_reply;
    for (int i = 0; i < g_reps; ++i) {
      ours.push_back(round_trip_ms(workers[which], "VORN_NESTED_WORKER_DIR", build, frame, reply));
      ours_next.push_back(round_trip_ms(workers[which], "VORN_NESTED_WORKER_DIR", build, frame, reply));
      if (base) {
        old.push_back(round_trip_ms(before[which], "VORN_NESTED_BASE_DIR", build, frame, old_reply));
        old_next.push_back(round_trip_ms(before[which], "VORN_NESTED_BASE_DIR", build, frame, old_reply));
        if (old_reply != reply) ++bad;
      }
      const auto parse = [&] {
        if (c.shape == Shape::strings) simdjson_rows<std::vector<std::string>>(parser, padded);
        else if (c.shape == Shape::rows) simdjson_rows<std::vector<double>>(parser, padded);
        else simdjson_list(parser, padded);
      };
      peer.push_back(cpu_ms_of(parse));
      // As a long-running process parses: on the heap its last parse left.
      warm.push_back(cpu_ms_of(parse, false));
    }
    if (reply.rfind("{\"result\":", 0) != 0) ++bad;
    const double o = median(ours), o2 = median(ours_next), p = median(peer), pw = median(warm);
    std::string shown = reply.size() > 40 ? reply.substr(0, 37) + "..." : reply;
    std::string before_ms = base ? std::to_string(static_cast<int>(std::lround(median(old)))) + " | " +
                                       std::to_string(static_cast<int>(std::lround(median(old_next)))) + " | "
                                 : "";
    std::printf("| %s | %.1f | %s | %.0f | %.0f | %s%.0f | %.2f | %.2f | %.0f | %.2f | %.2f | %s |\n", c.name,
                static_cast<double>(req.size()) / 1e6, call, o, o2, before_ms.c_str(), p, o / p, o2 / p, pw, o / pw,
                o2 / pw, shown.c_str());
  }
  if (bad) std::printf("\nREPLIES NOT RESULTS OR DIFFERENT FROM BEFORE: %d\n", bad);
  return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pool = argc > 1 && std::string(argv[1]) == "pool";
  const bool worker = argc > 1 && std::string(argv[1]) == "worker";
  if (pool || worker) ++argv, --argc;
  if (argc > 1) g_reps = std::max(1, std::atoi(argv[1]));
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> unit(0, 1);
  // Values of `digits` decimals in [0, 1) (none: zeros), so that every
  // request fits a frame.
  auto rows_of = [&](std::size_t rows, std::size_t width, int digits) {
    const double scale = std::pow(10.0, digits);
    std::string t = "[";
    for (std::size_t r = 0; r < rows; ++r) {
      t += r ? ",[" : "[";
      for (std::size_t c = 0; c < width; ++c) {
        if (c) t += ',';
        if (digits > 0) vorn::num::append_float64(t, std::round(unit(rng) * scale) / scale);
        else t += '0';
      }
      t += ']';
    }
    return t + "]";
  };
  if (pool) return pool_main(rows_of, only);
  std::string empty_strings = "[";
  for (std::size_t r = 0; r < 13'421'710; ++r) empty_strings += r ? R"(,[""])" : R"([""])";
  empty_strings += "]";

  // A flat list: the one row of rows_of without its outer brackets.
  auto list_of = [&](std::size_t width, int digits) {
    const std::string t = rows_of(1, width, digits);
    return t.substr(1, t.size() - 2);
  };

  std::string empty_rows = "[";
  for (std::size_t r = 0; r < 16'000'000; ++r) empty_rows += r ? ",[]" : "[]";
  empty_rows += "]";
  // Three strings of 1 to 7 bytes a row.
  std::string short_strings = "[";
  const char* words[] = {"ab", "cdef", "g", "hijklmn", "op", "qrstu", "vwx"};
  for (std::size_t r = 0; r < 3'000'000; ++r) {
    short_strings += r ? ",[" : "[";
    for (std::size_t c = 0; c < 3; ++c) short_strings += std::string(c ? ",\"" : "\"") + words[(r + c) % 7] + '"';
    short_strings += ']';
  }
  short_strings += "]";

  // Pairs of strings a row: empty ones, and of 2 and 3 bytes.
  auto pairs_of = [](std::size_t rows, const char* row) {
    std::string t = "[";
    for (std::size_t r = 0; r < rows; ++r) (t += r ? "," : "") += row;
    return t + "]";
  };

  std::vector<Case> cases = {
      {"13,421,710 rows [\"\"]", empty_strings, Shape::strings},
      {"16,777,136 rows [0]", rows_of(16'777'136, 1, 0), Shape::rows},
      {"2,000,000 rows of 4 doubles (3 decimals)", rows_of(2'000'000, 4, 3), Shape::rows},
      {"20,000 rows of 200 doubles (6 decimals)", rows_of(20'000, 200, 6), Shape::rows},
      {"a list of 30,000,000 zeros", list_of(30'000'000, 0), Shape::list},
      {"a list of 4,000,000 doubles (6 decimals)", list_of(4'000'000, 6), Shape::list},
      {"16,000,000 rows []", empty_rows, Shape::strings},
      {"3,000,000 rows of 3 short strings", short_strings, Shape::strings},
      {"8,000,000 rows [\"\",\"\"]", pairs_of(8'000'000, R"(["",""])"), Shape::strings},
      {"5,000,000 rows [\"abc\",\"de\"]", pairs_of(5'000'000, R"(["abc","de"])"), Shape::strings},
  };

  if (worker) return worker_main(cases, only);
  simdjson::ondemand::parser parser(std::size_t{80} << 20);
  std::printf("nested_lists_bench: %d repetitions, median CPU ms, one thread\n\n", g_reps);
  std::printf("| arguments | request MB | codec | simdjson | ratio |\n|---|---|---|---|---|\n");
  int bad = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    if (only > 0 && static_cast<std::size_t>(only) != k + 1) continue;
    const std::string req = request(c.arg);
    const simdjson::padded_string padded(req);
    std::size_t n_ours = 0, n_peer = 0;
    std::pair<double, double> times;
    if (c.shape == Shape::strings)
      times = medians_ms(
          [&] { n_ours = vorn::codec::decode<std::vector<std::vector<std::string>>>(first_arg(req)).size(); },
          [&] { n_peer = simdjson_rows<std::vector<std::string>>(parser, padded); });
    else if (c.shape == Shape::rows)
      times = medians_ms([&] { n_ours = vorn::codec::decode<std::vector<std::vector<double>>>(first_arg(req)).size(); },
                         [&] { n_peer = simdjson_rows<std::vector<double>>(parser, padded); });
    else
      times = medians_ms([&] { n_ours = vorn::codec::decode<std::vector<double>>(first_arg(req)).size(); },
                         [&] { n_peer = simdjson_list(parser, padded); });
    const auto [ours, peer] = times;
    if (n_ours != n_peer) ++bad;
    std::printf("| %s | %.1f | %.0f | %.0f | %.2f |\n", c.name, static_cast<double>(req.size()) / 1e6, ours, peer,
                ours / peer);
  }
  if (bad) std::printf("\nROW COUNTS DIFFER in %d cases\n", bad);
  return bad ? 1 : 0;
}
