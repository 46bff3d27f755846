// A check that a text is one JSON value under RFC 8259's grammar, read a
// stretch at a time so that a caller walking a long text in blocks checks
// each block as it walks it: the text is read once, never copied, and no
// tree is built.
//
// Only true, false and null are words; numbers follow the RFC's grammar;
// strings hold no raw byte below 0x20 and only the escapes \" \\ \/ \b \f \n
// \r \t and \uXXXX (a lone surrogate escape is grammatical); no element is
// empty and no comma trails; an object's members are a key string, ':' and
// a value. Whitespace is tab, LF, CR and space. Nesting of any depth is
// tracked without recursion, a bit a level (so at most one bit a byte of the
// text). The text's encoding is not looked at: the transport has checked it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::json {

// The keys of the objects a check has read, compared within each object as
// it closes (defined with the check).
class MemberCheck;

class StrictCheck {
 public:
  // text must outlive the check.
  explicit StrictCheck(std::string_view text) : text_(text), p_(text.data()) {}

  // Reads on until at least the first upto bytes are read (a token that
  // begins before upto is read whole, past it if need be, but for a string,
  // which pauses at most 64 KiB past upto); at the text's
  // size it also checks that exactly one value fills the text. False once
  // the text is found not to be JSON: then fault_at() and expected() say
  // where and what.
  bool read_to(std::size_t upto);

  // The offset of the first byte that does not fit the grammar (the text's
  // size when it ends too soon), and what the grammar wanted there.
  std::size_t fault_at() const { return fault_at_; }
  const char* expected() const { return expected_; }

  // This check's state, going on at offset at of text (which begins where
  // this check's text begins), as if it had read up to there: a check that
  // ended at a cut (ended_between) goes on in the whole text, or a copy
  // starts at a place guessed to be in the same state.
  StrictCheck resumed(std::string_view text, std::size_t at) const;
  // Whether the check, over a text cut at offset at (a ',' between two
  // values), ended there as such a text does: after a value, inside a level.
  bool ended_between(std::size_t at) const;
  // Whether two checks that ended between values have the same levels open.
  bool same_levels(const StrictCheck& other) const;

  // Notes each object's opening, keys and close in members from here on
  // (none by default).
  void watch_members(MemberCheck* members) { members_ = members; }

 private:
  // value_string and key_string: inside a long string, paused.
  enum class Want : uint8_t { value, value_or_close, key, key_or_close, colon, next, value_string, key_string };
  bool fail(const char* at, const char* what);

  std::string_view text_;
  const char* p_;
  Want want_ = Want::value;
  // A bit per open level, 1 an object and 0 an array: the innermost 64 in a
  // word (bit 0 the innermost), those further out a bit each by depth.
  std::size_t depth_ = 0;
  uint64_t inner_ = 0;
  std::vector<uint64_t> outer_;
  std::size_t fault_at_ = 0;
  const char* expected_ = nullptr;
  MemberCheck* members_ = nullptr;
};

// Whether a whole text is one JSON value, as StrictCheck reads it: a
// stretch of about a MiB at a time, look() between stretches (true: stop
// there, the text taken as checked: a caller past its CPU backstop refuses
// it anyway). A long text is read in parts on the worker pool: each part
// from a ',' between values of the same shape as the first part's end,
// guessed to be in that part's state, the guess confirmed where the part
// before ends in it, and the rest read on in one part where it is not. The
// verdict and the fault are the one read's.
//
// The same read compares the keys of each object, as their texts with
// escapes decoded: of a text that is JSON, twice_at is the offset of the
// first key (by place) that repeats an earlier key of its object, first_at
// that earlier key's and object_at the object's '{' (npos when no key
// repeats). Each object's keys are hashed and sorted when many, so that an
// object of any size is compared in about linear time.
struct JsonVerdict {
  bool ok = true;
  std::size_t fault_at = 0;
  const char* expected = nullptr;
  std::size_t twice_at = std::string_view::npos, first_at = 0, object_at = 0;
};
JsonVerdict check_json(std::string_view text, bool (*look)());

// The fast read check_json makes first where AVX2, BMI2 and the carry-less
// multiply are there: the text's bytes classified 64 at a time into bit
// masks, numbers checked from the masks, the grammar walked over the tokens
// alone. True only for a text that is one JSON value (or once look() asked
// to stop, with stopped set); false where it is not sure (any text that is
// not JSON, nesting past 64 levels, no such processor), which StrictCheck
// then reads for the verdict and the fault.
// blocks_of_32: the AVX2 reads even where AVX-512's are there (for tests).
bool fast_check_valid(std::string_view text, bool (*look)(), bool& stopped, bool blocks_of_32 = false);

}  // namespace vorn::json
