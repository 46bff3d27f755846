// The compression codecs (Huffman, LZ77 with window 256 and lookahead 16,
// run-length and delta coding) encoding and decoding 1, 8 and 32 MiB of
// byte symbols in-process, side by side with zlib's compress2 (levels 1 and
// 6) and uncompress on the same bytes. The codecs take and give Int lists
// (one Int per symbol or bit), as a library call does after decoding.
//
//   compression_vs_zlib [--sizes 1,8,32] [--reps K]
//
// Prints one Markdown table: best-of-K wall time per step and the input
// bytes per second; a step that refuses (its reply would pass 64 MB) says so.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "library/compression/huffman.h"
#include "library/compression/lz77.h"

namespace vorn::lib::compression::delta {
std::vector<int64_t> delta_encode(const std::vector<int64_t>& x);
std::vector<int64_t> delta_decode(const std::vector<int64_t>& d);
}  // namespace vorn::lib::compression::delta
namespace vorn::lib::compression::rle {
std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& data);
std::vector<uint8_t> rle_decode(const std::vector<uint8_t>& pairs);
}  // namespace vorn::lib::compression::rle

namespace {

namespace cz = vorn::lib::compression;

// Text-like bytes: words drawn with a skewed choice, spaces and newlines,
// now and then a run of one byte (as in padded or tabular data).
std::vector<uint8_t> corpus(std::size_t bytes) {
  static const char* words[] = {"the",   "of",    "and",  "to",    "in",    "is",     "was",   "that",  "for",
                                "on",    "with",  "as",   "by",    "at",    "from",   "this",  "have",  "not",
                                "are",   "but",   "had",  "his",   "they",  "were",   "which", "one",   "all",
                                "when",  "there", "been", "their", "would", "more",   "other", "time",  "into",
                                "some",  "could", "them", "value", "table", "record", "index", "count", "data"};
  constexpr std::size_t kWords = sizeof words / sizeof *words;
  std::mt19937_64 rng(2026);
  std::geometric_distribution<std::size_t> pick(0.12);
  std::vector<uint8_t> out;
  out.reserve(bytes + 64);
  while (out.size() < bytes) {
    const uint64_t r = rng() % 100;
    if (r == 0) {
      out.insert(out.end(), 8 + rng() % 56, static_cast<uint8_t>(rng() % 2 ? ' ' : '0'));
    } else {
      const char* w = words[pick(rng) % kWords];
      out.insert(out.end(), w, w + std::strlen(w));
      out.push_back(r < 8 ? '\n' : ' ');
    }
  }
  out.resize(bytes);
  return out;
}

// Wall time: the LZ77 and Huffman decoders fault their large outputs in on
// the CPU pool, so the thread's CPU time would leave that work out; both
// sides are timed the same way.
double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best wall time of `reps` runs, in seconds; negative when the step refused.
// `after` (checking a decode's output, then freeing it) runs untimed.
double best_time(int reps, const std::function<void()>& step, const std::function<void()>& after = {}) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const double t0 = wall_seconds();
    try {
      step();
    } catch (const std::exception&) {
      return -1;
    }
    best = std::min(best, wall_seconds() - t0);
    if (after) after();
  }
  return best;
}

std::string cell(double seconds, std::size_t bytes) {
  if (seconds < 0) return "refused";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f ms (%.0f MB/s)", seconds * 1e3, bytes / seconds / 1e6);
  return buf;
}

void row(const char* name, std::size_t mib, double enc, double dec, std::size_t bytes, const std::string& out_size) {
  std::printf("| %zu MiB | %s | %s | %s | %s |\n", mib, name, cell(enc, bytes).c_str(), cell(dec, bytes).c_str(),
              out_size.c_str());
  std::fflush(stdout);
}

std::string count_text(std::size_t n, const char* unit) { return std::to_string(n) + " " + unit; }

void run(std::size_t mib, int reps) {
  const std::size_t n = mib << 20;
  const std::vector<uint8_t> bytes = corpus(n);
  const std::vector<int64_t> symbols(bytes.begin(), bytes.end());
  volatile std::size_t sink = 0;
  const int slow_reps = mib >= 32 ? 1 : reps;

  for (int level : {1, 6}) {
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(n)));
    uLongf packed_size = 0;
    const double enc = best_time(reps, [&] {
      packed_size = static_cast<uLongf>(packed.size());
      if (compress2(packed.data(), &packed_size, bytes.data(), static_cast<uLong>(n), level) != Z_OK) std::abort();
    });
    std::vector<uint8_t> back(n);
    const double dec = best_time(
        reps,
        [&] {
          uLongf back_size = static_cast<uLongf>(n);
          if (uncompress(back.data(), &back_size, packed.data(), packed_size) != Z_OK) std::abort();
        },
        [&] {
          if (back != bytes) std::abort();
        });
    row(level == 1 ? "zlib level 1" : "zlib level 6", mib, enc, dec, n, count_text(packed_size, "bytes"));
  }

  {
    std::vector<int64_t> bits;
    const double enc = best_time(reps, [&] { bits = cz::huffman::huffman_encode(symbols); });
    const auto tree = cz::huffman::build_huffman_tree(cz::huffman::frequency_count(symbols));
    std::vector<int64_t> back;
    const double dec = enc < 0 ? -1 : best_time(reps, [&] { back = cz::huffman::huffman_decode(bits, tree); }, [&] {
      if (back != symbols) std::abort();
      std::vector<int64_t>().swap(back);
    });
    row("huffman", mib, enc, dec, n, enc < 0 ? "-" : count_text(bits.size(), "bits"));
  }
  {
    std::vector<cz::lz77::LZ77Token> tokens;
    const double enc = best_time(slow_reps, [&] { tokens = cz::lz77::lz77_encode(symbols, 256, 16); });
    std::vector<int64_t> back;
    const double dec = enc < 0 ? -1 : best_time(reps, [&] { back = cz::lz77::lz77_decode(tokens); }, [&] {
      if (back != symbols) std::abort();
      std::vector<int64_t>().swap(back);
    });
    row("lz77 (256, 16)", mib, enc, dec, n, enc < 0 ? "-" : count_text(tokens.size(), "tokens"));
  }
  {
    std::vector<uint8_t> pairs;
    const double enc = best_time(reps, [&] { pairs = cz::rle::rle_encode(bytes); });
    std::vector<uint8_t> back;
    const double dec = best_time(reps, [&] { back = cz::rle::rle_decode(pairs); }, [&] {
      if (back != bytes) std::abort();
      std::vector<uint8_t>().swap(back);
    });
    row("rle", mib, enc, dec, n, count_text(pairs.size(), "bytes"));
  }
  {
    std::vector<int64_t> codes;
    const double enc = best_time(reps, [&] { codes = cz::delta::delta_encode(symbols); });
    std::vector<int64_t> back;
    const double dec = best_time(reps, [&] { back = cz::delta::delta_decode(codes); }, [&] {
      if (back != symbols) std::abort();
      std::vector<int64_t>().swap(back);
    });
    row("delta", mib, enc, dec, n, count_text(codes.size(), "Ints"));
  }
  sink = sink + 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{1, 8, 32};
  int reps = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reps") == 0) {
      reps = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--sizes") == 0) {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p;) {
        sizes.push_back(std::strtoul(p, const_cast<char**>(&p), 10));
        if (*p == ',') ++p;
      }
    }
  }
  std::printf("| data | codec | encode | decode | encoded size |\n|---|---|---|---|---|\n");
  for (std::size_t mib : sizes) run(mib, reps);
  return 0;
}
