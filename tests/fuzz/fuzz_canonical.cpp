// The canonical encoder: any text either fails with its message or gives a
// well-formed encoding (tags, lengths and counts that consume every byte,
// nesting within the limit, object keys in unsigned byte order). The hash
// of the encoding must not depend on how its bytes are fed to SHA-256.
#include "core/canonical.h"
#include "core/sha256.h"
#include "fuzz_support.h"

namespace {

// Encodes the input text and walks the result with a small independent decoder, then checks its
// hash. Reader holds a view of the encoding and a cursor that its methods share: value() recurses
// through the tags and leans on bytes() and varint() for lengths and counts. A false return ends
// the walk, and the cursor is not restored. Success also requires the cursor to end exactly at the
// last byte. The digest is then rebuilt from the hex text in two pieces and compared with
// canonical_hash.
struct Reader {
  std::string_view b;
  std::size_t p = 0;

  // Seven bits per byte, lowest group first, with the top bit meaning more follow: AC 02 reads as
  // 44 + (2 << 7) = 300.
  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (p >= b.size()) return false;
      auto c = static_cast<unsigned char>(b[p++]);
      // The tenth byte has room for bit 63 only; higher bits would be shifted out unnoticed. If it
      // asks for an eleventh byte, the loop ends and the read fails.
      if (shift == 63 && (c & 0x7e)) return false;
      v |= uint64_t{c & 0x7fu} << shift;
      if (!(c & 0x80)) return true;
    }
    return false;
  }
  bool bytes(std::string_view& out) {
    uint64_t n;
    // Compared with the bytes left, since p + n could wrap around for a huge n.
    if (!varint(n) || n > b.size() - p) return false;
    out = b.substr(p, n);
    p += n;
    return true;
  }
  bool value(int depth) {
    // The root is at depth 0, so a container at depth 64 passes only when empty.
    if (depth > 64 || p >= b.size()) return false;
    uint64_t n;
    std::string_view s;
    switch (b[p++]) {
      case 0: case 1: case 2: return true;
      case 3: return varint(n);
      case 4:
        if (b.size() - p < 8) return false;
        p += 8;
        return true;
      case 5: return bytes(s);
      case 6:
        if (!varint(n)) return false;
        // The count needs no check of its own: each item takes at least one byte, so a false count
        // soon runs into the end.
        for (uint64_t i = 0; i < n; ++i)
          if (!value(depth + 1)) return false;
        return true;
      case 7: {
        if (!varint(n)) return false;
        std::string_view last;
        for (uint64_t i = 0; i < n; ++i) {
          if (p >= b.size() || b[p++] != 5 || !bytes(s)) return false;
          // Only a key that sorts before its predecessor fails here; equal neighbours pass.
          if (i > 0 && vorn::canonical::key_less(s, last)) return false;
          last = s;
          if (!value(depth + 1)) return false;
        }
        return true;
      }
      default: return false;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string enc;
  try {
    enc = vorn::canonical::canonical_from_json(text);
  } catch (const std::exception& e) {
    if (std::string_view(e.what()).find("canonical.from_json: ") != 0 &&
        std::string_view(e.what()).find("float") == std::string_view::npos)
      vorn::fuzz::reject(std::string("unexpected failure message: ") + e.what(), text, "");
    return 0;
  }
  Reader r{enc};
  if (!r.value(0) || r.p != enc.size()) vorn::fuzz::reject("malformed canonical encoding", text, enc);
  std::string hex = vorn::sha256::canonical_hash(enc);
  std::string hex_text;
  // canonical_hash is matched against SHA-256 over the lowercase hex digits, not over the raw
  // bytes.
  for (unsigned char c : enc) {
    hex_text += "0123456789abcdef"[c >> 4];
    hex_text += "0123456789abcdef"[c & 15];
  }
  vorn::sha256::Sha256State st;
  // The cut may fall at either end or inside a digit pair: for a one-byte encoding it is 0, 1 or
  // 2. An empty input has no data[0] to read.
  std::size_t cut = size ? data[0] % (hex_text.size() + 1) : 0;
  vorn::sha256::sha256_update(st, std::string_view(hex_text).substr(0, cut));
  vorn::sha256::sha256_update(st, std::string_view(hex_text).substr(cut));
  if (vorn::sha256::sha256_finish_hex(st) != hex) vorn::fuzz::reject("split digest differs", text, hex);
  return 0;
}
