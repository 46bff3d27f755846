#include "worker/shared_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/guard.h"
#include "core/json_index.h"
#include "core/json_string.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "columnar/query_limits.h"

namespace vorn::worker {

namespace {

// ---- the file layer (to be replaced by the shared file reader) ----
int g_folder = -1;

enum class Dtype { f8, i8, i4, b1 };
const char* dtype_text(Dtype d) {
  switch (d) {
    case Dtype::f8: return "<f8";
    case Dtype::i8: return "<i8";
    case Dtype::i4: return "<i4";
    case Dtype::b1: return "|b1";
  }
  return "";
}
std::size_t item_bytes(Dtype d) { return d == Dtype::f8 || d == Dtype::i8 ? 8 : d == Dtype::i4 ? 4 : 1; }

struct ColumnFile {
  std::string name;
  int fd = -1;
  Dtype dtype = Dtype::f8;
  uint64_t length = 0, data_at = 0;
  struct stat opened {};
  ColumnFile() = default;
  ColumnFile(const ColumnFile&) = delete;
  ColumnFile& operator=(const ColumnFile&) = delete;
  ColumnFile(ColumnFile&& o) noexcept
      : name(std::move(o.name)), fd(o.fd), dtype(o.dtype), length(o.length), data_at(o.data_at), opened(o.opened) {
    o.fd = -1;
  }
  ~ColumnFile() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

std::string file_quoted(std::string_view name) { return "'" + reply::quoted_text(name) + "'"; }

void check_plain_name(std::string_view name, std::string_view what) {
  const char* rule = nullptr;
  if (name.empty()) rule = "is empty";
  else if (name.size() > 255) rule = "holds more than 255 bytes";
  else if (name.find('/') != std::string_view::npos) rule = "holds a '/': a file is named by its plain name in the shared folder";
  else if (name.find('\0') != std::string_view::npos) rule = "holds a NUL byte";
  else if (name[0] == '.') rule = "starts with '.': hidden and relative names are refused";
  if (rule) refuse(std::string(what) + " " + file_quoted(name) + " " + rule);
}

ColumnFile open_column(std::string_view name, std::string_view what) {
  check_plain_name(name, what);
  ColumnFile f;
  f.name = std::string(name);
  f.fd = ::openat(g_folder, f.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0)
    refuse("file " + file_quoted(name) + " could not be opened in the shared folder: " +
           (errno == ELOOP ? std::string("it is a symbolic link, which is not followed") : std::string(std::strerror(errno))));
  if (::fstat(f.fd, &f.opened) != 0) refuse("file " + file_quoted(name) + ": " + std::strerror(errno));
  if (!S_ISREG(f.opened.st_mode)) refuse("file " + file_quoted(name) + " is not a regular file");
  if (f.opened.st_uid != ::geteuid()) refuse("file " + file_quoted(name) + " belongs to another user");
  unsigned char head[4096];
  ssize_t got;
  do got = ::pread(f.fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  const auto n = static_cast<std::size_t>(std::max<ssize_t>(got, 0));
  if (n < 10 || std::memcmp(head, "\x93NUMPY", 6) != 0) refuse("file " + file_quoted(name) + " is not a .npy file (no magic at byte 0)");
  const unsigned major = head[6];
  std::size_t hl = 0, at = 0;
  if (major == 1) hl = head[8] | (head[9] << 8), at = 10;
  else if ((major == 2 || major == 3) && n >= 12)
    hl = head[8] | (head[9] << 8) | (std::size_t{head[10]} << 16) | (std::size_t{head[11]} << 24), at = 12;
  else refuse("file " + file_quoted(name) + ": .npy version " + std::to_string(major) + " at byte 6 is not read");
  if (at + hl > n) refuse("file " + file_quoted(name) + ": its header runs past byte " + std::to_string(n));
  const std::string_view h(reinterpret_cast<const char*>(head) + at, hl);
  auto value_of = [&](std::string_view key) -> std::string_view {
    const std::size_t k = h.find("'" + std::string(key) + "'");
    if (k == std::string_view::npos) refuse("file " + file_quoted(name) + ": its header has no '" + std::string(key) + "'");
    std::size_t v = h.find(':', k);
    if (v == std::string_view::npos) refuse("file " + file_quoted(name) + ": its header is not read");
    ++v;
    while (v < h.size() && h[v] == ' ') ++v;
    std::size_t e = v;
    if (h[v] == '(') e = h.find(')', v) + 1;
    else if (h[v] == '\'') e = h.find('\'', v + 1) + 1;
    else while (e < h.size() && h[e] != ',' && h[e] != '}') ++e;
    return h.substr(v, e - v);
  };
  const std::string_view descr = value_of("descr"), order = value_of("fortran_order"), shape = value_of("shape");
  if (descr == "'<f8'") f.dtype = Dtype::f8;
  else if (descr == "'<i8'") f.dtype = Dtype::i8;
  else if (descr == "'<i4'") f.dtype = Dtype::i4;
  else if (descr == "'|b1'") f.dtype = Dtype::b1;
  else refuse("file " + file_quoted(name) + " holds dtype " + std::string(descr) + "; read are '<f8', '<i8', '<i4' and '|b1'");
  if (order != "False") refuse("file " + file_quoted(name) + " is in Fortran order");
  if (shape.size() < 3 || shape.front() != '(' || shape.back() != ')') refuse("file " + file_quoted(name) + ": shape not read");
  std::string_view dims = shape.substr(1, shape.size() - 2);
  while (!dims.empty() && (dims.back() == ',' || dims.back() == ' ')) dims.remove_suffix(1);
  if (dims.empty() || dims.find(',') != std::string_view::npos)
    refuse("file " + file_quoted(name) + " holds shape " + std::string(shape) + "; a column file holds one dimension");
  const num::UnsignedRead len = num::parse_uint64(dims);
  if (len.negative || len.overflow || dims.find_first_not_of("0123456789") != std::string_view::npos)
    refuse("file " + file_quoted(name) + " holds shape " + std::string(shape));
  f.length = len.value;
  f.data_at = at + hl;
  const uint64_t need = f.data_at + f.length * item_bytes(f.dtype);
  if (f.length > (uint64_t{1} << 40) || static_cast<uint64_t>(f.opened.st_size) < need)
    refuse("file " + file_quoted(name) + " ends at byte " + std::to_string(f.opened.st_size) + ", before the " +
           std::to_string(f.length) + " values its header gives (byte " + std::to_string(need) + ")");
  return f;
}

// Reads f's values, converted to doubles, into values[0..length).
void read_values(ColumnFile& f, double* values) {
  constexpr std::size_t kStep = std::size_t{4} << 20;
  const std::size_t item = item_bytes(f.dtype);
  std::vector<unsigned char> buf(std::min<uint64_t>(kStep, std::max<uint64_t>(f.length * item, 1)));
  const std::size_t per = buf.size() / item;
  uint64_t row = 0;
  while (row < f.length) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(per, f.length - row));
    guard::charge(n);
    const uint64_t from = f.data_at + row * item;
    std::size_t got = 0;
    while (got < n * item) {
      const ssize_t r = ::pread(f.fd, buf.data() + got, n * item - got, static_cast<off_t>(from + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) refuse("file " + file_quoted(f.name) + " ends at byte " + std::to_string(from + got) + " as it is read");
      got += static_cast<std::size_t>(r);
    }
    double* out = values + row;
    switch (f.dtype) {
      case Dtype::f8: std::memcpy(out, buf.data(), n * 8); break;
      case Dtype::i8:
        for (std::size_t k = 0; k < n; ++k) {
          int64_t v;
          std::memcpy(&v, buf.data() + 8 * k, 8);
          out[k] = static_cast<double>(v);
        }
        break;
      case Dtype::i4:
        for (std::size_t k = 0; k < n; ++k) {
          int32_t v;
          std::memcpy(&v, buf.data() + 4 * k, 4);
          out[k] = static_cast<double>(v);
        }
        break;
      case Dtype::b1:
        for (std::size_t k = 0; k < n; ++k) out[k] = buf[k] != 0 ? 1.0 : 0.0;
        break;
    }
    row += n;
  }
  struct stat now {};
  if (::fstat(f.fd, &now) != 0 || now.st_size != f.opened.st_size || now.st_mtim.tv_sec != f.opened.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != f.opened.st_mtim.tv_nsec)
    refuse("file " + file_quoted(f.name) + " changed while it was read");
}
// ---- end of the file layer ----

// A column as the list names it.
struct Described {
  std::string column, file, mask;
  bool has_texts = false;
  std::vector<std::string> texts;
};

std::vector<Described> read_list(std::string_view files) {
  std::vector<std::string_view> items = json::split_array(files);
  if (items.empty()) refuse("dataset_open's files is empty; list one object a column");
  std::vector<Described> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string where = "files[" + std::to_string(i) + "]";
    std::string_view item = items[i];
    const std::size_t p = json::skip_ws(item, 0);
    if (p >= item.size() || item[p] != '{') refuse(where + ": expected an object, as {\"column\":..., \"file\":...}");
    json::MemberIndex m(item);
    for (const auto& [key, at] : m.all()) {
      (void)at;
      const std::string k = json::unquote_json_string(key);
      if (std::find(std::begin(members::kColumnFile), std::end(members::kColumnFile), k) == std::end(members::kColumnFile))
        refuse(where + " holds member '" + reply::quoted_text(k) + "'" +
               json::known_names_note(k, members::kColumnFile, "members"));
    }
    Described d;
    d.column = m.get_string("column");
    d.file = m.get_string("file");
    d.mask = m.get_string("mask");
    if (d.column.empty()) refuse(where + " names no column ('column': a non-empty string)");
    if (d.file.empty()) refuse(where + " names no file ('file': a plain file name in the shared folder)");
    const std::string_view texts = m.get_array_text("texts");
    if (!texts.empty()) {
      d.has_texts = true;
      for (std::string_view t : json::split_array(texts)) {
        const std::size_t q = json::skip_ws(t, 0);
        if (q >= t.size() || t[q] != '"') refuse(where + "'s texts: expected a list of strings");
        std::string s;
        const std::string_view content = t.substr(q + 1, t.rfind('"') - q - 1);
        if (json::unescape(s, content, json::Unescape::strict).stop != json::Unescaped::end)
          refuse(where + "'s texts: a text whose escapes are not UTF-8");
        d.texts.push_back(std::move(s));
      }
    }
    for (const Described& e : out)
      if (e.column == d.column) refuse("column '" + reply::quoted_text(d.column) + "' is listed twice in files");
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

std::string open_shared_folder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::string("vorn worker: the shared folder '") + path + "' could not be opened: " + std::strerror(errno);
  g_folder = fd;
  return {};
}

bool has_shared_folder() { return g_folder >= 0; }

std::string no_shared_folder(std::string_view what) {
  return std::string(what) + " names files, which needs a worker started with a shared folder (--shared-dir DIR, or "
                             "VORN_SHARED_DIR); this one has none";
}

columnar::Batch read_files_table(std::string_view files, int64_t room) {
  const std::vector<Described> list = read_list(files);
  // Every file opened and its header checked before any is read.
  std::vector<ColumnFile> opened, masks;
  for (const Described& d : list) {
    opened.push_back(open_column(d.file, "file"));
    ColumnFile& f = opened.back();
    if (f.length != opened.front().length)
      refuse("file " + file_quoted(f.name) + " holds " + std::to_string(f.length) + " values but " +
             file_quoted(opened.front().name) + " holds " + std::to_string(opened.front().length) +
             "; every column holds as many");
    if (d.has_texts && f.dtype != Dtype::i8 && f.dtype != Dtype::i4)
      refuse("file " + file_quoted(f.name) + " holds dtype " + dtype_text(f.dtype) +
             "; a text column's codes are '<i8' or '<i4'");
    if (!d.mask.empty()) {
      masks.push_back(open_column(d.mask, "mask"));
      if (masks.back().dtype != Dtype::b1 || masks.back().length != f.length)
        refuse("mask " + file_quoted(d.mask) + " must hold " + std::to_string(f.length) + " values of dtype '|b1'");
    }
  }
  const uint64_t n = opened.front().length;
  uint64_t bytes = 0;
  for (const Described& d : list) {
    bytes += guard::heap_block_bytes(n * sizeof(double)) + guard::heap_block_bytes((n + 7) / 8) + 64;
    for (const std::string& t : d.texts) bytes += t.size() + 8;
  }
  if (n * sizeof(double) > guard::kMaxAllocationBytes || bytes > static_cast<uint64_t>(std::max<int64_t>(room, 0)))
    throw FilesTableTooLarge{bytes};
  columnar::Batch out;
  out.n_rows = static_cast<int64_t>(n);
  std::size_t mask_at = 0;
  for (std::size_t c = 0; c < list.size(); ++c) {
    const Described& d = list[c];
    ColumnFile& f = opened[c];
    guard::charge(n, columnar::kCellCopyWork);
    std::vector<double> values(n);
    read_values(f, values.data());
    std::vector<uint8_t> bits((n + 7) / 8, 0);
    std::vector<double> missing;
    if (!d.mask.empty()) {
      missing.resize(n);
      read_values(masks[mask_at++], missing.data());
    }
    columnar::Column col;
    int64_t type = f.dtype == Dtype::f8 ? 3 : f.dtype == Dtype::b1 ? 1 : 2;
    std::vector<uint32_t> code_of;
    if (d.has_texts) {
      // The texts in byte order, each once; each listed text's code there.
      std::vector<uint32_t> order(d.texts.size());
      std::iota(order.begin(), order.end(), 0u);
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return d.texts[a] < d.texts[b]; });
      std::vector<std::string> sorted;
      code_of.resize(d.texts.size());
      for (uint32_t k : order) {
        if (sorted.empty() || sorted.back() != d.texts[k]) sorted.push_back(d.texts[k]);
        code_of[k] = static_cast<uint32_t>(sorted.size() - 1);
      }
      col.texts = columnar::text_dictionary(sorted);
      type = 4;
    }
    for (uint64_t r = 0; r < n; ++r) {
      double& v = values[r];
      bool valid = !(d.mask.empty() ? false : missing[r] != 0.0);
      if (d.has_texts) {
        if (v == -1.0) {
          valid = false;
        } else if (!(v >= 0.0 && v < static_cast<double>(d.texts.size()))) {
          refuse("file " + file_quoted(f.name) + " holds code " + num::format_int(static_cast<int64_t>(v)) + " at row " +
                 std::to_string(r) + ", outside its " + std::to_string(d.texts.size()) +
                 " texts (0 to " + std::to_string(d.texts.size()) + " - 1, or -1 for a missing value)");
        } else {
          v = static_cast<double>(code_of[static_cast<std::size_t>(v)]);
        }
      } else if (std::isnan(v)) {
        valid = false;
      }
      if (valid) bits[r >> 3] = static_cast<uint8_t>(bits[r >> 3] | (1u << (r & 7)));
      else v = 0.0;
    }
    col.length = static_cast<int64_t>(n);
    col.validity = std::move(bits);
    col.buffer = std::make_shared<const std::vector<double>>(std::move(values));
    out.names.push_back(d.column);
    out.types.push_back(type);
    out.columns.push_back(std::move(col));
  }
  return out;
}

}  // namespace vorn::worker
