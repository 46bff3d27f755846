// Binding layer for library modules.
//
// A module writes its functions as plain C++ and declares each binding once:
//
//   const Module& module() {
//     static const Module m{"sketch", {
//         fn("create_hll", &create_hll, int64_t{14}),   // trailing default
//         fn("hll_add", &hll_add),                      // HyperLogLog& -> mutated arg
//     }};
//     return m;
//   }
//
// The wire form follows from the C++ parameter and result types (see
// wire_type below). A parameter taken by non-const lvalue reference is
// changed in place and comes back in the reply's "mutated_args"; a void
// result then reads null. Trailing parameters get their defaults from the
// values listed after the function pointer; a trailing std::optional<T>
// parameter may be left out and arrives empty. Records declare their fields
// once with VORN_RECORD next to the struct.
//
// Everything on the wire is compiled once per wire type: each type is a
// WireType (decode, encode, copy), records are a table of fields, and a
// bound function is a plain function pointer plus one small call thunk per
// C++ signature. Decoding, calling and the reply rules live in bind.cpp.
//
// Reply rules: unknown function, wrong argument count, a non-finite scalar
// Float64/Float32 result (non_finite_result) and every other failure while
// decoding, calling or encoding (vorn_library_execution_failed, its reason in
// "detail": a refused argument is named by its position).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "core/error.h"
#include "core/foreach.h"
#include "core/json_text.h"
#include "core/numtext.h"

