// Module blockchain: closed-form calculators for block rewards, difficulty,
// fees, confirmation security, Merkle depth, throughput and percentage
// ratios. Guarded quotients compare the divisor with zero exactly (-0
// included) and answer 0; a negative divisor divides. Powers and logarithms
// are the C library's.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::blockchain {

using formula::quotient_or;

namespace {

// (part / whole) * 100, or 0 for a zero divisor.
double percent(double part, double whole) { return quotient_or(part, whole, 0.0) * 100.0; }

}  // namespace

double block_reward_halving(double initial_reward, int64_t halvings) {
  if (halvings < 0) return initial_reward;
  return initial_reward / std::pow(2.0, static_cast<double>(halvings));
}

double hash_rate_to_difficulty(double hash_rate, double block_time) { return (block_time * hash_rate) / 4294967296.0; }

double transaction_fee_priority(double base_fee, double priority_fee) { return priority_fee + base_fee; }

double gas_cost(double gas_used, double gas_price_gwei) { return (gas_price_gwei * gas_used) / 1e9; }

double confirmations_security(int64_t confirmations, double attacker_share_pct) {
  if (confirmations < 1) return 1.0;
  return std::pow(attacker_share_pct / 100.0, static_cast<double>(confirmations));
}

// The depth of a binary tree over n leaves, ceil(log2 n), in exact integers
// (a floating logarithm lands just above k at some powers 2^k).
int64_t merkle_tree_depth(int64_t num_leaves) {
  if (num_leaves < 2) return 0;
  return 64 - std::countl_zero(static_cast<uint64_t>(num_leaves - 1));
}

double tps_throughput(int64_t tx_count, double block_time) {
  return quotient_or(static_cast<double>(tx_count), block_time, 0.0);
}

double block_size_utilization(double block_size, double max_block_size) {
  return percent(block_size, max_block_size);
}

double staking_apy(double annual_rewards, double staked) {
  return percent(annual_rewards, staked);
}

double validator_uptime(double blocks_signed, double blocks_expected) {
  return percent(blocks_signed, blocks_expected);
}

double finality_time_pbft([[maybe_unused]] int64_t num_validators, double message_delay) { return 3.0 * message_delay; }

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
