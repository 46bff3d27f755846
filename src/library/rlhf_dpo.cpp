// Module rlhf_dpo: closed-form scalar formulas of preference and reward
// tuning. The logistic function is always 1 / (exp(-x) + 1), so a large
// argument overflows where the formula says it does; exp and ln are the C
// library's; min and max are the runtime's (a tie answers the second).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::rlhf_dpo {

namespace {

// -ln(1 / (exp(t) + 1)).
double neg_log_logistic_of_neg(double t) { return -std::log(1 / (std::exp(t) + 1)); }

// Log-odds of a log-probability; the 1e-10 keeps ln finite at p = 0.
double log_odds(double p) { return p - std::log((1 - std::exp(p)) + 1e-10); }

}  // namespace

double dpo_loss(double chosen_logratio, double rejected_logratio, double beta) {
  const double d = chosen_logratio - rejected_logratio;
  return neg_log_logistic_of_neg(beta * -d);
}

double reward_model_score(double reward_chosen, double reward_rejected) {
  return neg_log_logistic_of_neg(-(reward_chosen - reward_rejected));
}

double ipo_loss(double chosen_logratio, double rejected_logratio, double tau) {
  const double d = (chosen_logratio - rejected_logratio) + (-1 / (tau + tau));
  return d * d;
}

// The third and fourth arguments are read (and must be finite) but unused.
double orpo_ratio(double logp_chosen, double logp_rejected, [[maybe_unused]] double third_value,
                  [[maybe_unused]] double fourth_value, double or_weight) {
  if (logp_chosen > 0 || logp_rejected > 0) return 0.0;
  const double t = -(log_odds(logp_chosen) - log_odds(logp_rejected));
  const double s = 1 / (std::exp(t) + 1);
  if (!(s > 0)) return 0.0;
  return std::log(s) * -or_weight;
}

// Upper bound first, lower bound last.
double ppo_clip_objective(double ratio, double advantage, double clip_eps) {
  const double hi = rt::min(1 + clip_eps, ratio);
  const double clipped = rt::max(1 - clip_eps, hi);
  return rt::min(ratio * advantage, advantage * clipped);
}

double kl_penalty_term(double logp_policy, double logp_ref, double kl_coef) { return (logp_policy - logp_ref) * kl_coef; }

// One step of A(t) = delta(t) + gamma lam A(t + 1); no terminal flag.
double advantage_gae(double reward, double value, double next_value, double gamma, double lam, double next_advantage) {
  const double delta = rt::fma(gamma, next_value, reward) - value;
  return rt::fma(gamma * lam, next_advantage, delta);
}

double grpo_group_advantage(double reward, double group_mean, double group_std) {
  const double d = reward - group_mean;
  return group_std > 0 ? d / group_std : d;
}

double sft_loss_token(double token_logprob) { return -token_logprob; }

double preference_margin_loss(double score_chosen, double score_rejected, double margin) {
  return rt::max(0.0, margin - (score_chosen - score_rejected));
}

const Module& module() {
  static const Module m{"rlhf_dpo",
                        {
                            fn("dpo_loss", &dpo_loss),
                            fn("ipo_loss", &ipo_loss),
                            fn("orpo_ratio", &orpo_ratio),
                            fn("ppo_clip_objective", &ppo_clip_objective),
                            fn("reward_model_score", &reward_model_score),
                            fn("kl_penalty_term", &kl_penalty_term),
                            fn("advantage_gae", &advantage_gae),
                            fn("grpo_group_advantage", &grpo_group_advantage),
                            fn("sft_loss_token", &sft_loss_token),
                            fn("preference_margin_loss", &preference_margin_loss),
                        }};
  return m;
}

}  // namespace vorn::lib::rlhf_dpo
