// Module text.tokenizer: word and sentence splitting, n-grams, a fixed
// English stopword list, a suffix stripper and token counts. Everything is
// byte-wise; only word_tokenize folds case, and only for A-Z.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::text::tokenizer {

using Strings = std::vector<std::string>;

namespace {

// Space, tab, line feed and carriage return; no vertical tab or form feed.
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_separator(unsigned char c) {
  return is_space(c) || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool is_terminator(unsigned char c) { return c == '.' || c == '!' || c == '?'; }

constexpr std::string_view kStopwords[] = {
    "a",    "an",   "as",   "at",   "be",   "by",   "do",   "if",   "in",   "is",    "it",  "of",
    "on",   "or",   "so",   "to",   "the",  "are",  "was",  "has",  "had",  "did",   "for", "and",
    "but",  "not",  "were", "been", "have", "does", "with", "this", "that", "from",  "being"};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

bool is_stopword(const std::string& word) {
  return std::find(std::begin(kStopwords), std::end(kStopwords), std::string_view(word)) != std::end(kStopwords);
}

Strings word_tokenize(const std::string& text) {
  Strings out;
  std::string cur;
  for (unsigned char c : text) {
    if (is_separator(c)) {
      if (!cur.empty()) {
        // Each token charged as it is kept, so the backstop looks as a long text is split.
        guard::charge(guard::kElementary);
        out.push_back(std::move(cur));
      }
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

Strings sentence_tokenize(const std::string& text) {
  Strings out;
  const std::size_t n = text.size();
  std::size_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_terminator(c) || (i + 1 < n && !is_space(static_cast<unsigned char>(text[i + 1])))) continue;
    while (s < i && is_space(static_cast<unsigned char>(text[s]))) ++s;
    out.push_back(text.substr(s, i - s + 1));
    s = i + 1;
  }
  std::size_t e = n;
  while (s < e && is_space(static_cast<unsigned char>(text[s]))) ++s;
  while (e > s && is_space(static_cast<unsigned char>(text[e - 1]))) --e;
  if (e > s) out.push_back(text.substr(s, e - s));
  return out;
}

Strings char_ngrams(const std::string& text, int64_t n) {
  const auto len = static_cast<int64_t>(text.size());
  if (n < 1 || n > len) return {};
  const auto count = static_cast<uint64_t>(len - n + 1);
  guard::check_result_text(guard::least_list_text(count, static_cast<uint64_t>(n) + 2));  // n bytes in quotes each
  Strings out;
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i) out.push_back(text.substr(i, static_cast<std::size_t>(n)));
  return out;
}

Strings word_ngrams(const Strings& tokens, int64_t n) {
  const auto k = static_cast<int64_t>(tokens.size());
  if (n < 1 || k < n) return {};
  // Size of the reply first: each gram is its tokens plus n - 1 underscores.
  std::vector<uint64_t> prefix(tokens.size() + 1, 0);
  for (std::size_t i = 0; i < tokens.size(); ++i) prefix[i + 1] = prefix[i] + tokens[i].size();
  const auto grams = static_cast<uint64_t>(k - n + 1);
  uint64_t bytes = 0;
  const auto m = static_cast<uint64_t>(n);
  for (uint64_t i = 0; i < grams; ++i) bytes = guard::saturating_sum(bytes, prefix[i + m] - prefix[i] + m + 2);
  // the grams with their commas, less the last, and the brackets
  guard::check_result_text(guard::saturating_sum(bytes, 1));
  Strings out;
  for (int64_t i = 0; i + n <= k; ++i) {
    std::string g = tokens[static_cast<std::size_t>(i)];
    for (int64_t j = 1; j < n; ++j) {
      g += '_';
      g += tokens[static_cast<std::size_t>(i + j)];
    }
    out.push_back(std::move(g));
  }
  return out;
}

Strings remove_stopwords(const Strings& tokens) {
  Strings out;
  for (const auto& t : tokens)
    if (!is_stopword(t)) out.push_back(t);
  return out;
}

std::string stem_simple(const std::string& word) {
  const std::size_t len = word.size();
  if (len <= 3) return word;
  std::size_t cut = 0;
  if (ends_with(word, "ing")) cut = 3;
  else if (ends_with(word, "ly") || ends_with(word, "ed")) cut = 2;
  else if (word[len - 1] == 's' && word[len - 2] != 's') cut = 1;
  return word.substr(0, len - cut);
}

int64_t vocabulary_size(const Strings& tokens) {
  std::unordered_map<std::string_view, char> seen;
  for (const auto& t : tokens) seen.emplace(t, 0);
  return static_cast<int64_t>(seen.size());
}

std::vector<Strings> token_frequency(const Strings& tokens) {
  std::unordered_map<std::string_view, std::size_t> index;
  std::vector<std::pair<std::string_view, int64_t>> counts;  // first-appearance order
  for (const auto& t : tokens) {
    auto [it, fresh] = index.emplace(t, counts.size());
    if (fresh) counts.emplace_back(t, 0);
    ++counts[it->second].second;
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<Strings> out;
  out.reserve(counts.size());
  for (const auto& [t, c] : counts) out.push_back({std::string(t), std::to_string(c)});
  return out;
}

Strings pad_sequence(const Strings& tokens, int64_t length, const std::string& pad) {
  if (length <= 0) return {};
  const auto want = static_cast<uint64_t>(length);
  const uint64_t keep = std::min<uint64_t>(tokens.size(), want);
  if (keep < want) {
    // The kept tokens and the pads, each in its quotes.
    uint64_t texts = guard::saturating_product(want - keep, pad.size() + 2);
    for (uint64_t i = 0; i < keep; ++i) texts = guard::saturating_sum(texts, tokens[i].size() + 2);
    guard::check_result_text(guard::least_list_of_texts(want, texts));
  }
  Strings out(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(keep));
  out.resize(want, pad);
  return out;
}

const Module& module() {
  static const Module m{"text.tokenizer",
                        {
                            fn("is_stopword", &is_stopword),
                            fn("word_tokenize", &word_tokenize),
                            fn("sentence_tokenize", &sentence_tokenize),
                            fn("char_ngrams", &char_ngrams),
                            fn("word_ngrams", &word_ngrams),
                            fn("remove_stopwords", &remove_stopwords),
                            fn("stem_simple", &stem_simple),
                            fn("vocabulary_size", &vocabulary_size),
                            fn("token_frequency", &token_frequency),
                            fn("pad_sequence", &pad_sequence),
                        }};
  return m;
}

}  // namespace vorn::lib::text::tokenizer
