// The compression codecs on worker_s003 over generated data: every decoder
// undoes its encoder, and the LZ77 tokens and Huffman bits equal those of the
// rules written out in Python (tests/oracles/s003_codecs.py: the literal
// window scan and merge scan).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S003_BIN;
class Compression : public LibrarySuite<kWorker> {
 protected:
  // The data's Huffman bits (more than 2^20 of them) and its frequency table.
  void encode_past_a_million_bits(const std::string& data, std::vector<int64_t>& bits, std::string& table);
};

namespace fs = std::filesystem;

std::string model_path() {
  const char* rel = "tests/oracles/s003_codecs.py";
  fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s003_codecs.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).string();
    if (d == d.parent_path()) break;
  }
  return {};
}

// The model's one-line answer for the data, or "" when it cannot run.
std::string model_answer(const std::string& flags, const std::string& data_json) {
  const std::string model = model_path();
  if (model.empty()) return {};
  const char* dir = std::getenv("TMPDIR");
  // Named by process, so that test runs of several checkouts at once never
  // read each other's input.
  const std::string input =
      std::string(dir && *dir ? dir : "/tmp") + "/s003_codecs_input_" + std::to_string(::getpid()) + ".json";
  std::ofstream(input) << data_json;
  std::FILE* p = ::popen(("/usr/bin/python3 " + model + " " + flags + " < " + input).c_str(), "r");
  if (!p) return {};
  std::string out;
  for (int c; (c = std::fgetc(p)) != EOF;)
    if (c != '\n') out += static_cast<char>(c);
  ::pclose(p);
  std::remove(input.c_str());
  return out;
}

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

std::string ok(const std::string& result) { return "{\"result\":" + result + "}"; }

// The text inside a {"result":...} reply.
std::string result_of(const std::string& reply) {
  const std::string head = "{\"result\":";
  if (reply.rfind(head, 0) != 0 || reply.back() != '}') return {};
  return reply.substr(head.size(), reply.size() - head.size() - 1);
}

// Symbols drawn from a skewed distribution over `alphabet` values, in runs.
std::vector<int64_t> symbols(std::mt19937_64& rng, std::size_t n, int64_t alphabet, double repeat) {
  std::geometric_distribution<int64_t> pick(0.3);
  std::bernoulli_distribution again(repeat);
  std::vector<int64_t> v;
  while (v.size() < n) {
    if (!v.empty() && again(rng))
      v.push_back(v.back());
    else
      v.push_back(pick(rng) % alphabet);
  }
  return v;
}

struct Shape {
  std::size_t n;
  int64_t alphabet;
  double repeat;
};

const Shape kShapes[] = {{1, 3, 0.0}, {200, 2, 0.0}, {700, 4, 0.5}, {1500, 256, 0.2}, {3000, 16, 0.8}};

TEST_F(Compression, Lz77TokensFollowTheWindowScanAndDecodeBack) {
  VORN_NEED_REFERENCE(!model_path().empty(), "tests/oracles/s003_codecs.py");
  std::mt19937_64 rng(11);
  const std::pair<int64_t, int64_t> sizes[] = {{256, 16}, {8, 4}, {1, 1}, {0, 16}, {4096, 300}};
  for (const Shape& s : kShapes) {
    for (auto [window, lookahead] : sizes) {
      const std::string data = int_list(symbols(rng, s.n, s.alphabet, s.repeat));
      const std::string args = "[" + data + "," + std::to_string(window) + "," + std::to_string(lookahead) + "]";
      const std::string reply = call("compression.lz77", "lz77_encode", args);
      EXPECT_EQ(reply, ok(model_answer("--lz77 " + std::to_string(window) + " " + std::to_string(lookahead), data)))
          << "n " << s.n << " window " << window << " lookahead " << lookahead;
      EXPECT_EQ(call("compression.lz77", "lz77_decode", "[" + result_of(reply) + "]"), ok(data));
    }
  }
}

// Over 200,000 equal symbols the farthest candidate already runs to the end
// of the lookahead, so the search stops there: no quadratic scan.
TEST_F(Compression, Lz77MatchesAsLongAsTheDataEndTheSearch) {
  const std::string zeros = int_list(std::vector<int64_t>(200000, 0));
  const std::string big = "9223372036854775807";
  EXPECT_EQ(call("compression.lz77", "find_longest_match", "[" + zeros + ",100000," + big + "," + big + "]"),
            ok("[100000,100000]"));
  EXPECT_EQ(call("compression.lz77", "lz77_encode", "[" + zeros + "," + big + "," + big + "]"),
            ok(R"([{"__corvane_struct":"LZ77Token","v":[0,0,0]},{"__corvane_struct":"LZ77Token","v":[1,199999,-1]}])"));
}

