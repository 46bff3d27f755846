/*
 * Computes SHA-256 digests, HMAC-SHA-256 and a hash over the hex spelling of its input. Bytes flow
 * through sha256_update, which holds a partial 64-byte block in the Sha256State and hands whole
 * blocks to a compression core; the portable and the SHA-extension core give the same words, and
 * the choice is made once per process. Finishing pads a copy, so the state itself stays open for
 * more input. An HmacKey holds two chaining states, each after one pad block, which lets one
 * derived key serve many messages without touching the key bytes again.
 */
#include "core/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/work_meter.h"

namespace vorn::sha256 {

namespace {

// The extension core loads these four at a time from K + 4 * g, so their order and tight packing
// matter to both cores.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be within 1 ... 31: a count of 0 would shift left by 32, which is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

const char kHex[] = "0123456789abcdef";

void compress_portable(std::array<uint32_t, 8>& h, const unsigned char* block) {
  uint32_t w[64];
  // Message words are big-endian; building them by shifts works on any host byte order and any
  // alignment of block.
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
    // The order matters: each variable is read before it is overwritten, so e takes the old d and
    // b the old a.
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


#if defined(__x86_64__)
// The SHA extensions keep the state as ABEF and CDGH halves; each
// sha256rnds2 runs two rounds, msg1/msg2 extend the schedule four words at a
// time (words 16..63 from groups g - 4 .. g - 1).
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_extensions(std::array<uint32_t, 8>& h,
                                                                          const unsigned char* data,
                                                                          std::size_t n) {
  // Reverses the bytes within each 32-bit word, since the loads are little-endian and the message
  // words big-endian.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data()));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data() + 4));
  // Listed from the high lane down, tmp becomes CDAB and state1 EFGH; the align then joins AB with
  // EF, and the blend CD with GH. state0 must be formed first, as the blend overwrites state1.
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; n > 0; --n, data += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i w[4];
#pragma GCC unroll 16
    // w is a ring of four groups: group g, words 4g to 4g + 3, sits in w[g & 3]. Later groups
    // replace the ones four back, so no 64-word schedule is stored.
    for (int g = 0; g < 16; ++g) {
      if (g < 4) w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), swap);
      __m128i msg = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // Finishes group g + 1, which msg1 began two steps earlier. t holds the words seven back: at
      // g = 3, for words 16..19, it is words 9..12.
      if (g >= 3 && g < 15) {
        const __m128i t = _mm_alignr_epi8(w[g & 3], w[(g - 1) & 3], 4);
        w[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(g + 1) & 3], t), w[g & 3]);
      }
      // sha256rnds2 reads only the low two words of msg, so the upper two move down for the next
      // two rounds. The two halves swap roles between the calls and are back in place after the
      // second.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      // Begins group g + 3 in the slot of group g - 1. It must follow the align above, which still
      // needs that slot's plain words.
      if (g >= 1 && g < 13) w[(g - 1) & 3] = _mm_sha256msg1_epu32(w[(g - 1) & 3], w[g & 3]);
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  // Undoes the packing, back to a..d and e..h in memory order.
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data()), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data() + 4), state1);
}

// False under VORN_CPU_BASELINE=1, as for the other instruction sets
// (core/cpu_features.h): the baseline pass runs the portable rounds. The
// compilers' cpu_supports names no SHA on clang 14, hence CPUID.
bool cpu_has_sha_extensions() {
  if (cpu::baseline_forced()) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  // All three sets named in compress_sha_extensions' target attribute must be present before it
  // may run.
  return ssse3 && sse41 && ((b >> 29) & 1);
}
#else
// Only fills the name on other processors: with the check below false, both dispatchers take the
// portable core.
void compress_sha_extensions(std::array<uint32_t, 8>&, const unsigned char*, std::size_t) {}
bool cpu_has_sha_extensions() { return false; }
#endif

void compress_portable_blocks(std::array<uint32_t, 8>& h, const unsigned char* data, std::size_t n) {
  for (; n > 0; --n, data += 64) compress_portable(h, data);
}

using CompressFn = void (*)(std::array<uint32_t, 8>&, const unsigned char*, std::size_t);

// The choice, baseline setting included, is fixed at the first call; the static's initialization
// is thread-safe.
CompressFn active_core() {
  static const CompressFn fn = cpu_has_sha_extensions() ? &compress_sha_extensions : &compress_portable_blocks;
  return fn;
}

}  // namespace

void sha256_compress(std::array<uint32_t, 8>& h, const unsigned char* block) { active_core()(h, block, 1); }

// n counts 64-byte blocks, not bytes.
void sha256_compress_blocks(std::array<uint32_t, 8>& h, const unsigned char* blocks, std::size_t n) {
  active_core()(h, blocks, n);
}

bool sha_extensions_supported() {
  static const bool yes = cpu_has_sha_extensions();
  return yes;
}

// A request for the extensions on a processor without them quietly runs the portable core, so a
// caller comparing the two asks sha_extensions_supported first.
void sha256_compress_blocks_with(Core core, std::array<uint32_t, 8>& h, const unsigned char* blocks,
                                 std::size_t n) {
  if (core == Core::ShaExtensions && sha_extensions_supported())
    compress_sha_extensions(h, blocks, n);
  else
    compress_portable_blocks(h, blocks, n);
}

