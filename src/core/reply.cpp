/*
 * Builds JSON replies piece by piece under a byte cap, and the standard error replies on top of
 * that. Each value goes through separate(), which decides on the comma, and then into out_. Once
 * the cap is passed the text is dropped but size_ keeps counting, so take() can throw with the
 * size the whole reply would have had. The caller must balance opens and closes and follow each
 * key with one value; take() comes last, since it moves the text out.
 */
#include "core/reply.h"

#include "core/numtext.h"

namespace vorn::reply {

Writer::Writer(std::size_t cap, Escape rule) : cap_(cap), rule_(rule) {}

void Writer::append(std::string_view bytes) {
  // Counted before the early return, so the total stays right past the cap. A reply of exactly
  // cap_ bytes still fits.
  size_ += bytes.size();
  if (over_) return;
  if (out_.size() + bytes.size() > cap_) {
    over_ = true;
    // Nothing past the cap is ever sent: give the memory back now.
    std::string().swap(out_);
    return;
  }
  out_.append(bytes);
}

// Escaped in place; past the cap only measured.
void Writer::append_escaped(std::string_view text) {
  const std::size_t before = out_.size();
  // reached is measured from the start of out_, so taking away before leaves this text's own
  // bytes. Once over_ is set, out_ is empty and before is 0.
  const uint64_t reached = codec::append_escaped(out_, text, rule_, over_ ? 0 : cap_);
  size_ += reached - before;
  if (!over_ && reached > cap_) {
    over_ = true;
    std::string().swap(out_);
  }
}

// first_ has one flag per open container, true until its first entry. For {"a":[1,2]} the key
// clears the object's flag, the array follows the key and so takes no comma, 1 clears the array's
// flag, and 2 finds it cleared and writes one. At top level there is no flag and no comma.
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (first_.back()) first_.back() = false;
  else append(",");
}

Writer& Writer::open_object() {
  separate();
  append("{");
  first_.push_back(true);
  return *this;
}

Writer& Writer::close_object() {
  if (!first_.empty()) first_.pop_back();
  append("}");
  return *this;
}

Writer& Writer::open_array() {
  separate();
  append("[");
  first_.push_back(true);
  return *this;
}

Writer& Writer::close_array() {
  if (!first_.empty()) first_.pop_back();
  append("]");
  return *this;
}

Writer& Writer::key(std::string_view name) {
  separate();
  append("\"");
  append_escaped(name);
  append("\":");
  // Makes the next value skip its comma, as the key has already dealt with it.
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append("\"");
  append_escaped(text);
  append("\"");
  return *this;
}

// The bytes go out unescaped and count as one entry for the commas, so json must be exactly one
// complete value.
Writer& Writer::raw(std::string_view json) {
  separate();
  append(json);
  return *this;
}

// Numbers are written in place; past the cap they are only measured.
template <typename Append>
void Writer::append_number(Append write) {
  separate();
  // The length is known only after writing, so a number is written first and checked after; out_
  // can pass the cap by one number before it is dropped.
  std::string& target = over_ ? scratch_ : out_;
  if (over_) scratch_.clear();
  const std::size_t before = target.size();
  write(target);
  size_ += target.size() - before;
  if (!over_ && out_.size() > cap_) {
    over_ = true;
    std::string().swap(out_);
  }
}

Writer& Writer::integer(int64_t v) {
  append_number([v](std::string& out) { num::append_int(out, v); });
  return *this;
}

Writer& Writer::uinteger(uint64_t v) {
  append_number([v](std::string& out) { num::append_uint(out, v); });
  return *this;
}

Writer& Writer::number(double v) {
  append_number([v](std::string& out) { num::append_float64(out, v); });
  return *this;
}

std::string Writer::take() {
  if (over_) throw guard::ReplyTooLarge{size_};
  return std::move(out_);
}

void Writer::reserve(std::size_t bytes) { out_.reserve(bytes < cap_ ? bytes : cap_); }

Writer& Writer::boolean(bool v) { return raw(v ? "true" : "false"); }

Writer& Writer::null() { return raw("null"); }

// Needs an open object and leaves it open. "error" joins code and message for readers that look at
// one member; an empty detail leaves its member out.
Writer& Writer::error_members(std::string_view code, std::string_view message, std::string_view detail) {
  std::string both(code);
  both += ": ";
  both += message;
  key("error").string(both);
  key("error_code").string(code);
  key("error_message").string(message);
  if (!detail.empty()) key("detail").string(quoted_text(detail));
  return *this;
}

std::string error_envelope(std::string_view code, std::string_view message, Escape rule, std::string_view detail) {
  // Messages quote request text through quoted_text, so they are short.
  Writer w(SIZE_MAX, rule);
  w.open_object().error_members(code, message, detail).close_object();
  return w.take();
}

std::string error_envelope(std::string_view code, std::string_view message, WholeDetail detail) {
  Writer w(SIZE_MAX);
  // error_members gets an empty detail so that the member is written once, here, with the text
  // uncut.
  w.open_object().error_members(code, message, {}).key("detail").string(detail.text).close_object();
  return w.take();
}

std::string short_error(std::string_view message, std::string_view detail) {
  Writer w(SIZE_MAX);
  w.open_object().key("error").string(message);
  if (!detail.empty()) w.key("detail").string(quoted_text(detail));
  return w.close_object().take();
}

std::string too_large_message(std::string_view what, uint64_t size, std::string_view way_out) {
  std::string m(what);
  m += " would hold at least ";
  num::append_uint(m, size);
  m += " bytes; a reply may hold at most ";
  num::append_uint(m, kFrameCapBytes);
  m += " (the transport frame cap is 64 MB) -- ";
  m += way_out;
  return m;
}

std::string too_large_short_error(uint64_t size) {
  Writer w;
  w.open_object().key("error").string("result_too_large");
  w.key("message").string(too_large_message("the reply", size, "ask for a smaller result")).close_object();
  return w.take();
}

std::string quoted_text(std::string_view text) {
  if (text.size() <= kQuotedBytes) return std::string(text);
  // text[end] is the first byte dropped. If it is a UTF-8 continuation byte the cut splits a
  // character, and end steps back to its lead byte, so the whole character goes. Three steps are
  // enough for a sequence of four bytes.
  std::size_t end = kQuotedBytes;
  // Back to the start of the character the cut falls in.
  for (std::size_t k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k) --end;
  std::string out(text.substr(0, end));
  out += "... (";
  // Gives the full length of the text, not the length kept.
  num::append_uint(out, text.size());
  out += " bytes)";
  return out;
}

}  // namespace vorn::reply
