// Lines that a person reads as a block header but the validator does not, so
// that lint can say why a block it was meant to open never opened. The block
// format itself is untouched: these lines stay content lines (or unexamined
// ones), and a warning about them counts as no violation.
//
// After dropping a UTF-8 byte-order mark at the start of the file's first
// line, then the spaces and tabs at the start, a near miss begins with
// "block" in any mix of cases, zero or more spaces and tabs, an optional
// sign and a decimal digit. The reason is the first step that was needed:
//
//   "\xEF\xBB\xBFBlock 2200"   byte-order mark
//   "  block\t 3000"           space or tab before 'Block'
//   "BLOCK 2048"               case
//   "Block\t2600"              separator (also "Block2048", "Block-5")
//   "Block 2048"               none: a header
//   "Blockade 1"               none: not a header either way
#pragma once

#include <span>

namespace podwright {

enum class NearMiss { kNone, kByteOrderMark, kSpaceBefore, kCase, kSeparator };

// Only the file's first line may lose a byte-order mark: an editor writes
// one at the start of the file, never in the middle.
enum class LinePlace { kFirst, kLater };

// Why `line` (as for_each_line cuts it) is not read as a block header though
// it looks like one. Reuses block_header_number, so a header is never a
// near miss.
NearMiss header_near_miss(std::span<const unsigned char> line, LinePlace place);

// False for every line that header_near_miss would find no near miss in
// but for those starting with a byte-order mark, a space, a tab or 'b' or
// 'B': nearly every line of a block file is ruled out by its first byte.
inline bool may_be_near_miss(std::span<const unsigned char> line) {
  if (line.empty()) return false;
  const unsigned char first = line[0];
  return first == 'B' || first == 'b' || first == ' ' || first == '\t' || first == 0xEF;
}

// The reason as the lint warning prints it; nullptr for kNone.
const char* near_miss_reason(NearMiss near_miss);

}  // namespace podwright
