// checksum on worker_s002 over long generated lists: Adler-32 against
// zlib.adler32, Fletcher-16 and the Internet checksum against their
// definitions run in Python, at lengths around the points where partial
// sums must be reduced and past the length from which the list is summed in
// parts, with elements far outside the byte range.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;
class ChecksumLong : public LibrarySuite<kWorker> {};

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The three checksums of the list's low bytes, computed by the references.
std::vector<double> reference(const std::vector<int64_t>& v) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/s002_checksum_bytes_" + std::to_string(::getpid()) + ".bin";
  {
    std::ofstream out(path, std::ios::binary);
    for (int64_t x : v) out.put(static_cast<char>(static_cast<uint64_t>(x) & 0xFF));
  }
  return python_numbers("import zlib\n"
                        "data = open('" + path + "', 'rb').read()\n"
                        "s1 = s2 = 0\n"
                        "for b in data:\n"
                        "    s1 = (s1 + b) % 255\n"
                        "    s2 = (s2 + s1) % 255\n"
                        "padded = data + b'\\0' * (len(data) % 2)\n"
                        "total = sum(int.from_bytes(padded[i:i + 2], 'big') for i in range(0, len(padded), 2))\n"
                        "while total > 0xFFFF:\n"
                        "    total = (total >> 16) + (total & 0xFFFF)\n"
                        "print(zlib.adler32(data), s2 << 8 | s1, ~total & 0xFFFF)\n",
                        "s002_checksum_reference");
}

double result_of(const std::string& reply) {
  std::vector<double> n = reply_numbers(reply);
  return n.size() == 1 ? n[0] : -1;
}

TEST_F(ChecksumLong, MatchesTheReferencesAcrossReductionPoints) {
  std::mt19937_64 rng(20261218);
  std::uniform_int_distribution<int64_t> any(INT64_MIN, INT64_MAX);
  for (std::size_t n : {std::size_t{5551}, std::size_t{5552}, std::size_t{5553}, std::size_t{11105},
                        std::size_t{70001}, (std::size_t{1} << 20) + 3,
                        (std::size_t{1} << 21) + 5}) {
    // Random 64-bit words take about 20 bytes each: only the shorter lists.
    for (int kind = 0; kind < (n < 100000 ? 2 : 1); ++kind) {
      // All 0xFF bytes push every partial sum to its largest; random words
      // check that only the low byte counts.
      std::vector<int64_t> v(n);
      for (int64_t& x : v) x = kind == 0 ? 255 + 256 * static_cast<int64_t>(rng() % 1000) : any(rng);
      const std::vector<double> ref = reference(v);
      ASSERT_EQ(ref.size(), 3u) << "python3 with zlib is needed";
      const std::string args = "[" + int_list(v) + "]";
      EXPECT_EQ(result_of(call("checksum", "adler32", args)), ref[0]) << n << " kind " << kind;
      EXPECT_EQ(result_of(call("checksum", "fletcher16", args)), ref[1]) << n << " kind " << kind;
      EXPECT_EQ(result_of(call("checksum", "internet_checksum", args)), ref[2]) << n << " kind " << kind;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
