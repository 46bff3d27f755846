// Module crypto.aes_sbox: single steps of the AES round (FIPS 197): the
// S-box and its inverse, SubBytes, ShiftRows (and inverses) and AddRoundKey.
//
// Building blocks, not a cipher: the look-ups are table driven (not
// constant-time), and the row steps read a 16-element state row-major
// (element 4r + c is row r, column c), not FIPS 197's column-major block
// order. Bytes are elements modulo 256; the row steps move elements
// unreduced.
#include <array>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"

namespace vorn::lib::crypto::aes_sbox {

using IntList = std::vector<int64_t>;

namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    const bool carry = (a & 0x80) != 0;
    a = static_cast<uint8_t>(a << 1);
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return p;
}

// a^254, the multiplicative inverse (0 for 0).
constexpr uint8_t gf_inverse(uint8_t a) {
  uint8_t result = 1, base = a;
  for (int e = 254; e > 0; e >>= 1) {
    if (e & 1) result = gf_mul(result, base);
    base = gf_mul(base, base);
  }
  return a == 0 ? 0 : result;
}

constexpr uint8_t rotl8(uint8_t x, int k) { return static_cast<uint8_t>((x << k) | (x >> (8 - k))); }

struct Tables {
  std::array<uint8_t, 256> forward{}, inverse{};
};

constexpr Tables make_tables() {
  Tables t;
  for (int x = 0; x < 256; ++x) {
    const uint8_t b = gf_inverse(static_cast<uint8_t>(x));
    const auto s = static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    t.forward[static_cast<std::size_t>(x)] = s;
    t.inverse[s] = static_cast<uint8_t>(x);
  }
  return t;
}

constexpr Tables kTables = make_tables();
static_assert(kTables.forward[0] == 0x63 && kTables.forward[0x53] == 0xED);

constexpr std::size_t byte_of(int64_t v) { return static_cast<std::size_t>(static_cast<uint64_t>(v) & 0xFFu); }

IntList substitute(const IntList& state, const std::array<uint8_t, 256>& table) {
  IntList out(state.size());
  for (std::size_t i = 0; i < state.size(); ++i) out[i] = table[byte_of(state[i])];
  return out;
}

// result[4r + c] = state[4r + (c + r * direction) mod 4].
IntList rotate_rows(const IntList& state, int direction) {
  if (state.size() != 16) return {};
  IntList out(16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[static_cast<std::size_t>(4 * r + c)] = state[static_cast<std::size_t>(4 * r + ((c + direction * r + 4) & 3))];
  return out;
}

}  // namespace

// The AES S-box of FIPS 197 (the GF(2^8) inverse followed by the affine map) at the low 8 bits of x, so 339
// reads as 83; 0x53 (83) gives 0xED (237). Table-driven, not constant-time.
// Returns: the substituted byte, 0-255.
int64_t aes_sbox(int64_t x) { return kTables.forward[byte_of(x)]; }
// The inverse AES S-box of FIPS 197 at the low 8 bits of x, undoing `crypto.aes_sbox.aes_sbox` (237 gives
// 83). Table-driven, not constant-time.
// Returns: the byte, 0-255.
int64_t aes_inv_sbox(int64_t x) { return kTables.inverse[byte_of(x)]; }
// The AES SubBytes step: `crypto.aes_sbox.aes_sbox` applied to every element's low 8 bits; any length is
// taken.
// Returns: the substituted bytes, one per element, each 0-255.
IntList sub_bytes(const IntList& state) { return substitute(state, kTables.forward); }
// The AES InvSubBytes step: `crypto.aes_sbox.aes_inv_sbox` applied to every element's low 8 bits; any length
// is taken.
// Returns: the bytes, one per element, each 0-255.
IntList inv_sub_bytes(const IntList& state) { return substitute(state, kTables.inverse); }
// The AES ShiftRows step on a 16-element state read row by row (element 4r + c is row r, column c; FIPS 197
// lays its input block out column by column, so transpose a block first): row r is rotated left by r places.
// Elements are moved as they are, not reduced to bytes. A list that is not 16 long gives an empty list.
// Returns: the 16 elements, row-major, with out[4r + c] = state[4r + (c + r) mod 4].
IntList shift_rows(const IntList& state) { return rotate_rows(state, 1); }
// The AES InvShiftRows step on a 16-element row-major state (element 4r + c is row r, column c): row r is
// rotated right by r places, undoing `crypto.aes_sbox.shift_rows`. Elements are moved unreduced; a list that
// is not 16 long gives an empty list.
// Returns: the 16 elements, row-major, with out[4r + c] = state[4r + (c - r) mod 4].
IntList inv_shift_rows(const IntList& state) { return rotate_rows(state, -1); }

// XOR of two byte lists, each element's low 8 bits, over the length of the shorter list (the rest of the
// longer is dropped); an empty list on either side gives an empty list.
// Returns: min(len(a), len(b)) bytes, each 0-255.
IntList xor_bytes(const IntList& a, const IntList& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  IntList out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<int64_t>(byte_of(a[i]) ^ byte_of(b[i]));
  return out;
}

// The AES AddRoundKey step: the state XORed byte by byte with the round key, as `crypto.aes_sbox.xor_bytes`
// does (low 8 bits of each element; key bytes past the state are not used). A key shorter than the state is
// refused rather than silently shortening the state.
// Returns: len(state) bytes, each 0-255.
IntList add_round_key(const IntList& state, const IntList& round_key) {
  if (round_key.size() < state.size()) fail("round key shorter than the state");
  return xor_bytes(state, round_key);
}

const Module& module() {
  static const Module m{"crypto.aes_sbox",
                        {
                            fn("add_round_key", &add_round_key),
                            fn("aes_inv_sbox", &aes_inv_sbox),
                            fn("aes_sbox", &aes_sbox),
                            fn("inv_shift_rows", &inv_shift_rows),
                            fn("inv_sub_bytes", &inv_sub_bytes),
                            fn("shift_rows", &shift_rows),
                            fn("sub_bytes", &sub_bytes),
                            fn("xor_bytes", &xor_bytes),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::aes_sbox
