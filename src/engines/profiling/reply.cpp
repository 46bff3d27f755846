#include "engines/profiling/reply.h"

#include "core/codec.h"
#include "core/json_string.h"
#include "core/numtext.h"
#include "core/reply.h"

namespace vorn::profiling {

namespace {
// Escaped text is written this many source bytes at a time, the frame
// checked between pieces, so that one long name never grows the text far
// past it.
constexpr std::size_t kPiece = std::size_t{1} << 16;
// Past this the text reserves the whole frame (and room for the last
// piece) once, so that growing it never holds two copies.
constexpr std::size_t kReserveFrom = std::size_t{1} << 20;
constexpr std::size_t kFrameRoom = kMaxReplyBytes + 8 * kPiece;

// The end of the next piece of text from `from`: kPiece bytes on, moved up
// to the next ASCII byte so that no character (or ill-formed run) is split.
std::size_t piece_end(std::string_view text, std::size_t from) {
  if (text.size() - from <= kPiece) return text.size();
  std::size_t e = from + kPiece;
  while (e < text.size() && static_cast<unsigned char>(text[e]) >= 0x80) ++e;
  return e;
}
}  // namespace

std::string too_large_reply(uint64_t size) { return reply::too_large_short_error(size); }

void Reply::pass(uint64_t size) {
  over_ = true;
  reached_ = size;
  std::string().swap(out_);
}

bool Reply::fits(std::size_t more) {
  if (over_) return false;
  const uint64_t after = guard::saturating_sum(out_.size(), more);
  if (after > kMaxReplyBytes) {
    pass(after);
    return false;
  }
  if (after > kReserveFrom && out_.capacity() < kFrameRoom) out_.reserve(kFrameRoom);
  return true;
}

void Reply::grown() {
  if (out_.size() > kMaxReplyBytes) pass(out_.size());
}

Reply& Reply::raw(std::string_view s) {
  if (fits(s.size())) out_.append(s);
  return *this;
}

Reply& Reply::number(double x) {
  if (!num::finite(x)) non_finite_ = true;
  if (fits(0)) {
    num::append_float64(out_, x);
    grown();
  }
  return *this;
}

Reply& Reply::integer(int64_t v) {
  if (fits(0)) {
    num::append_int(out_, v);
    grown();
  }
  return *this;
}

// Escaped text is never shorter than its source: a source past the frame
// is refused before any of it is written.
Reply& Reply::quoted(std::string_view decoded) {
  if (!fits(decoded.size() + 2)) return *this;
  out_.push_back('"');
  for (std::size_t at = 0; at < decoded.size() && !over_;) {
    const std::size_t e = piece_end(decoded, at);
    codec::append_escaped(out_, decoded.substr(at, e - at));
    grown();
    at = e;
  }
  return raw("\"");
}

Reply& Reply::raw_name(std::string_view s) {
  if (!fits(s.size())) return *this;
  // append_raw_name, the frame checked between pieces: runs without a
  // backslash are written kPiece bytes at a time (every byte escapes alone),
  // escapes whole.
  auto plain = [this](std::string_view t) {
    for (std::size_t at = 0; at < t.size() && !over_; at += kPiece) {
      codec::append_escaped(out_, t.substr(at, kPiece), codec::Escape::raw_name);
      grown();
    }
  };
  std::size_t run = 0;
  for (std::size_t i = s.find('\\'); i != std::string_view::npos && !over_; i = s.find('\\', run)) {
    plain(s.substr(run, i - run));
    if (over_) break;
    const std::size_t len = json::escape_length(s, i);
    if (len > 0) out_.append(s.substr(i, len));
    else out_.append("\\\\");
    grown();
    run = i + (len > 0 ? len : 1);
  }
  plain(s.substr(run));
  return *this;
}

Reply& Reply::quoted_raw(std::string_view raw_name_text) {
  if (!fits(raw_name_text.size() + 2)) return *this;
  out_.push_back('"');
  raw_name(raw_name_text);
  return raw("\"");
}

std::string Reply::finish() {
  if (non_finite_) return std::string(kNonFiniteReply);
  if (over_) return too_large_reply();
  return std::move(out_);
}

void append_raw_name(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the text not yet written
  for (std::size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', run)) {
    codec::append_escaped(out, s.substr(run, i - run), codec::Escape::raw_name);
    std::size_t len = json::escape_length(s, i);
    if (len > 0) out.append(s.substr(i, len));
    else out.append("\\\\");  // a backslash that starts no escape
    run = i + (len > 0 ? len : 1);
  }
  codec::append_escaped(out, s.substr(run), codec::Escape::raw_name);
}

void ParamsText::add(std::string_view key, double v, bool first) {
  text.push_back(first ? '{' : ',');
  text.push_back('"');
  text.append(key);
  text.append("\":");
  if (!num::finite(v)) finite = false;
  num::append_float64(text, v);
}

}  // namespace vorn::profiling
