// Nested list arguments decoded by the call codec, on one thread, side by
// side with simdjson's on-demand parse of the same request into the same
// vectors: many tiny rows (the allocation per row is the cost), short rows
// and long rows, and flat lists of numbers. Each figure is the median of the
// runs' CPU times. Every run starts on a trimmed heap, as a worker's decoding
// does after a large request: neither side takes over the heap the other
// freed (free pages for one, a heap trimmed by its frees for the other),
// which swings either side's time by a third.
//
//   nested_lists_bench [repetitions [case]]   (default 5, every case; case 1-8 runs one)
//   nested_lists_bench pool [repetitions [case]]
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/json_index.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/parallel.h"

namespace {

int g_reps = 5;

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs f as one task of the worker pool: a pool loop inside a task runs on
// its thread, so the codec's chunks are read one after another.
double cpu_ms_of(const std::function<void()>& f) {
  ::malloc_trim(0);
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

}  // namespace

int main(int argc, char** argv) {
  const bool pool = argc > 1 && std::string(argv[1]) == "pool";
  if (pool) ++argv, --argc;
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

  std::vector<Case> cases = {
      {"13,421,710 rows [\"\"]", empty_strings, Shape::strings},
      {"16,777,136 rows [0]", rows_of(16'777'136, 1, 0), Shape::rows},
      {"2,000,000 rows of 4 doubles (3 decimals)", rows_of(2'000'000, 4, 3), Shape::rows},
      {"20,000 rows of 200 doubles (6 decimals)", rows_of(20'000, 200, 6), Shape::rows},
      {"a list of 30,000,000 zeros", list_of(30'000'000, 0), Shape::list},
      {"a list of 4,000,000 doubles (6 decimals)", list_of(4'000'000, 6), Shape::list},
      {"16,000,000 rows []", empty_rows, Shape::strings},
      {"3,000,000 rows of 3 short strings", short_strings, Shape::strings},
  };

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
