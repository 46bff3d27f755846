// Module blockchain: closed-form calculators for block rewards, difficulty,
// fees, confirmation security, Merkle depth, throughput and percentage
// ratios. Guarded quotients compare the divisor with zero exactly (-0
// included) and answer 0; a negative divisor divides. Powers and logarithms
// are the C library's.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"

namespace vorn::lib::blockchain {

using formula::quotient_or;

namespace {

// (part / whole) * 100, or 0 for a zero divisor.
double percent(double part, double whole) { return quotient_or(part, whole, 0.0) * 100.0; }

}  // namespace

// Block reward after a number of halvings: initial_reward / 2^halvings. A negative count answers
// the initial reward.
// Returns: the reward, in the initial reward's unit.
double block_reward_halving(double initial_reward, int64_t halvings) {
  if (halvings < 0) return initial_reward;
  return initial_reward / std::pow(2.0, static_cast<double>(halvings));
}

// Mining difficulty implied by a network hash rate and target block time, Bitcoin style: hash_rate
// * block_time / 2^32.
// Returns: the difficulty (for hashes per second and seconds).
double hash_rate_to_difficulty(double hash_rate, double block_time) { return (block_time * hash_rate) / 4294967296.0; }

// Total fee per unit of gas under a base-fee market (EIP-1559 style): base fee plus priority tip.
// Returns: the fee, in the inputs' unit (gwei).
double transaction_fee_priority(double base_fee, double priority_fee) { return priority_fee + base_fee; }

// Transaction cost: gas used times gas price in gwei, converted to ether (/ 10^9).
// Returns: the cost in ETH.
double gas_cost(double gas_used, double gas_price_gwei) { return (gas_price_gwei * gas_used) / 1e9; }

// Probability, in the simplified model (q)^z, that an attacker with attacker_share_pct percent of
// the hash power overtakes z confirmations. Fewer than 1 confirmation answers 1.0; a share outside
// 0 to 100 percent is refused, since its "probability" would fall outside [0, 1].
// Returns: the success probability of the attacker (not in percent), in [0, 1].
double confirmations_security(int64_t confirmations, double attacker_share_pct) {
  if (confirmations < 1) return 1.0;
  if (!(attacker_share_pct >= 0.0 && attacker_share_pct <= 100.0)) fail("attacker share outside 0 to 100 percent");
  return std::pow(attacker_share_pct / 100.0, static_cast<double>(confirmations));
}

// Depth of a binary Merkle tree over num_leaves leaves: ceil(log2 n), computed exactly in integers.
// Fewer than 2 leaves answer 0.
// Returns: the depth in levels.
//
// The depth of a binary tree over n leaves, ceil(log2 n), in exact integers (a floating logarithm
// lands just above k at some powers 2^k).
int64_t merkle_tree_depth(int64_t num_leaves) {
  if (num_leaves < 2) return 0;
  return 64 - std::countl_zero(static_cast<uint64_t>(num_leaves - 1));
}

// Throughput of one block: transactions over block time. A block time of exactly 0 answers 0.0.
// Returns: transactions per second (for seconds).
double tps_throughput(int64_t tx_count, double block_time) {
  return quotient_or(static_cast<double>(tx_count), block_time, 0.0);
}

// Block fullness: block size over maximum block size, in percent. A zero maximum answers 0.0.
// Returns: the utilisation in percent.
double block_size_utilization(double block_size, double max_block_size) {
  return percent(block_size, max_block_size);
}

// Staking yield: annual rewards over the amount staked, in percent (simple, not compounded). A zero
// stake answers 0.0.
// Returns: the APY in percent.
double staking_apy(double annual_rewards, double staked) {
  return percent(annual_rewards, staked);
}

// Validator uptime: blocks signed over blocks expected, in percent. Zero expected answers 0.0.
// Returns: the uptime in percent.
double validator_uptime(double blocks_signed, double blocks_expected) {
  return percent(blocks_signed, blocks_expected);
}

// Time to finality of a PBFT round: three message delays (pre-prepare, prepare, commit). The
// validator count is read but does not change the result.
// Returns: 3 * message_delay, in the delay's unit.
double finality_time_pbft([[maybe_unused]] int64_t num_validators, double message_delay) { return 3.0 * message_delay; }

// Token inflation: new tokens issued over total supply, in percent. A zero supply answers 0.0.
// Returns: the inflation rate in percent.
double token_inflation_rate(double new_tokens, double total_supply) {
  return percent(new_tokens, total_supply);
}

const Module& module() {
  static const Module m{"blockchain",
                        {
                            fn("block_reward_halving", &block_reward_halving),
                            fn("hash_rate_to_difficulty", &hash_rate_to_difficulty),
                            fn("transaction_fee_priority", &transaction_fee_priority),
                            fn("gas_cost", &gas_cost),
                            fn("confirmations_security", &confirmations_security),
                            fn("merkle_tree_depth", &merkle_tree_depth),
                            fn("tps_throughput", &tps_throughput),
                            fn("block_size_utilization", &block_size_utilization),
                            fn("staking_apy", &staking_apy),
                            fn("validator_uptime", &validator_uptime),
                            fn("finality_time_pbft", &finality_time_pbft),
                            fn("token_inflation_rate", &token_inflation_rate),
                        }};
  return m;
}

}  // namespace vorn::lib::blockchain
