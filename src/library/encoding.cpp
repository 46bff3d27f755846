// Module encoding: categorical labels to numbers and back. Labels are equal
// when their bytes are (no case folding, trimming or normalisation; "" is a
// label). A vocabulary lists the distinct labels in order of first
// appearance, never sorted; a label's code is its position there.
//
// Nothing here fails on a value: codes outside the vocabulary decode to
// "?", labels missing from the categories encode to -1, out-of-range one-hot
// labels give zero rows and a width of 0 or less an empty bit list. Only
// results too large for a reply are refused.
//
// Look-ups go through a hash of the label bytes; the first-appearance order
// and the first-match rule are those of a linear scan.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "library/ml/preprocessing.h"

namespace vorn::lib::encoding {

using Labels = std::vector<std::string>;
using Codes = std::vector<int64_t>;

namespace {

// Position of each distinct label's first appearance.
using FirstIndex = std::unordered_map<std::string_view, std::size_t>;

// Codes of the labels in first-appearance order; the vocabulary size.
std::size_t codes_of(const Labels& labels, Codes& codes) {
  FirstIndex first;
  first.reserve(labels.size());
  codes.resize(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i)
    codes[i] = static_cast<int64_t>(first.try_emplace(labels[i], first.size()).first->second);
  return first.size();
}

}  // namespace

// Distinct labels in order of first appearance (never sorted); labels are equal when their bytes
// are, with no case folding or trimming ("" is a label).
// Returns: the vocabulary; a label's code is its position in it.
Labels build_vocabulary(const Labels& labels) {
  Codes codes;
  Labels vocabulary;
  vocabulary.reserve(codes_of(labels, codes));
  // Codes are handed out in order, so a label opens its entry exactly when
  // its code is the next one.
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (static_cast<std::size_t>(codes[i]) == vocabulary.size()) vocabulary.push_back(labels[i]);
  return vocabulary;
}

// Codes each label by its position in `encoding.build_vocabulary` of the same list: the first
// distinct label is 0, the next new one 1, and so on.
// Returns: one code per label, in input order.
Codes label_encode(const Labels& labels) {
  guard::check_result_ints(labels.size());
  Codes codes;
  codes_of(labels, codes);
  return codes;
}

// Turns codes back into labels through a vocabulary (0-based positions); a code outside the
// vocabulary gives "?", the unknown label, in its place (the other codes still decode). A result
// too large for a reply is refused.
// Returns: one label per code, in input order.
Labels label_decode(const Codes& codes, const Labels& vocabulary) {
  // Each entry is written once per code that names it: bound the text first.
  uint64_t bytes = 0;
  for (int64_t c : codes) {
    const bool known = c >= 0 && static_cast<uint64_t>(c) < vocabulary.size();
    bytes += (known ? vocabulary[static_cast<std::size_t>(c)].size() : 1u) + 3u;  // quotes and comma
    if (bytes > guard::kMaxReplyBytes) break;
  }
  guard::check_result_text(codes.empty() ? 2 : bytes + 1);  // less the last comma, and the brackets
  Labels out;
  out.reserve(codes.size());
  for (int64_t c : codes)
    out.push_back(c >= 0 && static_cast<uint64_t>(c) < vocabulary.size() ? vocabulary[static_cast<std::size_t>(c)]
                                                                           : std::string("?"));
  return out;
}

// Codes each label by its 0-based position in the given category list (the first equal entry); a
// label missing from the categories gives -1.
// Returns: one code per label, in input order.
Codes ordinal_encode(const Labels& labels, const Labels& categories) {
  guard::check_result_ints(labels.size());
  FirstIndex first;
  first.reserve(categories.size());
  for (std::size_t i = 0; i < categories.size(); ++i) first.try_emplace(categories[i], i);
  Codes out(labels.size(), -1);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto it = first.find(labels[i]);
    if (it != first.end()) out[i] = static_cast<int64_t>(it->second);
  }
  return out;
}

// The low n_bits bits of an Int in 64-bit two's complement, most significant first (position k
// holds bit (n_bits - 1 - k) mod 64, so higher bits are dropped and widths above 64 repeat with
// period 64). n_bits of 0 answers an empty list; a negative n_bits is refused.
// Returns: n_bits values, each 0 or 1.
Codes binary_encode(int64_t value, int64_t n_bits) {
  argument_checks::require_count("n_bits", n_bits);
  if (n_bits <= 0) return {};
  const auto width = static_cast<uint64_t>(n_bits);
  guard::check_allocation(width, sizeof(int64_t));
  guard::check_result(width, 2);  // "0," per bit
  const auto bits = static_cast<uint64_t>(value);
  Codes out(static_cast<std::size_t>(width));
  for (uint64_t k = 0; k < width; ++k) out[k] = static_cast<int64_t>(bits >> ((width - 1 - k) & 63u) & 1u);
  return out;
}

// Replaces each label by its relative frequency in the list: count of that label / number of
// labels. An empty list answers an empty list.
// Returns: one frequency (0 to 1) per label, in input order.
std::vector<double> frequency_encode(const Labels& labels) {
  if (labels.empty()) return {};
  guard::check_result_floats(labels.size());
  Codes codes;
  std::vector<double> counts(codes_of(labels, codes), 0.0);
  for (int64_t c : codes) counts[static_cast<std::size_t>(c)] += 1.0;
  const double n = static_cast<double>(labels.size());
  std::vector<double> out(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) out[i] = counts[static_cast<std::size_t>(codes[i])] / n;
  return out;
}

const Module& module() {
  static const Module m{"encoding",
                        {
                            fn("build_vocabulary", &build_vocabulary),
                            fn("label_encode", &label_encode),
                            fn("label_decode", &label_decode),
                            fn("one_hot_encode", &ml::preprocessing::one_hot_encode),
                            fn("ordinal_encode", &ordinal_encode),
                            fn("binary_encode", &binary_encode),
                            fn("frequency_encode", &frequency_encode),
                        }};
  return m;
}

}  // namespace vorn::lib::encoding
