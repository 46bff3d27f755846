// Module text.tokenizer: word and sentence splitting, n-grams, a fixed
// English stopword list, a suffix stripper and token counts. Everything is
// byte-wise but char_ngrams, which counts characters; only word_tokenize
// folds case, and only for A-Z.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/utf8_text.h"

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

// Whether word is on the module's fixed list of 35 English stopwords (a, an, and, are, as, at, be, been,
// being, but, by, did, do, does, for, from, had, has, have, if, in, is, it, not, of, on, or, so, that, the,
// this, to, was, were, with). The match is exact and case-sensitive, so "The" is not a stopword; lower-case
// first (`text.tokenizer.word_tokenize` does).
// Returns: true when word is on the list.
bool is_stopword(const std::string& word) {
  return std::find(std::begin(kStopwords), std::end(kStopwords), std::string_view(word)) != std::end(kStopwords);
}

// Splits text into words at space, tab, line feed and carriage return and at every printable ASCII byte that
// is not a letter or digit (punctuation and symbols such as . , ' - _ @), so "don't" gives "don" and "t";
// runs of separators give no empty words. Letters A-Z are lower-cased; digits, other bytes and non-ASCII
// bytes are kept as they are.
// Returns: the words in text order.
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

// Splits text into sentences after each ".", "!" or "?" that is followed by space, tab, line feed or carriage
// return, or ends the text ("3.5" does not split, "e.g. " does). Each sentence keeps its terminator and loses
// its leading whitespace; trailing text without a terminator is a last sentence, trimmed on both sides.
// Returns: the sentences in text order; an empty list for a text of only whitespace.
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

namespace {

// An n-gram holds at least one item: an n below 1 makes no grams.
void require_gram_size(int64_t n) {
  if (n < 1) fail("n = " + num::format_int(n) + " must be at least 1: a gram holds at least one item");
}

}  // namespace

// The overlapping character n-grams of text: every run of n consecutive characters, starting at each
// character in turn. A character is a UTF-8 code point (never split), and each byte of ill-formed text that
// begins no well-formed character is a character of its own. An n above the text's number of characters
// gives an empty list; an n below 1 is refused (the generic failure).
// Returns: the len(text) - n + 1 substrings (len in characters), in order of their start.
Strings char_ngrams(const std::string& text, int64_t n) {
  require_gram_size(n);
  if (!numeric::is_ascii(text)) {
    const std::vector<std::size_t> at = numeric::char_offsets(text);
    const auto len = static_cast<int64_t>(at.size() - 1);
    if (n < 1 || n > len) return {};
    const auto count = static_cast<uint64_t>(len - n + 1);
    guard::check_result_text(guard::least_list_text(count, static_cast<uint64_t>(n) + 2));  // n bytes at least
    Strings out;
    out.reserve(count);
    const auto k = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < count; ++i) out.push_back(text.substr(at[i], at[i + k] - at[i]));
    return out;
  }
  const auto len = static_cast<int64_t>(text.size());
  if (n < 1 || n > len) return {};
  const auto count = static_cast<uint64_t>(len - n + 1);
  guard::check_result_text(guard::least_list_text(count, static_cast<uint64_t>(n) + 2));  // n bytes in quotes each
  Strings out;
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i) out.push_back(text.substr(i, static_cast<std::size_t>(n)));
  return out;
}

// The overlapping n-grams of a token list, each gram its n consecutive tokens joined by "_". An n more than
// the number of tokens gives an empty list; an n below 1 is refused (the generic failure).
// Returns: the len(tokens) - n + 1 joined grams, in order of their first token.
Strings word_ngrams(const Strings& tokens, int64_t n) {
  require_gram_size(n);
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

// Drops from tokens every token on the fixed stopword list of `text.tokenizer.is_stopword` (exact,
// case-sensitive match).
// Returns: the remaining tokens, in their order.
Strings remove_stopwords(const Strings& tokens) {
  Strings out;
  for (const auto& t : tokens)
    if (!is_stopword(t)) out.push_back(t);
  return out;
}

// A crude suffix stripper, not Porter: a word of 3 bytes or fewer is kept; otherwise one suffix is removed,
// the first that applies of "ing" (3 bytes), "ly" or "ed" (2 bytes), or a final "s" not preceded by another
// "s" ("running" -> "runn", "glass" kept). Case-sensitive.
// Returns: the word less that suffix, or the word itself.
std::string stem_simple(const std::string& word) {
  const std::size_t len = word.size();
  if (len <= 3) return word;
  std::size_t cut = 0;
  if (ends_with(word, "ing")) cut = 3;
  else if (ends_with(word, "ly") || ends_with(word, "ed")) cut = 2;
  else if (word[len - 1] == 's' && word[len - 2] != 's') cut = 1;
  return word.substr(0, len - cut);
}

// Counts the distinct tokens, compared exactly (case-sensitive, byte for byte).
// Returns: the number of distinct tokens; 0 for an empty list.
int64_t vocabulary_size(const Strings& tokens) {
  std::unordered_map<std::string_view, char> seen;
  for (const auto& t : tokens) seen.emplace(t, 0);
  return static_cast<int64_t>(seen.size());
}

// Counts how often each distinct token occurs (exact, case-sensitive comparison).
// Returns: one [token, count] pair per distinct token, the count written as a decimal string, by count from
// the highest; equal counts keep the order of first appearance.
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

// Fits a token list to exactly length items: a longer list is cut to its first length tokens, a shorter one
// is filled at the end with copies of pad. A length of 0 gives an empty list; a negative one is refused
// (the generic failure).
// Returns: length tokens.
Strings pad_sequence(const Strings& tokens, int64_t length, const std::string& pad) {
  argument_checks::require_count("length", length);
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