namespace vorn::codec {

// ---- Wire types ---------------------------------------------------------------

enum class WireKind : uint8_t { Float64, Float32, Int, Bool, Unsigned, String, List, Optional, Record };

struct WireType;

struct RecordField {
  void* (*at)(void* record);  // the field inside a record object
  const WireType* type;
  std::string_view name;
};

struct RecordInfo {
  std::string_view tag;
  const RecordField* fields;
  std::size_t count;
};

struct WireType {
  WireKind kind;
  // Decoders read one argument token; failures throw. Encoders append JSON
  // text; a non-finite Float64/Float32 anywhere fails with non_finite_result.
  // Once out would pass limit bytes they stop growing it and throw
  // guard::ReplyTooLarge (SIZE_MAX: no limit).
  void (*decode)(std::string_view token, void* value);
  void (*encode)(std::string& out, const void* value, std::size_t limit);
  void (*assign)(void* dst, const void* src);
  const WireType* element = nullptr;              // List and Optional
  void* (*engaged)(void* optional) = nullptr;     // Optional: its value, or null when empty
  const RecordInfo& (*record)() = nullptr;        // Record
};

// Compiled once, in bind.cpp.
extern const WireType kFloat64, kFloat32, kInt64, kBool, kUInt8, kUInt16, kUInt32, kUInt64, kString;

// The slot of a String parameter declared std::string_view (kText): a long
// argument whose text holds no escapes is read where it lies, in the
// request, which outlives the call; any other is decoded into own.
struct TextArg {
  std::string_view view;
  std::string own;
};
extern const WireType kText;
extern const WireType kFloat64List, kInt64List, kBoolList, kStringList, kUInt8List;
extern const WireType kFloat64Matrix, kInt64Matrix, kStringMatrix;
// List[List[String]] read into one buffer (core/string_rows.h).
extern const WireType kStringRows;

// Runtime halves of the generic list and record codecs (list_elements is in
// codec.h).
void encode_elements(std::string& out, const void* data, std::size_t n, std::size_t stride, const WireType& element,
                     std::size_t limit);
// The List[Float64] text of n values at x, and the values of such a text:
// the one form of every Float64 list, whatever holds its values.
void encode_float64_elements(std::string& out, const double* x, std::size_t n, std::size_t limit);
std::vector<double> decode_float64_elements(std::string_view token);
// Reads each element of a list argument (null reading as the empty list),
// a refusal naming the element.
void decode_elements(std::string_view token, void* (*resize)(void* list, std::size_t n), void* list,
                     const WireType& element, std::size_t stride);
void decode_record(const RecordInfo& info, std::string_view token, void* value);
void encode_record(const RecordInfo& info, std::string& out, const void* value, std::size_t limit);

template <class T>
concept Record = requires(const T* p) { vorn_record_info(p); };

namespace detail {

template <class T>
struct IsFloat64Vector : std::false_type {};
template <class A>
struct IsFloat64Vector<std::vector<double, A>> : std::true_type {};
template <class T>
inline constexpr bool kStandardVector = false;
template <class T>
inline constexpr bool kStandardVector<std::vector<T, std::allocator<T>>> = true;
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class>
inline constexpr bool kUnsupported = false;

template <class T>
void assign_value(void* dst, const void* src) {
  *static_cast<T*>(dst) = *static_cast<const T*>(src);
}

}  // namespace detail

template <class T>
constexpr const WireType* wire_type();

namespace detail {

template <class E>
void decode_list(std::string_view token, void* value) {
  codec::decode_elements(
      token,
      [](void* list, std::size_t count) -> void* {
        auto& v = *static_cast<std::vector<E>*>(list);
        v.assign(count, E{});
        return v.data();
      },
      value, *wire_type<E>(), sizeof(E));
}
template <class E>
void encode_list(std::string& out, const void* value, std::size_t limit) {
  const auto& v = *static_cast<const std::vector<E>*>(value);
  encode_elements(out, v.data(), v.size(), sizeof(E), *wire_type<E>(), limit);
}
// Float64 lists held with another allocator (storage that starts unwritten,
// say): the same text as std::vector<double>.
template <class A>
void decode_float64_list(std::string_view token, void* value) {
  const std::vector<double> x = decode_float64_elements(token);
  static_cast<std::vector<double, A>*>(value)->assign(x.begin(), x.end());
}
template <class A>
void encode_float64_list(std::string& out, const void* value, std::size_t limit) {
  const auto& x = *static_cast<const std::vector<double, A>*>(value);
  encode_float64_elements(out, x.data(), x.size(), limit);
}
// null is an optional argument left out.
template <class V>
void decode_optional(std::string_view token, void* value) {
  auto& o = *static_cast<std::optional<V>*>(value);
  if (is_null_token(token)) {
    o.reset();
    return;
  }
  o.emplace();
  wire_type<V>()->decode(token, &*o);
}
template <class V>
void encode_optional(std::string& out, const void* value, std::size_t limit) {
  const auto& o = *static_cast<const std::optional<V>*>(value);
  if (o)
    wire_type<V>()->encode(out, &*o, limit);
  else
    out.append("null");
}
// The optional's value, or null when it is empty.
template <class V>
void* optional_value(void* value) {
  auto& o = *static_cast<std::optional<V>*>(value);
  return o ? &*o : nullptr;
}
template <class T>
const RecordInfo& record_info() {
  return vorn_record_info(static_cast<const T*>(nullptr));
}
template <class T>
void decode_record_of(std::string_view token, void* value) {
  decode_record(record_info<T>(), token, value);
}
template <class T>
void encode_record_of(std::string& out, const void* value, std::size_t limit) {
  encode_record(record_info<T>(), out, value, limit);
}

template <class E>
inline constexpr WireType kList{WireKind::List, &decode_list<E>, &encode_list<E>, &assign_value<std::vector<E>>,
                                wire_type<E>()};
template <class A>
inline constexpr WireType kFloat64ListOf{WireKind::List, &decode_float64_list<A>, &encode_float64_list<A>,
                                         &assign_value<std::vector<double, A>>, &kFloat64};
template <class V>
inline constexpr WireType kOptional{WireKind::Optional, &decode_optional<V>, &encode_optional<V>,
                                    &assign_value<std::optional<V>>, wire_type<V>(), &optional_value<V>};
template <class T>
inline constexpr WireType kRecord{WireKind::Record, &decode_record_of<T>, &encode_record_of<T>, &assign_value<T>,
                                  nullptr, nullptr, &record_info<T>};

}  // namespace detail

// The wire type of a C++ parameter or result type.
template <class T>
constexpr const WireType* wire_type() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, double>) return &kFloat64;
  else if constexpr (std::is_same_v<U, float>) return &kFloat32;
  else if constexpr (std::is_same_v<U, int64_t>) return &kInt64;
  else if constexpr (std::is_same_v<U, bool>) return &kBool;
  else if constexpr (std::is_same_v<U, uint8_t>) return &kUInt8;
  else if constexpr (std::is_same_v<U, uint16_t>) return &kUInt16;
  else if constexpr (std::is_same_v<U, uint32_t>) return &kUInt32;
  else if constexpr (std::is_same_v<U, uint64_t>) return &kUInt64;
  else if constexpr (std::is_same_v<U, std::string>) return &kString;
  else if constexpr (std::is_same_v<U, std::vector<double>>) return &kFloat64List;
  else if constexpr (std::is_same_v<U, std::vector<int64_t>>) return &kInt64List;
  else if constexpr (std::is_same_v<U, std::vector<bool>>) return &kBoolList;
  else if constexpr (std::is_same_v<U, std::vector<std::string>>) return &kStringList;
  else if constexpr (std::is_same_v<U, std::vector<uint8_t>>) return &kUInt8List;
  else if constexpr (std::is_same_v<U, std::vector<std::vector<double>>>) return &kFloat64Matrix;
  else if constexpr (std::is_same_v<U, std::vector<std::vector<int64_t>>>) return &kInt64Matrix;
  else if constexpr (std::is_same_v<U, std::vector<std::vector<std::string>>>) return &kStringMatrix;
  else if constexpr (std::is_same_v<U, StringRows>) return &kStringRows;
  else if constexpr (detail::IsFloat64Vector<U>::value) return &detail::kFloat64ListOf<typename U::allocator_type>;
  else if constexpr (detail::kStandardVector<U>)
    return &detail::kList<typename U::value_type>;
  else if constexpr (detail::IsOptional<U>::value) return &detail::kOptional<typename U::value_type>;
  else if constexpr (Record<U>) return &detail::kRecord<U>;
  else {
    static_assert(detail::kUnsupported<U>,
                  "no wire form for this type: use double, float, int64_t, bool, std::string, uint8_t/16/32/64, "
                  "std::vector of those, std::optional (trailing parameters) or a VORN_RECORD type");
    return nullptr;
  }
}

