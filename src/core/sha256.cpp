#include "core/sha256.h"

#include <algorithm>
#include <cstring>

namespace vorn::sha256 {

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

const char kHex[] = "0123456789abcdef";

}  // namespace

void sha256_compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = hh + S1 + ch + K[i] + w[i];
    uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = S0 + maj;
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

void sha256_update(Sha256State& st, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t len = data.size();
  st.total += len;
  if (st.buffer_len > 0) {
    std::size_t take = std::min<std::size_t>(64 - st.buffer_len, len);
    std::memcpy(st.buffer.data() + st.buffer_len, p, take);
    st.buffer_len += take;
    p += take;
    len -= take;
    if (st.buffer_len < 64) return;
    sha256_compress(st.words, st.buffer.data());
    st.buffer_len = 0;
  }
  while (len >= 64) {
    sha256_compress(st.words, p);
    p += 64;
    len -= 64;
  }
  if (len) std::memcpy(st.buffer.data(), p, len);
  st.buffer_len = len;
}

std::string sha256_finish_hex(const Sha256State& st) {
  std::array<uint32_t, 8> h = st.words;
  unsigned char tail[128] = {};
  std::size_t n = st.buffer_len;
  std::memcpy(tail, st.buffer.data(), n);
  tail[n++] = 0x80;
  std::size_t blocks = n <= 56 ? 1 : 2;
  uint64_t bits = st.total * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t b = 0; b < blocks; ++b) sha256_compress(h, tail + 64 * b);
  std::string out(64, '0');
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) out[8 * i + k] = kHex[(h[i] >> (28 - 4 * k)) & 15];
  return out;
}

std::string sha256_hex(std::string_view data) {
  Sha256State st;
  sha256_update(st, data);
  return sha256_finish_hex(st);
}

std::string canonical_hash(std::string_view bytes) {
  Sha256State st;
  char chunk[512];
  std::size_t k = 0;
  for (unsigned char b : bytes) {
    chunk[k++] = kHex[b >> 4];
    chunk[k++] = kHex[b & 15];
    if (k == sizeof chunk) {
      sha256_update(st, std::string_view(chunk, k));
      k = 0;
    }
  }
  sha256_update(st, std::string_view(chunk, k));
  return sha256_finish_hex(st);
}

}  // namespace vorn::sha256
