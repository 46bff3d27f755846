#include "core/bind.h"
#include "core/call_args.h"
#include "core/failure.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/reply.h"
#include "core/work_meter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>
#ifndef NDEBUG
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#endif

#include "core/parallel.h"

namespace vorn::codec {

namespace {

template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}
template <class T>
const T& as(const void* p) {
  return *static_cast<const T*>(p);
}

constexpr std::string_view kNonFiniteInResult =
    "non_finite_result: the result holds NaN or an infinity, which JSON cannot carry";

void encode_float64(std::string& out, double x) {
  if (!num::finite(x)) fail(std::string(kNonFiniteInResult));
  num::append_float64(out, x);
}

template <class U, int Bits>
void decode_narrow(std::string_view t, void* v) {
  static constexpr std::string_view names[] = {"UInt8", "UInt16", "UInt32"};
  as<U>(v) = static_cast<U>(decode_unsigned_arg(t, Bits, names[Bits == 8 ? 0 : Bits == 16 ? 1 : 2]));
}
template <class U>
void encode_unsigned(std::string& out, const void* v, std::size_t) {
  num::append_uint(out, as<U>(v));
}

template <class T>
void assign(void* d, const void* s) {
  as<T>(d) = as<T>(s);
}

// Long lists are written and matrices read in chunks on the worker pool, up
// to four per core so that a busy core's share moves to the others.
constexpr std::size_t kChunkElements = std::size_t{1} << 13;
constexpr std::size_t kChunkBytes = std::size_t{1} << 17;
std::size_t max_chunks() { return 4 * static_cast<std::size_t>(std::max(1, parallel::physical_cores())); }

// Writing a reply charges nothing: the backstop looks each time the text
// being written passes another MiB. Where it looks follows from the text's
// own length, so each reply's writing starts fresh whatever came before.
using guard::kLookBytes;

// After out has grown from `from` bytes: refused past limit, and a look
// when it passed a MiB.
void check_room(const std::string& out, std::size_t from, std::size_t limit) {
  if (out.size() > limit) throw guard::ReplyTooLarge{out.size()};
  if (out.size() / kLookBytes != from / kLookBytes) guard::check_cpu_backstop_now();
}

// Long lists are written a round at a time, so the text stops growing (and
// no buffer grows with it) once it has passed the limit.
constexpr std::size_t kRoundElements = std::size_t{1} << 20;

// Writes the elements [b, e) of x (a pointer, or anything indexed like
// one), each after a comma but the very first, into one buffer per chunk
// and appends them.
template <class X, class Write>
void write_round(std::string& out, X x, std::size_t b, std::size_t e, std::size_t max_text, Write write) {
  auto write_range = [&](std::size_t from, std::size_t to, char* o) {
    for (std::size_t i = from; i < to; ++i) {
      if (i) *o++ = ',';
      o = write(o, x[i]);
    }
    return o;
  };
  const std::size_t n = e - b;
  const std::size_t chunks = n < 2 * kChunkElements ? 1 : std::min(n / kChunkElements, max_chunks());
  if (n * (max_text + 1) < 2048) {
    char buf[2048];
    out.append(buf, write_range(b, e, buf));
  } else if (chunks == 1) {
    std::unique_ptr<char[]> buf(new char[n * (max_text + 1) + 1]);
    out.append(buf.get(), write_range(b, e, buf.get()));
  } else {
    std::vector<std::unique_ptr<char[]>> bufs(chunks);
    std::vector<std::size_t> lens(chunks);
    parallel::parallel_for(static_cast<int64_t>(chunks), [&](int64_t i) {
      auto r = parallel::chunk_range(i, static_cast<int64_t>(n), static_cast<int64_t>(chunks));
      const auto from = b + static_cast<std::size_t>(r.begin), to = b + static_cast<std::size_t>(r.end);
      bufs[static_cast<std::size_t>(i)].reset(new char[(to - from) * (max_text + 1) + 1]);
      char* start = bufs[static_cast<std::size_t>(i)].get();
      lens[static_cast<std::size_t>(i)] = static_cast<std::size_t>(write_range(from, to, start) - start);
    });
    std::size_t total = 0;
    for (std::size_t len : lens) total += len;
    out.reserve(out.size() + total + 1);
    for (std::size_t k = 0; k < chunks; ++k) out.append(bufs[k].get(), lens[k]);
  }
}

// Writes x as a JSON array; every element's text takes min_text to max_text
// bytes. A list that cannot fit is refused before it is written, naming the
// least reply it could make: the text so far, the brackets, the elements and
// the commas between them, and the brace after it that closes the object
// holding it (the reply, or its changed arguments).
template <class X, class Write>
void write_elements(std::string& out, X x, std::size_t n, std::size_t min_text, std::size_t max_text,
                    std::size_t limit, Write write) {
  const uint64_t least =
      guard::saturating_sum(out.size() + 3, guard::saturating_product(n, min_text + 1)) - (n > 0 ? 1 : 0);
  if (least > limit) throw guard::ReplyTooLarge{least};
  out.push_back('[');
  for (std::size_t b = 0; b < n; b += kRoundElements) {
    const std::size_t from = out.size();
    write_round(out, x, b, std::min(n, b + kRoundElements), max_text, write);
    check_room(out, from, limit);
  }
  out.push_back(']');
  check_room(out, out.size() - 1, limit);
}

}  // namespace

