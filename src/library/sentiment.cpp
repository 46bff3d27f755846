// Module sentiment: English text scored against a small fixed lexicon. Words
// are cut at tab, line feed and space only, keep ASCII letters (lower-cased),
// hyphens and apostrophes, and score their lexicon weight or 0. There is no
// negation handling, stemming or look at neighbouring words.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/utf8.h"

namespace vorn::lib::sentiment {

namespace {

struct Entry {
  std::string_view word;
  double weight;
};

constexpr Entry kLexicon[] = {
    {"excellent", 0.95},   {"perfect", 0.95},    {"great", 0.9},          {"amazing", 0.9},
    {"fantastic", 0.9},    {"brilliant", 0.9},   {"superb", 0.9},         {"outstanding", 0.9},
    {"wonderful", 0.85},   {"awesome", 0.85},    {"love", 0.8},           {"best", 0.8},
    {"beautiful", 0.8},    {"delight", 0.8},     {"joy", 0.8},            {"lovely", 0.75},
    {"exciting", 0.75},    {"good", 0.7},        {"happy", 0.7},          {"enjoy", 0.7},
    {"cheerful", 0.7},     {"impressive", 0.7},  {"pleasant", 0.6},       {"positive", 0.6},
    {"glad", 0.6},         {"pleased", 0.6},     {"nice", 0.5},           {"like", 0.4},
    {"fine", 0.3},         {"ok", 0.1},          {"horrible", -0.95},     {"terrible", -0.9},
    {"awful", -0.9},       {"worst", -0.9},      {"disgusting", -0.85},   {"disaster", -0.85},
    {"hate", -0.8},        {"ugly", -0.8},       {"dreadful", -0.8},      {"miserable", -0.8},
    {"bad", -0.7},         {"sad", -0.7},        {"angry", -0.7},         {"fail", -0.7},
    {"painful", -0.7},     {"useless", -0.7},    {"trash", -0.7},         {"poor", -0.6},
    {"disappointing", -0.6}, {"annoying", -0.6}, {"frustrating", -0.6},   {"fear", -0.6},
    {"boring", -0.5},      {"wrong", -0.5},      {"broken", -0.5},        {"sick", -0.5},
    {"weak", -0.4},        {"not", -0.3},        {"never", -0.3},
};

double lexicon_weight(std::string_view word) {
  for (const Entry& e : kLexicon)
    if (e.word == word) return e.weight;
  return 0.0;
}

// The word's simple lower-case form when every character of it lower-cases
// to ASCII; false otherwise (such a word is in no lexicon entry). Besides
// A-Z only two code points have an ASCII simple lower-case: U+0130 (i) and
// the Kelvin sign U+212A (k).
bool ascii_lower_form(std::string_view word, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < word.size();) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t skip = 0;
    const std::size_t len = utf8::char_length(word, i, &skip);
    if (len == 2 && word.substr(i, 2) == "\xC4\xB0") {
      out.push_back('i');
    } else if (len == 3 && word.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
    } else {
      return false;
    }
    i += len;
  }
  return true;
}

bool separator(char c) { return c == '\t' || c == '\n' || c == ' '; }

}  // namespace

// Splits text into words at tabs, line feeds and spaces only; within a word ASCII letters are kept
// lower-cased, hyphens and apostrophes kept, and every other byte (digits, punctuation, non-ASCII)
// dropped, so "Good!" gives "good"; words left empty are skipped.
// Returns: the words in text order.
std::vector<std::string> tokenize_lower(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separator(text[i])) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    }
    const char c = text[i];
    if (c >= 'A' && c <= 'Z')
      word.push_back(static_cast<char>(c + 32));
    else if ((c >= 'a' && c <= 'z') || c == '-' || c == '\'')
      word.push_back(c);
  }
  return words;
}

// The weight of one word in the module's fixed English lexicon of about 60 words (from 0.95 for
// "excellent" or "perfect" down to -0.95 for "horrible"; "not" and "never" weigh -0.3), matched
// after lower-casing; a word outside the lexicon, or with characters that do not lower-case to
// ASCII, answers 0.0. No stemming.
// Returns: the lexicon weight in [-0.95, 0.95], or 0.0.
double word_sentiment(const std::string& word) {
  std::string lower;
  if (!ascii_lower_form(word, lower)) return 0.0;
  return lexicon_weight(lower);
}

