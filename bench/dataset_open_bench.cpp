// dataset_open's strict check and copy on one core, beside simdjson's DOM
// parser on the same request text followed by a copy of the value's bytes
// into a new buffer (the best of 5). Ours is the worker's round trip
// (worker_s000: the frame's transfer and UTF-8 check, finding the value,
// checking it, copying it; then a close), and the store's open path called
// in process (worker::handle_dataset_open), each the median of 5; the check
// alone (json::StrictCheck over the value) is timed beside them. Run it
// pinned to one core (taskset -c N) so that the worker shares it. Then, for
// the values that are a query table's columns and rows (rows of texts), the
// table's build: the first query over the freshly opened dataset, through
// the socket (median of 5), beside simdjson's DOM parse of the value (best
// of 5); pinned to more cores (taskset -c N-M), the build reads its rows on
// them.
//
//   dataset_open_bench            the tables
//   dataset_open_bench --builds   the tables' builds alone (--rounds N:
//                                 each one N times over, the peer beside
//                                 it each time)
//   dataset_open_bench --hashes   SHA-256 of every reply (the opens and
//                                 a set of texts the check refuses), to
//                                 compare two trees' replies
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/json_strict.h"
#include "core/sha256.h"
#include "support/test_client.h"
#include "worker/state.h"

namespace {

struct Shape {
  const char* name;
  std::string value;
  bool table = false;  // a query table's columns and rows: its build is timed too
};

// 1,000,000 rows [name, city, x.xx]: names of 5 to 60 bytes (letters, a
// space, two-byte letters, and one in ten with an escape: a quote, a
// backslash, a newline or a \u00e9) drawn from `names` of them, cities
// from the first 1,000.
std::string text_rows(int names, const std::function<uint64_t()>& next) {
  static const char* const kBits[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                                      "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "A", "B",
                                      "C", "D", "E", "F", "G", " ", "\xc3\xa9", "\xc3\xbc"};
  static const char* const kEscapes[] = {"\\\"", "\\\\", "\\n", "\\u00e9"};
  std::vector<std::string> pool(static_cast<std::size_t>(names));
  for (std::string& name : pool) {
    const std::size_t len = 5 + next() % 56;
    bool escape = next() % 10 == 0;
    while (name.size() < len) {
      name += escape && name.size() >= 2 ? kEscapes[next() % 4] : kBits[next() % (sizeof kBits / sizeof kBits[0])];
      escape = escape && name.size() < 2;
    }
  }
  std::string v = R"({"columns":["name","city","v"],"rows":[)";
  char buf[32];
  for (int i = 0; i < 1000000; ++i) {
    v += i ? ",[\"" : "[\"";
    v += pool[next() % pool.size()];
    v += "\",\"";
    v += pool[next() % std::min<std::size_t>(1000, pool.size())];
    std::snprintf(buf, sizeof buf, "\",%d.%02d]", static_cast<int>(next() % 1000), static_cast<int>(next() % 100));
    v += buf;
  }
  return v + "]}";
}

std::vector<Shape> shapes() {
  std::vector<Shape> s;
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  char buf[64];
  {
    std::string v = "[";
    for (int i = 0; i < 4000000; ++i) {
      const double d = static_cast<double>(next() % 100000000) / 1e6;
      std::snprintf(buf, sizeof buf, "%s%.5f", i ? "," : "", d);
      v += buf;
    }
    v += "]";
    s.push_back({"4,000,000 numbers", std::move(v)});
  }
  {
    std::string v = "[";
    for (int i = 0; i < 2000000; ++i) {
      std::snprintf(buf, sizeof buf, "%s{\"a\":%d,\"b\":\"x\"}", i ? "," : "", i);
      v += buf;
    }
    v += "]";
    s.push_back({"2,000,000 objects {\"a\":i,\"b\":\"x\"}", std::move(v)});
  }
  {
    std::string v = "[";
    for (int i = 0; i < 2000000; ++i) {
      std::snprintf(buf, sizeof buf, "%s[%d,%d.%03d,\"s%02d\"]", i ? "," : "", i, static_cast<int>(next() % 10),
                    static_cast<int>(next() % 1000), i % 100);
      v += buf;
    }
    v += "]";
    s.push_back({"2,000,000 rows [i,x.xxx,\"sNN\"]", std::move(v)});
  }
  {
    std::string v = "[";
    for (int i = 0; i < 2000000; ++i) {
      std::snprintf(buf, sizeof buf, "%s[[%d,%d],[%d]]", i ? "," : "", i, i + 1, i + 2);
      v += buf;
    }
    v += "]";
    s.push_back({"2,000,000 nested [[i,i],[i]]", std::move(v)});
  }
  {
    std::string v = "\"";
    const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:-_";
    for (int i = 0; i < 40000000; ++i) v += letters[next() % (sizeof letters - 1)];
    v += "\"";
    s.push_back({"one string of 40,000,000 bytes", std::move(v)});
  }
  s.push_back({"1,000,000 text rows, 1,000 names", text_rows(1000, next), true});
  s.push_back({"1,000,000 text rows, ~630,000 names", text_rows(1000000, next), true});
  return s;
}

double ms_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Where `inner`, f sets build_ms to the part it times.
double build_ms = 0;

std::vector<double> times(const std::function<void()>& f, int n = 5, bool inner = false) {
  f();  // warm
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const double ms = ms_of(f);
    t.push_back(inner ? build_ms : ms);
  }
  std::sort(t.begin(), t.end());
  return t;
}