// 200,000 random bytes under an unbounded window: about 5e9 symbol compares
// of the literal scan, but the byte search does them 64 positions at a time
// and pays for that, so the tokens come back and decode to the data.
TEST_F(Compression, Lz77ByteSearchPaysForItsOwnWork) {
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int64_t> byte(0, 255);
  std::vector<int64_t> bytes(200000);
  for (int64_t& b : bytes) b = byte(rng);
  const std::string data = int_list(bytes);
  const std::string reply = call("compression.lz77", "lz77_encode", "[" + data + ",1000000000,16]");
  ASSERT_FALSE(result_of(reply).empty()) << reply.substr(0, 200);
  EXPECT_EQ(call("compression.lz77", "lz77_decode", "[" + result_of(reply) + "]"), ok(data));
}

TEST_F(Compression, HuffmanBitsFollowTheMergeRulesAndDecodeBack) {
  VORN_NEED_REFERENCE(!model_path().empty(), "tests/oracles/s003_codecs.py");
  std::mt19937_64 rng(12);
  for (const Shape& s : kShapes) {
    const std::string data = int_list(symbols(rng, s.n, s.alphabet, s.repeat));
    const std::string bits = call("compression.huffman", "huffman_encode", "[" + data + "]");
    EXPECT_EQ(bits, ok(model_answer("--huffman", data))) << "n " << s.n;
    const std::string table = result_of(call("compression.huffman", "frequency_count", "[" + data + "]"));
    const std::string tree = result_of(call("compression.huffman", "build_huffman_tree", "[" + table + "]"));
    EXPECT_EQ(call("compression.huffman", "huffman_decode", "[" + result_of(bits) + "," + tree + "]"), ok(data));
  }
}

// Bit lists past 65536 bits decode through the lookup tables; symbols from
// 2^16 - 6 on cross the bound of the multi-symbol table.
TEST_F(Compression, LongHuffmanBitListsFollowTheMergeRulesAndDecodeBack) {
  VORN_NEED_REFERENCE(!model_path().empty(), "tests/oracles/s003_codecs.py");
  std::mt19937_64 rng(13);
  for (int64_t base : {int64_t{0}, int64_t{65530}}) {
    std::vector<int64_t> v = symbols(rng, 40000, 256, 0.1);
    for (int64_t& x : v) x += base;
    const std::string data = int_list(v);
    const std::string bits = call("compression.huffman", "huffman_encode", "[" + data + "]");
    EXPECT_EQ(bits, ok(model_answer("--huffman", data))) << "base " << base;
    const std::string table = result_of(call("compression.huffman", "frequency_count", "[" + data + "]"));
    const std::string tree = result_of(call("compression.huffman", "build_huffman_tree", "[" + table + "]"));
    EXPECT_EQ(call("compression.huffman", "huffman_decode", "[" + result_of(bits) + "," + tree + "]"), ok(data))
        << "base " << base;
  }
}

void Compression::encode_past_a_million_bits(const std::string& data, std::vector<int64_t>& bits,
                                             std::string& table) {
  const std::string bits_reply = call("compression.huffman", "huffman_encode", "[" + data + "]");
  ASSERT_EQ(bits_reply.rfind("{\"result\":[", 0), 0u);
  for (const char* p = bits_reply.c_str() + 11; *p && *p != ']'; ++p)
    if (*p == '0' || *p == '1') bits.push_back(*p - '0');
  ASSERT_GT(bits.size(), std::size_t{1} << 20);
  table = result_of(call("compression.huffman", "frequency_count", "[" + data + "]"));
}

