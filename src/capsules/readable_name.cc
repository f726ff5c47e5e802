#include "capsules/readable_name.h"

#include <cstring>

namespace podwright {
namespace {

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the well-formed UTF-8 sequence that starts `text`, or 0.
// Besides the lead byte, only the second byte's range varies: it is what
// rules out overlong forms (after E0 and F0), surrogates (after ED) and
// values above U+10FFFF (after F4).
std::size_t utf8_sequence_length(std::string_view text) {
  const unsigned char lead = byte_at(text, 0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const unsigned char second = byte_at(text, 1);
  if (second < second_low || second > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte_at(text, i))) return 0;
  }
  return length;
}

// Only two- and three-byte sequences can hold a bidirectional control.
bool is_bidi_control(std::string_view sequence) {
  char32_t c = 0;
  if (sequence.size() == 2) {
    c = (char32_t{byte_at(sequence, 0)} & 0x1F) << 6 | (byte_at(sequence, 1) & 0x3F);
  } else if (sequence.size() == 3) {
    c = (char32_t{byte_at(sequence, 0)} & 0x0F) << 12 | (byte_at(sequence, 1) & 0x3F) << 6 |
        (byte_at(sequence, 2) & 0x3F);
  }
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::size_t shown_character_length(std::string_view text) {
  const unsigned char lead = byte_at(text, 0);
  if (lead < 0x20 || lead == 0x7F) return 0;
  const std::size_t length = utf8_sequence_length(text);
  if (length > 1 && is_bidi_control(text.substr(0, length))) return 0;
  return length;
}

char* write_byte_escape(unsigned char byte, char* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'x';
  *out++ = kDigits[byte >> 4];
  *out++ = kDigits[byte & 15];
  return out;
}

char* write_readable_name(std::string_view name, char* out) {
  while (!name.empty()) {
    const std::size_t length = shown_character_length(name);
    if (length == 0) {
      out = write_byte_escape(byte_at(name, 0), out);
      name.remove_prefix(1);
    } else {
      std::memcpy(out, name.data(), length);
      out += length;
      name.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace podwright
