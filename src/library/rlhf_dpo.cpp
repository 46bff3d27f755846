// Module rlhf_dpo: closed-form scalar formulas of preference and reward
// tuning. The logistic function is always 1 / (exp(-x) + 1), so a large
// argument overflows where the formula says it does; exp and ln are the C
// library's; min and max are the runtime's (a tie answers the second).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::rlhf_dpo {

namespace {

// -ln(1 / (exp(t) + 1)).
double neg_log_logistic_of_neg(double t) { return -std::log(1 / (std::exp(t) + 1)); }

// Log-odds of a log-probability; the 1e-10 keeps ln finite at p = 0.
double log_odds(double p) { return p - std::log((1 - std::exp(p)) + 1e-10); }

}  // namespace

// The direct preference optimisation loss of one pair, -ln sigmoid(beta (chosen_logratio -
// rejected_logratio)), the log-ratios being log pi/pi_ref of the chosen and rejected responses. A
// very negative margin overflows exp and fails with non_finite_result.
// Returns: the loss (non-negative nats).
double dpo_loss(double chosen_logratio, double rejected_logratio, double beta) {
  const double d = chosen_logratio - rejected_logratio;
  return neg_log_logistic_of_neg(beta * -d);
}

// The Bradley-Terry pairwise loss of a reward model, -ln sigmoid(reward_chosen - reward_rejected).
// A very negative difference overflows and fails with non_finite_result.
// Returns: the loss (non-negative nats; small when the chosen reward is higher).
double reward_model_score(double reward_chosen, double reward_rejected) {
  return neg_log_logistic_of_neg(-(reward_chosen - reward_rejected));
}

// The identity preference optimisation loss of one pair, (chosen_logratio - rejected_logratio -
// 1/(2 tau))^2. tau = 0 fails with non_finite_result.
// Returns: the squared deviation of the margin from 1/(2 tau).
double ipo_loss(double chosen_logratio, double rejected_logratio, double tau) {
  const double d = (chosen_logratio - rejected_logratio) + (-1 / (tau + tau));
  return d * d;
}

// The odds-ratio term of ORPO, -or_weight * ln sigmoid(log_odds(chosen) - log_odds(rejected)), with
// log_odds(p) = p - ln(1 - e^p + 1e-10) of a log-probability p. The third and fourth arguments are
// read (and must be finite) but unused. A positive log-probability (a probability above 1) is
// refused. Where the sigmoid
// underflows to 0 (a margin t past about 709.78) the loss is -ln sigmoid(-t) = t to the last bit,
// and or_weight * t is answered, not 0.0 (which would read as no loss at all).
// Returns: the weighted odds-ratio loss.
//
// The third and fourth arguments are read (and must be finite) but unused.
double orpo_ratio(double logp_chosen, double logp_rejected, [[maybe_unused]] double third_value,
                  [[maybe_unused]] double fourth_value, double or_weight) {
  if (logp_chosen > 0)
    fail("log-probability logp_chosen must not be positive, got " + num::format_float64(logp_chosen));
  if (logp_rejected > 0)
    fail("log-probability logp_rejected must not be positive, got " + num::format_float64(logp_rejected));
  const double t = -(log_odds(logp_chosen) - log_odds(logp_rejected));
  const double s = 1 / (std::exp(t) + 1);
  // ln(1 + e^-t) is below t's last bit there.
  if (!(s > 0)) return t * or_weight;
  return std::log(s) * -or_weight;
}

// The PPO clipped surrogate objective of one sample, min(ratio * A, clip(ratio, 1 - eps, 1 + eps) *
// A), ratio being pi_new/pi_old and A the advantage (to be maximised, not negated).
// Returns: the clipped objective.
//
// Upper bound first, lower bound last.
double ppo_clip_objective(double ratio, double advantage, double clip_eps) {
  const double hi = rt::min(1 + clip_eps, ratio);
  const double clipped = rt::max(1 - clip_eps, hi);
  return rt::min(ratio * advantage, advantage * clipped);
}

// The per-token KL penalty estimate kl_coef * (logp_policy - logp_ref).
// Returns: the penalty (subtracted from the reward by the caller).
double kl_penalty_term(double logp_policy, double logp_ref, double kl_coef) { return (logp_policy - logp_ref) * kl_coef; }

// One backward step of generalised advantage estimation, A_t = delta_t + gamma lambda A_(t+1) with
// delta_t = r + gamma V(s') - V(s); there is no terminal flag (pass next_value 0 and next_advantage
// 0 at the end).
// A lam outside [0, 1] is refused with the generic failure.
// Returns: the advantage A_t.
//
// One step of A(t) = delta(t) + gamma lam A(t + 1); no terminal flag.
double advantage_gae(double reward, double value, double next_value, double gamma, double lam, double next_advantage) {
  if (!(lam >= 0 && lam <= 1)) fail("lam = " + num::format_float64(lam) + " is outside [0, 1]");
  const double delta = rt::fma(gamma, next_value, reward) - value;
  return rt::fma(gamma * lam, next_advantage, delta);
}

// The GRPO group-normalised advantage (reward - group_mean) / group_std. group_std = 0 (a group of
// equal rewards) answers the unscaled difference; a negative group_std is refused.
// Returns: the advantage.
double grpo_group_advantage(double reward, double group_mean, double group_std) {
  if (group_std < 0) fail("group_std must not be negative, got " + num::format_float64(group_std));
  const double d = reward - group_mean;
  return group_std > 0 ? d / group_std : d;
}

// The supervised fine-tuning (negative log-likelihood) loss of one token from its log-probability.
// Returns: -token_logprob.
double sft_loss_token(double token_logprob) { return -token_logprob; }

// The hinge loss of a pair of scores, max(0, margin - (score_chosen - score_rejected)).
// Returns: the hinge loss (0 when the chosen score leads by at least the margin).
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
