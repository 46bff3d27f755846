// Every shipped build's inventory, as the workers and fuzz targets take it:
// wire names follow the C++ namespaces, nothing is registered twice, and a
// record tag means one record layout within a build; and every source of
// src/library/ outside a detail/ folder is a module some build lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "builds/all.h"

namespace {

using vorn::codec::RecordInfo;
using vorn::codec::WireKind;
using vorn::codec::WireType;

// Every record reachable from a wire type, by tag.
void collect_records(const WireType* t, std::map<std::string, std::set<const RecordInfo*>>& out, int depth = 0) {
  if (!t || depth > 16) return;
  if (t->kind == WireKind::Record) {
    const RecordInfo& info = t->record();
    if (!out[std::string(info.tag)].insert(&info).second) return;
    for (std::size_t i = 0; i < info.count; ++i) collect_records(info.fields[i].type, out, depth + 1);
  } else if (t->element) {
    collect_records(t->element, out, depth + 1);
  }
}

std::string dotted(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.compare(i, 2, "::") == 0) {
      out += '.';
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

TEST(Inventories, EveryBuildIsConsistent) {
  ASSERT_EQ(vorn::builds::all().size(), 27u);
  for (const auto& build : vorn::builds::all()) {
    SCOPED_TRACE(std::string(build.id));
    const auto& inv = build.inventory();
    ASSERT_EQ(inv.modules.size(), inv.paths.size());
    std::set<std::string_view> modules;
    std::map<std::string, std::set<const RecordInfo*>> records;
    for (std::size_t i = 0; i < inv.modules.size(); ++i) {
      const auto& m = inv.modules[i]();
      EXPECT_EQ(m.name, dotted(inv.paths[i])) << "module name and namespace differ";
      EXPECT_TRUE(modules.insert(m.name).second) << "module " << m.name << " listed twice";
      std::set<std::string_view> functions;
      for (const auto& f : m.functions) {
        EXPECT_TRUE(functions.insert(f.name).second) << m.name << "." << f.name << " bound twice";
        EXPECT_LE(f.min_args, f.max_args);
        ASSERT_NE(f.signature, nullptr);
        for (int p = 0; p < f.signature->count; ++p) collect_records(f.signature->params[p], records);
        collect_records(f.signature->result, records);
      }
    }
    for (const auto& [tag, infos] : records)
      EXPECT_EQ(infos.size(), 1u) << "record tag " << tag << " names " << infos.size() << " different records";
  }
}

// A file of src/library/ that no inventory names belongs in a detail/ folder
// of its family (numeric/ holds the shared kernels).
TEST(Inventories, EveryLibrarySourceOutsideDetailIsAModule) {
  namespace fs = std::filesystem;
  std::set<std::string> modules;
  for (const auto& build : vorn::builds::all()) {
    const auto& inv = build.inventory();
    for (const auto& path : inv.paths) {
      std::string rel;
      for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 2, "::") == 0) {
          rel += '/';
          ++i;
        } else {
          rel += path[i];
        }
      }
      modules.insert(rel + ".cpp");
    }
  }
  const fs::path root = fs::path(VORN_SOURCE_DIR) / "src" / "library";
  std::size_t seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    const fs::path rel = entry.path().lexically_relative(root);
    bool helper = false;
    for (const auto& part : rel.parent_path())
      if (part == "detail" || part == "numeric") helper = true;
    if (helper) continue;
    ++seen;
    EXPECT_TRUE(modules.count(rel.generic_string())) << "src/library/" << rel.generic_string()
                                                     << " is no build's module: move it into a detail/ folder";
  }
  EXPECT_GT(seen, 600u);
}

}  // namespace
