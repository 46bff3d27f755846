// Context length, the preflight and the lines the program prints.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/checkpoint.h"

namespace gdc {

inline constexpr int64_t kMaxContext = 65536;
inline constexpr int64_t kPrefillTile = 128;
inline constexpr int64_t kMaxHeadDim = 256;
inline constexpr int64_t kMaxWidth = 18944;
// The widest normalised row the resident decode kernels stage.
inline constexpr int64_t kMaxStagedDModel = 6144;
inline constexpr int64_t kMaxVocab = 2147483647;

// The smallest power of two from 512 up holding n_prompt + max_new, at most
// kMaxContext.
int64_t context_length(int64_t n_prompt, int64_t max_new);
// 600 when the run may go on, else 601, 602 or 603.
int64_t preflight_status(const ModelConfig& c, int64_t n_prompt, int64_t max_new);

// Where the program's lines go.
class Lines {
 public:
  virtual ~Lines() = default;
  virtual void line(std::string_view text) = 0;
};

std::string config_line(const ModelConfig& c, int64_t n_prompt, int64_t max_new);
std::vector<std::string> refusal_lines(int64_t status);
std::string tokens_line(const std::vector<int64_t>& ids);
std::string timing_line(int64_t n_prompt, int64_t n_gen, double prefill_ms, double decode_tok_s);
std::string done_line(bool stopped_on_eos, int64_t n_layers);
// 6 n_layers + 3 launches per decode step, 0 above 128 layers.
int64_t expected_decode_budget(int64_t n_layers);

// Number text of the lines: Python's repr for Float64, True/False for Bool.
std::string float_text(double x);

std::vector<int64_t> synthetic_prompt(int64_t prompt_len, int64_t vocab);

}  // namespace gdc