std::string open_request(const std::string& value) { return R"({"type":"dataset_open","value":)" + value + "}"; }

const char* const kRefused[] = {
    "[1,@@]", "[1,2,\"ab\\q\"]", "[\"\\u12G4\"]", "[{\"a\":}]", "[nan]", "[-Infinity]", "[01]", "[1.]", "[1e]",
    "[1,]", "{\"a\":1,}", "[\"a\nb\"]", "[true,fals]", "[[[[1]]]", "{\"a\" 1}", "[1 2]", "[-]", "[1.5e+]",
};

}  // namespace

int main(int argc, char** argv) {
  const bool hashes = argc > 1 && std::strcmp(argv[1], "--hashes") == 0;
  const bool builds = argc > 1 && std::strcmp(argv[1], "--builds") == 0;
  const int rounds = builds && argc > 3 && std::strcmp(argv[2], "--rounds") == 0 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::vector<Shape> all = shapes();
  vorn::worker::DatasetStore store;
  const std::string close = R"({"type":"dataset_close","handle":"ds_)";
  auto open_close = [&](const std::string& request) {
    std::string r = vorn::worker::handle_dataset_open(request, store);
    if (r.find("\"handle\"") != std::string::npos)
      vorn::worker::handle_dataset_close(close + std::to_string(store.next_number - 1) + "\"}", store);
    return r;
  };
  if (hashes) {
    // The tables' shapes last, so that the others' handles keep their numbers.
    for (const Shape& s : all)
      if (!s.table) std::printf("%s  %s\n", vorn::sha256::sha256_hex(open_close(open_request(s.value))).c_str(), s.name);
    for (const char* v : kRefused) std::printf("%s  %s\n", vorn::sha256::sha256_hex(open_close(open_request(v))).c_str(), v);
    // Each shape cut short and with one byte changed at a few places.
    for (const Shape& s : all) {
      if (s.table) continue;
      for (const std::size_t at : {std::size_t{1}, s.value.size() / 3, s.value.size() / 2 + 7, s.value.size() - 2}) {
        std::string v = s.value;
        v[at] = v[at] == '"' ? 'q' : '"';
        std::printf("%s  %s with a quote at %zu\n", vorn::sha256::sha256_hex(open_close(open_request(v))).c_str(), s.name, at);
        std::printf("%s  %s cut at %zu\n", vorn::sha256::sha256_hex(open_close(open_request(s.value.substr(0, at)))).c_str(),
                    s.name, at);
      }
    }
    for (const Shape& s : all)
      if (s.table) std::printf("%s  %s\n", vorn::sha256::sha256_hex(open_close(open_request(s.value))).c_str(), s.name);
    return 0;
  }
  simdjson::dom::parser parser;
  vorn::testing::WorkerProcess worker(WORKER_BIN);
  vorn::testing::Client client = worker.connect();
  if (!builds)
    std::printf("%-36s %6s %8s %8s %8s %8s %8s %8s\n", "value", "MB", "rt ms", "open ms", "check ms", "peer ms",
                "rt/peer", "open/pr");
  for (const Shape& s : all) {
    if (builds) break;
    const std::string request = open_request(s.value);
    const std::size_t value_at = request.find(":") + 1;
    const std::string expect = open_close(request);
    if (expect.find("\"handle\"") == std::string::npos) {
      std::printf("%s: refused: %s\n", s.name, expect.c_str());
      return 1;
    }
    const std::vector<double> ours = times([&] { open_close(request); });
    const std::vector<double> rt = times([&] {
      const auto r = client.request(request);
      if (!r || r->find("\"handle\"") == std::string::npos) std::abort();
      client.request(close + r->substr(r->find("ds_") + 3, r->find('"', r->find("ds_")) - r->find("ds_") - 3) + "\"}");
    });
    const std::vector<double> check = times([&] {
      vorn::json::StrictCheck c(s.value);
      if (!c.read_to(s.value.size())) std::abort();
    });
    const simdjson::padded_string padded(request);
    const std::vector<double> peer = times([&] {
      auto doc = parser.parse(padded);
      if (doc.error() || doc["value"].error()) std::abort();
      std::string copy(request.data() + value_at, s.value.size());
      if (copy.size() != s.value.size()) std::abort();
    });
    std::printf("%-36s %6.1f %8.1f %8.1f %8.1f %8.1f %8.2f %8.2f\n", s.name, static_cast<double>(s.value.size()) / 1e6,
                rt[2], ours[2], check[2], peer[0], rt[2] / peer[0], ours[2] / peer[0]);
  }
  // A query table's build: the first query over the freshly opened dataset
  // (a limit of 5 rows) reads its rows into columns, beside simdjson's DOM
  // parse of the value alone.
  std::printf("\n%-36s %6s %8s %8s %8s\n", "table built", "MB", "build ms", "peer ms", "ratio");
  for (int turn = 0; turn < rounds; ++turn) {
    for (const Shape& s : all) {
      if (!s.table) continue;
      const std::string request = open_request(s.value);
      const std::vector<double> build = times([&] {
        const auto r = client.request(request);
        if (!r || r->find("\"handle\"") == std::string::npos) std::abort();
        const std::string handle = r->substr(r->find("ds_"), r->find('"', r->find("ds_")) - r->find("ds_"));
        const std::string query = R"({"type":"query_execute","dataset":")" + handle +
                                  R"(","columns":["name","city","v"],"ops":[{"op":"limit","count":5}]})";
        const auto t0 = std::chrono::steady_clock::now();
        const auto q = client.request(query);
        build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!q || q->find("\"result\"") == std::string::npos) std::abort();
        client.request(R"({"type":"dataset_close","handle":")" + handle + "\"}");
      }, 5, true);
      const simdjson::padded_string padded(s.value);
      const std::vector<double> peer = times([&] {
        auto doc = parser.parse(padded);
        if (doc.error()) std::abort();
      });
      std::printf("%-36s %6.1f %8.1f %8.1f %8.2f\n", s.name, static_cast<double>(s.value.size()) / 1e6, build[2], peer[0],
                  build[2] / peer[0]);
    }
  }
  return 0;
}
