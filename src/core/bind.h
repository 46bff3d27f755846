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
// The wire form follows from the C++ parameter and result types (see Codec
// below). A parameter taken by non-const lvalue reference is changed in
// place and comes back in the reply's "mutated_args"; a void result then
// reads null. Trailing parameters get their defaults from the values listed
// after the function pointer; a trailing std::optional<T> parameter may be
// left out and arrives empty. Records declare their fields once with
// VORN_RECORD next to the struct.
//
// Reply rules: unknown function, wrong argument count, a non-finite scalar
// Float64/Float32 result (non_finite_result) and every other failure while
// decoding, calling or encoding (vorn_library_execution_failed, no detail).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "core/error.h"
#include "core/json_text.h"
#include "core/numtext.h"

namespace vorn::lib {

struct FunctionDef {
  std::string_view name;
  int min_args = 0;
  int max_args = 0;
  // Decodes the argument tokens, calls, encodes; returns the reply text.
  std::function<std::string(std::string_view module, std::string_view function,
                             const std::vector<std::string_view>& args)>
      invoke;
};

struct Module {
  std::string_view name;
  std::vector<FunctionDef> functions;
};

// Checks the function name and the argument count, then invokes.
std::string dispatch(const Module& m, std::string_view function, std::string_view args_text);

}  // namespace vorn::lib

namespace vorn::codec {

// ---- Records --------------------------------------------------------------

template <class T, class... M>
struct RecordSpec {
  std::string_view tag;
  std::tuple<M T::*...> fields;
};

template <class T, class... M>
constexpr RecordSpec<T, M...> record_spec(std::string_view tag, std::nullptr_t, M T::*... fields) {
  return {tag, {fields...}};
}

template <class T>
concept Record = requires(const T* p) { vorn_record_spec(p); };

template <class T>
struct Codec;

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// ---- Scalars ----------------------------------------------------------------

template <>
struct Codec<double> {
  static double decode(std::string_view t) { return num::parse_float64(t); }
  static void encode(std::string& out, double x) {
    if (!num::finite(x)) fail("non_finite_result");
    num::append_float64(out, x);
  }
};

template <>
struct Codec<float> {
  static float decode(std::string_view t) {
    double x = num::parse_float64(t);
    if (!num::finite(x)) fail("non_finite_argument");
    return static_cast<float>(x);
  }
  static void encode(std::string& out, float x) {
    if (!num::finite(x)) fail("non_finite_result");
    num::append_float32(out, x);
  }
};

template <>
struct Codec<int64_t> {
  static int64_t decode(std::string_view t) { return num::parse_int(t); }
  static void encode(std::string& out, int64_t v) { num::append_int(out, v); }
};

template <>
struct Codec<bool> {
  static bool decode(std::string_view t) { return decode_bool_arg(t); }
  static void encode(std::string& out, bool b) { out.append(b ? "true" : "false"); }
};

template <>
struct Codec<uint64_t> {
  static uint64_t decode(std::string_view t) { return decode_uint64_arg(t); }
  static void encode(std::string& out, uint64_t v) { num::append_uint(out, v); }
};

template <class U>
  requires(std::is_same_v<U, uint8_t> || std::is_same_v<U, uint16_t> || std::is_same_v<U, uint32_t>)
struct Codec<U> {
  static constexpr int bits = static_cast<int>(8 * sizeof(U));
  static constexpr std::string_view type_name = bits == 8 ? "UInt8" : bits == 16 ? "UInt16" : "UInt32";
  static U decode(std::string_view t) { return static_cast<U>(decode_unsigned_arg(t, bits, type_name)); }
  static void encode(std::string& out, U v) { num::append_uint(out, v); }
};

template <>
struct Codec<std::string> {
  static std::string decode(std::string_view t) { return decode_string_arg(t); }
  static void encode(std::string& out, const std::string& s) { append_quoted(out, s); }
};

// ---- Lists ------------------------------------------------------------------

// List[Float64] also accepts the "@u8:<base64>" byte form; elements are not
// tested for finiteness on the way in.
template <>
struct Codec<std::vector<double>> {
  static std::vector<double> decode(std::string_view t) { return json::parse_float64_array(t); }
  static void encode(std::string& out, const std::vector<double>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      Codec<double>::encode(out, v[i]);
    }
    out.push_back(']');
  }
};