// Lists past 2^20 bits are decoded in parts side by side; the decode must
// equal the plain walk also where a broken link stops it, bits other than
// 0 and 1 appear, the list is cut inside a code, or a code runs longer than
// the lookup tables.
TEST_F(Compression, HuffmanListsPastAMillionBitsDecodeAsTheBitWalk) {
  VORN_NEED_REFERENCE(!model_path().empty(), "tests/oracles/s003_codecs.py");
  std::mt19937_64 rng(14);
  std::vector<int64_t> v = symbols(rng, 600000, 256, 0.05);
  // A few rare symbols give codes longer than the tables' bits.
  for (int64_t k = 0; k < 22; ++k) v[static_cast<std::size_t>(rng() % v.size())] = 1000 + k % 11;
  const std::string data = int_list(v);
  std::vector<int64_t> bits;
  std::string table;
  encode_past_a_million_bits(data, bits, table);
  if (HasFatalFailure()) return;
  const std::string tree_json = result_of(call("compression.huffman", "build_huffman_tree", "[" + table + "]"));
  // The nodes as [symbol, frequency, left, right] rows.
  std::vector<std::vector<int64_t>> nodes;
  for (std::size_t at = 0; (at = tree_json.find("\"v\":[", at)) != std::string::npos;) {
    at += 5;
    std::vector<int64_t> row(4);
    char* end = nullptr;
    for (int64_t& x : row) {
      x = std::strtoll(tree_json.c_str() + at, &end, 10);
      at = static_cast<std::size_t>(end - tree_json.c_str()) + 1;
    }
    nodes.push_back(row);
  }
  ASSERT_GT(nodes.size(), 60u);
  const auto node_text = [&](const std::vector<std::vector<int64_t>>& t, bool wire) {
    std::string s = "[";
    for (std::size_t k = 0; k < t.size(); ++k) {
      s += k ? "," : "";
      s += wire ? "{\"__corvane_struct\":\"HuffmanNode\",\"v\":" + int_list(t[k]) + "}" : int_list(t[k]);
    }
    return s + "]";
  };
  std::vector<int64_t> odd = bits;
  for (std::size_t k = 0; k < odd.size(); k += 1 + rng() % 5000) odd[k] = static_cast<int64_t>(rng() % 5) - 2;
  std::vector<int64_t> cut(bits.begin(), bits.end() - 3);
  std::vector<std::vector<int64_t>> broken = nodes;
  bool cut_link = false;
  for (auto& row : broken)
    for (int side : {2, 3})
      if (!cut_link && row[0] < 0 && row[side] >= 0 && nodes[static_cast<std::size_t>(row[side])][0] == 1000) {
        row[side] = static_cast<int64_t>(broken.size()) + 5;  // a rare symbol's last link leaves the list
        cut_link = true;
      }
  ASSERT_TRUE(cut_link);
  const std::pair<const std::vector<int64_t>*, const std::vector<std::vector<int64_t>>*> runs[] = {
      {&bits, &nodes}, {&odd, &nodes}, {&cut, &nodes}, {&bits, &broken}};
  int run = 0;
  for (auto [b, t] : runs) {
    const std::string b_text = int_list(*b);
    EXPECT_EQ(call("compression.huffman", "huffman_decode", "[" + b_text + "," + node_text(*t, true) + "]"),
              ok(model_answer("--huffman-decode", "[" + b_text + "," + node_text(*t, false) + "]")))
        << "run " << run;
    ++run;
  }
}

// Where every symbol fits a byte the parts hold bytes, widened as they are
// joined: the decode must still equal the plain walk, rare symbols with
// codes longer than the tables and bits other than 0 and 1 included.
TEST_F(Compression, HuffmanByteSymbolsPastAMillionBitsDecodeAsTheBitWalk) {
  VORN_NEED_REFERENCE(!model_path().empty(), "tests/oracles/s003_codecs.py");
  std::mt19937_64 rng(16);
  std::vector<int64_t> v = symbols(rng, 600000, 200, 0.05);
  for (int64_t k = 0; k < 18; ++k) v[static_cast<std::size_t>(rng() % v.size())] = 240 + k % 9;
  const std::string data = int_list(v);
  std::vector<int64_t> bits;
  std::string table;
  encode_past_a_million_bits(data, bits, table);
  if (HasFatalFailure()) return;
  const std::string tree = result_of(call("compression.huffman", "build_huffman_tree", "[" + table + "]"));
  EXPECT_EQ(call("compression.huffman", "huffman_decode", "[" + int_list(bits) + "," + tree + "]"), ok(data));
  std::vector<int64_t> odd = bits;
  for (std::size_t k = 0; k < odd.size(); k += 1 + rng() % 3000) odd[k] = static_cast<int64_t>(rng() % 5) - 2;
  std::string plain_tree = "[";
  for (std::size_t at = 0; (at = tree.find("\"v\":", at)) != std::string::npos;) {
    at += 4;
    const std::size_t end = tree.find(']', at);
    plain_tree += (plain_tree.size() > 1 ? "," : "") + tree.substr(at, end + 1 - at);
  }
  plain_tree += "]";
  const std::string odd_text = int_list(odd);
  EXPECT_EQ(call("compression.huffman", "huffman_decode", "[" + odd_text + "," + tree + "]"),
            ok(model_answer("--huffman-decode", "[" + odd_text + "," + plain_tree + "]")));
}