namespace {

std::vector<double> word_scores(const std::vector<std::string>& words) {
  std::vector<double> s;
  s.reserve(words.size());
  for (const std::string& w : words) s.push_back(lexicon_weight(w));
  return s;
}

}  // namespace

// The mean lexicon weight of the words of a text that are in the lexicon (words as
// `sentiment.tokenize_lower`, weights as `sentiment.word_sentiment`); words outside it do not
// dilute the mean. There is no negation handling or look at neighbouring words. A text without a
// lexicon word answers 0.0.
// Returns: the mean weight of the hits, in [-0.95, 0.95].
//
// Mean weight of the hits (words in the lexicon); 0.0 without any.
double sentiment_score(const std::string& text) {
  double sum = 0.0;
  int64_t hits = 0;
  for (double s : word_scores(tokenize_lower(text)))
    if (s != 0) {
      sum += s;
      ++hits;
    }
  return hits == 0 ? 0.0 : sum / static_cast<double>(hits);
}

// The polarity of a text, the same value as `sentiment.sentiment_score`: the mean lexicon weight of
// its lexicon words, 0.0 without any.
// Returns: the polarity, in [-0.95, 0.95].
double polarity(const std::string& text) { return sentiment_score(text); }

// Labels a sentiment score with a dead band of 0.05: above 0.05 positive, below -0.05 negative,
// otherwise neutral.
// Returns: "positive", "negative" or "neutral".
std::string sentiment_label(double score) {
  if (score > 0.05) return "positive";
  if (score < -0.05) return "negative";
  return "neutral";
}

// The share of a text's words (as `sentiment.tokenize_lower`) that carry a lexicon weight. A text
// without words answers 0.0.
// Returns: the fraction of opinion words, in [0, 1].
double subjectivity(const std::string& text) {
  const std::vector<double> s = word_scores(tokenize_lower(text));
  if (s.empty()) return 0.0;
  int64_t hits = 0;
  for (double v : s) hits += v != 0;
  return static_cast<double>(hits) / static_cast<double>(s.size());
}

// The number of words of a text (as `sentiment.tokenize_lower`) with a positive lexicon weight,
// repeats counted.
// Returns: the count.
int64_t count_positive_words(const std::string& text) {
  int64_t n = 0;
  for (double s : word_scores(tokenize_lower(text))) n += s > 0;
  return n;
}

// The number of words of a text (as `sentiment.tokenize_lower`) with a negative lexicon weight,
// repeats counted.
// Returns: the count.
int64_t count_negative_words(const std::string& text) {
  int64_t n = 0;
  for (double s : word_scores(tokenize_lower(text))) n += s < 0;
  return n;
}

// The first word of the text with the highest lexicon weight (the first word when none is in the
// lexicon, "" for a text without words).
// Returns: the word, lower-cased as tokenised.
//
// The first word with the highest score (the first word when nothing hits).
std::string most_positive_word(const std::string& text) {
  const std::vector<std::string> words = tokenize_lower(text);
  std::string best;
  double best_score = -2.0;
  for (const std::string& w : words) {
    const double s = lexicon_weight(w);
    if (s > best_score) {
      best_score = s;
      best = w;
    }
  }
  return best;
}

// The first word of the text with the lowest lexicon weight (the first word when none is in the
// lexicon, "" for a text without words).
// Returns: the word, lower-cased as tokenised.
//
// The first word with the lowest score.
std::string most_negative_word(const std::string& text) {
  const std::vector<std::string> words = tokenize_lower(text);
  std::string best;
  double best_score = 2.0;
  for (const std::string& w : words) {
    const double s = lexicon_weight(w);
    if (s < best_score) {
      best_score = s;
      best = w;
    }
  }
  return best;
}

const Module& module() {
  static const Module m{"sentiment",
                        {
                            fn("tokenize_lower", &tokenize_lower),
                            fn("word_sentiment", &word_sentiment),
                            fn("sentiment_score", &sentiment_score),
                            fn("polarity", &polarity),
                            fn("sentiment_label", &sentiment_label),
                            fn("subjectivity", &subjectivity),
                            fn("count_positive_words", &count_positive_words),
                            fn("count_negative_words", &count_negative_words),
                            fn("most_positive_word", &most_positive_word),
                            fn("most_negative_word", &most_negative_word),
                        }};
  return m;
}

}  // namespace vorn::lib::sentiment
