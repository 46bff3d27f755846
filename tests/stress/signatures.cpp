// Prints every build's functions as JSON lines, for the stress sweep and the
// function reference:
// {"build":"s000","module":"m","function":"f","min_args":1,"max_args":2,
//  "params":[<type>,...],"mutated":[false,true],"defaults":[<text>,...],
//  "result":<type or null>}
// where a type is "Float64", "Float32", "Int", "Bool", "String",
// "UInt8".."UInt64", {"list":<type>}, {"optional":<type>} or
// {"record":"Tag","fields":[{"name":"x","type":<type>},...]}. "defaults" holds
// the values of the last parameters, each as a string of its wire text, or
// {"non_finite":"NaN"} ("Infinity", "-Infinity") for a value the encoder refuses.
//
// With --status, prints instead every status family's codes, read through its
// own *_status_name binding (Int -> String), one line per function:
// {"build":"s000","module":"m","function":"f","outside":"<reply>",
//  "codes":[[600,"<reply>"],...]}
// "outside" being the reply for kOutside, a code no table holds, and a code of
// kScanFrom..kScanTo listed when its reply differs from that one.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "builds/all.h"
#include "core/codec.h"

namespace {

using vorn::codec::WireKind;
using vorn::codec::WireType;

void quote(std::string& out, std::string_view s) { vorn::codec::append_quoted(out, s); }

std::string_view unsigned_name(const WireType& t) {
  if (t.decode == vorn::codec::kUInt8.decode) return "UInt8";
  if (t.decode == vorn::codec::kUInt16.decode) return "UInt16";
  if (t.decode == vorn::codec::kUInt32.decode) return "UInt32";
  return "UInt64";
}

// A record reached again below itself is written by its tag only.
void type_text(std::string& out, const WireType* t, int depth) {
  switch (t->kind) {
    case WireKind::Float64: quote(out, "Float64"); return;
    case WireKind::Float32: quote(out, "Float32"); return;
    case WireKind::Int: quote(out, "Int"); return;
    case WireKind::Bool: quote(out, "Bool"); return;
    case WireKind::String: quote(out, "String"); return;
    case WireKind::Unsigned: quote(out, unsigned_name(*t)); return;
    case WireKind::List:
      out.append("{\"list\":");
      type_text(out, t->element, depth + 1);
      out.push_back('}');
      return;
    case WireKind::Optional:
      out.append("{\"optional\":");
      type_text(out, t->element, depth + 1);
      out.push_back('}');
      return;
    case WireKind::Record: {
      const auto& info = t->record();
      out.append("{\"record\":");
      quote(out, info.tag);
      if (depth < 12) {
        out.append(",\"fields\":[");
        for (std::size_t i = 0; i < info.count; ++i) {
          if (i) out.push_back(',');
          out.append("{\"name\":");
          quote(out, info.fields[i].name);
          out.append(",\"type\":");
          type_text(out, info.fields[i].type, depth + 1);
          out.push_back('}');
        }
        out.push_back(']');
      }
      out.push_back('}');
      return;
    }
  }
}

// A default value's wire text, quoted; a value the encoder refuses (a
// non-finite number) is named instead.
void default_text(std::string& out, const WireType* t, const void* value) {
  std::string text;
  try {
    t->encode(text, value, SIZE_MAX);
  } catch (...) {
    double x = NAN;
    if (t->kind == WireKind::Float64)
      x = *static_cast<const double*>(value);
    else if (t->kind == WireKind::Float32)
      x = *static_cast<const float*>(value);
    out.append("{\"non_finite\":");
    quote(out, std::isnan(x) ? "NaN" : x > 0 ? "Infinity" : x < 0 ? "-Infinity" : "non-finite");
    out.push_back('}');
    return;
  }
  quote(out, text);
}

// Every family's codes lie in here (the highest today is in the 600s).
constexpr int64_t kScanFrom = -100;
constexpr int64_t kScanTo = 5000;
constexpr int64_t kOutside = -1000000000;

bool is_status_namer(const vorn::lib::FunctionDef& f) {
  constexpr std::string_view suffix = "_status_name";
  return f.name.size() > suffix.size() && f.name.substr(f.name.size() - suffix.size()) == suffix && f.signature &&
         f.signature->count == 1 && f.signature->params[0]->kind == WireKind::Int && f.signature->result &&
         f.signature->result->kind == WireKind::String;
}

// A line's head: {"build":...,"module":...,"function":...
void start_line(std::string& line, std::string_view build, std::string_view module, std::string_view function) {
  line.clear();
  line.append("{\"build\":");
  quote(line, build);
  line.append(",\"module\":");
  quote(line, module);
  line.append(",\"function\":");
  quote(line, function);
}

int list_status_codes() {
  std::string line;
  for (const auto& build : vorn::builds::all()) {
    const auto& inv = build.inventory();
    for (const auto& make : inv.modules) {
      const auto& m = make();
      for (const auto& f : m.functions) {
        if (!is_status_namer(f)) continue;
        const std::string outside = vorn::lib::dispatch(m, f.name, "[" + std::to_string(kOutside) + "]");
        start_line(line, build.id, m.name, f.name);
        line.append(",\"outside\":");
        quote(line, outside);
        line.append(",\"codes\":[");
        bool first = true;
        for (int64_t code = kScanFrom; code <= kScanTo; ++code) {
          const std::string reply = vorn::lib::dispatch(m, f.name, "[" + std::to_string(code) + "]");
          if (reply == outside) continue;
          if (!first) line.push_back(',');
          first = false;
          line.append("[").append(std::to_string(code)).append(",");
          quote(line, reply);
          line.append("]");
        }
        line.append("]}\n");
        std::fwrite(line.data(), 1, line.size(), stdout);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--status") return list_status_codes();
  std::string line;
  for (const auto& build : vorn::builds::all()) {
    const auto& inv = build.inventory();
    for (const auto& make : inv.modules) {
      const auto& m = make();
      for (const auto& f : m.functions) {
        start_line(line, build.id, m.name, f.name);
        line.append(",\"min_args\":").append(std::to_string(f.min_args));
        line.append(",\"max_args\":").append(std::to_string(f.max_args));
        line.append(",\"params\":[");
        if (f.signature) {
          for (int p = 0; p < f.signature->count; ++p) {
            if (p) line.push_back(',');
            type_text(line, f.signature->params[p], 0);
          }
        }
        line.append("],\"mutated\":[");
        if (f.signature) {
          for (int p = 0; p < f.signature->count; ++p) {
            if (p) line.push_back(',');
            line.append(f.signature->mutated[p] ? "true" : "false");
          }
        }
        line.append("],\"defaults\":[");
        if (f.signature) {
          const int first = f.signature->count - static_cast<int>(f.defaults.size());
          for (std::size_t j = 0; j < f.defaults.size(); ++j) {
            if (j) line.push_back(',');
            default_text(line, f.signature->params[first + static_cast<int>(j)], f.defaults[j].get());
          }
        }
        line.append("],\"result\":");
        if (f.signature && f.signature->result)
          type_text(line, f.signature->result, 0);
        else
          line.append("null");
        line.append("}\n");
        std::fwrite(line.data(), 1, line.size(), stdout);
      }
    }
  }
  return 0;
}
