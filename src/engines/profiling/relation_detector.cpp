// The relation_detect engine: columns that are, row by row, the product or
// the sum of two other columns of the same source.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/guard.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/dimensions.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/scan.h"

namespace vorn::profiling {

namespace {

struct RelationColumn {
  std::string_view name;  // raw, between its quotes
  std::vector<double> values;
  double mean = 0, cv = 0;
};


// Calls f(value) for the numbers of the column `name`, an array whose
// elements start at p, until f returns false; an element that is not a
// number is refused, and so, when parsed (the numbers are only walked
// otherwise), is one past the Float64 range.
template <class F>
void for_each_array_value(std::string_view name, std::string_view t, std::size_t p, bool parsed, F&& f) {
  std::size_t n = t.size(), index = 0;
  auto refuse = [&](std::size_t at) {
    engines::read_in([] { return "columns"; },
                     [&] { json::float64_element(t.substr(at, json::skip_value(t, at) - at), name, index); });
  };
  while (p < n) {
    char c = t[p];
    if (c == '\n' || c == '\r' || c == ' ' || c == ',') {
      ++p;
      continue;
    }
    if (c == ']') return;
    if (c == '\t') {
      // Passed over to the next comma, as it always has been.
      while (p < n && t[p] != ',' && t[p] != ']') ++p;
      continue;
    }
    std::size_t s = p;
    p = number_end(t, p);
    if (p == s) refuse(s);
    double x = 0;
    if (parsed && !num::finite(x = num::parse_float64(t.substr(s, p - s)))) refuse(s);
    ++index;
    if (!f(x)) return;
  }
}

// Calls f(name, t, p, end) for each member of the request's "columns"
// object whose value is an array, its elements starting at t[p] and the
// array (by bracket depth alone) ending at end.
template <class F>
void for_each_array_column(std::string_view request, F&& f) {
  std::string_view t = find_columns_object(request).text;
  if (t.empty()) return;
  std::size_t n = t.size(), p = 1;
  if (n < 2) return;
  while (p < n) {
    while (p < n && (t[p] == '\n' || t[p] == '\r' || t[p] == ' ' || t[p] == ',')) ++p;
    if (p >= n || t[p] != '"') break;
    std::size_t e = key_end(t, p);
    std::string_view name = t.substr(p + 1, e - p - 1);
    std::size_t colon = e < n ? t.find(':', e + 1) : std::string_view::npos;
    if (colon == std::string_view::npos) break;
    p = colon + 1;
    while (p < n && t[p] == ' ') ++p;
    if (p >= n) break;
    if (t[p] != '[')
      engines::read_in([] { return "columns"; }, [&] { json::refuse_member_value(t.substr(p), name, "a list"); });
    // Array extent by bracket depth alone.
    std::size_t q = p;
    int64_t depth = 0;
    std::size_t end = n;
    for (; q < n; ++q) {
      if (t[q] == '[') ++depth;
      else if (t[q] == ']' && --depth == 0) {
        end = q + 1;
        break;
      }
    }
    f(name, t, p + 1, end);
    p = end;
  }
}

// The named columns holding at least one number. The columns are counted
// first: the search holds a table of every pair, so a count whose table
// could not be held is refused before any values are read.
std::vector<RelationColumn> scan_columns(std::string_view request) {
  std::vector<RelationColumn> cols;
  uint64_t count = 0;
  for_each_array_column(request, [&](std::string_view name, std::string_view t, std::size_t p, std::size_t end) {
    guard::charge(end - p + name.size());
    bool any = false;
    // Every element looked at, to refuse what is not a number.
    if (!name.empty()) for_each_array_value(name, t, p, false, [&](double) { return any = true; });
    count += any;
  });
  if (count < 3) return std::vector<RelationColumn>(count);  // only counted: no search runs
  guard::check_allocation(guard::saturating_product(count, count), sizeof(double));
  cols.reserve(count);
  for_each_array_column(request, [&](std::string_view name, std::string_view t, std::size_t p, std::size_t end) {
    if (name.empty()) return;
    // Reading every number; at most one every two bytes.
    guard::charge(end - p, guard::kFewOps);
    RelationColumn col;
    col.name = name;
    col.values.reserve((end - p) / 2 + 1);
    for_each_array_value(name, t, p, true, [&](double v) {
      col.values.push_back(v);
      return true;
    });
    if (!col.values.empty()) cols.push_back(std::move(col));
  });
  return cols;
}

double pearson(const std::vector<double>& x, const std::vector<double>& y, std::size_t n) {
  if (n == 0) return 0.0;
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < n; ++i) sx += x[i];
  for (std::size_t i = 0; i < n; ++i) sy += y[i];
  double mx = sx / static_cast<double>(n), my = sy / static_cast<double>(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double dx = x[i] - mx, dy = y[i] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  double d = std::sqrt(sxx * syy);
  if (d < 1e-10) return 0.0;
  return sxy / d;
}

bool relative_match(const std::vector<double>& cand, const std::vector<double>& target, std::size_t n) {
  std::size_t considered = 0, matches = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::fabs(target[k]) < 1e-9) continue;
    ++considered;
    if (std::fabs((cand[k] - target[k]) / target[k]) <= 0.05) ++matches;
  }
  return considered >= 3 &&
         static_cast<double>(matches) / static_cast<double>(considered) >= 0.85;
}