// The text of v, of any length.
template <class T>
std::string encode(const T& v) {
  std::string out;
  wire_type<T>()->encode(out, &v, SIZE_MAX);
  return out;
}

template <class T>
T decode(std::string_view token) {
  T value{};
  wire_type<T>()->decode(token, &value);
  return value;
}

}  // namespace vorn::codec

// VORN_RECORD(Type, field, field, ...) declares a record's wire fields in
// declaration order; its tag is the type's name. VORN_RECORD_TAGGED takes an
// explicit tag for types whose wire name is not a good C++ name.
#define VORN_RECORD_FIELD(T, f)                                                    \
  ::vorn::codec::RecordField{[](void* o) -> void* { return &static_cast<T*>(o)->f; }, \
                             ::vorn::codec::wire_type<decltype(T::f)>(), #f},
#define VORN_RECORD_TAGGED(T, tag, ...)                                                                \
  [[maybe_unused]] inline const ::vorn::codec::RecordInfo& vorn_record_info(const T*) {                \
    static constexpr ::vorn::codec::RecordField fields[] = {VORN_FOR_EACH_WITH(VORN_RECORD_FIELD, T, __VA_ARGS__)}; \
    static constexpr ::vorn::codec::RecordInfo info{tag, fields, sizeof(fields) / sizeof(fields[0])}; \
    return info;                                                                                       \
  }
#define VORN_RECORD(T, ...) VORN_RECORD_TAGGED(T, #T, __VA_ARGS__)

namespace vorn::lib {

struct FunctionDef;

// A bound function's C++ signature, as wire types.
struct Signature {
  const codec::WireType* const* params;
  const bool* mutated;  // taken by non-const reference
  int count;
  const codec::WireType* result;  // nullptr: void
};

// A default argument value of any wire type, owned and copied deeply.
class DefaultValue {
 public:
  template <class V>
  static DefaultValue of(V v) {
    return DefaultValue(new V(static_cast<V&&>(v)), &clone<V>, &destroy<V>);
  }
  DefaultValue(const DefaultValue& o) : value_(o.clone_(o.value_)), clone_(o.clone_), destroy_(o.destroy_) {}
  DefaultValue& operator=(const DefaultValue&) = delete;
  ~DefaultValue() { destroy_(value_); }
  const void* get() const { return value_; }

 private:
  template <class V>
  static void* clone(const void* p) {
    return new V(*static_cast<const V*>(p));
  }
  template <class V>
  static void destroy(const void* p) {
    delete static_cast<const V*>(p);
  }
  DefaultValue(void* value, void* (*clone)(const void*), void (*destroy)(const void*))
      : value_(value), clone_(clone), destroy_(destroy) {}
  void* value_;
  void* (*clone_)(const void*);
  void (*destroy_)(const void*);
};

struct Call;

// Calls the erased function with the decoded values and appends its encoded
// result.
using Caller = void (*)(void (*fp)(), void* const* values, std::string& result, const Call& call);

struct FunctionDef {
  std::string_view name;
  int min_args = 0;
  int max_args = 0;
  const Signature* signature = nullptr;
  void (*fp)() = nullptr;
  std::string (*invoke)(const FunctionDef&, std::string_view module, const Call& call) = nullptr;
  // Values of the last defaults.size() parameters.
  std::vector<DefaultValue> defaults;
};

struct Module {
  std::string_view name;
  std::vector<FunctionDef> functions;
};

// The call of function with the arguments split_array(args_text), through
// dispatch(m, call) of core/call_args.h.
std::string dispatch(const Module& m, std::string_view function, std::string_view args_text);

namespace detail {

// Decodes the call's arguments into values (defaults and empty optionals
// where absent), calls, encodes the result and the changed arguments, and
// picks the reply. A slot of a parameter not changed in place may be pointed
// at a shared value (ArgumentValues::share) instead. Never throws.
std::string run(const FunctionDef& def, std::string_view module, const Call& call, void** values, Caller caller);
// Where the call has ResultFiles that take the result: the result written
// as a file, out holding the reply's start in place of the result's (true).
bool write_result_file(const Call& call, const codec::WireType& type, const void* value, std::string& out);
// Hands the result value, once encoded, to the call's result sink if it has one.
void hand_result(const Call& call, const codec::WireType& type, void* value);
// The encoded result of a call, appended to its reply out, which it stops at
// the frame; a non-finite scalar Float64/Float32 is reported as
// non_finite_result.
void encode_result(const codec::WireType& type, const void* value, std::string& out);

template <class P>
constexpr bool is_mutated = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class... P>
constexpr int trailing_optionals() {
  constexpr bool flags[] = {codec::detail::IsOptional<std::remove_cvref_t<P>>::value..., false};
  int n = 0;
  for (int i = static_cast<int>(sizeof...(P)) - 1; i >= 0 && flags[i]; --i) ++n;
  return n;
}

// A parameter's slot and wire type: std::string_view is read in place
// (codec::TextArg), any other type as itself.
template <class P>
inline constexpr bool kInPlaceText = std::is_same_v<std::remove_cvref_t<P>, std::string_view>;
template <class P>
using Slot = std::conditional_t<kInPlaceText<P>, codec::TextArg, std::remove_cvref_t<P>>;
template <class P>
constexpr const codec::WireType* param_type() {
  if constexpr (kInPlaceText<P>)
    return &codec::kText;
  else
    return codec::wire_type<P>();
}
template <class P>
decltype(auto) slot_value(void* slot) {
  if constexpr (kInPlaceText<P>)
    return static_cast<codec::TextArg*>(slot)->view;
  else
    return *static_cast<std::remove_cvref_t<P>*>(slot);
}

template <class R>
constexpr const codec::WireType* result_type() {
  if constexpr (std::is_void_v<R>)
    return nullptr;
  else
    return codec::wire_type<R>();
}

template <class R, class... P>
struct Bound {
  static_assert((!std::is_rvalue_reference_v<P> && ...), "library functions take values or references");
  static constexpr const codec::WireType* params[] = {param_type<P>()..., nullptr};
  static constexpr bool mutated[] = {is_mutated<P>..., false};
  static constexpr Signature signature{params, mutated, static_cast<int>(sizeof...(P)), result_type<R>()};

  static void call(void (*fp)(), void* const* values, std::string& out, const Call& c) {
    auto f = reinterpret_cast<R (*)(P...)>(fp);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      if constexpr (std::is_void_v<R>) {
        f(slot_value<P>(values[I])...);
        out.append("null");
      } else {
        R r = f(slot_value<P>(values[I])...);
        if (!write_result_file(c, *signature.result, &r, out)) encode_result(*signature.result, &r, out);
        hand_result(c, *signature.result, &r);
      }
    }(std::index_sequence_for<P...>{});
  }

  static std::string invoke(const FunctionDef& def, std::string_view module, const Call& c) {
    std::tuple<Slot<P>...> values{};
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      void* slots[] = {static_cast<void*>(&std::get<I>(values))..., nullptr};
      return run(def, module, c, slots, &call);
    }(std::index_sequence_for<P...>{});
  }
};

template <class Values, std::size_t First, class... D, std::size_t... I>
void store_defaults(std::vector<DefaultValue>& out, std::index_sequence<I...>, const D&... d) {
  out.reserve(sizeof...(I));
  (out.push_back(DefaultValue::of(static_cast<std::tuple_element_t<First + I, Values>>(d))), ...);
}

}  // namespace detail

template <class R, class... P, class... D>
FunctionDef fn(std::string_view name, R (*f)(P...), D... defaults) {
  constexpr int N = static_cast<int>(sizeof...(P));
  constexpr int K = static_cast<int>(sizeof...(D));
  static_assert(K <= N, "more defaults than parameters");
  constexpr int optional_tail = detail::trailing_optionals<P...>();
  static_assert(((!detail::kInPlaceText<P> || !std::is_reference_v<P>) && ...),
                "a std::string_view parameter is taken by value");
  static_assert(K == 0 || ((!detail::kInPlaceText<P>) && ...), "std::string_view parameters take no defaults");
  using B = detail::Bound<R, P...>;
  FunctionDef def;
  def.name = name;
  def.min_args = N - (K > optional_tail ? K : optional_tail);
  def.max_args = N;
  def.signature = &B::signature;
  def.fp = reinterpret_cast<void (*)()>(f);
  def.invoke = &B::invoke;
  if constexpr (K > 0)
    detail::store_defaults<std::tuple<std::remove_cvref_t<P>...>, N - K>(def.defaults, std::make_index_sequence<K>{},
                                                                         defaults...);
  return def;
}

}  // namespace vorn::lib
