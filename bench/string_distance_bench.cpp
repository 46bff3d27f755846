// string_distance's damerau_levenshtein and edit_similarity on pairs of 1 KB
// and 10 KB texts: the second text of a pair is the first with about one
// byte in ten edited (substituted, inserted, deleted or swapped with its
// neighbour). Each case runs through the module's dispatcher in-process (the
// argument texts decoded, as a request would be) and as the plain function
// on ready strings.
//
//   string_distance_bench [google benchmark flags]
//   string_distance_bench --write DIR   the pairs (a_1kb.txt, b_1kb.txt,
//                                       a_10kb.txt, b_10kb.txt) and our
//                                       answers (answers.txt), for
//                                       bench/string_distance_vs_levenshtein.py
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "core/bind.h"

namespace vorn::lib::string_distance {
const Module& module();
int64_t damerau_levenshtein(const std::string& a, const std::string& b);
double edit_similarity(const std::string& a, const std::string& b);
}  // namespace vorn::lib::string_distance

namespace {

namespace sd = vorn::lib::string_distance;

// Lower-case words and spaces, then about one edit per ten bytes.
std::pair<std::string, std::string> make_pair(std::size_t bytes) {
  static const char* words[] = {"the",  "of",    "and",   "to",    "in",     "is",    "was",   "that",
                                "for",  "on",    "with",  "as",    "by",     "at",    "from",  "this",
                                "have", "not",   "are",   "but",   "had",    "his",   "they",  "were",
                                "which", "one",  "all",   "when",  "there",  "been",  "their", "would",
                                "more", "other", "time",  "into",  "some",   "could", "them",  "people"};
  std::mt19937_64 rng(bytes);
  std::string a;
  while (a.size() < bytes) {
    a += words[rng() % (sizeof words / sizeof *words)];
    a += ' ';
  }
  a.resize(bytes);
  std::string b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const uint64_t r = rng() % 40;
    const char letter = static_cast<char>('a' + rng() % 26);
    if (r == 0) {
      b += letter;  // substitute
    } else if (r == 1) {
      b += letter;  // insert before
      b += a[i];
    } else if (r == 2) {
      // delete
    } else if (r == 3 && i + 1 < a.size()) {
      b += a[i + 1];  // swap with the next byte
      b += a[i];
      ++i;
    } else {
      b += a[i];
    }
  }
  return {a, b};
}

const std::pair<std::string, std::string>& pair(int which) {
  static const std::pair<std::string, std::string> p[] = {make_pair(1024), make_pair(10 * 1024)};
  return p[which];
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }  // letters and spaces only

std::string call_args(int which) { return "[" + quoted(pair(which).first) + "," + quoted(pair(which).second) + "]"; }

void BM_DamerauLevenshteinCall(benchmark::State& state) {
  const std::string args = call_args(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::dispatch(sd::module(), "damerau_levenshtein", args));
}

void BM_DamerauLevenshtein(benchmark::State& state) {
  const auto& p = pair(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sd::damerau_levenshtein(p.first, p.second));
}

void BM_EditSimilarityCall(benchmark::State& state) {
  const std::string args = call_args(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::dispatch(sd::module(), "edit_similarity", args));
}

void BM_EditSimilarity(benchmark::State& state) {
  const auto& p = pair(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sd::edit_similarity(p.first, p.second));
}

BENCHMARK(BM_DamerauLevenshteinCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DamerauLevenshtein)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditSimilarityCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditSimilarity)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

bool write_file(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

int write_inputs(const std::string& dir) {
  const char* names[] = {"1kb", "10kb"};
  std::string answers;
  for (int k = 0; k < 2; ++k) {
    const auto& p = pair(k);
    if (!write_file(dir + "/a_" + names[k] + ".txt", p.first) || !write_file(dir + "/b_" + names[k] + ".txt", p.second))
      return 1;
    char line[96];
    std::snprintf(line, sizeof line, "%lld %.17g\n", static_cast<long long>(sd::damerau_levenshtein(p.first, p.second)),
                  sd::edit_similarity(p.first, p.second));
    answers += line;
  }
  return write_file(dir + "/answers.txt", answers) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_inputs(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
