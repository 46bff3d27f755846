// Module structured_output: scores over numbers measured on generated
// output. Codes compare exactly as Float64; yes/no answers are 1.0 and 0.0.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::structured_output {

using formula::quotient_if_positive;

// Yes/no check of a JSON decoding step from two caller-measured codes: a is the parser state code
// and b the candidate token's flag. State 5 rejects every token, state 1 accepts the token only
// when b is non-zero, and every other state accepts it; codes compare exactly as Float64 (1.5
// matches nothing).
// Returns: 1.0 when the token is valid, 0.0 when not.
double json_next_token_valid(double a, double b) {
  if (a == 5) return 0.0;
  if (a == 1) return b != 0 ? 1.0 : 0.0;
  return 1.0;
}

// Confidence of a schema field: exp(a) * b, the exponential of the field's log-probability a times
// a weight b. The exponential's argument is clamped, so a very negative a gives about 7.9e-309 * b
// and only the product can overflow (answered as a non-finite result).
// Returns: the confidence, exp(a) * b.
double schema_field_confidence(double a, double b) { return rt::exp_clamped_libm(a) * b; }

// Scores moving from one SQL clause to the next by their order codes (a the current clause, b the
// next): forward is allowed, repeating the same clause half allowed, going back not.
// Returns: 1.0 when a < b, 0.5 when a = b, 0.0 when a > b.
double sql_clause_transition(double a, double b) {
  if (a < b) return 1.0;
  if (a == b) return 0.5;
  return 0.0;
}

// Yes/no check that an XML nesting depth a is within the allowed maximum b (and not negative).
// Returns: 1.0 when 0 <= a <= b, else 0.0.
double xml_nesting_depth_valid(double a, double b) { return (0 <= a && a <= b) ? 1.0 : 0.0; }
// Normalised repair cost of an output: b / a, the edit distance needed to repair it (b) over its
// length (a); note the second argument is divided by the first. An a of zero or below is refused.
// Returns: the edits per unit of length.
double output_repair_edit_distance(double a, double b) {
  if (!(a > 0)) fail("length a must be positive, got " + num::format_float64(a));
  return b / a;
}
// Yes/no check that a measured value a (e.g. a match length or count) lies within the constraint's
// bounds b (lower) and c (upper), both inclusive.
// Returns: 1.0 when b <= a <= c, else 0.0.
double regex_constraint_match(double a, double b, double c) { return (b <= a && a <= c) ? 1.0 : 0.0; }

// Score for coercing a value a to the type with code b: code 0 (integer) scores 1.0 for a whole
// number and 0.5 otherwise; code 1 (number) always 1.0; code 2 (boolean) 1.0 for a = 0 or 1 and 0.0
// otherwise. Codes compare exactly; any other code (1.5 too) is refused as invalid_arguments naming
// it, since a fixed score for a type nobody defined would read as a judgement of the value.
// Returns: the score: 1.0, 0.5 or 0.0.
double type_coercion_score(double a, double b) {
  if (b == 0) return a == std::trunc(a) ? 1.0 : 0.5;
  if (b == 1) return 1.0;
  if (b == 2) return (a == 0 || a == 1) ? 1.0 : 0.0;
  refuse_invalid("structured_output.type_coercion_score: unknown type code " + num::format_float64(b) +
                 " for b (argument 2); known: 0 integer, 1 number, 2 boolean");
}

// Recall of field extraction: a / b, the fields extracted correctly over the fields expected. A b
// of zero or below answers 1.0 (nothing was expected, so nothing was missed).
// Returns: the recall, normally 0.0 to 1.0.
double field_extraction_recall(double a, double b) { return quotient_if_positive(a, b, 1.0); }
// Diversity of a set of generated outputs: a / b, the number of distinct outputs over the number of
// outputs. A b of zero or below (no outputs) is refused.
// Returns: the diversity ratio, normally 0.0 to 1.0.
double output_diversity_score(double a, double b) {
  if (!(b > 0)) fail("outputs b must be positive, got " + num::format_float64(b));
  return a / b;
}
// Share of outputs that comply with the required format: a / b, compliant outputs over all outputs.
// A b of zero or below answers 1.0.
// Returns: the compliance rate, normally 0.0 to 1.0.
double format_compliance_rate(double a, double b) { return quotient_if_positive(a, b, 1.0); }

const Module& module() {
  static const Module m{"structured_output", {
      fn("json_next_token_valid", &json_next_token_valid),
      fn("schema_field_confidence", &schema_field_confidence),
      fn("sql_clause_transition", &sql_clause_transition),
      fn("xml_nesting_depth_valid", &xml_nesting_depth_valid),
      fn("output_repair_edit_distance", &output_repair_edit_distance),
      fn("regex_constraint_match", &regex_constraint_match),
      fn("type_coercion_score", &type_coercion_score),
      fn("field_extraction_recall", &field_extraction_recall),
      fn("output_diversity_score", &output_diversity_score),
      fn("format_compliance_rate", &format_compliance_rate),
  }};
  return m;
}

}  // namespace vorn::lib::structured_output
