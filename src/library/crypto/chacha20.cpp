// Module crypto.chacha20: the ChaCha20 steps of RFC 8439 (32-bit counter,
// 96-bit nonce), one at a time over lists of Int.
//
// These are building blocks, not a cipher service: there is no
// authentication, the keystream of chacha20_encrypt starts at block counter
// 0, and keys and nonces are the caller's to manage. A word is an element's
// low 32 bits, a byte its low 8; every word and byte answered is unsigned.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::lib::crypto::chacha20 {

using IntList = std::vector<int64_t>;

namespace {

using State = std::array<uint32_t, 16>;

constexpr uint32_t word(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
constexpr uint32_t rotl(uint32_t x, unsigned k) { return k == 0 ? x : (x << k) | (x >> (32 - k)); }

void quarter(State& s, int a, int b, int c, int d) {
  s[a] += s[b];
  s[d] = rotl(s[d] ^ s[a], 16);
  s[c] += s[d];
  s[b] = rotl(s[b] ^ s[c], 12);
  s[a] += s[b];
  s[d] = rotl(s[d] ^ s[a], 8);
  s[c] += s[d];
  s[b] = rotl(s[b] ^ s[c], 7);
}

bool usable(const IntList& key, const IntList& nonce) { return key.size() >= 8 && nonce.size() >= 3; }

State initial_state(const IntList& key, uint32_t counter, const IntList& nonce) {
  State s{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
  for (int i = 0; i < 8; ++i) s[4 + i] = word(key[i]);
  s[12] = counter;
  for (int i = 0; i < 3; ++i) s[13 + i] = word(nonce[i]);
  return s;
}

State block_words(const State& init) {
  State x = init;
  for (int round = 0; round < 10; ++round) {
    quarter(x, 0, 4, 8, 12);
    quarter(x, 1, 5, 9, 13);
    quarter(x, 2, 6, 10, 14);
    quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15);
    quarter(x, 1, 6, 11, 12);
    quarter(x, 2, 7, 8, 13);
    quarter(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) x[i] += init[i];
  return x;
}

IntList as_list(const State& s) { return IntList(s.begin(), s.end()); }

}  // namespace

// Rotates the low 32 bits of x left by n bits, the rotation ChaCha20 uses; n is taken modulo 32 (33 rotates
// by 1) and x as an unsigned word (-1 is 0xFFFFFFFF).
// Returns: the rotated word, 0 to 4,294,967,295.
int64_t rotl32(int64_t x, int64_t n) { return rotl(word(x), static_cast<unsigned>(static_cast<uint64_t>(n) & 31u)); }

// Applies the ChaCha20 quarter round of RFC 8439 (add, XOR, rotate by 16, 12, 8 and 7) in place to the words
// at 0-based positions a, b, c and d of the state, each read as its low 32 bits; any list holding the four
// positions will do and they need not differ. A position outside the list is refused with the generic failure
// before anything changes.
// Returns: nothing; the changed state comes back in the reply's `mutated_args` under "0".
//
// In place on any list holding the four positions (they need not be
// distinct); a position outside the list fails before anything changes.
void quarter_round(IntList& state, int64_t a, int64_t b, int64_t c, int64_t d) {
  const auto n = static_cast<int64_t>(state.size());
  const char* names[] = {"a", "b", "c", "d"};
  const int64_t positions[] = {a, b, c, d};
  for (std::size_t i = 0; i < 4; ++i)
    if (positions[i] < 0 || positions[i] >= n)
      fail(std::string(names[i]) + " = " + num::format_int(positions[i]) + " is outside the state's " +
           num::format_int(n) + " positions");
  auto get = [&](int64_t p) { return word(state[static_cast<std::size_t>(p)]); };
  auto set = [&](int64_t p, uint32_t v) { state[static_cast<std::size_t>(p)] = v; };
  set(a, get(a) + get(b));
  set(d, rotl(get(d) ^ get(a), 16));
  set(c, get(c) + get(d));
  set(b, rotl(get(b) ^ get(c), 12));
  set(a, get(a) + get(b));
  set(d, rotl(get(d) ^ get(a), 8));
  set(c, get(c) + get(d));
  set(b, rotl(get(b) ^ get(c), 7));
}

// The 16-word ChaCha20 starting state of RFC 8439: the four constant words ("expand 32-byte k"), the 8 key
// words, the 32-bit block counter and the 3 nonce words. The key and the nonce are lists of 32-bit words
// (each element's low 32 bits; key bytes packed little-endian into words), not of bytes; words past the
// eighth key word or the third nonce word are ignored. A key of fewer than 8 words or a nonce of fewer than 3
// answers an empty list.
// Returns: the 16 state words in order, each 0 to 2^32 - 1.
IntList chacha20_init_state(const IntList& key, int64_t counter, const IntList& nonce) {
  if (!usable(key, nonce)) return {};
  return as_list(initial_state(key, word(counter), nonce));
}

// Word-by-word sum modulo 2^32 of two lists of equal length, each element read as its low 32 bits (the final
// step of a ChaCha20 block). Lists of different lengths, or empty lists, give an empty list.
// Returns: the sums, one per position, each 0 to 2^32 - 1.
IntList add_states(const IntList& x, const IntList& y) {
  if (x.empty() || x.size() != y.size()) return {};
  IntList out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<uint32_t>(word(x[i]) + word(y[i]));
  return out;
}

// Word-by-word XOR of two lists of equal length, each element read as its low 32 bits. Lists of different
// lengths, or empty lists, give an empty list.
// Returns: the XORs, one per position, each 0 to 2^32 - 1.
IntList xor_states(const IntList& x, const IntList& y) {
  if (x.empty() || x.size() != y.size()) return {};
  IntList out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = word(x[i]) ^ word(y[i]);
  return out;
}

// One ChaCha20 block of RFC 8439: the 20 rounds over the state of `crypto.chacha20.chacha20_init_state` (key
// and nonce as 32-bit words), with the starting state added back. A key of fewer than 8 words or a nonce of
// fewer than 3 answers an empty list.
// Returns: the 16 output words, before their serialisation to bytes, each 0 to 2^32 - 1.
//
// The 16 output words before serialisation.
IntList chacha20_block(const IntList& key, int64_t counter, const IntList& nonce) {
  if (!usable(key, nonce)) return {};
  return as_list(block_words(initial_state(key, word(counter), nonce)));
}

// XORs data bytes (each element's low 8 bits) with the ChaCha20 keystream of RFC 8439 under an 8-word key and
// a 3-word nonce (32-bit words), the blocks counted from 0 (RFC 8439's own encryption example starts at 1)
// and each word's bytes taken least significant first. There is no authentication tag. Empty data, a key of
// fewer than 8 words or a nonce of fewer than 3 answers an empty list.
// Returns: the ciphertext bytes, one Int 0-255 per data byte.
//
// XOR with the keystream of blocks 0, 1, 2, ..., each word least
// significant byte first.
IntList chacha20_encrypt(const IntList& data, const IntList& key, const IntList& nonce) {
  if (data.empty() || !usable(key, nonce)) return {};
  guard::check_result_ints(data.size());
  IntList out(data.size());
  State init = initial_state(key, 0, nonce);
  for (std::size_t start = 0; start < data.size(); start += 64) {
    init[12] = static_cast<uint32_t>(start / 64);
    const State ks = block_words(init);
    for (std::size_t k = start; k < data.size() && k < start + 64; ++k) {
      const std::size_t j = k - start;
      const auto key_byte = static_cast<uint8_t>(ks[j / 4] >> (8 * (j % 4)));
      out[k] = static_cast<uint8_t>(static_cast<uint64_t>(data[k]) & 0xFFu) ^ key_byte;
    }
  }
  return out;
}

// Decrypts by applying the same keystream XOR as `crypto.chacha20.chacha20_encrypt` (block counter from 0,
// key and nonce as 32-bit words, no authentication), with the same empty-list answers.
// Returns: the plaintext bytes, one Int 0-255 per data byte.
IntList chacha20_decrypt(const IntList& data, const IntList& key, const IntList& nonce) {
  return chacha20_encrypt(data, key, nonce);
}

const Module& module() {
  static const Module m{"crypto.chacha20",
                        {
                            fn("add_states", &add_states),
                            fn("chacha20_block", &chacha20_block),
                            fn("chacha20_decrypt", &chacha20_decrypt),
                            fn("chacha20_encrypt", &chacha20_encrypt),
                            fn("chacha20_init_state", &chacha20_init_state),
                            fn("quarter_round", &quarter_round),
                            fn("rotl32", &rotl32),
                            fn("xor_states", &xor_states),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::chacha20
