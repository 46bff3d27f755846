// Module blockchain: closed-form calculators for block rewards, difficulty,
// fees, confirmation security, Merkle depth, throughput and percentage
// ratios. A share of a zero whole (either zero) is refused, another zero
// divisor gives non_finite_result, and a negative count is refused. Powers
// and logarithms are the C library's.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/error.h"
#include "core/argument_checks.h"

namespace vorn::lib::blockchain {

using argument_checks::percent_over_nonzero;
using argument_checks::require_count;

// Block reward after a number of halvings: initial_reward / 2^halvings. A negative count is
// refused.
// Returns: the reward, in the initial reward's unit.
double block_reward_halving(double initial_reward, int64_t halvings) {
  require_count("halvings", halvings);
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
// the hash power overtakes z confirmations. No confirmation answers 1.0 and a negative count is
// refused; a share outside 0 to 100 percent is refused, since its "probability" would fall outside
// [0, 1].
// Returns: the success probability of the attacker (not in percent), in [0, 1].
double confirmations_security(int64_t confirmations, double attacker_share_pct) {
  require_count("confirmations", confirmations);
  if (confirmations == 0) return 1.0;
  if (!(attacker_share_pct >= 0.0 && attacker_share_pct <= 100.0)) {
    fail("attacker_share_pct = " + num::format_float64(attacker_share_pct) + " is outside [0, 100]");
  }
  return std::pow(attacker_share_pct / 100.0, static_cast<double>(confirmations));
}

// Depth of a binary Merkle tree over num_leaves leaves: ceil(log2 n), computed exactly in integers.
// Fewer than 2 leaves answer 0; a negative count is refused.
// Returns: the depth in levels.
//
// The depth of a binary tree over n leaves, ceil(log2 n), in exact integers (a floating logarithm
// lands just above k at some powers 2^k).
int64_t merkle_tree_depth(int64_t num_leaves) {
  require_count("num_leaves", num_leaves);
  if (num_leaves < 2) return 0;
  return 64 - std::countl_zero(static_cast<uint64_t>(num_leaves - 1));
}

// Throughput of one block: transactions over block time. A negative transaction count is refused; a
// block time of 0 answers non_finite_result.
// Returns: transactions per second (for seconds).
double tps_throughput(int64_t tx_count, double block_time) {
  require_count("tx_count", tx_count);
  return static_cast<double>(tx_count) / block_time;
}

// Block fullness: block size over maximum block size, in percent. A negative size or a maximum that
// is not above 0 is refused.
// Returns: the utilisation in percent.
double block_size_utilization(double block_size, double max_block_size) {
  argument_checks::require_non_negative("block_size", block_size);
  argument_checks::require_non_negative("max_block_size", max_block_size);
  return percent_over_nonzero("max_block_size", block_size, max_block_size);
}

// Staking yield: annual rewards over the amount staked, in percent (simple, not compounded). A zero
// stake answers non_finite_result.
// Returns: the APY in percent.
double staking_apy(double annual_rewards, double staked) { return (annual_rewards / staked) * 100.0; }

// Validator uptime: blocks signed over blocks expected, in percent. Zero expected is refused.
// Returns: the uptime in percent.
double validator_uptime(double blocks_signed, double blocks_expected) {
  return percent_over_nonzero("blocks_expected", blocks_signed, blocks_expected);
}

// Time to finality of a PBFT round: three message delays (pre-prepare, prepare, commit). The
// validator count is read but does not change the result.
// Returns: 3 * message_delay, in the delay's unit.
double finality_time_pbft([[maybe_unused]] int64_t num_validators, double message_delay) { return 3.0 * message_delay; }

// Token inflation: new tokens issued over total supply, in percent. A zero supply answers
// non_finite_result.
// Returns: the inflation rate in percent.
double token_inflation_rate(double new_tokens, double total_supply) { return (new_tokens / total_supply) * 100.0; }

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
