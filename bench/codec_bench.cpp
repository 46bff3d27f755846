// The library call codec at scale: decoding large arguments and encoding
// large results, in process and through a real worker, side by side with
// simdjson's parse and extract, a std::from_chars loop and a std::to_chars
// loop on the same text. With VORN_BASE_WORKER naming a worker built from
// an earlier tree, every reply is also checked against that worker's.
//
//   codec_bench [repetitions]      (default 5; medians are printed)
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/codec.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/sha256.h"
#include "support/test_client.h"

namespace {

using vorn::testing::Client;
using vorn::testing::WorkerProcess;

int g_reps = 5;
volatile unsigned g_sink = 0;  // keeps the loops' output alive

// Runs f reps times and returns the middle time after sorting. With an even count that is the
// upper of the two middle ones: 4 runs give t[2], the third smallest. reps must be at least 1, or
// t[0] is read from an empty list. The default is read at each call, so the count main takes from
// the command line applies.
double median_ms(const std::function<void()>& f, int reps = g_reps) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The order of the members matters: process is built first because client connects through it, and
// client is destroyed first, while the process object still exists.
struct Peer {
  std::unique_ptr<WorkerProcess> process;
  std::unique_ptr<Client> client;
  explicit Peer(const std::string& binary)
      : process(std::make_unique<WorkerProcess>(binary)), client(std::make_unique<Client>(process->connect())) {}
  // One blocking round trip. A lost connection ends the whole program with status 1, so callers
  // never see a missing reply.
  std::string ask(const std::string& request) {
    auto r = client->request(request);
    if (!r) {
      std::fprintf(stderr, "connection closed\n");
      std::exit(1);
    }
    return *r;
  }
};

std::string list_text(const std::vector<double>& v) {
  std::string t = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) t += ',';
    vorn::num::append_float64(t, v[i]);
  }
  return t + "]";
}

// args is the text between the outer brackets, pasted in unquoted and unescaped. Several arguments
// are joined by commas by the caller, as in m_text + ",2.0".
std::string call(const char* module, const char* function, const std::string& args) {
  return std::string(R"({"type":"library_execute","module":")") + module + R"(","function":")" + function +
         R"(","args":[)" + args + "]}";
}

// simdjson's on-demand parse of the whole request and extraction of its
// first argument as numbers.
std::size_t simdjson_doubles(simdjson::ondemand::parser& parser, const simdjson::padded_string& text, int depth) {
  std::size_t n = 0;
  simdjson::ondemand::document doc = parser.iterate(text);
  simdjson::ondemand::array args = doc["args"].get_array();
  for (auto first : args) {
    // Depth 1 reads a flat list, any other depth a list of rows. The numbers are stored in vectors
    // because on-demand parsing converts a value only when it is read, and the decoder it is
    // compared with builds vectors too. For a matrix n is the number of rows.
    if (depth == 1) {
      std::vector<double> out;
      for (double x : first.get_array()) out.push_back(x);
      n = out.size();
    } else {
      std::vector<std::vector<double>> out;
      for (auto row : first.get_array()) {
        auto& r = out.emplace_back();
        for (double x : row.get_array()) r.push_back(x);
      }
      n = out.size();
    }
    // Only the first argument is a list in every case: sparse_from_dense also has 2.0, on which
    // get_array would fail.
    break;
  }
  return n;
}

std::size_t simdjson_ints(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
  simdjson::ondemand::document doc = parser.iterate(text);
  simdjson::ondemand::array args = doc["args"].get_array();
  std::vector<int64_t> out;
  for (auto first : args) {
    for (int64_t x : first.get_array()) out.push_back(x);
    break;
  }
  return out.size();
}

// std::from_chars over the argument's text, brackets and commas skipped.
template <class T>
std::size_t from_chars_loop(std::string_view arr) {
  // Brackets are skipped like commas, so a matrix comes out flat: 1000 x 1000 gives one vector of
  // 1,000,000 values, without the cost of separate rows.
  std::vector<T> out;
  const char* p = arr.data();
  const char* e = p + arr.size();
  while (p < e) {
    if (*p == '[' || *p == ']' || *p == ',') {
      ++p;
      continue;
    }
    T v{};
    auto r = std::from_chars(p, e, v);
    out.push_back(v);
    // When nothing matches, from_chars returns its start pointer; stepping one character on keeps
    // the loop from standing still.
    p = r.ptr == p ? p + 1 : r.ptr;
  }
  return out.size();
}