// Past 2^20 symbols the byte decoding and the widening run side by side;
// overlapping copies, copies from before the start and wide literals
// (which take the Int path) decode as the plain token walk.
TEST_F(Compression, Lz77TokensPastAMillionSymbolsDecodeAsTheTokenWalk) {
  VORN_NEED_REFERENCE(!model_path().empty(), "tests/oracles/s003_codecs.py");
  std::mt19937_64 rng(15);
  std::vector<std::vector<int64_t>> tokens;
  for (int k = 0; k < 260000; ++k) {
    const int64_t kind = static_cast<int64_t>(rng() % 8);
    const int64_t offset = kind == 0 ? 1 + static_cast<int64_t>(rng() % 3) : 1 + static_cast<int64_t>(rng() % 300);
    const int64_t length = kind == 1 ? 0 : static_cast<int64_t>(rng() % (kind == 2 ? 40 : 17));
    tokens.push_back({offset, length, static_cast<int64_t>(rng() % 256)});
  }
  tokens[5] = {100, 30, 7};  // from before the start
  const auto token_text = [](const std::vector<std::vector<int64_t>>& t, bool wire) {
    std::string s = "[";
    for (std::size_t k = 0; k < t.size(); ++k) {
      s += k ? "," : "";
      s += wire ? "{\"__corvane_struct\":\"LZ77Token\",\"v\":" + int_list(t[k]) + "}" : int_list(t[k]);
    }
    return s + "]";
  };
  std::vector<std::vector<int64_t>> wide = tokens;
  wide[200000][2] = 300;
  std::vector<std::vector<int64_t>> odd = tokens;
  for (std::size_t k = 0; k < odd.size(); k += 1 + rng() % 997) odd[k][2] = -1 - static_cast<int64_t>(rng() % 3);
  int run = 0;
  for (const auto* t : {&tokens, &wide, &odd}) {
    EXPECT_EQ(call("compression.lz77", "lz77_decode", "[" + token_text(*t, true) + "]"),
              ok(model_answer("--lz77-decode", token_text(*t, false))))
        << "run " << run;
    ++run;
  }
}

TEST_F(Compression, RunLengthCodingsDecodeBack) {
  std::mt19937_64 rng(13);
  for (const Shape& s : kShapes) {
    std::vector<int64_t> bytes = symbols(rng, s.n, s.alphabet, s.repeat);
    for (int k = 0; k < 600; ++k) bytes.push_back(bytes.back());  // a run past 255
    const std::string data = int_list(bytes);
    const std::string pairs = result_of(call("compression.rle", "rle_encode", "[" + data + "]"));
    EXPECT_EQ(call("compression.rle", "rle_decode", "[" + pairs + "]"), ok(data));
  }
  // Text without digits comes back, characters outside ASCII included.
  const char* pieces[] = {"a", "b", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\\n", "\\\""};
  std::uniform_int_distribution<int> which(0, 7), run(1, 40);
  for (int trial = 0; trial < 5; ++trial) {
    std::string text;
    for (int r = 0; r < 60; ++r) {
      const char* piece = pieces[which(rng)];
      for (int k = run(rng); k > 0; --k) text += piece;
    }
    const std::string quoted = "\"" + text + "\"";
    const std::string runs = result_of(call("compression.rle", "rle_encode_string", "[" + quoted + "]"));
    EXPECT_EQ(call("compression.rle", "rle_decode_string", "[" + runs + "]"), ok(quoted));
  }
}

TEST_F(Compression, DeltaCodingsDecodeBackForEveryInt) {
  std::mt19937_64 rng(14);
  const char* pairs[][2] = {{"delta_encode", "delta_decode"},
                            {"xor_delta_encode", "xor_delta_decode"},
                            {"zigzag_delta_encode", "zigzag_delta_decode"},
                            {"double_delta_encode", "double_delta_decode"}};
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<int64_t> v(400);
    for (int64_t& x : v) x = static_cast<int64_t>(rng() >> (rng() % 64));
    v[0] = INT64_MIN;
    v[1] = INT64_MAX;
    for (int64_t& x : v)
      if (rng() % 2) x = ~x;
    const std::string data = int_list(v);
    for (const auto& p : pairs) {
      const std::string codes = result_of(call("compression.delta", p[0], "[" + data + "]"));
      EXPECT_EQ(call("compression.delta", p[1], "[" + codes + "]"), ok(data)) << p[0];
    }
  }
}

}  // namespace
}  // namespace vorn::testing
