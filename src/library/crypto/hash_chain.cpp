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
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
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

// 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) of a byte list, each Int element read as its
// low 8 bits; not a cryptographic hash. [97] ("a") gives 3826002220 and an empty list the offset basis.
// Returns: the hash, 0 to 2^32 - 1.
int64_t simple_hash(const IntList& data) { return absorb_list(fnv::kOffsetBasis32, data); }

// The four bytes of an Int modulo 2^32, big-endian (most significant first); -1 gives [255, 255, 255, 255].
// This is the form in which the module's hashes absorb a hash value.
// Returns: 4 Ints, each 0-255.
IntList int_to_bytes(int64_t value) {
  const auto v = static_cast<uint32_t>(static_cast<uint64_t>(value));
  return {v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
}

// 32-bit FNV-1a of the four big-endian bytes of a value modulo 2^32 (`crypto.hash_chain.int_to_bytes`).
// Returns: the hash, 0 to 2^32 - 1.
int64_t hash_single(int64_t value) { return absorb_be32(fnv::kOffsetBasis32, value); }

// Hashes two values in order, the inner-node step of the Merkle tree: 32-bit FNV-1a of the four big-endian
// bytes of a (modulo 2^32) followed by those of b. The order matters.
// Returns: the hash, 0 to 2^32 - 1.
int64_t combine_hashes(int64_t a, int64_t b) { return absorb_be32(absorb_be32(fnv::kOffsetBasis32, a), b); }

// Builds a hash chain over byte blocks (each element's low 8 bits): the first link is the FNV-1a hash of
// block 0 (`crypto.hash_chain.simple_hash`), each later link the FNV-1a hash of the previous link's four
// big-endian bytes followed by the block's bytes. It detects accidental changes only: FNV-1a is not
// cryptographic.
// Returns: one link per block, in block order (each 0 to 2^32 - 1); an empty list for no blocks.
IntList hash_chain_build(const IntMatrix& blocks) {
  IntList chain;
  chain.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i)
    chain.push_back(i == 0 ? simple_hash(blocks[0]) : chain_link(chain[i - 1], blocks[i]));
  return chain;
}

// Checks a chain against its blocks with the links of `crypto.hash_chain.hash_chain_build`, each link
// recomputed from the block and the previous entry of the given chain, so the first mismatch is where a block
// or a link changed. A chain whose length differs from the number of blocks is false.
// Returns: true when every link matches (true for no blocks and an empty chain).
//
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

// Merkle root over leaf hash values, not data: each level pairs neighbours with
// `crypto.hash_chain.combine_hashes` (left then right), an odd level's last value paired with itself, up to
// one value. Leaves and inner nodes are hashed alike (FNV-1a, not cryptographic). No leaves give 0; a single
// leaf is itself the root, as given, neither hashed nor reduced modulo 2^32.
// Returns: the root hash.
//
// 0 for no leaves; a single leaf is the root as given, neither hashed nor
// reduced.
int64_t merkle_root(const IntList& leaves) {
  if (leaves.empty()) return 0;
  IntList level = leaves;
  while (level.size() > 1) level = next_level(level);
  return level[0];
}

// Inclusion proof of the leaf at 0-based index for the tree of `crypto.hash_chain.merkle_root`: the sibling
// at each level, an unpaired last node being its own sibling. No left/right flags are given; the index's bits
// tell them (`crypto.hash_chain.merkle_verify`). An index outside the leaves is refused; a single leaf (the
// root itself) has the empty proof.
// Returns: the sibling hashes from the leaf level up to the level below the root.
//
// Siblings from the leaf level up, no side flags; [] for a single leaf.
IntList merkle_proof(const IntList& leaves, int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= leaves.size()) {
    fail("index = " + num::format_int(index) + " is outside the " + std::to_string(leaves.size()) + " leaves");
  }
  if (leaves.size() < 2) return {};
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

// Recomputes a Merkle root from a leaf value, its proof (from `crypto.hash_chain.merkle_proof`) and its
// 0-based index: at each level an even index puts the running hash on the left, an odd one on the right, then
// the index is halved. The index is not checked against the tree size (the proof does not carry it); a
// negative index, which no leaf has, is refused.
// Returns: true when the recomputed hash equals root.
bool merkle_verify(int64_t leaf, const IntList& proof, int64_t index, int64_t root) {
  argument_checks::require_count("index", index);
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