namespace {

// Prefixes a refusal of what f reads with the place it read, "element 3"
// say, so that nested readers name the path: "row 2, element 3: ...".
template <class F>
void reading_at(std::string_view place, std::size_t i, F&& f) {
  try {
    f();
  } catch (const ArgumentRefusal& e) {
    std::string m(place);
    m.push_back(' ');
    num::append_int(m, static_cast<int64_t>(i));
    const std::string_view what = e.what();
    m.append(what.starts_with("element ") || what.starts_with("row ") || what.starts_with("field ") ? ", " : ": ");
    m.append(what);
    refuse_argument(m);
  }
}

// Whether a list argument's token holds a list: true for an array, false
// for null (a failed pipeline node's result: the empty list); any other
// token is refused, naming what it holds.
bool holds_list(std::string_view token, std::string_view of) {
  const std::size_t p = json::skip_ws(token, 0);
  if (p < token.size() && token[p] == '[') return true;
  if (is_null_token(token)) return false;
  const std::string_view t = token.substr(std::min(p, token.size()));
  std::string m = "expected a list";
  if (!of.empty()) m.append(" of ").append(of);
  m.append(", got ");
  if (t.empty()) m.append("nothing");
  else if (t[0] == '"') m.append("a string");
  else if (t.starts_with("true") || t.starts_with("false")) m.append(t.substr(0, t[0] == 't' ? 4 : 5));
  else if (t[0] == '{') m.append("an object");
  else m.append("a number");
  refuse_argument(m);
}

// The elements of a number list one by one, each as its scalar reads it
// (which refuses the first that does not fit, naming it).
template <class T, class Read>
std::vector<T> read_each(std::string_view token, Read read) {
  const std::vector<std::string_view> elements = list_elements(token);
  std::vector<T> out(elements.size());
  json::ReadProgress progress(token.data());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    progress.at(elements[i].data());
    reading_at("element", i, [&] { out[i] = read(elements[i]); });
  }
  return out;
}

}  // namespace

void decode_elements(std::string_view token, void* (*resize)(void* list, std::size_t n), void* list,
                     const WireType& element, std::size_t stride) {
  if (!holds_list(token, {})) {
    resize(list, 0);
    return;
  }
  const std::vector<std::string_view> elements = list_elements(token);
  char* at = static_cast<char*>(resize(list, elements.size()));
  json::ReadProgress progress(token.data());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    progress.at(elements[i].data());
    reading_at("element", i, [&] { element.decode(elements[i], at + i * stride); });
  }
}

// The "@u8:<base64>" byte form, an array of numbers, or null.
std::vector<double> decode_float64_elements(std::string_view token) {
  const std::size_t p = json::skip_ws(token, 0);
  if (p < token.size() && token[p] == '"' && token.substr(p + 1).starts_with("@u8:"))
    return json::parse_float64_array(token);
  std::vector<double> out;
  if (!holds_list(token, "Float64") || json::read_float64_numbers(token, out)) return out;
  return read_each<double>(token, &decode_float64_arg);
}

void encode_float64_elements(std::string& out, const double* x, std::size_t n, std::size_t limit) {
  for (std::size_t i = 0; i < n; ++i)
    if (!num::finite(x[i])) {
      // Written up to the first non-finite value (a reply past the frame
      // before it is refused as such), which fails.
      encode_elements(out, x, i, sizeof(double), kFloat64, limit);
      fail("non_finite_result: element " + std::to_string(i) + " of a list in the result is " +
           (x[i] != x[i] ? "NaN" : "an infinity") + ", which JSON cannot carry");
    }
  // The shortest Float64 text is three bytes ("0.0").
  write_elements(out, x, n, 3, num::kMaxFloatText, limit,
                 [](char* o, double v) { return num::write_float64(o, v); });
}

namespace {

void encode_int64_elements(std::string& out, const int64_t* x, std::size_t n, std::size_t limit) {
  write_elements(out, x, n, 1, 20, limit, [](char* o, int64_t v) { return std::to_chars(o, o + 20, v).ptr; });
}

// Matrices: rows of the plain form in one pass (core/json_text.h), any
// other text row by row; either on the pool when the text is long.
template <class Row>
void decode_matrix(std::string_view t, void* v) {
  auto& m = as<std::vector<Row>>(v);
  if constexpr (std::is_same_v<Row, std::vector<double>>) {
    if (json::read_float64_rows(t, m)) return;
  } else {
    if (json::read_int64_rows(t, m)) return;
  }
  if (!holds_list(t, std::is_same_v<Row, std::vector<double>> ? "lists of Float64" : "lists of Int")) {
    m.clear();
    return;
  }
  const std::vector<std::string_view> rows = list_elements(t);
  m.assign(rows.size(), Row{});
  const WireType& row_type = *wire_type<Row>();
  const std::size_t chunks = std::min(std::max<std::size_t>(1, std::min(rows.size(), t.size() / kChunkBytes)),
                                      max_chunks());
  // A refused row, found on any chunk, is named by the first row refused.
  std::vector<char> refused(chunks, 0);
  parallel::parallel_for(static_cast<int64_t>(chunks), [&](int64_t i) {
    auto r = parallel::chunk_range(i, static_cast<int64_t>(rows.size()), static_cast<int64_t>(chunks));
    if (r.begin >= r.end) return;
    json::ReadProgress progress(rows[static_cast<std::size_t>(r.begin)].data());
    for (auto k = r.begin; k < r.end; ++k) {
      progress.at(rows[static_cast<std::size_t>(k)].data());
      try {
        row_type.decode(rows[static_cast<std::size_t>(k)], &m[static_cast<std::size_t>(k)]);
      } catch (const ArgumentRefusal&) {
        refused[static_cast<std::size_t>(i)] = 1;
        return;
      }
    }
  });
  for (std::size_t i = 0; i < chunks; ++i) {
    if (!refused[i]) continue;
    auto r = parallel::chunk_range(static_cast<int64_t>(i), static_cast<int64_t>(rows.size()),
                                   static_cast<int64_t>(chunks));
    for (auto k = r.begin; k < r.end; ++k)
      reading_at("row", static_cast<std::size_t>(k),
                 [&] { row_type.decode(rows[static_cast<std::size_t>(k)], &m[static_cast<std::size_t>(k)]); });
  }
}

}  // namespace

