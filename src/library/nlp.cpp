// nlp: bag-of-words text measures. Tokens are bytes: only tokenize lower-cases
// (ASCII capitals only), tokens compare byte for byte, UTF-8 passes through;
// char_count counts characters (numeric/utf8_text.h).
// Result orders are part of the contract: sets keep first-occurrence order
// and term counts are sorted stably by count, largest first. Hash lookups
// stand in for the linear list searches; the orders are the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/guard.h"
#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/error.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/utf8_text.h"

namespace vorn::lib::nlp {

using Tokens = std::vector<std::string>;

namespace {

constexpr std::size_t kReplyCap = guard::kMaxReplyBytes;

bool is_separator(unsigned char c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == ' ') return true;
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5E) || c == 0x60 ||
         (c >= 0x7B && c <= 0x7E);
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string_view> distinct(const Tokens& tokens) {
  std::vector<std::string_view> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& t : tokens)
    if (seen.insert(t).second) out.push_back(t);
  return out;
}

}  // namespace

// Splits text into lower-cased tokens: ASCII whitespace and ASCII punctuation (every printable
// non-alphanumeric character except the underscore) separate tokens; ASCII capitals are lowered,
// and other bytes, UTF-8 included, pass through unchanged. Empty tokens are dropped.
// Returns: the tokens in text order.
Tokens tokenize(const std::string& text) {
  Tokens out;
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
      cur.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Word n-grams of a token list, each n consecutive tokens joined with "_". An n of 0 or above the
// token count answers an empty list; a negative n, or a result too large for one reply, is refused.
// Returns: the len(tokens) - n + 1 n-grams in order.
Tokens ngrams(const Tokens& tokens, int64_t n) {
  argument_checks::require_count("n", n);
  const auto len = static_cast<int64_t>(tokens.size());
  if (n < 1 || n > len) return {};
  // Each token is copied into up to n entries: check the reply fits first.
  const auto w = static_cast<std::size_t>(n);
  std::size_t window = 0;
  for (std::size_t i = 0; i < w; ++i) window += tokens[i].size();
  std::size_t total = 0;
  for (std::size_t i = 0;; ++i) {
    total += window + w + 2;  // separators, quotes and a comma
    if (total > kReplyCap) fail("ngrams result too large");
    if (i + w >= tokens.size()) break;
    window = window - tokens[i].size() + tokens[i + w].size();
  }
  Tokens out;
  out.reserve(tokens.size() - w + 1);
  for (std::size_t i = 0; i + w <= tokens.size(); ++i) {
    std::string g = tokens[i];
    for (std::size_t k = 1; k < w; ++k) g.append("_").append(tokens[i + k]);
    out.push_back(std::move(g));
  }
  return out;
}

// Counts each distinct token (compared byte for byte).
// Returns: one [token, count] pair per distinct token, the count as decimal text, sorted by count
// descending and, on equal counts, in order of first occurrence.
std::vector<std::vector<std::string>> term_frequency(const Tokens& tokens) {
  struct Entry {
    std::string_view token;
    int64_t count;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& t : tokens) {
    auto [it, fresh] = index.try_emplace(t, entries.size());
    if (fresh)
      entries.push_back({t, 1});
    else
      ++entries[it->second].count;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.count > b.count; });
  std::vector<std::vector<std::string>> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({std::string(e.token), num::format_int(e.count)});
  return out;
}

// Term frequency of a term in a token list, its occurrences over the list's length (exact byte
// match). An empty list has no frequency and is refused.
// Returns: the relative frequency, in [0, 1].
double tf(const std::string& term, const Tokens& tokens) {
  if (tokens.empty()) fail("tokens must not be empty: an empty document has no term frequency");
  int64_t hits = std::count(tokens.begin(), tokens.end(), term);
  return static_cast<double>(hits) / static_cast<double>(tokens.size());
}