void write_relation(Reply& r, bool& first, const RelationColumn& c, const RelationColumn& a,
                    const RelationColumn& b, bool multiply, int dim_a, int dim_b, int dim_result, double conf) {
  if (!first) r.ch(',');
  first = false;
  r.raw("{\"formula\":\"").raw_name(c.name).raw(" = ").raw_name(a.name);
  r.raw(multiply ? " x " : " + ").raw_name(b.name);
  r.raw("\",\"field_result\":").quoted_raw(c.name).raw(",\"field_a\":").quoted_raw(a.name);
  r.raw(",\"field_b\":").quoted_raw(b.name).raw(",\"operation\":\"").raw(multiply ? "multiply" : "add");
  r.raw("\",\"dim_a\":").integer(dim_a).raw(",\"dim_b\":").integer(dim_b).raw(",\"dim_result\":").integer(dim_result);
  r.raw(",\"role_result\":\"").raw(dimension_role(dim_result)).raw("\",\"confidence\":").number(conf).ch('}');
}

}  // namespace

void check_relation_detect_members(std::string_view request) {
  engines::require_request_members(request, "relation_detect", members::kRelationDetect);
}

std::string relation_detect_reply(std::string_view request) {
  std::string source = json::string_member(request, "source");
  double min_conf = json::float_member(request, "min_confidence", 0.7);
  if (const ColumnsObject c = find_columns_object(request); c.key_found && !c.brace_found)
    json::object_member(request, "columns");  // refused: not an object
  std::vector<RelationColumn> cols = scan_columns(request);
  std::size_t n = cols.size();

  Reply r;
  r.raw("{\"source\":").quoted(source).raw(",\"relationships\":[");
  int64_t tested = 0, evaluated = 0;
  if (n >= 3) {
    // The search is cubic in the columns: its passes pay as they begin.
    for (RelationColumn& c : cols) {
      double sum = 0;
      for (double v : c.values) sum += v;
      double cnt = static_cast<double>(c.values.size());
      c.mean = sum / cnt;
      double sd = 0;
      if (c.values.size() >= 2) {
        double ss = 0;
        for (double v : c.values) ss += (v - c.mean) * (v - c.mean);
        sd = std::sqrt(ss / cnt);
      }
      c.cv = std::fabs(c.mean) > 1e-9 ? sd / std::fabs(c.mean) : 0.0;
    }
    std::vector<double> corr(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      guard::charge(n - i, cols[i].values.size() + 1, guard::kFewOps);  // a correlation over at most len(i) rows
      for (std::size_t j = i + 1; j < n; ++j) {
        std::size_t m = std::min(cols[i].values.size(), cols[j].values.size());
        double v = m >= 3 ? pearson(cols[i].values, cols[j].values, m) : 0.0;
        corr[i * n + j] = corr[j * n + i] = v;
      }
    }
    std::vector<int> dims(n);
    for (std::size_t i = 0; i < n; ++i) dims[i] = infer_dimension(cols[i].values);

    bool first = true;
    std::vector<double> cand;
    for (std::size_t ci = 0; ci < n; ++ci) {
      const RelationColumn& c = cols[ci];
      std::size_t len = c.values.size();
      if (len < 3 || std::fabs(c.mean) < 1e-9) continue;
      guard::charge(n, n, guard::kOp);  // the screens of every pair
      for (std::size_t ai = 0; ai < n; ++ai) {
        if (ai == ci || cols[ai].values.size() < len) continue;
        const RelationColumn& a = cols[ai];
        for (std::size_t bi = ai + 1; bi < n; ++bi) {
          if (bi == ci || cols[bi].values.size() < len) continue;
          const RelationColumn& b = cols[bi];
          ++tested;
          if (!(std::fabs(corr[ai * n + ci]) >= 0.25 || std::fabs(corr[bi * n + ci]) >= 0.25)) continue;
          if (!(a.cv >= 0.05 && b.cv >= 0.05)) continue;
          double P = std::fabs(a.mean * b.mean / c.mean);
          double S = std::fabs((a.mean + b.mean) / c.mean);
          bool product = P >= 0.04 && P <= 25;
          bool sum = S >= 0.15 && S <= 7;
          if (!product && !sum) continue;
          ++evaluated;
          guard::charge(len, guard::kFormula);  // a candidate, its match test and its correlation, twice at most
          cand.resize(len);
          if (product) {
            for (std::size_t k = 0; k < len; ++k) cand[k] = a.values[k] * b.values[k];
            if (relative_match(cand, c.values, len)) {
              double conf = std::fabs(pearson(cand, c.values, len));
              if (conf >= min_conf) {
                int ia = dims[ai], ib = dims[bi], da, db;
                if (ia == 1 && ib != 1) da = 1, db = 3;
                else if (ib == 1 && ia != 1) da = 3, db = 1;
                else if (a.mean <= b.mean) da = 1, db = 3;
                else da = 3, db = 1;
                write_relation(r, first, c, a, b, true, da, db, static_cast<int>(result_dimension("multiply", da, db)), conf);
              }
            }
          }
          if (sum) {
            for (std::size_t k = 0; k < len; ++k) cand[k] = a.values[k] + b.values[k];
            if (relative_match(cand, c.values, len)) {
              double conf = std::fabs(pearson(cand, c.values, len));
              if (conf >= min_conf) {
                int da = dims[ai], db = dims[bi];
                int dr = static_cast<int>(result_dimension("add", da, db));
                if (da == 0 && db == 0 && dr == 0) dr = 3;
                write_relation(r, first, c, a, b, false, da, db, dr, conf);
              }
            }
          }
          if (r.too_large()) return r.too_large_reply();
        }
      }
    }
  }
  r.raw("],\"columns_scanned\":").integer(static_cast<int64_t>(n));
  r.raw(",\"triples_tested\":").integer(tested).raw(",\"triples_evaluated\":").integer(evaluated);
  r.ch('}');
  return r.finish();
}

}  // namespace vorn::profiling
