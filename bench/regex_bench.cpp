// regex_engine's regex_search over 1 MB of text and regex_find_first over
// 10 KB, with ordinary patterns that match only in the text's last bytes (or
// nowhere), so every call reads the whole text. Each case runs twice: through
// the module's dispatcher in-process (the argument text decoded, as a request
// would be) and as the plain function on ready strings.
//
//   regex_bench [google benchmark flags]
//   regex_bench --write DIR   the texts (text_1mb.txt, text_10kb.txt), the
//                             patterns (patterns.txt, one a line) and our
//                             answers (answers.txt), for
//                             bench/regex_vs_python.py
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::regex_engine {
const Module& module();
bool regex_search(const std::string& pattern, const std::string& text);
std::vector<int64_t> regex_find_first(const std::string& pattern, const std::string& text);
}  // namespace vorn::lib::regex_engine

namespace {

namespace rx = vorn::lib::regex_engine;

// Words without x, q, z or digits, in lines of about 70 bytes, then a tail
// that only some patterns find.
std::string text(std::size_t bytes) {
  static const char* words[] = {"the",   "of",    "and",   "to",     "in",     "is",    "was",   "that",
                                "for",   "on",    "with",  "as",     "by",     "at",    "from",  "this",
                                "have",  "not",   "are",   "but",    "had",    "his",   "they",  "were",
                                "which", "one",   "all",   "when",   "there",  "been",  "their", "would",
                                "more",  "other", "time",  "into",   "some",   "could", "them",  "people",
                                "being", "made",  "after", "looking", "morning", "reading", "setting", "colder"};
  std::mt19937_64 rng(bytes);
  const char tail[] = " xyzzy quiz 2026-12-18";
  std::string t;
  std::size_t line = 0;
  while (t.size() + sizeof tail < bytes) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    t += w;
    line += std::strlen(w) + 1;
    t += line > 70 ? '\n' : ' ';
    if (line > 70) line = 0;
  }
  t.resize(bytes - (sizeof tail - 1), ' ');
  return t + tail;
}

const std::vector<std::string>& patterns() {
  static const std::vector<std::string> p = {
      "xyzzy",                  // a plain literal
      "qu[a-z]+z",              // literal lead, then a class
      "[0-9]+-[0-9]+-[0-9]+$",  // a class lead, anchored at the end
      "[a-z]+ing zz",           // absent: every word start is a candidate
      "c.l.u?r",                // absent: dots and an optional atom
      "e+d+ [a-z]*y",           // quantified lead
  };
  return p;
}

const std::string& big() {
  static const std::string t = text(1 << 20);
  return t;
}
const std::string& small() {
  static const std::string t = text(10 * 1024);
  return t;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void BM_SearchCall(benchmark::State& state) {
  const std::string args = "[" + quoted(patterns()[state.range(0)]) + "," + quoted(big()) + "]";
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::dispatch(rx::module(), "regex_search", args));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(big().size()));
}

void BM_Search(benchmark::State& state) {
  const std::string& p = patterns()[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(rx::regex_search(p, big()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(big().size()));
}

void BM_FindFirstCall(benchmark::State& state) {
  const std::string args = "[" + quoted(patterns()[state.range(0)]) + "," + quoted(small()) + "]";
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::dispatch(rx::module(), "regex_find_first", args));
}

void BM_FindFirst(benchmark::State& state) {
  const std::string& p = patterns()[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(rx::regex_find_first(p, small()));
}

BENCHMARK(BM_SearchCall)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstCall)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirst)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

bool write(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

int write_all(const std::string& dir) {
  std::string list, answers;
  for (const std::string& p : patterns()) {
    list += p + "\n";
    const std::vector<int64_t> span = rx::regex_find_first(p, small());
    answers += std::string(rx::regex_search(p, big()) ? "1" : "0") + " " +
               (span.empty() ? "-1 -1" : std::to_string(span[0]) + " " + std::to_string(span[1])) + "\n";
  }
  return write(dir + "/text_1mb.txt", big()) && write(dir + "/text_10kb.txt", small()) &&
                 write(dir + "/patterns.txt", list) && write(dir + "/answers.txt", answers)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