// Smoothed inverse document frequency, ln(N / (df + 1)), with N the number of documents (token
// lists, empty ones counted) and df the number containing the term; a term in every document gives
// a negative value. No documents is no collection to weigh against, and is refused.
// Returns: the IDF in natural-log units.
double idf(const std::string& term, const codec::StringRows& documents) {
  if (documents.empty()) fail("documents must not be empty: an inverse document frequency needs at least one document");
  int64_t df = 0;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const codec::StringRows::Row d = documents[i];
    for (std::size_t k = 0; k < d.size(); ++k)
      if (d[k] == term) {
        ++df;
        break;
      }
  }
  return rt::ln(static_cast<double>(documents.size()) / static_cast<double>(df + 1));
}

// TF-IDF weight of a term for one document against a collection, `nlp.tf`(term, document) *
// `nlp.idf`(term, documents); an empty document, then an empty collection, is refused as those
// two refuse it.
// Returns: the weight.
double tfidf(const std::string& term, const Tokens& document, const codec::StringRows& documents) {
  if (document.empty()) fail("document must not be empty: an empty document has no term frequency");
  const double f = tf(term, document);
  return f * idf(term, documents);
}

// Cosine similarity of two numeric vectors, a.b / (|a| |b|). Vectors of different lengths are
// refused; empty ones, or a norm product below 1e-15 (a zero vector), answer 0.0.
// Returns: the cosine, in [-1, 1].
double cosine_similarity_vec(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size())
    fail("a and b must have the same length, got " + std::to_string(a.size()) + " and " + std::to_string(b.size()));
  if (a.empty()) return 0.0;
  double dot = 0.0, sa = 0.0, sb = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot = rt::fma(a[i], b[i], dot);
    sa = rt::fma(a[i], a[i], sa);
    sb = rt::fma(b[i], b[i], sb);
  }
  double d = std::sqrt(sa) * std::sqrt(sb);
  if (d < 1e-15) return 0.0;
  return dot / d;
}

// Jaccard similarity of the token sets of two lists, |A and B| / |A or B| (duplicates counted
// once). Two empty lists answer 0.0.
// Returns: the similarity, in [0, 1].
double jaccard_similarity(const Tokens& a, const Tokens& b) {
  std::unordered_set<std::string_view> set_a(a.begin(), a.end());
  std::unordered_set<std::string_view> set_b(b.begin(), b.end());
  std::size_t common = 0;
  for (auto t : set_a)
    if (set_b.count(t)) ++common;
  const std::size_t united = set_a.size() + set_b.size() - common;
  if (united == 0) return 0.0;
  return static_cast<double>(common) / static_cast<double>(united);
}

// Number of words in text, a word being a run of bytes other than space, tab, newline and carriage
// return (punctuation counts as part of a word).
// Returns: the word count.
int64_t word_count(const std::string& text) {
  int64_t words = 0;
  bool in_word = false;
  for (unsigned char c : text) {
    bool blank = is_blank(c);
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

// Number of characters in text that are not space, tab, newline or carriage return: a UTF-8
// character counts once, and so does each byte of ill-formed text that begins no character.
// Returns: the non-blank character count.
int64_t char_count(const std::string& text) {
  // Blanks are ASCII, each a character of its own.
  const auto blanks =
      std::count_if(text.begin(), text.end(), [](char c) { return is_blank(static_cast<unsigned char>(c)); });
  const std::size_t chars = numeric::is_ascii(text) ? text.size() : numeric::char_count(text);
  return static_cast<int64_t>(chars) - blanks;
}

// Distinct tokens of a list (exact byte match), each kept at its first occurrence.
// Returns: the distinct tokens in first-occurrence order.
Tokens unique_tokens(const Tokens& tokens) {
  Tokens out;
  for (auto t : distinct(tokens)) out.emplace_back(t);
  return out;
}

const Module& module() {
  static const Module m{"nlp",
                        {
                            fn("tokenize", &tokenize),
                            fn("ngrams", &ngrams),
                            fn("term_frequency", &term_frequency),
                            fn("tf", &tf),
                            fn("idf", &idf),
                            fn("tfidf", &tfidf),
                            fn("cosine_similarity_vec", &cosine_similarity_vec),
                            fn("jaccard_similarity", &jaccard_similarity),
                            fn("word_count", &word_count),
                            fn("char_count", &char_count),
                            fn("unique_tokens", &unique_tokens),
                        }};
  return m;
}

}  // namespace vorn::lib::nlp
