// Module multimodal: closed-form sizing and feature formulas of vision,
// audio and text-image models, one Float64 formula each.
//
// Every guard compares with 0 by <= (so -0.0 is caught too) and refuses the
// size, deviation, temperature or count it tests. The round-half-up token
// count truncates in double, so a count beyond the Int range stays whole.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::multimodal {

using argument_checks::require_positive;

namespace {

// One element of a linear patch embedding, value * weight + bias, fused.
// Returns: the embedded value.
double image_patch_embed(double value, double weight, double bias) { return rt::fma(value, weight, bias); }

// Number of patches of a square image cut into square patches, (image_size / patch_size)^2, not
// rounded (a size that is not a multiple gives a fractional count). A negative image size or a
// patch size at or below 0 is refused.
// Returns: the patch count.
double image_patch_count(double image_size, double patch_size) {
  argument_checks::require_non_negative("image_size", image_size);
  require_positive("patch_size", patch_size);
  const double q = image_size / patch_size;
  return q * q;
}

// Visual tokens after merging patches, the patch count of `multimodal.image_patch_count` over
// merge_factor, rounded half up to a whole number. A negative image size, or a patch size or merge
// factor at or below 0, is refused.
// Returns: the token count, as a whole Float64.
double image_token_count(double image_size, double patch_size, double merge_factor) {
  const double p = image_patch_count(image_size, patch_size);
  require_positive("merge_factor", merge_factor);
  return std::trunc(p / merge_factor + 0.5);
}

// Mel-scale value of a frequency (O'Shaughnessy), 2595 log10(1 + f / 700), f in hertz.
// Returns: the pitch in mels.
double spectrogram_mel_freq(double freq_hz) { return (rt::ln(freq_hz / 700.0 + 1.0) * 2595.0) / 2.302585093; }

// Magnitude of one STFT bin from its real and imaginary parts, sqrt(re^2 + im^2).
// Returns: the magnitude.
double spectrogram_stft_magnitude(double real, double imag) {
  const double s = imag * imag;
  return std::sqrt(rt::fma(real, real, s));
}

// Standardised audio feature, (value - mean) / std_dev. A standard deviation at or below 0 is
// refused.
// Returns: the z-score.
double audio_feature_norm(double value, double mean, double std_dev) {
  require_positive("std_dev", std_dev);
  return (value - mean) / std_dev;
}

// Temperature-scaled cosine similarity of two embeddings (as in CLIP), dot * scale / (norm_a *
// norm_b * temperature). A temperature at or below 0 is refused, and so is a norm product that is
// not above 0 (one that underflows from two norms of one sign divides: non_finite_result).
// Returns: the scaled similarity logit.
double cross_modal_similarity(double dot, double scale, double norm_a, double norm_b, double temperature) {
  const double norms = norm_a * norm_b;
  require_positive("temperature", temperature);
  if (norm_a == 0.0 || norm_b == 0.0 || (norm_a < 0.0) != (norm_b < 0.0))
    fail("norm product norm_a * norm_b must be positive, got " + num::format_float64(norm_a) + " * " +
         num::format_float64(norm_b));
  return (dot * scale) / (norms * temperature);
}

// Contribution of one modality to a late fusion, weight * score; the third argument must be finite
// but is not used.
// Returns: the weighted score.
double multimodal_fusion_weight(double weight, double score, [[maybe_unused]] double extra) {
  return weight * score;
}

// OCR confidence as the geometric mean token probability, exp(log_prob_sum / token_count) (natural
// logs). A log_prob_sum above 0 (no sum of log-probabilities is) or a token count at or below 0 is
// refused.
// Returns: the confidence, in [0, 1].
double ocr_confidence_score(double log_prob_sum, double token_count) {
  if (log_prob_sum > 0)
    fail("log_prob_sum must not be positive (a sum of log-probabilities), got " + num::format_float64(log_prob_sum));
  require_positive("token_count", token_count);
  return rt::exp(log_prob_sum / token_count);
}

// Attention logit scale of a vision transformer, 1 / sqrt(head_dim). A head dimension at or below 0
// is refused.
// Returns: the scale factor.
double vision_attention_scale(double head_dim) {
  require_positive("head_dim", head_dim);
  return 1.0 / std::sqrt(head_dim);
}

}  // namespace

const Module& module() {
  static const Module m{"multimodal",
                        {
                            fn("image_patch_embed", &image_patch_embed),
                            fn("image_patch_count", &image_patch_count),
                            fn("image_token_count", &image_token_count),
                            fn("spectrogram_mel_freq", &spectrogram_mel_freq),
                            fn("spectrogram_stft_magnitude", &spectrogram_stft_magnitude),
                            fn("audio_feature_norm", &audio_feature_norm),
                            fn("cross_modal_similarity", &cross_modal_similarity),
                            fn("multimodal_fusion_weight", &multimodal_fusion_weight),
                            fn("ocr_confidence_score", &ocr_confidence_score),
                            fn("vision_attention_scale", &vision_attention_scale),
                        }};
  return m;
}

}  // namespace vorn::lib::multimodal
