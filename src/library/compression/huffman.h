// compression.huffman's node record and coders, for in-process callers (the
// codec benchmark). A tree is a flat node list, leaves first, root last; a
// node is a leaf exactly when its symbol is 0 or more. huffman_encode builds
// the tree of build_huffman_tree(frequency_count(data)) itself, and
// huffman_decode with that tree gives the data back for symbols that are 0
// or more. huffman_encode fails (vorn::fail) past the reply limit.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::compression::huffman {

struct HuffmanNode {
  int64_t symbol = -1;
  int64_t frequency = 0;
  int64_t left = -1;
  int64_t right = -1;
};
VORN_RECORD(HuffmanNode, symbol, frequency, left, right)

std::vector<std::vector<int64_t>> frequency_count(const std::vector<int64_t>& data);
std::vector<HuffmanNode> build_huffman_tree(const std::vector<std::vector<int64_t>>& table);
std::vector<int64_t> huffman_encode(const std::vector<int64_t>& data);
std::vector<int64_t> huffman_decode(const std::vector<int64_t>& bits, const std::vector<HuffmanNode>& tree);

}  // namespace vorn::lib::compression::huffman
