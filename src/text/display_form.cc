#include "text/display_form.h"

#include <algorithm>
#include <cstring>
#include <new>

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

// U+0080-U+009F: C2 and a second byte up to 9F.
bool is_c1_control(std::string_view sequence) {
  return sequence.size() == 2 && byte_at(sequence, 0) == 0xC2 && byte_at(sequence, 1) <= 0x9F;
}

}  // namespace

std::size_t shown_character_length(std::string_view text) {
  const unsigned char lead = byte_at(text, 0);
  if (lead < 0x20 || lead == 0x7F || lead == '\\') return 0;
  const std::size_t length = utf8_sequence_length(text);
  if (length < 2) return length;
  const std::string_view sequence = text.substr(0, length);
  if (is_c1_control(sequence) || is_bidi_control(sequence)) return 0;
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

char* write_display_form(std::string_view text, char* out) {
  while (!text.empty()) {
    const std::size_t length = shown_character_length(text);
    if (length == 0) {
      out = write_byte_escape(byte_at(text, 0), out);
      text.remove_prefix(1);
    } else {
      std::memcpy(out, text.data(), length);
      out += length;
      text.remove_prefix(length);
    }
  }
  return out;
}

Shown::Shown(std::string_view text) noexcept {
  if (display_form_capacity(text.size()) < kShortRoom) {
    *write_display_form(text, short_) = '\0';
    return;
  }
  try {
    long_.resize(display_form_capacity(text.size()));
    long_.resize(static_cast<std::size_t>(write_display_form(text, long_.data()) - long_.data()));
    return;
  } catch (const std::bad_alloc&) {
    long_.clear();
  }
  // The cut may fall inside a character; its bytes are then shown escaped,
  // which is still safe to print.
  constexpr std::string_view kCut = "...";
  char* end = write_display_form(text.substr(0, (kShortRoom - kCut.size() - 1) / 4), short_);
  *std::copy(kCut.begin(), kCut.end(), end) = '\0';
}

std::size_t Shown::size() const noexcept {
  return long_.empty() ? std::strlen(short_) : long_.size();
}

}  // namespace podwright