const WireType kFloat64{
    WireKind::Float64, [](std::string_view t, void* v) { as<double>(v) = decode_float64_arg(t); },
    [](std::string& out, const void* v, std::size_t) { encode_float64(out, as<double>(v)); }, &assign<double>};

const WireType kFloat32{WireKind::Float32,
                        [](std::string_view t, void* v) {
                          const double x = decode_float64_arg(t);
                          if (std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
                            refuse_argument("non_finite_argument: " + num::format_float64(x) +
                                            " is past the Float32 range");
                          as<float>(v) = static_cast<float>(x);
                        },
                        [](std::string& out, const void* v, std::size_t) {
                          float x = as<float>(v);
                          if (!num::finite(x)) fail(std::string(kNonFiniteInResult));
                          num::append_float32(out, x);
                        },
                        &assign<float>};

const WireType kInt64{
    WireKind::Int, [](std::string_view t, void* v) { as<int64_t>(v) = decode_int_arg(t); },
    [](std::string& out, const void* v, std::size_t) { num::append_int(out, as<int64_t>(v)); }, &assign<int64_t>};

const WireType kBool{
    WireKind::Bool, [](std::string_view t, void* v) { as<bool>(v) = decode_bool_arg(t); },
    [](std::string& out, const void* v, std::size_t) { out.append(as<bool>(v) ? "true" : "false"); },
    &assign<bool>};

const WireType kUInt8{WireKind::Unsigned, &decode_narrow<uint8_t, 8>, &encode_unsigned<uint8_t>, &assign<uint8_t>};
const WireType kUInt16{WireKind::Unsigned, &decode_narrow<uint16_t, 16>, &encode_unsigned<uint16_t>,
                       &assign<uint16_t>};
const WireType kUInt32{WireKind::Unsigned, &decode_narrow<uint32_t, 32>, &encode_unsigned<uint32_t>,
                       &assign<uint32_t>};
const WireType kUInt64{
    WireKind::Unsigned, [](std::string_view t, void* v) { as<uint64_t>(v) = decode_uint64_arg(t); },
    &encode_unsigned<uint64_t>, &assign<uint64_t>};

namespace {

void encode_string(std::string& out, std::string_view text, std::size_t limit) {
  if (guard::saturating_sum(out.size() + 2, text.size()) > limit) throw guard::ReplyTooLarge{out.size() + 2 + text.size()};
  // Escaped straight into the reply, which stops growing at the limit.
  const std::size_t from = out.size();
  out.push_back('"');
  const uint64_t size = append_escaped(out, text, Escape::reply, limit - 1) + 1;
  if (size > limit) throw guard::ReplyTooLarge{size};
  out.push_back('"');
  check_room(out, from, limit);
}

}  // namespace

const WireType kString{WireKind::String, [](std::string_view t, void* v) { as<std::string>(v) = decode_string_arg(t); },
                       [](std::string& out, const void* v, std::size_t limit) {
                         encode_string(out, as<std::string>(v), limit);
                       },
                       &assign<std::string>};

const WireType kText{WireKind::String,
                     [](std::string_view t, void* v) {
                       auto& a = as<TextArg>(v);
                       decode_text_arg(t, a.view, a.own);
                     },
                     [](std::string& out, const void* v, std::size_t limit) {
                       encode_string(out, as<TextArg>(v).view, limit);
                     },
                     [](void* dst, const void* src) {
                       auto& d = as<TextArg>(dst);
                       d.own = as<TextArg>(src).view;
                       d.view = d.own;
                     }};

// List[Float64] also accepts the "@u8:<base64>" byte form; elements are not
// tested for finiteness on the way in.
const WireType kFloat64List{
    WireKind::List, [](std::string_view t, void* v) { as<std::vector<double>>(v) = decode_float64_elements(t); },
    [](std::string& out, const void* v, std::size_t limit) {
      const auto& x = as<std::vector<double>>(v);
      encode_float64_elements(out, x.data(), x.size(), limit);
    },
    &assign<std::vector<double>>, &kFloat64};

// std::vector<bool> has no addressable elements.
const WireType kBoolList{WireKind::List,
                         [](std::string_view t, void* v) {
                           auto& x = as<std::vector<bool>>(v);
                           x.clear();
                           if (!holds_list(t, "Bool")) return;
                           const auto elements = list_elements(t);
                           x.assign(elements.size(), false);
                           json::ReadProgress progress(t.data());
                           for (std::size_t i = 0; i < elements.size(); ++i) {
                             progress.at(elements[i].data());
                             reading_at("element", i, [&] { x[i] = decode_bool_arg(elements[i]); });
                           }
                         },
                         [](std::string& out, const void* v, std::size_t limit) {
                           const auto& x = as<std::vector<bool>>(v);
                           std::size_t checked = out.size();
                           out.push_back('[');
                           for (std::size_t i = 0; i < x.size(); ++i) {
                             if (i) out.push_back(',');
                             out.append(x[i] ? "true" : "false");
                             if ((i & 4095) == 0) {
                               check_room(out, checked, limit);
                               checked = out.size();
                             }
                           }
                           out.push_back(']');
                           check_room(out, checked, limit);
                         },
                         &assign<std::vector<bool>>, &kBool};

const WireType kInt64List{
    WireKind::List,
    [](std::string_view t, void* v) {
      auto& x = as<std::vector<int64_t>>(v);
      x.clear();
      if (holds_list(t, "Int") && !json::read_int64_numbers(t, x)) x = read_each<int64_t>(t, &decode_int_arg);
    },
    [](std::string& out, const void* v, std::size_t limit) {
      const auto& x = as<std::vector<int64_t>>(v);
      encode_int64_elements(out, x.data(), x.size(), limit);
    },
    &assign<std::vector<int64_t>>, &kInt64};
const WireType kStringList{WireKind::List,
                           [](std::string_view t, void* v) {
                             auto& x = as<std::vector<std::string>>(v);
                             x.clear();
                             if (holds_list(t, "String") && !json::read_string_list(t, x))
                               detail::kList<std::string>.decode(t, v);
                           },
                           detail::kList<std::string>.encode, &assign<std::vector<std::string>>, &kString};
const WireType kUInt8List = detail::kList<uint8_t>;
const WireType kFloat64Matrix{WireKind::List, &decode_matrix<std::vector<double>>,
                              detail::kList<std::vector<double>>.encode, &assign<std::vector<std::vector<double>>>,
                              &kFloat64List};
const WireType kInt64Matrix{WireKind::List, &decode_matrix<std::vector<int64_t>>,
                            detail::kList<std::vector<int64_t>>.encode, &assign<std::vector<std::vector<int64_t>>>,
                            &kInt64List};
const WireType kStringMatrix{WireKind::List,
                             [](std::string_view t, void* v) {
                               auto& x = as<std::vector<std::vector<std::string>>>(v);
                               x.clear();
                               if (holds_list(t, "lists of String") && !json::read_string_rows(t, x))
                                 detail::kList<std::vector<std::string>>.decode(t, v);
                             },
                             detail::kList<std::vector<std::string>>.encode,
                             &assign<std::vector<std::vector<std::string>>>, &kStringList};

// Read where the text is plain; any other text as the string matrix reads it
// (its errors too), then laid out in one buffer.
const WireType kStringRows{WireKind::List,
                           [](std::string_view t, void* v) {
                             auto& x = as<StringRows>(v);
                             x.clear();
                             if (!holds_list(t, "lists of String") || json::read_string_rows(t, x)) return;
                             std::vector<std::vector<std::string>> rows;
                             kStringMatrix.decode(t, &rows);
                             x.clear();
                             for (const auto& row : rows) {
                               for (const std::string& s : row) {
                                 x.append(s);
                                 x.end_string();
                               }
                               x.end_row();
                             }
                           },
                           [](std::string& out, const void* v, std::size_t limit) {
                             const auto& x = as<StringRows>(v);
                             out.push_back('[');
                             for (std::size_t r = 0; r < x.size(); ++r) {
                               const std::size_t from = out.size();
                               if (r) out.push_back(',');
                               out.push_back('[');
                               const StringRows::Row row = x[r];
                               for (std::size_t k = 0; k < row.size(); ++k) {
                                 if (k) out.push_back(',');
                                 encode_string(out, row[k], limit);
                               }
                               out.push_back(']');
                               check_room(out, from, limit);
                             }
                             out.push_back(']');
                             check_room(out, out.size() - 1, limit);
                           },
                           &assign<StringRows>, &kStringList};

namespace {

// The records of a list, indexed as write_elements reads its elements.
struct RecordRows {
  const char* p;
  std::size_t stride;
  const char* operator[](std::size_t i) const { return p + i * stride; }
};

// A list of records whose fields are all Float64 (fft's Complex) written as
// a Float64 list is, in buffers on the pool when long: the same text as
// record by record. Only where every field is finite and the longest text
// the list could make fits under limit, so that neither refusal can arise
// (they are the element-by-element way's, named where it meets them); false
// where the list takes that way.
bool encode_float64_records(std::string& out, const char* p, std::size_t n, std::size_t stride,
                            const RecordInfo& info, std::size_t limit) {
  constexpr std::size_t kMostFields = 8;
  if (n == 0 || info.count == 0 || info.count > kMostFields) return false;
  std::size_t offsets[kMostFields];
  for (std::size_t k = 0; k < info.count; ++k) {
    if (info.fields[k].type != &kFloat64) return false;
    offsets[k] = static_cast<std::size_t>(static_cast<const char*>(info.fields[k].at(const_cast<char*>(p))) - p);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < info.count; ++k) {
      double v;
      std::memcpy(&v, p + i * stride + offsets[k], sizeof v);
      if (!num::finite(v)) return false;
    }
  std::string head = "{\"__corvane_struct\":\"";
  head.append(info.tag).append("\",\"v\":[");
  // Fields, the commas between them, and "]}"; a Float64 is 3 bytes at least.
  const std::size_t min_text = head.size() + 4 * info.count + 1, max_text = min_text + info.count * num::kMaxFloatText;
  if (guard::saturating_sum(out.size() + 2, guard::saturating_product(n, max_text + 1)) > limit) return false;
  write_elements(out, RecordRows{p, stride}, n, min_text, max_text, limit, [&](char* o, const char* rec) {
    std::memcpy(o, head.data(), head.size());
    o += head.size();
    for (std::size_t k = 0; k < info.count; ++k) {
      if (k) *o++ = ',';
      double v;
      std::memcpy(&v, rec + offsets[k], sizeof v);
      o = num::write_float64(o, v);
    }
    std::memcpy(o, "]}", 2);
    return o + 2;
  });
  return true;
}

}  // namespace

void encode_elements(std::string& out, const void* data, std::size_t n, std::size_t stride, const WireType& element,
                     std::size_t limit) {
  if (element.kind == WireKind::Record &&
      encode_float64_records(out, static_cast<const char*>(data), n, stride, element.record(), limit))
    return;
  out.push_back('[');
  const char* p = static_cast<const char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = out.size();
    if (i) out.push_back(',');
    element.encode(out, p + i * stride, limit);
    check_room(out, from, limit);
  }
  out.push_back(']');
  check_room(out, out.size() - 1, limit);
}