// Between calls buffer_len stays below 64. With 10 bytes buffered, 150 more first fill the block
// with 54, then compress one whole block in place and leave 32 buffered.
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
  if (len >= 64) {
    sha256_compress_blocks(st.words, p, len / 64);
    // p advances by the whole blocks before len is cut to the remainder; the other order would not
    // move it.
    p += len - len % 64;
    len %= 64;
  }
  if (len) std::memcpy(st.buffer.data(), p, len);
  st.buffer_len = len;
}

namespace {

// One block suffices while the 0x80 mark leaves eight bytes for the length: 55 buffered bytes give
// n = 56 and one block, 56 give n = 57 and two.
std::array<uint32_t, 8> finish_words(const Sha256State& st) {
  std::array<uint32_t, 8> h = st.words;
  unsigned char tail[128] = {};
  std::size_t n = st.buffer_len;
  std::memcpy(tail, st.buffer.data(), n);
  tail[n++] = 0x80;
  std::size_t blocks = n <= 56 ? 1 : 2;
  uint64_t bits = st.total * 8;
  // The bit length goes big-endian into the last eight bytes; the bytes between it and the mark
  // are zero from tail's initializer.
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  sha256_compress_blocks(h, tail, blocks);
  return h;
}

Digest words_to_digest(const std::array<uint32_t, 8>& h) {
  Digest d;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) d[4 * i + k] = static_cast<uint8_t>(h[i] >> (24 - 8 * k));
  return d;
}

}  // namespace

Digest sha256_finish(const Sha256State& st) { return words_to_digest(finish_words(st)); }

Digest sha256_digest(std::string_view data) {
  Sha256State st;
  sha256_update(st, data);
  return sha256_finish(st);
}

std::string sha256_finish_hex(const Sha256State& st) {
  const std::array<uint32_t, 8> h = finish_words(st);
  std::string out(64, '0');
  // Highest nibble first, which spells the same bytes words_to_digest would write.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) out[8 * i + k] = kHex[(h[i] >> (28 - 4 * k)) & 15];
  return out;
}

std::string sha256_hex(std::string_view data) {
  Sha256State st;
  sha256_update(st, data);
  return sha256_finish_hex(st);
}

// A key over 64 bytes is replaced by its digest, and a shorter one is padded with zeros. The
// result is enough to compute MACs, so it needs the same secrecy as the key.
HmacKey hmac_sha256_key(std::string_view key) {
  unsigned char block[64] = {};
  if (key.size() > 64) {
    const Digest d = sha256_digest(key);
    std::memcpy(block, d.data(), d.size());
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  HmacKey k{Sha256State{}.words, Sha256State{}.words};
  unsigned char pad[64];
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  sha256_compress(k.inner, pad);
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
  sha256_compress(k.outer, pad);
  return k;
}

namespace {

// The digest of a 32-byte message after one absorbed 64-byte block: one
// more block holding the message, 0x80 and the bit length 768.
std::array<uint32_t, 8> absorb_digest_block(const std::array<uint32_t, 8>& after_pad, const Digest& message) {
  unsigned char block[64] = {};
  std::memcpy(block, message.data(), 32);
  block[32] = 0x80;
  block[62] = 0x03;  // 96 bytes = 768 bits
  std::array<uint32_t, 8> h = after_pad;
  sha256_compress(h, block);
  return h;
}

}  // namespace

// Takes two compressions in all, and equals the string_view form over the same 32 bytes.
Digest hmac_sha256(const HmacKey& key, const Digest& message) {
  const Digest inner = words_to_digest(absorb_digest_block(key.inner, message));
  return words_to_digest(absorb_digest_block(key.outer, inner));
}

Digest hmac_sha256(const HmacKey& key, std::string_view message) {
  Sha256State st;
  st.words = key.inner;
  // Counts the inner pad block already absorbed into key.inner, so that the padding's length
  // covers it.
  st.total = 64;
  sha256_update(st, message);
  return words_to_digest(absorb_digest_block(key.outer, sha256_finish(st)));
}

// Derives the key on each call; for many messages under one key, keep the HmacKey.
Digest hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_sha256(hmac_sha256_key(key), message);
}

// Hashes the lowercase hex text, not the bytes: 0x2a enters as the two characters 2a. The result
// equals sha256_hex of that whole text, wherever the chunks fall.
std::string canonical_hash(std::string_view bytes) {
  Sha256State st;
  char chunk[512];
  std::size_t k = 0;
  for (unsigned char b : bytes) {
    chunk[k++] = kHex[b >> 4];
    chunk[k++] = kHex[b & 15];
    // k grows by two and the chunk size is even, so it lands exactly on 512, after 256 input
    // bytes.
    if (k == sizeof chunk) {
      guard::charge(3 * k / 2);  // a plan's hash may be long: each hex digit written and hashed pays as it goes
      sha256_update(st, std::string_view(chunk, k));
      k = 0;
    }
  }
  sha256_update(st, std::string_view(chunk, k));
  return sha256_finish_hex(st);
}

}  // namespace vorn::sha256