// Every other list: a non-array token is an empty list, each element decoded
// by its own type; the first failing element fails the whole list.
template <class T>
  requires(!std::is_same_v<T, double>)
struct Codec<std::vector<T>> {
  static std::vector<T> decode(std::string_view t) {
    std::vector<T> out;
    auto elements = list_elements(t);
    out.reserve(elements.size());
    for (std::string_view e : elements) out.push_back(Codec<T>::decode(e));
    return out;
  }
  static void encode(std::string& out, const std::vector<T>& v) {
    out.push_back('[');
    bool first = true;
    for (const auto& x : v) {
      if (!first) out.push_back(',');
      first = false;
      Codec<T>::encode(out, x);
    }
    out.push_back(']');
  }
};

// ---- Records ----------------------------------------------------------------

template <Record T>
struct Codec<T> {
  static constexpr auto spec() { return vorn_record_spec(static_cast<const T*>(nullptr)); }
  static constexpr std::size_t field_count = std::tuple_size_v<decltype(spec().fields)>;

  static T decode(std::string_view t) {
    auto elements = json::split_array(json::get_array_text(t, "v"));
    if (elements.size() != field_count) {
      std::string m = "Expected ";
      num::append_int(m, static_cast<int64_t>(field_count));
      m.append(" fields for ").append(spec().tag).append(", received ");
      num::append_int(m, static_cast<int64_t>(elements.size()));
      fail(m);
    }
    T value{};
    decode_fields(value, elements, std::make_index_sequence<field_count>{});
    return value;
  }

  static void encode(std::string& out, const T& value) {
    out.append("{\"__corvane_struct\":\"").append(spec().tag).append("\",\"v\":[");
    encode_fields(out, value, std::make_index_sequence<field_count>{});
    out.append("]}");
  }

 private:
  template <std::size_t... I>
  static void decode_fields(T& value, const std::vector<std::string_view>& el, std::index_sequence<I...>) {
    constexpr auto s = spec();
    (decode_field(value.*std::get<I>(s.fields), el[I]), ...);
  }
  template <class F>
  static void decode_field(F& field, std::string_view token) {
    field = Codec<F>::decode(token);
    if constexpr (std::is_same_v<F, double>) {
      if (!num::finite(field)) fail("non_finite_argument");
    }
  }
  template <std::size_t... I>
  static void encode_fields(std::string& out, const T& value, std::index_sequence<I...>) {
    constexpr auto s = spec();
    ((I ? out.push_back(',') : void(), Codec<std::remove_cvref_t<decltype(value.*std::get<I>(s.fields))>>::encode(
                                           out, value.*std::get<I>(s.fields))),
     ...);
  }
};

template <class T>
std::string encode(const T& v) {
  std::string out;
  Codec<T>::encode(out, v);
  return out;
}

template <class T>
T decode(std::string_view token) {
  return Codec<T>::decode(token);
}

}  // namespace vorn::codec

// VORN_RECORD(Type, field, field, ...) declares a record's wire fields in
// declaration order; its tag is the type's name. VORN_RECORD_TAGGED takes an
// explicit tag for types whose wire name is not a good C++ name.
#define VORN_RECORD_PARENS ()
#define VORN_RECORD_EXPAND(...) VORN_RECORD_EXPAND3(VORN_RECORD_EXPAND3(VORN_RECORD_EXPAND3(__VA_ARGS__)))
#define VORN_RECORD_EXPAND3(...) VORN_RECORD_EXPAND2(VORN_RECORD_EXPAND2(VORN_RECORD_EXPAND2(__VA_ARGS__)))
#define VORN_RECORD_EXPAND2(...) VORN_RECORD_EXPAND1(VORN_RECORD_EXPAND1(VORN_RECORD_EXPAND1(__VA_ARGS__)))
#define VORN_RECORD_EXPAND1(...) __VA_ARGS__
#define VORN_RECORD_MEMBERS(T, ...) __VA_OPT__(VORN_RECORD_EXPAND(VORN_RECORD_MEMBERS_STEP(T, __VA_ARGS__)))
#define VORN_RECORD_MEMBERS_STEP(T, f, ...) , &T::f __VA_OPT__(VORN_RECORD_MEMBERS_AGAIN VORN_RECORD_PARENS(T, __VA_ARGS__))
#define VORN_RECORD_MEMBERS_AGAIN() VORN_RECORD_MEMBERS_STEP

