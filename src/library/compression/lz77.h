// compression.lz77's token record and coders, for in-process callers (the
// codec benchmark). A token is (offset, length, next_symbol): copy `length`
// symbols from `offset` back, then the literal; -1 as the literal ends the
// data. lz77_decode(lz77_encode(x, w, l)) is x for symbols that are 0 or
// more. Both fail (vorn::fail) past their work and reply limits.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::compression::lz77 {

struct LZ77Token {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t next_symbol = -1;
};
VORN_RECORD(LZ77Token, offset, length, next_symbol)

std::vector<LZ77Token> lz77_encode(const std::vector<int64_t>& data, int64_t window, int64_t lookahead);
std::vector<int64_t> lz77_decode(const std::vector<LZ77Token>& tokens);

}  // namespace vorn::lib::compression::lz77
