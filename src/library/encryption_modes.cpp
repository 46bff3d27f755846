// Module encryption_modes: size and count arithmetic of block-cipher modes
// (no key material). Int arithmetic wraps modulo 2^64 and divides with
// floor; every function taking a block size refuses one <= 0 (a negative one
// for ctr_nonce_size), and every one taking a byte or operation count refuses
// a negative one.
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"

namespace vorn::lib::encryption_modes {

using intops::floor_div;
using intops::floor_mod;
using intops::wrap_add;
using intops::wrap_sub;

namespace {

void require_block_size(int64_t b) {
  if (b <= 0) fail("block size b must be positive, got " + num::format_int(b));
}

void require_bytes(int64_t n) {
  if (n < 0) fail("byte count n must not be negative, got " + num::format_int(n));
}

}  // namespace

// Blocks needed for n bytes in b-byte blocks: (n + b - 1) // b (floor division, Int arithmetic
// wrapping). A block size at or below 0, or a negative n, is refused.
// Returns: the block count.
int64_t ecb_block_count(int64_t n, int64_t b) {
  require_block_size(b);
  require_bytes(n);
  return floor_div(wrap_sub(wrap_add(n, b), 1), b);
}

// Whether CBC mode needs an initialisation vector.
// Returns: true.
bool cbc_iv_required() { return true; }

// Nonce size in CTR mode for a b-byte block: half the block (the other half counts blocks), b // 2.
// A negative b is refused.
// Returns: the nonce size in bytes.
int64_t ctr_nonce_size(int64_t b) {
  if (b < 0) fail("block size b must not be negative, got " + num::format_int(b));
  return b / 2;
}

// Default GCM authentication tag length.
// Returns: 16 (bytes).
int64_t gcm_tag_length_default() { return 16; }

// PKCS#7 padding added to n bytes with b-byte blocks: b - (n mod b), so a whole number of blocks
// still gains a full block. A block size at or below 0, or a negative n, is refused.
// Returns: the padding length in bytes, 1 to b.
int64_t padding_pkcs7_bytes(int64_t n, int64_t b) {
  require_block_size(b);
  require_bytes(n);
  return b - floor_mod(n, b);
}

// CBC ciphertext length with PKCS#7 padding, including the IV block: (n // b + 2) * b, the IV,
// the n bytes and their padding (`encryption_modes.padding_pkcs7_bytes`, 1 to b bytes, so a
// whole number of blocks, the empty plaintext's none included, gains a full block). A block size
// at or below 0, or a negative n, is refused.
// Returns: the ciphertext length in bytes.
int64_t ciphertext_length_cbc(int64_t n, int64_t b) {
  require_block_size(b);
  require_bytes(n);
  return intops::wrap_mul(wrap_add(floor_div(n, b), 2), b);
}

// GCM ciphertext length: plaintext bytes plus tag bytes (no padding; the nonce is not counted). A
// negative n is refused.
// Returns: the length in bytes.
int64_t ciphertext_length_gcm(int64_t n, int64_t tag) {
  require_bytes(n);
  return wrap_add(n, tag);
}

// Per-message AEAD overhead: nonce bytes plus tag bytes.
// Returns: the overhead in bytes.
int64_t aead_overhead(int64_t nonce, int64_t tag) { return wrap_add(nonce, tag); }

// AES round count for a key size: 128 bits 10 rounds, 192 bits 12, 256 bits 14. Any other size is
// no AES key and is refused (invalid_arguments) rather than answered as 0 rounds.
// Returns: the number of rounds.
int64_t key_schedule_rounds_aes(int64_t bits) {
  switch (bits) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default:
      refuse_invalid("encryption_modes.key_schedule_rounds_aes: unknown AES key size " + std::to_string(bits) +
                     " for bits (argument 1); known: 128, 192, 256");
  }
}

// Throughput count * rate / 10^6, bytes per operation times operations per second. A negative count
// is refused.
// Returns: the throughput in millions of bytes per second.
double throughput_estimate(int64_t count, double rate) {
  if (count < 0) fail("count must not be negative, got " + num::format_int(count));
  return (static_cast<double>(count) * rate) / 1000000.0;
}

// Blocks CTR mode can process independently (in parallel) for n bytes: the block count of
// `encryption_modes.ecb_block_count`. A block size at or below 0, or a negative n, is refused.
// Returns: the number of blocks.
int64_t parallel_blocks_ctr(int64_t n, int64_t b) { return ecb_block_count(n, b); }

// Security margin: achieved bits minus required bits (wrapping Int arithmetic).
// Returns: the margin in bits (negative when short).
int64_t security_margin_bits(int64_t achieved, int64_t required) { return wrap_sub(achieved, required); }

const Module& module() {
  static const Module m{"encryption_modes", {
      fn("ecb_block_count", &ecb_block_count),
      fn("cbc_iv_required", &cbc_iv_required),
      fn("ctr_nonce_size", &ctr_nonce_size),
      fn("gcm_tag_length_default", &gcm_tag_length_default),
      fn("padding_pkcs7_bytes", &padding_pkcs7_bytes),
      fn("ciphertext_length_cbc", &ciphertext_length_cbc),
      fn("ciphertext_length_gcm", &ciphertext_length_gcm),
      fn("aead_overhead", &aead_overhead),
      fn("key_schedule_rounds_aes", &key_schedule_rounds_aes),
      fn("throughput_estimate", &throughput_estimate),
      fn("parallel_blocks_ctr", &parallel_blocks_ctr),
      fn("security_margin_bits", &security_margin_bits),
  }};
  return m;
}

}  // namespace vorn::lib::encryption_modes
