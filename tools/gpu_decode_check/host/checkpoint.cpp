/*
 * Turns a manifest's JSON text and a flat weights file into checked values in memory.
 * read_manifest yields the text that the other lookups slice: tensors_object narrows it to one
 * object, tensor_entry finds a name in that object, and the entry tells read_tensor_values which
 * bytes to fetch. tensors_object hands back a view, so the manifest text has to stay alive while
 * the view is in use. No state is kept between calls, and the weights file is opened and closed
 * again for each tensor.
 */
#include "host/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "core/numtext.h"
#include "library/attnk/detail/rope_tables.h"

namespace gdc {

namespace json = vorn::json;
namespace num = vorn::num;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Takes decimal digits from the low end and puts each in front of the last. The do-while runs once
// even for 0, so zero gives "0" and not an empty string.
std::string u128_text(unsigned __int128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// Owns one read-only descriptor. The destructor closes it when an exception unwinds and ignores
// the result; close() serves the normal path, where a failure is reported. Copies are deleted
// because two owners would close the same number twice.
class File {
 public:
  explicit File(const std::string& path) {
    // c_str() ends at the first NUL, so a path with one inside would open a shorter, different
    // name. It is refused with the text for EINVAL instead.
    if (path.find('\0') != std::string::npos) fail("Failed to open file '" + path + "': " + std::strerror(EINVAL));
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) fail("Failed to open file '" + path + "': " + std::strerror(errno));
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  void close() {
    const int fd = fd_;
    // Cleared before the call, because fail() below throws and the destructor then runs. With the
    // old number still in place it would close it a second time, when it may already belong to
    // another file.
    fd_ = -1;
    if (::close(fd) != 0) fail(std::string("Failed to close file: ") + std::strerror(errno));
  }

 private:
  int fd_ = -1;
};

}  // namespace

Manifest read_manifest(const std::string& path) {
  Manifest m;
  std::string reason;
  if (!vorn::checkpoint::read_manifest(path, m.text, reason)) fail(reason);
  const vorn::checkpoint::ManifestConfig c = vorn::checkpoint::read_config(m.text);
  ModelConfig& g = m.config;
  g.d_model = c.hidden_size;
  g.n_layers = c.num_hidden_layers;
  g.h_q = c.num_attention_heads;
  g.h_kv = c.num_key_value_heads;
  g.d_head = c.head_dim;
  g.d_ff = c.intermediate_size;
  g.vocab = c.vocab_size;
  g.rope_theta = c.rope_theta;
  g.rms_norm_eps = c.rms_norm_eps;
  g.n_tokens = c.n_tokens;
  g.has_qk_norm = c.has_qk_norm;
  g.tie_word_embeddings = c.tie_word_embeddings;
  g.attention_bias = c.attention_bias;
  g.eos_token_id = c.eos_token_id;
  // The two floats are tested as !(x > 0) so that NaN is refused as well; x <= 0 would let it
  // pass. eos_token_id is not checked and may be negative.
  if (g.d_model < 1 || g.n_layers < 1 || g.h_q < 1 || g.h_kv < 1 || g.d_head < 1 || g.d_ff < 1 || g.vocab < 1 ||
      g.n_tokens < 1 || !(g.rope_theta > 0) || !(g.rms_norm_eps > 0))
    fail("gpu_decode_check: manifest config did not parse");
  auto flag = [](int64_t v) { return v == 0 || v == 1; };
  if (!flag(g.has_qk_norm) || !flag(g.tie_word_embeddings) || !flag(g.attention_bias))
    fail("gpu_decode_check: a convention flag is neither 0 nor 1");
  return m;
}

std::vector<int64_t> read_prompt_ids(std::string_view manifest, int64_t n_tokens) {
  std::vector<int64_t> ids;
  for (std::string_view item : json::split_array(json::get_array_text(manifest, "input_ids")))
    ids.push_back(num::parse_int(item));
  // An empty list cannot pass when n_tokens comes from read_manifest, which requires at least 1.
  if (static_cast<int64_t>(ids.size()) != n_tokens)
    fail("gpu_decode_check: input_ids length does not match config.n_tokens");
  return ids;
}

std::string_view tensors_object(std::string_view manifest) { return json::get_object_text(manifest, "tensors"); }

TensorEntry tensor_entry(std::string_view tensors, const std::string& name) {
  const std::string_view obj = json::get_object_text(tensors, name);
  // The default of -1 marks a missing key, so an absent tensor and a stored negative value both
  // end in the same error. read_tensor_values relies on this when it casts the fields to unsigned.
  // An entry of 0 elements is accepted.
  TensorEntry e{json::get_int(obj, "offset", -1), json::get_int(obj, "n_elements", -1)};
  if (e.offset < 0 || e.n_elements < 0) fail("gpu_decode_check: tensor not found in manifest: " + name);
  return e;
}

std::vector<double> read_tensor_values(const std::string& weights_path, const TensorEntry& entry) {
  File file(weights_path);
  // Offsets count elements, not bytes. The product is formed in 128 bits because it can exceed 64:
  // an offset of 2^61 times 8 is 2^64, which would wrap to 0 and point at the start of the file.
  const unsigned __int128 byte_offset = static_cast<unsigned __int128>(entry.offset) * 8;
  const unsigned __int128 byte_count = static_cast<unsigned __int128>(entry.n_elements) * 8;
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) fail(std::string("Failed to read from file: ") + std::strerror(errno));
  const auto size = static_cast<unsigned __int128>(st.st_size < 0 ? 0 : st.st_size);
  const std::string short_read = "gpu_decode_check: short read at byte offset " + u128_text(byte_offset);
  // The first test guarantees that the subtraction in the second cannot wrap. With a file of 80
  // bytes and offset 8, the data starts at byte 64 and 16 bytes remain: 2 elements pass, 3 need 24
  // and are refused.
  if (byte_offset > size || byte_count > size - byte_offset) {
    file.close();
    fail(short_read);
  }
  if (::lseek(file.fd(), static_cast<off_t>(byte_offset), SEEK_SET) < 0)
    fail(std::string("Failed to seek in file: ") + std::strerror(errno));
  std::vector<double> values(static_cast<std::size_t>(entry.n_elements));
  auto* out = reinterpret_cast<unsigned char*>(values.data());
  const auto want = static_cast<std::size_t>(byte_count);
  std::size_t got = 0;
  // One read may return fewer bytes than asked, so the loop goes on from where it stopped and
  // retries after a signal. A return of 0 means the file ended early, for instance because it
  // shrank after fstat; the comparison after the loop reports it.
  while (got < want) {
    const ssize_t r = ::read(file.fd(), out + got, want - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(std::string("Failed to read from file: ") + std::strerror(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  file.close();
  if (got != want) fail(short_read);
  // The file is little-endian binary64, as this host is.
  static_assert(std::endian::native == std::endian::little);
  return values;
}

// A non-empty rope_freq_factors list takes precedence, and rope_scaling_type is then not read.
// Without the list, type 3 selects the llama3 table, 0 or a missing key the plain one, and other
// values throw. A builder's result is used when its status is 360.
RopeLists select_rope_tables(std::string_view config_text, int64_t d_head, int64_t context, double rope_theta) {
  namespace attnk = vorn::lib::attnk;
  attnk::RopeTable table;
  const std::string_view factors = json::get_array_text(config_text, "rope_freq_factors");
  if (!factors.empty()) {
    std::vector<double> f;
    for (std::string_view item : json::split_array(factors)) f.push_back(num::parse_float64(item));
    table = attnk::rope_table_freq_factors(d_head, context, rope_theta, f);
    if (table.status != 360) fail("gpu_decode_check: rope_freq_factors unusable");
  } else {
    const int64_t kind = json::get_int(config_text, "rope_scaling_type", 0);
    if (kind == 3) {
      // A missing setting is passed on as -1.0; the status test below is the one check made here
      // on the outcome.
      table = attnk::rope_table_llama3(d_head, context, rope_theta,
                                       json::get_float(config_text, "rope_scaling_factor", -1.0),
                                       json::get_float(config_text, "rope_scaling_low_freq_factor", -1.0),
                                       json::get_float(config_text, "rope_scaling_high_freq_factor", -1.0),
                                       json::get_float(config_text, "rope_scaling_original_max_position_embeddings", -1.0));
      if (table.status != 360) fail("gpu_decode_check: llama3 rope table unusable");
    } else if (kind == 0) {
      table = attnk::rope_table(d_head, context, rope_theta);
      if (table.status != 360) fail("gpu_decode_check: rope table unusable");
    } else {
      fail("gpu_decode_check: unknown rope_scaling_type");
    }
  }
  return {std::move(table.cos), std::move(table.sin)};
}

// Layer 3 with suffix "x.weight" gives "model.layers.3.x.weight".
std::string layer_tensor_name(int64_t layer, std::string_view suffix) {
  std::string s = "model.layers.";
  num::append_int(s, layer);
  s += '.';
  s += suffix;
  return s;
}

}  // namespace gdc