template <class T>
std::size_t to_chars_loop(const std::vector<T>& v) {
  // 26 bytes a value leave 25 for the digits and one for the comma, and 2 more hold the brackets.
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, and
  // an int64_t at most 20.
  std::unique_ptr<char[]> buf(new char[v.size() * 26 + 2]);
  char* o = buf.get();
  *o++ = '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) *o++ = ',';
    o = std::to_chars(o, o + 25, v[i]).ptr;
  }
  *o++ = ']';
  g_sink = g_sink + static_cast<unsigned char>(buf[static_cast<std::size_t>(o - buf.get()) / 2]);
  return static_cast<std::size_t>(o - buf.get());
}

// Medians in milliseconds. A field left at 0 was not measured, and same stays true when there is
// no base worker to compare with.
struct Row {
  std::string name;
  double decode = 0, simd = 0, from_chars = 0, encode = 0, to_chars = 0, sort = 0, rt = 0, rt_base = 0;
  bool same = true;
};

// Prints one table row. The order of the cells must follow the header line printed in main, where
// rt_base is the column named "before". Times of 0 become "-".
void print(const Row& r) {
  auto cell = [](double v) {
    if (v <= 0) return std::string("-");
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return std::string(b);
  };
  std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), cell(r.decode).c_str(),
              cell(r.simd).c_str(), cell(r.from_chars).c_str(), cell(r.encode).c_str(), cell(r.to_chars).c_str(),
              cell(r.sort).c_str(), cell(r.rt).c_str(), cell(r.rt_base).c_str(), r.same ? "same" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number; the max lifts that to the one repetition median_ms
  // needs.
  if (argc > 1) g_reps = std::max(1, std::atoi(argv[1]));
  const char* base_bin = std::getenv("VORN_BASE_WORKER");
  Peer worker(WORKER_BIN);
  std::unique_ptr<Peer> base;
  // An unset or empty variable leaves base null, and each comparison below is then skipped.
  if (base_bin && *base_bin) base = std::make_unique<Peer>(base_bin);

  // All the inputs are drawn from this one engine in turn, so adding or moving a draw changes
  // every list made after it.
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> wide(-1e6, 1e6), unit(0, 1);
  std::vector<double> a(1000000);
  for (double& x : a) x = wide(rng);
  std::vector<double> b(10000000);
  // Tenths from 0.0 to 99.9: a draw that leaves 237 gives 23.7. Their text is short, against the
  // long fractions in a.
  for (double& x : b) x = static_cast<double>(rng() % 1000) / 10.0;
  std::vector<std::vector<double>> m(1000, std::vector<double>(1000));
  for (auto& row : m)
    for (double& x : row) x = unit(rng);
  std::vector<int64_t> ints(1000000);
  for (int64_t& x : ints) x = static_cast<int64_t>(rng() % 1000000);

  const std::string a_text = list_text(a), b_text = list_text(b);
  std::string m_text = "[";
  for (std::size_t r = 0; r < m.size(); ++r) m_text += (r ? "," : "") + list_text(m[r]);
  m_text += "]";
  std::string i_text = "[";
  for (std::size_t i = 0; i < ints.size(); ++i) {
    if (i) i_text += ',';
    vorn::num::append_int(i_text, ints[i]);
  }
  i_text += "]";

  // request is what the workers and simdjson get; array is the first argument's text alone, for
  // the from_chars loop. kind picks the decoder, and sorts marks the cases that reply with a
  // sorted list, for which the encode and sort columns are filled in.
  struct Case {
    std::string name, request, array;
    int kind;  // 1 doubles, 2 matrix, 3 ints
    bool sorts;
  };
  std::vector<Case> cases = {
      {"is_sorted, 1M doubles", call("sorting", "is_sorted", a_text), a_text, 1, false},
      {"quicksort, 1M doubles", call("sorting", "quicksort", a_text), a_text, 1, true},
      {"is_sorted, 10M short doubles", call("sorting", "is_sorted", b_text), b_text, 1, false},
      {"sparse_from_dense, 1000x1000", call("sparse", "sparse_from_dense", m_text + ",2.0"), m_text, 2, false},
      {"counting_sort_int, 1M ints", call("sorting", "counting_sort_int", i_text), i_text, 3, true},
      // The members after the array: each is found without walking it again.
      {"is_sorted, 1M doubles, args first",
       R"({"args":[)" + a_text + R"(],"type":"library_execute","module":"sorting","function":"is_sorted"})", a_text, 1,
       false},
  };

  std::printf("codec_bench: %d repetitions, medians in ms%s\n\n", g_reps,
              base ? "; replies compared with VORN_BASE_WORKER" : "");
  std::printf("| case | decode | simdjson | from_chars | encode | to_chars | std::sort | round trip | before | reply |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  // The argument is the largest document the parser takes, 64 MiB. The 10M short doubles, at up to
  // four characters and a comma each, need about 50 MB, so a larger case needs a larger limit.
  simdjson::ondemand::parser parser(std::size_t{64} << 20);
  std::vector<Row> rows;
  for (const Case& c : cases) {
    Row r;
    r.name = c.name;
    // simdjson reads past the end of the text and needs padding there. The copy is made once,
    // outside the timing.
    const simdjson::padded_string padded(c.request);
    std::string_view args = vorn::json::get_array_text(c.request, "args");
    if (c.kind == 1) {
      r.decode = median_ms([&] {
        // The time covers finding args in the request, splitting it and parsing the first
        // argument. The size check uses the result and stops the program if nothing was decoded.
        auto v = vorn::json::parse_float64_array(vorn::json::split_array(vorn::json::get_array_text(c.request, "args"))[0]);
        if (v.size() == 0) std::abort();
      });
      r.simd = median_ms([&] { simdjson_doubles(parser, padded, 1); });
      r.from_chars = median_ms([&] { from_chars_loop<double>(c.array); });
    } else if (c.kind == 2) {
      r.decode = median_ms([&] {
        auto v = vorn::codec::decode<std::vector<std::vector<double>>>(
            vorn::json::split_array(vorn::json::get_array_text(c.request, "args"))[0]);
        if (v.size() == 0) std::abort();
      });
      r.simd = median_ms([&] { simdjson_doubles(parser, padded, 2); });
      r.from_chars = median_ms([&] { from_chars_loop<double>(c.array); });
    } else {
      r.decode = median_ms([&] {
        // args was found before the timing here, so this figure covers the split and the decode
        // only.
        auto v = vorn::codec::decode<std::vector<int64_t>>(vorn::json::split_array(args)[0]);
        if (v.size() == 0) std::abort();
      });
      r.simd = median_ms([&] { simdjson_ints(parser, padded); });
      r.from_chars = median_ms([&] { from_chars_loop<int64_t>(c.array); });
    }
    if (c.sorts && c.kind == 1) {
      // The sorted list stands for what quicksort replies with, so encoding can be timed apart
      // from the round trip. It is taken from a, which is right only while the sorting case of
      // kind 1 is built from a_text.
      std::vector<double> sorted = a;
      std::sort(sorted.begin(), sorted.end());
      r.encode = median_ms([&] { vorn::codec::encode(sorted); });
      r.to_chars = median_ms([&] { to_chars_loop(sorted); });
      r.sort = median_ms([&] {
        // Each run sorts a fresh copy, since sorting in place would hand later runs a sorted list.
        // The copy is part of the measured time.
        std::vector<double> s = a;
        std::sort(s.begin(), s.end());
      });
    } else if (c.sorts) {
      // The same three timings for counting_sort_int, whose input is ints.
      std::vector<int64_t> sorted = ints;
      std::sort(sorted.begin(), sorted.end());
      r.encode = median_ms([&] { vorn::codec::encode(sorted); });
      r.to_chars = median_ms([&] { to_chars_loop(sorted); });
      r.sort = median_ms([&] {
        std::vector<int64_t> s = ints;
        std::sort(s.begin(), s.end());
      });
    }
    // This first reply is not timed. It is kept to compare with the base worker's.
    std::string reply = worker.ask(c.request);
    r.rt = median_ms([&] { worker.ask(c.request); });
    if (base) {
      r.same = vorn::sha256::sha256_hex(base->ask(c.request)) == vorn::sha256::sha256_hex(reply);
      r.rt_base = median_ms([&] { base->ask(c.request); });
    }
    print(r);
    rows.push_back(r);
  }

  // A resident dataset as an argument.
  Row ds;
  // The list is sent once, untimed; the timed request only names it, so neither its transfer nor
  // its decoding is in the figure. The name is written into the request, so both workers must give
  // this dataset the name ds_1.
  ds.name = "batch is_sorted(\"@ds_1\"), 1M doubles";
  const std::string open = R"({"type":"dataset_open","value":)" + a_text + "}";
  const std::string use =
      R"({"type":"batch_execute","requests":[{"module":"sorting","function":"is_sorted","args":["@ds_1"]}]})";
  std::string opened = worker.ask(open);
  std::string reply = worker.ask(use);
  ds.rt = median_ms([&] { worker.ask(use); });
  if (base) {
    // The open has to come first, as the second request refers to its dataset. && keeps that
    // order, and the base worker has opened its dataset even when the replies differ.
    ds.same = base->ask(open) == opened && base->ask(use) == reply;
    ds.rt_base = median_ms([&] { base->ask(use); });
  }
  print(ds);

  // A pipeline reading the dataset twice.
  Row pl;
  // This request uses the dataset opened above, so it must come after that step. The second node
  // takes the first one's result as "$0".
  pl.name = "pipeline quicksort(\"@ds_1\") -> is_sorted";
  const std::string pipe =
      R"({"type":"pipeline_execute","nodes":[{"module":"sorting","function":"quicksort","args":["@ds_1"]},)"
      R"({"module":"sorting","function":"is_sorted","args":["$0"]}]})";
  reply = worker.ask(pipe);
  pl.rt = median_ms([&] { worker.ask(pipe); });
  if (base) {
    pl.same = base->ask(pipe) == reply;
    pl.rt_base = median_ms([&] { base->ask(pipe); });
  }
  print(pl);

  // ping against the echo server.
  Peer echo(ECHO_BIN);
  const std::string ping = R"({"type":"ping"})";
  // Sums of three medians, one from each round. The worker and the echo server take turns, so a
  // slow drift of the machine falls on both, and the odd 2001 gives a true middle value.
  double ping_worker = 0, ping_echo = 0;
  for (int round = 0; round < 3; ++round) {
    ping_worker += median_ms([&] { worker.ask(ping); }, 2001);
    ping_echo += median_ms([&] { echo.ask(ping); }, 2001);
  }

  // The transport alone: the echo server reads the same request and sends
  // all of it back (two transfers where the worker's round trip has one).
  const double echo_big = median_ms([&] { echo.ask(cases[0].request); });

  // The ratios pick their rows by position, and the transport figure uses cases[0], so the first
  // two cases must keep their places.
  const Row& is_sorted = rows[0];
  const Row& quicksort = rows[1];
  std::printf("\nratios (goal in brackets):\n");
  std::printf("  decode: is_sorted round trip / simdjson parse and extract = %.2f  [<= 1.2]\n",
              is_sorted.rt / is_sorted.simd);
  // Both calls send the same list, so the subtraction takes out the cost of sending and decoding
  // it and leaves the sort and the longer reply. Round trips of 90 and 30 ms against 40 ms of
  // std::sort and 20 ms of to_chars give 60 / 60 = 1.00.
  std::printf("  encode: (quicksort - is_sorted round trip) / (std::sort + to_chars loop) = %.2f  [<= 1.5]\n",
              (quicksort.rt - is_sorted.rt) / (quicksort.sort + quicksort.to_chars));
  // The string built for the base worker's time lives until the printf call ends, so its c_str()
  // is valid there.
  std::printf("  resident \"@ds_1\": %.2f ms = 1/%.0f of 161 ms  [<= 1/20]%s\n", ds.rt, 161.0 / ds.rt,
              base ? (" (before, this run: " + std::to_string(ds.rt_base) + " ms)").c_str() : "");
  std::printf("  transport: echo server round trip of the 1M-double request = %.1f ms (is_sorted round trip "
              "minus in-process decode = %.1f ms)\n",
              echo_big, is_sorted.rt - is_sorted.decode);
  // The sums are in milliseconds over three rounds: times 1000 and divided by 3 gives
  // microseconds, so a sum of 0.06 prints as 20.0 us.
  std::printf("  ping: worker / echo server = %.3f  [<= 1.05] (%.1f us / %.1f us)\n", ping_worker / ping_echo,
              ping_worker * 1000 / 3, ping_echo * 1000 / 3);
  // Only differing replies give exit status 1; a missed goal is just printed. Without a base
  // worker each same flag is still true and the status is 0.
  bool all_same = ds.same && pl.same;
  for (const Row& r : rows) all_same = all_same && r.same;
  if (base) std::printf("  replies: %s\n", all_same ? "every reply the same as before" : "SOME REPLY DIFFERS");
  return all_same ? 0 : 1;
}
