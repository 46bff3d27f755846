// Module filepath.pathlib: slash-separated paths as byte strings.
//
// Purely lexical: only "/" and "." mean anything, every other byte (those of
// multi-byte UTF-8 characters included) is copied unchanged, and no file
// system is consulted. It is no containment check: path_normalize keeps
// leading ".." of a relative path, and path_join does not restart at a part
// that starts with "/" ([a, /b] gives a//b). Never use it to decide whether
// a path stays inside a directory.
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::filepath::pathlib {

using Parts = std::vector<std::string>;

namespace {

// Index of the last "/" before end, or npos.
std::size_t last_slash_before(std::string_view p, std::size_t end) {
  return end == 0 ? std::string_view::npos : p.rfind('/', end - 1);
}

std::string_view basename_of(std::string_view p) {
  if (p.empty()) return {};
  std::size_t end = p.size();
  while (end > 0 && p[end - 1] == '/') --end;
  if (end == 0) return "/";
  const std::size_t c = last_slash_before(p, end);
  const std::size_t from = c == std::string_view::npos ? 0 : c + 1;
  return p.substr(from, end - from);
}

// The non-empty components in order, "/" first for an absolute path.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty()) return out;
  std::size_t start = 0;
  if (path[0] == '/') {
    out.emplace_back("/");
    while (start < path.size() && path[start] == '/') ++start;
  }
  for (std::size_t i = start; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) out.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  if (start < path.size()) out.push_back(path.substr(start));
  return out;
}

}  // namespace

// Last component of a slash-separated path, trailing slashes ignored ("a/b/" gives "b"); a path of
// slashes only answers "/" and "" answers "". Purely lexical.
// Returns: the final component.
std::string path_basename(const std::string& path) { return std::string(basename_of(path)); }

// Everything before the last component of a slash-separated path, trailing slashes ignored: "a/b"
// gives "a", "/a" gives "/", and a path with no slash (or "") gives ".". Purely lexical.
// Returns: the directory part.
std::string path_dirname(const std::string& path) {
  if (path.empty()) return ".";
  std::size_t end = path.size();
  while (end >= 2 && path[end - 1] == '/') --end;
  const std::size_t c = last_slash_before(path, end);
  if (c == std::string::npos) return ".";
  if (c == 0) return "/";
  return path.substr(0, c);
}

// Extension of a path's last component, from its last "." on ("a/b.tar.gz" gives ".gz"). A
// component with no dot, or whose only dot is its first character (".bashrc"), has none.
// Returns: the extension with its leading dot, or "".
std::string path_extension(const std::string& path) {
  const std::string_view b = basename_of(path);
  const std::size_t d = b.rfind('.');
  if (d == std::string_view::npos || d == 0) return {};
  return std::string(b.substr(d));
}

// Last component of a path without its extension (as `filepath.pathlib.path_extension` finds it):
// "a/b.tar.gz" gives "b.tar", ".bashrc" stays ".bashrc".
// Returns: the stem.
std::string path_stem(const std::string& path) {
  const std::string_view b = basename_of(path);
  const std::size_t d = b.rfind('.');
  if (d == std::string_view::npos || d == 0) return std::string(b);
  return std::string(b.substr(0, d));
}

// Tells whether a path is absolute, i.e. starts with "/"; no file system is consulted.
// Returns: true for a non-empty path starting with "/".
bool path_is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Splits a path into its non-empty components in order, repeated slashes collapsed; an absolute
// path's first element is "/". "" answers [].
// Returns: the components, "/" first for an absolute path.
Parts path_split(const std::string& path) {
  const std::vector<std::string_view> pieces = components(path);
  uint64_t texts = 0;  // each piece in its quotes
  for (const std::string_view piece : pieces) texts = guard::saturating_sum(texts, piece.size() + 2);
  guard::check_result_text(guard::least_list_of_texts(pieces.size(), texts));
  return Parts(pieces.begin(), pieces.end());
}

// Lexical normalisation of a path: repeated slashes collapse, "." components go, and ".." removes
// the component before it. A relative path keeps leading ".." it cannot remove ("../a" stays); an
// absolute one drops them ("/../a" gives "/a"). An empty result is "." (or "/" when absolute), and
// "" gives ".". No file system is consulted and symbolic links are not resolved, so never use it to
// decide whether a path stays inside a directory.
// Returns: the normalised path.
std::string path_normalize(const std::string& path) {
  if (path.empty()) return ".";
  const bool absolute = path_is_absolute(path);
  const std::vector<std::string_view> parts = components(path);
  std::vector<std::string_view> stack;
  for (std::size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!stack.empty() && stack.back() != "..")
        stack.pop_back();
      else if (!absolute)
        stack.push_back(part);
      continue;
    }
    stack.push_back(part);
  }
  if (stack.empty()) return absolute ? "/" : ".";
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i) out.push_back('/');
    out.append(stack[i]);
  }
  return out;
}

// Joins path parts with "/", purely lexically: empty parts are skipped, and a "/" is added only
// where the text so far does not already end in one. A part starting with "/" does not restart the
// path (["a", "/b"] gives "a//b"), so this is no containment check. An empty list answers "".
// Returns: the joined path.
std::string path_join(const Parts& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

const Module& module() {
  static const Module m{"filepath.pathlib", {
      fn("path_join", &path_join),
      fn("path_basename", &path_basename),
      fn("path_dirname", &path_dirname),
      fn("path_extension", &path_extension),
      fn("path_stem", &path_stem),
      fn("path_is_absolute", &path_is_absolute),
      fn("path_split", &path_split),
      fn("path_normalize", &path_normalize),
  }};
  return m;
}

}  // namespace vorn::lib::filepath::pathlib
