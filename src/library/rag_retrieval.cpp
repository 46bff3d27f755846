// Module rag_retrieval: scalar scores of a retrieval-augmented pipeline.
// Operand order and fused steps follow each formula as written; the guarded
// ratios fall back when the denominator is not positive.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::rag_retrieval {

namespace {

double ratio(double part, double whole, double fallback) { return whole > 0 ? part / whole : fallback; }

}  // namespace

double rrf_score(double r1, double r2, double k) { return 1 / (r1 + k) + 1 / (r2 + k); }

double hybrid_search_score(double s1, double s2, double alpha) {
  const double t = (1 - alpha) * s2;
  return rt::fma(alpha, s1, t);
}

double bm25_term_score(double tf, double df, double n, double dl, double avgdl, double k1, double b) {
  if (df <= 0 || n <= 0) return 0.0;
  const double idf = rt::ln(((n - df) + 0.5) / (df + 0.5) + 1);
  const double length_ratio = avgdl > 0 ? dl / avgdl : 1.0;
  const double inner = rt::fma(b, length_ratio, 1 - b);
  const double denominator = rt::fma(k1, inner, tf);
  if (denominator <= 0) return 0.0;
  return ((k1 + 1) * (tf * idf)) / denominator;
}

double cross_encoder_logit(double x, double w, double c) { return rt::fma(x, w, c); }

// The first argument is the denominator here.
double chunk_overlap_ratio(double size, double overlap) { return ratio(overlap, size, 0.0); }

double context_relevance_score(double p, double q) { return ratio(p, q, 0.0); }

double answer_faithfulness_score(double p, double q) { return ratio(p, q, 1.0); }

double citation_coverage(double p, double q) { return ratio(p, q, 0.0); }

double retrieval_precision(double p, double q) { return ratio(p, q, 0.0); }

double mmr_diversity_score(double rel, double sim, double lambda) {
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