// A record is {"__corvane_struct":"<tag>","v":[fields...]}. A token that names
// another record's tag is refused; an untagged object with "v" is accepted.
void decode_record(const RecordInfo& info, std::string_view token, void* value) {
  if (const std::size_t at = json::find_member(token, "__corvane_struct"); at != json::npos) {
    std::string tag = json::get_string(token, "__corvane_struct");
    // A tag that is no string is named as written.
    if (tag.empty() && at < token.size() && token[at] != '"')
      tag = token.substr(at, std::min<std::size_t>(json::skip_value(token, at) - at, 40));
    if (tag != info.tag) refuse_argument("Expected a " + std::string(info.tag) + " record, received " + tag);
  }
  const auto elements = json::split_array(json::get_array_text(token, "v"));
  if (elements.size() != info.count) {
    std::string m = "Expected ";
    num::append_int(m, static_cast<int64_t>(info.count));
    m.append(" fields for ").append(info.tag).append(", received ");
    num::append_int(m, static_cast<int64_t>(elements.size()));
    refuse_argument(m);
  }
  for (std::size_t i = 0; i < info.count; ++i) {
    const RecordField& f = info.fields[i];
    void* field = f.at(value);
    reading_at("field", i, [&] {
      f.type->decode(elements[i], field);
      if (f.type->kind == WireKind::Float64 && !num::finite(as<double>(field))) refuse_argument("non_finite_argument");
    });
  }
}

