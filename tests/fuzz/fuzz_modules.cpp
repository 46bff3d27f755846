// Every library module of every build, through the router. An input is
// "<module> <function>\n<args text>"; when its first line names no function,
// its first two bytes pick one out of all of them and the rest is the args.
// With VORN_FUZZ_WRITE_SEEDS=<dir> set, the target writes a few seeds for
// every function into <dir> and exits.
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "fuzz_support.h"

#include "builds/all.h"

namespace {

// Turns an input into a library call for one function and checks the router's reply. Three tables
// are each built on first use from the one before: the merged inventory, the flat list of
// functions, and a map from "module function" to a position in that list. An input naming a known
// function goes through the map, and others index the list directly. The seed writer walks the
// same inventory and emits the named form.
struct Pick {
  std::string_view module;
  std::string_view function;
};

// Every module of every build, once.
const vorn::worker::Inventory& inventory() {
  static const vorn::worker::Inventory all = [] {
    vorn::worker::Inventory out;
    // Of several modules with one name, the first met in build order is kept.
    std::set<std::string_view> seen;
    for (const auto& build : vorn::builds::all())
      for (auto module : build.inventory().modules)
        if (seen.insert(module().name).second) out.modules.push_back(module);
    return out;
  }();
  return all;
}

// The order follows the inventory and stays fixed for the process, which by_name() relies on
// because it stores positions.
const std::vector<Pick>& picks() {
  static const std::vector<Pick> all = [] {
    std::vector<Pick> out;
    for (auto module : inventory().modules)
      for (const auto& f : module().functions) out.push_back({module().name, f.name});
    return out;
  }();
  return all;
}

// std::less<> allows a lookup with a string_view, without building a string for each input.
const std::map<std::string, std::size_t, std::less<>>& by_name() {
  static const auto all = [] {
    std::map<std::string, std::size_t, std::less<>> out;
    for (std::size_t i = 0; i < picks().size(); ++i)
      out.emplace(std::string(picks()[i].module) + " " + std::string(picks()[i].function), i);
    return out;
  }();
  return all;
}

void write_seeds(const char* dir) {
  static const char* const shapes[] = {"1", "2.5", "[1,2,3]", "[[1,2],[3,4]]", "\"ab\"", "true"};
  for (auto module : inventory().modules) {
    for (const auto& f : module().functions) {
      std::string head = std::string(module().name) + " " + std::string(f.name);
      // Files are named module.function.tag, with the module taken as the text of head before its
      // first space.
      auto write = [&](std::string_view tag, const std::string& args) {
        std::ofstream(std::string(dir) + "/" + head.substr(0, head.find(' ')) + "." + std::string(f.name) + "." +
                      std::string(tag))
            << head << "\n"
            << args;
      };
      // Each seed starts one shape later and wraps around: with three arguments, s = 5 gives
      // [true,1,2.5]. A function without arguments gets [] each time.
      for (int s = 0; s < 6; ++s) {
        std::string args = "[";
        for (int k = 0; k < f.max_args; ++k) args += (k ? "," : "") + std::string(shapes[(s + k) % 6]);
        write(std::to_string(s), args + "]");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  if (const char* dir = std::getenv("VORN_FUZZ_WRITE_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The fallback below reads two bytes.
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const Pick* p = nullptr;
  std::string_view args;
  std::size_t nl = input.find('\n');
  if (nl != std::string_view::npos) {
    // The whole first line must match, single space included; otherwise p stays null and the
    // fallback picks.
    auto it = by_name().find(input.substr(0, nl));
    if (it != by_name().end()) {
      p = &picks()[it->second];
      args = input.substr(nl + 1);
    }
  }
  if (p == nullptr) {
    // The two bytes form a number with the first one high: 1 and 2 give 258, reduced modulo the
    // number of functions. That reaches only the first 65536 entries.
    p = &picks()[(std::size_t{data[0]} << 8 | data[1]) % picks().size()];
    args = input.substr(2);
  }
  std::string request = "{\"module\":\"";
  request += p->module;
  request += "\",\"function\":\"";
  request += p->function;
  request += "\",\"args\":";
  // Spliced in unescaped, so the text may break the JSON or add members; strict_json therefore
  // judges the finished request, not the args.
  request += args;
  request += "}";
  if (!vorn::utf8::valid(request)) return 0;
  std::string reply = vorn::worker::library_execute_router(inventory(), request);
  vorn::fuzz::check_reply(request, reply, vorn::fuzz::strict_json(request));
  return 0;
}
