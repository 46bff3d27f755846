// Module structured_output: scores over numbers measured on generated
// output. Codes compare exactly as Float64; yes/no answers are 1.0 and 0.0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::structured_output {

using formula::quotient_if_positive;

double json_next_token_valid(double a, double b) {
  if (a == 5) return 0.0;
  if (a == 1) return b != 0 ? 1.0 : 0.0;
  return 1.0;
}

double schema_field_confidence(double a, double b) { return rt::exp_clamped_libm(a) * b; }

double sql_clause_transition(double a, double b) {
  if (a < b) return 1.0;
  if (a == b) return 0.5;
  return 0.0;
}

double xml_nesting_depth_valid(double a, double b) { return (0 <= a && a <= b) ? 1.0 : 0.0; }
double output_repair_edit_distance(double a, double b) { return quotient_if_positive(b, a, 0.0); }
double regex_constraint_match(double a, double b, double c) { return (b <= a && a <= c) ? 1.0 : 0.0; }

double type_coercion_score(double a, double b) {
  if (b == 0) return a == std::trunc(a) ? 1.0 : 0.5;
  if (b == 1) return 1.0;
  if (b == 2) return (a == 0 || a == 1) ? 1.0 : 0.0;
  return 0.8;
}

double field_extraction_recall(double a, double b) { return quotient_if_positive(a, b, 1.0); }
double output_diversity_score(double a, double b) { return quotient_if_positive(a, b, 0.0); }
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