void encode_record(const RecordInfo& info, std::string& out, const void* value, std::size_t limit) {
  std::size_t from = out.size();
  out.append("{\"__corvane_struct\":\"").append(info.tag).append("\",\"v\":[");
  for (std::size_t i = 0; i < info.count; ++i) {
    if (i) out.push_back(',');
    const RecordField& f = info.fields[i];
    f.type->encode(out, f.at(const_cast<void*>(value)), limit);
    check_room(out, from, limit);
    from = out.size();
  }
  out.append("]}");
  check_room(out, from, limit);
}

}  // namespace vorn::codec

namespace vorn::lib {

namespace detail {

namespace {

// Thrown through the call path only to pick the non_finite_result reply.
struct NonFiniteScalar {};

// The checks every decoded argument passes.
void check_arg(const codec::WireType& type, void* value) {
  const codec::WireType* t = &type;
  if (t->kind == codec::WireKind::Optional) {
    value = t->engaged(value);
    if (value == nullptr) return;  // absent
    t = t->element;
  }
  if (t->kind == codec::WireKind::Float64 && !num::finite(*static_cast<double*>(value)))
    refuse_argument("non_finite_argument");
}

void decode_arg(const codec::WireType& type, std::string_view token, void* value) {
  type.decode(token, value);
  check_arg(type, value);
}

// Runs f, which reads argument i; a refusal of what it reads names the argument.
template <class F>
void reading_argument(std::size_t i, F&& f) {
  try {
    f();
  } catch (const ArgumentRefusal& e) {
    std::string m = "argument ";
    num::append_int(m, static_cast<int64_t>(i));
    m.append(": ").append(e.what());
    refuse_argument(m);
  }
}

// ---- The arguments a non-finite result came from --------------------------
//
// Only a failed call writes these: from the arguments 0 = 50.0, 1 = a list
// of 3, 2 = "abc", each argument given by its position and a short form of
// its value (a scalar as the wire writes it, a list by its length, a string
// quoted and cut, a record by its tag), at most kArgumentsBytes bytes
// before ", and <n> more" names the arguments left out.

constexpr std::size_t kArgumentsBytes = 120;
constexpr std::size_t kStringBytes = 24;
constexpr std::string_view kNonFiniteReason = "non_finite_result: ";

// The length of a list argument: of its decoded value where its wire type
// is one of the standard vectors, else of its text.
std::size_t list_length(const codec::WireType& type, std::string_view token, const void* value) {
  if (value) {
    if (&type == &codec::kFloat64List) return static_cast<const std::vector<double>*>(value)->size();
    if (&type == &codec::kInt64List) return static_cast<const std::vector<int64_t>*>(value)->size();
    if (&type == &codec::kBoolList) return static_cast<const std::vector<bool>*>(value)->size();
    if (&type == &codec::kStringList) return static_cast<const std::vector<std::string>*>(value)->size();
    if (&type == &codec::kUInt8List) return static_cast<const std::vector<uint8_t>*>(value)->size();
    if (&type == &codec::kFloat64Matrix) return static_cast<const std::vector<std::vector<double>>*>(value)->size();
    if (&type == &codec::kInt64Matrix) return static_cast<const std::vector<std::vector<int64_t>>*>(value)->size();
    if (&type == &codec::kStringMatrix)
      return static_cast<const std::vector<std::vector<std::string>>*>(value)->size();
    if (&type == &codec::kStringRows) return static_cast<const codec::StringRows*>(value)->size();
  }
  const std::size_t p = json::skip_ws(token, 0);
  if (p < token.size() && token[p] == '"') {
    // The "@u8:<base64>" form of a Float64 list: a byte an element.
    const std::string content = codec::decode_string_arg(token);
    return std::string_view(content).starts_with("@u8:") ? json::base64_decode(content.substr(4)).size() : 0;
  }
  return json::array_length(token);
}

// Appends text as the wire writes a string, cut to its first kStringBytes
// bytes (at a character's start) with "..." after the quote when longer.
void append_cut_string(std::string& out, std::string_view text) {
  std::size_t end = text.size();
  if (end > kStringBytes) {
    end = kStringBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  out.push_back('"');
  codec::append_escaped(out, text.substr(0, end));
  out.push_back('"');
  if (end < text.size()) out.append("...");
}

// Appends the short form of an argument of wire type type: its decoded
// value where value is given, else read from its token.
void describe_argument(std::string& out, const codec::WireType& type, std::string_view token, const void* value) {
  using codec::WireKind;
  if (codec::is_null_token(token)) {
    out.append("null");
    return;
  }
  switch (type.kind) {
    case WireKind::Optional:
      describe_argument(out, *type.element, token, value ? type.engaged(const_cast<void*>(value)) : nullptr);
      return;
    case WireKind::Float64:
    case WireKind::Float32:
    case WireKind::Int:
    case WireKind::Bool:
    case WireKind::Unsigned: {
      if (value) {
        type.encode(out, value, SIZE_MAX);
        return;
      }
      alignas(8) unsigned char scalar[8];
      type.decode(token, scalar);
      type.encode(out, scalar, SIZE_MAX);
      return;
    }
    case WireKind::String:
      if (value && &type == &codec::kText) {
        append_cut_string(out, static_cast<const codec::TextArg*>(value)->view);
      } else if (value && &type == &codec::kString) {
        append_cut_string(out, *static_cast<const std::string*>(value));
      } else {
        append_cut_string(out, codec::decode_string_arg(token));
      }
      return;
    case WireKind::List:
      out.append("a list of ");
      num::append_uint(out, list_length(type, token, value));
      return;
    case WireKind::Record: {
      const std::string_view tag = type.record().tag;
      const bool vowel = !tag.empty() && std::string_view("AEIOUaeiou").find(tag[0]) != std::string_view::npos;
      out.append(vowel ? "an " : "a ").append(tag).append(" record");
      return;
    }
  }
}

// The call's arguments as a non-finite result names them (see above).
std::string arguments_detail(const Signature& sig, const Call& c, void* const* values) {
  const std::size_t given = std::min(c.args.size(), static_cast<std::size_t>(sig.count));
  if (given == 0) return "from no arguments";
  std::string out = given == 1 ? "from the argument " : "from the arguments ";
  std::string piece;
  for (std::size_t i = 0; i < given; ++i) {
    piece.clear();
    if (i) piece.append(", ");
    num::append_int(piece, static_cast<int64_t>(i));
    piece.append(" = ");
    const std::size_t head = piece.size();
    try {
      // An argument changed in place is described as it was sent.
      describe_argument(piece, *sig.params[i], c.args[i], sig.mutated[i] ? nullptr : values[i]);
    } catch (...) {
      piece.resize(head);
      piece.append("?");
    }
    if (out.size() + piece.size() > kArgumentsBytes) {
      out.append(", and ");
      num::append_uint(out, given - i);
      out.append(" more");
      break;
    }
    out.append(piece);
  }
  return out;
}

// Whether e is the failure of a non-finite value met while writing the
// result or a changed argument (a list element, a record field).
bool non_finite_in_result(const std::runtime_error& e) {
  return typeid(e) == typeid(std::runtime_error) && std::string_view(e.what()).starts_with(kNonFiniteReason);
}

}  // namespace

void encode_result(const codec::WireType& type, const void* value, std::string& out) {
  if (type.kind == codec::WireKind::Float64 && !num::finite(*static_cast<const double*>(value)))
    throw NonFiniteScalar{};
  if (type.kind == codec::WireKind::Float32 && !num::finite(*static_cast<const float*>(value)))
    throw NonFiniteScalar{};
  // The result is encoded into its reply: it stops at the frame.
  type.encode(out, value, reply::kFrameCapBytes);
}

// The reply's start, written before the call's result.
constexpr std::string_view kResultKey = "{\"result\":";

bool write_result_file(const Call& call, const codec::WireType& type, const void* value, std::string& out) {
  if (call.files == nullptr) return false;
  std::string file = call.files->write(type, value);
  if (file.empty()) return false;
  // In place of the key run() wrote.
  out.assign("{\"result_file\":").append(file);
  return true;
}

void hand_result(const Call& call, const codec::WireType& type, void* value) {
  if (call.result) call.result->take(type, value);
}

// Argument and result texts from this size on may take long enough to decode
// or write for the backstop to look after them.
constexpr std::size_t kLargeArgumentBytes = std::size_t{1} << 20;

std::string run(const FunctionDef& def, std::string_view module, const Call& c, void** values, Caller caller) {
  const Signature& sig = *def.signature;
  const std::vector<std::string_view>& args = c.args;
  try {
    const std::size_t first_default = static_cast<std::size_t>(sig.count) - def.defaults.size();
    const std::size_t given = std::min(args.size(), static_cast<std::size_t>(sig.count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(sig.count); ++i) {
      if (i < given) {
        if (!c.values || !c.values->has(i))
          reading_argument(i, [&] { decode_arg(*sig.params[i], args[i], values[i]); });
      } else if (i >= first_default) {
        sig.params[i]->assign(values[i], def.defaults[i - first_default].get());
      }
    }
    // Arguments with values of their own come last: a parameter read in
    // place reads the shared value, one changed in place gets a copy.
    for (std::size_t i = 0; c.values && i < given; ++i) {
      if (!c.values->has(i)) continue;
      const codec::WireType& type = *sig.params[i];
      reading_argument(i, [&] {
        if (const void* shared = sig.mutated[i] ? nullptr : c.values->share(i, type)) {
          values[i] = const_cast<void*>(shared);  // only read: the parameter is a const reference or a copy
          check_arg(type, values[i]);
        } else if (c.values->fill(i, type, values[i])) {
          check_arg(type, values[i]);
        } else {
          decode_arg(type, args[i], values[i]);
        }
      });
    }
    // Decoding charges nothing but reports the text it reads, so the
    // backstop looks as it goes (json::ReadProgress) and once more, after a
    // large argument text, before the call begins.
    std::size_t arg_bytes = 0;
    for (std::size_t i = 0; i < given; ++i) arg_bytes += args[i].size();
    if (arg_bytes >= kLargeArgumentBytes) guard::check_cpu_backstop_now();
    // The reply is written in place: {"result":<result>[,"mutated_args":{...}]},
    // or {"result_file":{...}...} for a result written as a file.
    std::string result(kResultKey);
    try {
      caller(def.fp, values, result, c);
    } catch (const guard::ReplyTooLarge&) {
      // A result stopped at the frame (or measured against it) was written
      // that far unpaid too.
      guard::check_cpu_backstop_now();
      throw;
    }
    // Nor does writing the result: after a large one the backstop looks.
    if (result.size() >= kLargeArgumentBytes) guard::check_cpu_backstop_now();

    // The changed arguments follow the result in the same frame.
    const std::size_t room = result.size() < reply::kFrameCapBytes ? reply::kFrameCapBytes - result.size() : 0;
    constexpr std::string_view kMutatedKey = ",\"mutated_args\":";
    std::string mutated;
    try {
      for (int i = 0; i < sig.count; ++i) {
        if (!sig.mutated[i]) continue;
        mutated.append(mutated.empty() ? "{\"" : ",\"");
        num::append_int(mutated, i);
        mutated.append("\":");
        sig.params[i]->encode(mutated, values[i], room);
      }
    } catch (const guard::ReplyTooLarge& e) {
      // The refusal names the reply's size, the result before the arguments counted.
      throw guard::ReplyTooLarge{guard::saturating_sum(result.size() + kMutatedKey.size(), e.size)};
    }
    if (!mutated.empty()) {
      mutated.push_back('}');
      result.append(kMutatedKey).append(mutated);
    }
    result.push_back('}');
    if (result.size() > reply::kFrameCapBytes) throw guard::ReplyTooLarge{result.size()};
    return result;
  } catch (const guard::ReplyTooLarge& e) {
    return reply::error_envelope("result_too_large",
                                 reply::too_large_message("the result", e.size, "ask for a smaller result"));
  } catch (const NonFiniteScalar&) {
    return codec::non_finite_failure(module, def.name, arguments_detail(sig, c, values));
  } catch (const InvalidArgument& e) {
    return reply::error_envelope("invalid_arguments", e.what());
  } catch (const std::runtime_error& e) {
    if (non_finite_in_result(e)) {
      // The reason names the arguments too, and is reported as it reads.
      std::string reason(e.what());
      reason.append("; ").append(arguments_detail(sig, c, values));
      if (failure_detail()) {
        try {
          fail(reason);
        } catch (...) {
          report_failure(module, def.name);
        }
      }
      return codec::generic_failure(module, def.name, reason);
    }
    report_failure(module, def.name);
    return codec::generic_failure(module, def.name, failure_reason());
  } catch (...) {
    report_failure(module, def.name);
    return codec::generic_failure(module, def.name, failure_reason());
  }
}

#ifndef NDEBUG

namespace {

// kLongCalls, the functions of docs/budget.md's long-call table, and
// kLoopsOverAdmitted, those of them that loop over admitted work with no
// bound of their own; generated from the table (cmake/long_call_table.cmake).
#include <long_call_table.inc>

bool listed(std::span<const std::string_view> names, std::string_view module, std::string_view function) {
  for (std::string_view name : names)
    if (name.size() == module.size() + 1 + function.size() && name.starts_with(module) &&
        name[module.size()] == '.' && name.ends_with(function))
      return true;
  return false;
}

// Names the call on its meter for its life; at its end, a call that opened
// an Admitted scope without a row in the long-call table aborts. A call made
// inside another hands its admitted work on to it.
class LongCallCheck {
 public:
  LongCallCheck(std::string_view module, std::string_view function)
      : meter_(*guard::current_call_meter()),
        module_(meter_.module),
        function_(meter_.function),
        loops_(meter_.loops_over_admitted),
        ran_(meter_.ran_admitted.exchange(false, std::memory_order_relaxed)),
        closed_(meter_.admitted_closed.exchange(false, std::memory_order_relaxed)) {
    meter_.module = module;
    meter_.function = function;
    meter_.loops_over_admitted = listed(kLoopsOverAdmitted, module, function);
  }
  ~LongCallCheck() {
    if (meter_.ran_admitted.load(std::memory_order_relaxed) && !listed(kLongCalls, meter_.module, meter_.function)) {
      std::fprintf(stderr, "vorn: %.*s.%.*s ran admitted work but has no row in docs/budget.md's long-call table\n",
                   static_cast<int>(meter_.module.size()), meter_.module.data(),
                   static_cast<int>(meter_.function.size()), meter_.function.data());
      std::abort();
    }
    meter_.module = module_;
    meter_.function = function_;
    meter_.loops_over_admitted = loops_;
    if (ran_) meter_.ran_admitted.store(true, std::memory_order_relaxed);
    if (closed_) meter_.admitted_closed.store(true, std::memory_order_relaxed);
  }
  LongCallCheck(const LongCallCheck&) = delete;
  LongCallCheck& operator=(const LongCallCheck&) = delete;

 private:
  guard::CallMeter& meter_;
  std::string_view module_, function_;
  bool loops_, ran_, closed_;
};

}  // namespace

#endif

}  // namespace detail

std::string dispatch(const Module& m, const Call& call) {
  const FunctionDef* def = nullptr;
  for (const auto& f : m.functions)
    if (f.name == call.function) {
      def = &f;
      break;
    }
  if (!def) {
    // The message is matched by clients as it is; the detail names the
    // module's functions.
    const std::string quoted = reply::quoted_text(call.function);
    std::string msg = "Function '";
    msg.append(quoted).append("' is not registered for module ").append(m.name).append(".");
    std::vector<std::string_view> names;
    names.reserve(m.functions.size());
    for (const auto& f : m.functions) names.push_back(f.name);
    const std::string detail =
        "'" + quoted + "'" + json::known_names_note(call.function, names, "functions of " + std::string(m.name));
    return reply::error_envelope("function_not_registered", msg, reply::WholeDetail{detail});
  }
  guard::CallScope scope;
  scope.set_enclosing_reply_bytes(call.enclosing_reply_bytes);
  auto n = static_cast<int64_t>(call.args.size());
  if (n < def->min_args || n > def->max_args) {
    std::string msg = "Function ";
    msg.append(m.name).append(".").append(def->name).append(" expected ");
    for (int k = def->min_args; k <= def->max_args; ++k) {
      if (k > def->min_args) msg.append(" or ");
      num::append_int(msg, k);
    }
    msg.append(" arguments, received ");
    num::append_int(msg, n);
    msg.append(".");
    return reply::error_envelope("invalid_arguments", msg);
  }
#ifndef NDEBUG
  detail::LongCallCheck check(m.name, def->name);
#endif
  return def->invoke(*def, m.name, call);
}

std::string dispatch(const Module& m, std::string_view function, std::string_view args_text) {
  Call call;
  call.module = m.name;
  call.function = function;
  try {
    call.args = json::split_array(args_text);
  } catch (...) {
    call.args.clear();
    for (const auto& f : m.functions)
      if (f.name == function) {
        report_failure(m.name, f.name);
        return codec::generic_failure(m.name, f.name, failure_reason());
      }
  }
  return dispatch(m, call);
}

}  // namespace vorn::lib
