// Module crypto.hash_chain: hash chains and Merkle trees on 32-bit FNV-1a.
//
// FNV-1a is not a cryptographic hash: collisions and second preimages cost
// about 2^32 work, leaves and inner nodes are hashed alike, and an unpaired
// last node is paired with itself. These chains and proofs detect accidents,
// not an adversary; they give no integrity against one.
//
// A hash value is an Int 0..2^32 - 1; BE32(x) is the four bytes of x modulo
// 2^32, most significant first. Bytes of a block are its elements' low 8 bits.
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"

namespace vorn::lib::crypto::hash_chain {

using IntList = std::vector<int64_t>;
using IntMatrix = std::vector<IntList>;

namespace {

uint32_t absorb_list(uint32_t h, const IntList& data) {
  for (int64_t e : data) h = fnv::fnv1a32_byte(h, static_cast<uint8_t>(static_cast<uint64_t>(e) & 0xFFu));
  return h;
}

uint32_t absorb_be32(uint32_t h, int64_t x) {
  const auto v = static_cast<uint32_t>(static_cast<uint64_t>(x));
  for (int shift = 24; shift >= 0; shift -= 8) h = fnv::fnv1a32_byte(h, static_cast<uint8_t>(v >> shift));
  return h;
}

int64_t chain_link(int64_t previous, const IntList& block) {
  return absorb_list(absorb_be32(fnv::kOffsetBasis32, previous), block);
}

}  // namespace

int64_t simple_hash(const IntList& data) { return absorb_list(fnv::kOffsetBasis32, data); }

IntList int_to_bytes(int64_t value) {
  const auto v = static_cast<uint32_t>(static_cast<uint64_t>(value));
  return {v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
}

int64_t hash_single(int64_t value) { return absorb_be32(fnv::kOffsetBasis32, value); }

int64_t combine_hashes(int64_t a, int64_t b) { return absorb_be32(absorb_be32(fnv::kOffsetBasis32, a), b); }

IntList hash_chain_build(const IntMatrix& blocks) {
  IntList chain;
  chain.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i)
    chain.push_back(i == 0 ? simple_hash(blocks[0]) : chain_link(chain[i - 1], blocks[i]));
  return chain;
}

// Each link is checked against the previous entry of the chain itself.
bool hash_chain_verify(const IntMatrix& blocks, const IntList& chain) {
  if (blocks.size() != chain.size()) return false;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (chain[i] != (i == 0 ? simple_hash(blocks[0]) : chain_link(chain[i - 1], blocks[i]))) return false;
  return true;
}

namespace {

// The next level up; an odd level's last value is paired with itself.
IntList next_level(IntList& level) {
  if (level.size() % 2 == 1) level.push_back(level.back());
  IntList up(level.size() / 2);
  for (std::size_t k = 0; k < up.size(); ++k) up[k] = combine_hashes(level[2 * k], level[2 * k + 1]);
  return up;
}

}  // namespace

// 0 for no leaves; a single leaf is the root as given, neither hashed nor
// reduced.
int64_t merkle_root(const IntList& leaves) {
  if (leaves.empty()) return 0;
  IntList level = leaves;
  while (level.size() > 1) level = next_level(level);
  return level[0];
}

// Siblings from the leaf level up, no side flags; [] for fewer than two
// leaves or an index outside them.
IntList merkle_proof(const IntList& leaves, int64_t index) {
  if (leaves.size() < 2 || index < 0 || static_cast<uint64_t>(index) >= leaves.size()) return {};
  IntList proof, level = leaves;
  auto i = static_cast<std::size_t>(index);
  for (;;) {
    if (level.size() % 2 == 1) level.push_back(level.back());
    proof.push_back(i % 2 == 1 ? level[i - 1] : level[i + 1]);
    level = next_level(level);
    i >>= 1;
    if (level.size() < 2) break;
  }
  return proof;
}

// The index is not range-tested; evenness and halving follow floor division
// (-3 is odd and halves to -2).
bool merkle_verify(int64_t leaf, const IntList& proof, int64_t index, int64_t root) {
  int64_t h = leaf;
  for (int64_t s : proof) {
    h = (index & 1) == 0 ? combine_hashes(h, s) : combine_hashes(s, h);
    index >>= 1;
  }
  return h == root;
}

const Module& module() {
  static const Module m{"crypto.hash_chain",
                        {
                            fn("combine_hashes", &combine_hashes),
                            fn("hash_chain_build", &hash_chain_build),
                            fn("hash_chain_verify", &hash_chain_verify),
                            fn("hash_single", &hash_single),
                            fn("int_to_bytes", &int_to_bytes),
                            fn("merkle_proof", &merkle_proof),
                            fn("merkle_root", &merkle_root),
                            fn("merkle_verify", &merkle_verify),
                            fn("simple_hash", &simple_hash),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::hash_chain