#define VORN_RECORD_TAGGED(T, tag, ...)                        \
  [[maybe_unused]] constexpr auto vorn_record_spec(const T*) { \
    return ::vorn::codec::record_spec<T>(tag, nullptr VORN_RECORD_MEMBERS(T, __VA_ARGS__)); \
  }
#define VORN_RECORD(T, ...) VORN_RECORD_TAGGED(T, #T, __VA_ARGS__)

namespace vorn::lib {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class P>
constexpr bool is_mutated = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class... P>
constexpr int trailing_optionals() {
  constexpr bool flags[] = {IsOptional<std::remove_cvref_t<P>>::value..., false};
  int n = 0;
  for (int i = static_cast<int>(sizeof...(P)) - 1; i >= 0 && flags[i]; --i) ++n;
  return n;
}

template <class V>
void decode_arg(V& out, std::string_view token) {
  if constexpr (IsOptional<V>::value) {
    out = codec::Codec<typename V::value_type>::decode(token);
  } else {
    out = codec::Codec<V>::decode(token);
    if constexpr (std::is_same_v<V, double>) {
      if (!num::finite(out)) fail("non_finite_argument");
    }
  }
}

// Thrown through the call path only to pick the non_finite_result reply.
struct NonFiniteScalar {};

template <class R>
void encode_result(std::string& out, const R& r) {
  if constexpr (std::is_same_v<R, double> || std::is_same_v<R, float>) {
    if (!num::finite(r)) throw NonFiniteScalar{};
  }
  codec::Codec<R>::encode(out, r);
}

}  // namespace detail

template <class R, class... P, class... D>
FunctionDef fn(std::string_view name, R (*f)(P...), D... defaults) {
  constexpr int N = static_cast<int>(sizeof...(P));
  constexpr int K = static_cast<int>(sizeof...(D));
  static_assert(K <= N, "more defaults than parameters");
  constexpr int optional_tail = detail::trailing_optionals<P...>();
  constexpr int min_args = N - (K > optional_tail ? K : optional_tail);

  auto invoke = [f, defs = std::make_tuple(defaults...)](std::string_view module, std::string_view function,
                                                         const std::vector<std::string_view>& args) {
    using Values = std::tuple<std::remove_cvref_t<P>...>;
    try {
      Values vals{};
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
          using V = std::tuple_element_t<J, Values>;
          if (J < args.size()) {
            detail::decode_arg(std::get<J>(vals), args[J]);
          } else if constexpr (static_cast<int>(J) >= N - K) {
            std::get<J>(vals) = V(std::get<J - (N - K)>(defs));
          }
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
      }(std::index_sequence_for<P...>{});

      std::string result;
      if constexpr (std::is_void_v<R>) {
        std::apply(f, vals);
        result = "null";
      } else {
        R r = std::apply(f, vals);
        detail::encode_result(result, r);
      }

      std::string mutated;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
          using Pj = std::tuple_element_t<J, std::tuple<P...>>;
          if constexpr (detail::is_mutated<Pj>) {
            mutated.append(mutated.empty() ? "{\"" : ",\"");
            num::append_int(mutated, static_cast<int64_t>(J));
            mutated.append("\":");
            codec::Codec<std::tuple_element_t<J, Values>>::encode(mutated, std::get<J>(vals));
          }
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
      }(std::index_sequence_for<P...>{});

      if (mutated.empty()) return codec::result_envelope(result);
      mutated.push_back('}');
      return codec::result_envelope_with_mutated_args(result, mutated);
    } catch (const detail::NonFiniteScalar&) {
      return codec::non_finite_failure(module, function);
    } catch (...) {
      return codec::generic_failure(module, function);
    }
  };
  return FunctionDef{name, min_args, N, std::move(invoke)};
}

}  // namespace vorn::lib
