/*
 * Explains why a line that is not a block header still looks like one. It strips, in this order, a
 * byte-order mark (first line only) and leading spaces and tabs. It then requires "block" in any
 * case, optional spaces or tabs, an optional sign, and a digit. The reason returned is the
 * earliest stripping step or difference from an exact header that was needed. near_miss_reason
 * maps each result to the warning text.
 */
#include "blocks/header_near_miss.h"

#include <cstring>

#include "blocks/block_lines.h"

namespace podwright {
namespace {

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr char kWord[] = "Block";
// sizeof counts the terminating NUL, so this is 5.
constexpr std::size_t kWordLength = sizeof kWord - 1;

bool starts_with(std::span<const unsigned char> text, const unsigned char* prefix,
                 std::size_t length) {
  return text.size() >= length && std::memcmp(text.data(), prefix, length) == 0;
}

bool is_space_or_tab(unsigned char c) { return c == ' ' || c == '\t'; }

std::size_t skip_spaces_and_tabs(std::span<const unsigned char> text, std::size_t i) {
  while (i < text.size() && is_space_or_tab(text[i])) ++i;
  return i;
}

// ASCII only: bytes from 0x80 up are returned unchanged, so the result never depends on a locale.
unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool starts_with_word_in_any_case(std::span<const unsigned char> text) {
  if (text.size() < kWordLength) return false;
  for (std::size_t i = 0; i < kWordLength; ++i) {
    if (ascii_lower(text[i]) != ascii_lower(static_cast<unsigned char>(kWord[i]))) return false;
  }
  return true;
}

// What may follow the word: spaces and tabs, a sign, then a digit.
bool number_follows(std::span<const unsigned char> text) {
  std::size_t i = skip_spaces_and_tabs(text, 0);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

NearMiss header_near_miss(std::span<const unsigned char> line, LinePlace place) {
  // Without this check "Block  2048" would fall through to kSeparator, because the later tests
  // accept any spaces before the number.
  if (block_header_number(line)) return NearMiss::kNone;
  std::span<const unsigned char> rest = line;
  // On later lines the mark is not stripped, so a line starting with 0xEF fails the word test
  // below and gives kNone.
  const bool mark =
      place == LinePlace::kFirst && starts_with(rest, kByteOrderMark, sizeof kByteOrderMark);
  if (mark) rest = rest.subspan(sizeof kByteOrderMark);
  const std::size_t indent = skip_spaces_and_tabs(rest, 0);
  rest = rest.subspan(indent);
  // "Blockade 1" fails here, because 'a' follows the word rather than a blank, sign or digit.
  if (!starts_with_word_in_any_case(rest) || !number_follows(rest.subspan(kWordLength))) {
    return NearMiss::kNone;
  }
  // The order sets precedence: a mark beats indentation, indentation beats case, and case beats
  // the separator. For example, mark plus " block 2200" reports only the mark.
  if (mark) return NearMiss::kByteOrderMark;
  if (indent > 0) return NearMiss::kSpaceBefore;
  if (std::memcmp(rest.data(), kWord, kWordLength) != 0) return NearMiss::kCase;
  // By elimination: the exact word opens the line and a number follows, yet it is no header. So
  // the byte after "Block" is not a space: it is a tab, a sign or a digit.
  return NearMiss::kSeparator;
}

const char* near_miss_reason(NearMiss near_miss) {
  switch (near_miss) {
    case NearMiss::kNone:
      return nullptr;
    case NearMiss::kByteOrderMark:
      return "byte-order mark before 'Block'";
    case NearMiss::kSpaceBefore:
      return "space or tab before 'Block'";
    case NearMiss::kCase:
      return "'Block' is case-sensitive";
    case NearMiss::kSeparator:
      return "'Block' must be followed by one space";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to NearMiss.
  return nullptr;
}

}  // namespace podwright
