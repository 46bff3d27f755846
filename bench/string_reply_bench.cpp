// A String result written as its reply text ({"result":"<escaped>"}), in
// process: the codec's String encoder on texts read from files, as
// nanoseconds a byte of text (the median of the repetitions). For
// bench/string_reply_vs_json.py, which sets Python's json.dumps beside it.
//
//   string_reply_bench REPS FILE...     prints "<file> <bytes> <ns a byte> <sha256 of the reply>"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/sha256.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: string_reply_bench REPS FILE...\n");
    return 2;
  }
  const int reps = std::max(1, std::atoi(argv[1]));
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> ns;
    std::string reply;
    for (int r = 0; r < reps; ++r) {
      reply = std::string();  // each reply in fresh storage, as a worker's
      const auto t0 = std::chrono::steady_clock::now();
      std::string out = "{\"result\":";
      vorn::codec::kString.encode(out, &text, SIZE_MAX);
      out.push_back('}');
      const auto t1 = std::chrono::steady_clock::now();
      reply = std::move(out);
      ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::sort(ns.begin(), ns.end());
    std::printf("%s %zu %.3f %s\n", argv[a], text.size(), ns[ns.size() / 2] / static_cast<double>(text.size()),
                vorn::sha256::sha256_hex(reply).c_str());
  }
  return 0;
}
