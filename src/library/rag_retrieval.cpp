// Module rag_retrieval: scalar scores of a retrieval-augmented pipeline.
// Operand order and fused steps follow each formula as written; a ratio
// refuses a denominator that is not positive, except that nothing retrieved
// has precision 0 and an answer with no claims counts as faithful.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::rag_retrieval {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

namespace {

// part / whole, the fallback for a whole of 0 (nothing counted), refusing a negative whole (and a
// negative part p).
double ratio_or(double part, double whole, double fallback) {
  require_non_negative("p", part);
  if (whole < 0) fail("total q must not be negative, got " + num::format_float64(whole));
  return whole > 0 ? part / whole : fallback;
}

}  // namespace

// The reciprocal rank fusion score of a document ranked r1 and r2 by two retrievers, 1/(r1 + k) +
// 1/(r2 + k) (k usually 60, ranks usually 1-based). A rank equal to -k fails with
// non_finite_result.
// Returns: the fused score (higher is better).
double rrf_score(double r1, double r2, double k) { return 1 / (r1 + k) + 1 / (r2 + k); }

// A linear blend of two retrieval scores, alpha * s1 + (1 - alpha) * s2 (for example dense and
// sparse), with no normalisation or clamp of alpha.
// Returns: the blended score.
double hybrid_search_score(double s1, double s2, double alpha) {
  const double t = (1 - alpha) * s2;
  return rt::fma(alpha, s1, t);
}

// The Okapi BM25 contribution of one query term: idf * tf (k1 + 1) / (tf + k1 (1 - b + b dl /
// avgdl)) with the non-negative idf ln((n - df + 0.5)/(df + 0.5) + 1); tf the term frequency in the
// document, df the number of documents containing it, n the collection size, dl and avgdl the
// document and mean lengths. A term in no document (df = 0) scores 0.0; a negative df, an n <= 0
// or a denominator <= 0 is refused; avgdl <= 0 takes the length ratio as 1.
// Returns: the term's BM25 score.
double bm25_term_score(double tf, double df, double n, double dl, double avgdl, double k1, double b) {
  if (df < 0) fail("document frequency df must not be negative, got " + num::format_float64(df));
  if (n <= 0) fail("collection size n must be positive, got " + num::format_float64(n));
  if (df <= 0) return 0.0;
  const double idf = rt::ln(((n - df) + 0.5) / (df + 0.5) + 1);
  const double length_ratio = avgdl > 0 ? dl / avgdl : 1.0;
  const double inner = rt::fma(b, length_ratio, 1 - b);
  const double denominator = rt::fma(k1, inner, tf);
  if (denominator <= 0)
    fail("denominator tf + k1 (1 - b + b dl / avgdl) must be positive, got " + num::format_float64(denominator));
  return ((k1 + 1) * (tf * idf)) / denominator;
}

// A one-feature linear logit x * w + c (feature, weight, bias), as the last layer of a
// cross-encoder reranker; no sigmoid is applied.
// Returns: the logit x * w + c.
double cross_encoder_logit(double x, double w, double c) { return rt::fma(x, w, c); }

// The share of a chunk that overlaps its neighbour, overlap / size (note the order: size first).
// size <= 0 is refused.
// Returns: overlap / size.
double chunk_overlap_ratio(double size, double overlap) { return over_positive("chunk size", overlap, size); }

// The share of retrieved context that is relevant, p / q (relevant count or tokens over total). A
// negative p and q <= 0 are refused.
// Returns: p / q.
double context_relevance_score(double p, double q) {
  require_non_negative("p", p);
  return over_positive("total context q", p, q);
}

// The share of an answer's claims supported by the context, p / q (supported over total claims). q
// = 0 answers 1.0 (an answer with no claims counts as faithful); a negative p or q is refused.
// Returns: p / q, or 1.0.
double answer_faithfulness_score(double p, double q) { return ratio_or(p, q, 1.0); }

// The share of statements that carry a citation, p / q (cited over total). A negative p and q <= 0
// are refused.
// Returns: p / q.
double citation_coverage(double p, double q) {
  require_non_negative("p", p);
  return over_positive("statement total q", p, q);
}

// Retrieval precision p / q: relevant retrieved over retrieved. Nothing retrieved (q = 0) has
// precision 0.0; a negative p or q is refused.
// Returns: p / q, or 0.0.
double retrieval_precision(double p, double q) { return ratio_or(p, q, 0.0); }

// The maximal marginal relevance of a candidate, lambda * rel - (1 - lambda) * sim, with rel its
// relevance to the query and sim its largest similarity to what is already selected. The trade-off
// lambda must lie in [0, 1] (the generic failure otherwise).
// Returns: the MMR score (higher is picked first).
double mmr_diversity_score(double rel, double sim, double lambda) {
  if (!(lambda >= 0 && lambda <= 1)) fail("lambda = " + num::format_float64(lambda) + " is outside [0, 1]");
  const double t = (1 - lambda) * sim;
  return rt::fma(lambda, rel, -t);
}

const Module& module() {
  static const Module m{"rag_retrieval",
                        {
                            fn("rrf_score", &rrf_score),
                            fn("hybrid_search_score", &hybrid_search_score),
                            fn("bm25_term_score", &bm25_term_score),
                            fn("cross_encoder_logit", &cross_encoder_logit),
                            fn("chunk_overlap_ratio", &chunk_overlap_ratio),
                            fn("context_relevance_score", &context_relevance_score),
                            fn("answer_faithfulness_score", &answer_faithfulness_score),
                            fn("citation_coverage", &citation_coverage),
                            fn("retrieval_precision", &retrieval_precision),
                            fn("mmr_diversity_score", &mmr_diversity_score),
                        }};
  return m;
}

}  // namespace vorn::lib::rag_retrieval
