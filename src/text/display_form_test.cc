#include "text/display_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

using testing::bytes;

// The buffer is exactly as large as promised, so the sanitizer build catches
// a form that outgrows it.
std::string readable(const std::string& name) {
  std::vector<char> text(display_form_capacity(name.size()));
  return std::string(text.data(), write_display_form(name, text.data()));
}

struct ShownCase {
  const char* label;
  std::string name;
  std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.label; }

class DisplayForm : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DisplayForm, ShowsTheExpectedText) {
  EXPECT_EQ(readable(GetParam().name), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    AsItStands, DisplayForm,
    ::testing::Values(ShownCase{"empty", "", ""},
                      ShownCase{"plain", "core:init.4th", "core:init.4th"},
                      ShownCase{"printable_ends", " ~", " ~"},
                      // Only the C string literal escapes a quote; a reader sees it as it is.
                      ShownCase{"quote", "say \"hi\"", "say \"hi\""},
                      ShownCase{"markdown_bytes", "|`*_<b>&amp;", "|`*_<b>&amp;"},
                      ShownCase{"utf8_two_bytes", "caf\xC3\xA9.4th", "caf\xC3\xA9.4th"},
                      ShownCase{"utf8_three_bytes", "\xE6\x97\xA5\xE6\x9C\xAC",
                                "\xE6\x97\xA5\xE6\x9C\xAC"},
                      ShownCase{"utf8_four_bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      // The first character after the C1 controls: no-break space.
                      ShownCase{"after_c1", "\xC2\xA0", "\xC2\xA0"},
                      ShownCase{"highest_two_byte", "\xDF\xBF", "\xDF\xBF"},
                      ShownCase{"lowest_three_byte", "\xE0\xA0\x80", "\xE0\xA0\x80"},
                      ShownCase{"below_surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
                      ShownCase{"above_surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
                      ShownCase{"highest_three_byte", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
                      ShownCase{"lowest_four_byte", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
                      ShownCase{"highest_scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                      // Neighbours of the bidirectional controls are ordinary characters.
                      ShownCase{"before_alm", "\xD8\x9B", "\xD8\x9B"},
                      ShownCase{"after_alm", "\xD8\x9D", "\xD8\x9D"},
                      ShownCase{"zero_width_joiner", "\xE2\x80\x8D", "\xE2\x80\x8D"},
                      ShownCase{"hyphen_after_rlm", "\xE2\x80\x90", "\xE2\x80\x90"},
                      ShownCase{"paragraph_separator", "\xE2\x80\xA9", "\xE2\x80\xA9"},
                      ShownCase{"narrow_space_after_rlo", "\xE2\x80\xAF", "\xE2\x80\xAF"},
                      ShownCase{"before_lri", "\xE2\x81\xA5", "\xE2\x81\xA5"},
                      ShownCase{"after_pdi", "\xE2\x81\xAA", "\xE2\x81\xAA"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Escaped, DisplayForm,
    ::testing::Values(
        ShownCase{"control_0x01", bytes({'a', 0x01, 'z'}), "a\\x01z"},
        ShownCase{"tab_lf_cr", "a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        ShownCase{"escape_sequence", "a\x1B[31m", "a\\x1b[31m"},
        ShownCase{"control_0x1f", bytes({0x1F}), "\\x1f"},
        ShownCase{"delete", bytes({'a', 0x7F}), "a\\x7f"},
        // The C1 controls, each of their two bytes: U+009B is the one-character
        // form of ESC [ on terminals that read it.
        ShownCase{"c1_first_u0080", "\xC2\x80", "\\xc2\\x80"},
        ShownCase{"c1_csi_u009b",
                  "a\xC2\x9B"
                  "2J",
                  "a\\xc2\\x9b2J"},
        ShownCase{"c1_last_u009f", "\xC2\x9F", "\\xc2\\x9f"},
        ShownCase{"raw_0x9b", bytes({0x9B, '2', 'J'}), "\\x9b2J"},
        // Every "\x" of a shown form is an escape: a backslash of the text is one.
        ShownCase{"backslash", "a\\b", "a\\x5cb"}, ShownCase{"looks_escaped", "\\x41", "\\x5cx41"},
        ShownCase{"backslash_pipe", "\\|.4th", "\\x5c|.4th"},
        ShownCase{"trailing_backslash", "a\\", "a\\x5c"},
        ShownCase{"lone_continuation", bytes({0x80, 'a', 0xBF}), "\\x80a\\xbf"},
        ShownCase{"overlong_slash", bytes({0xC0, 0xAF}), "\\xc0\\xaf"},
        ShownCase{"overlong_c1", bytes({0xC1, 0xBF}), "\\xc1\\xbf"},
        ShownCase{"overlong_three_byte", bytes({0xE0, 0x9F, 0xBF}), "\\xe0\\x9f\\xbf"},
        ShownCase{"first_surrogate", bytes({0xED, 0xA0, 0x80}), "\\xed\\xa0\\x80"},
        ShownCase{"last_surrogate", bytes({0xED, 0xBF, 0xBF}), "\\xed\\xbf\\xbf"},
        ShownCase{"overlong_four_byte", bytes({0xF0, 0x8F, 0xBF, 0xBF}), "\\xf0\\x8f\\xbf\\xbf"},
        ShownCase{"above_u10ffff", bytes({0xF4, 0x90, 0x80, 0x80}), "\\xf4\\x90\\x80\\x80"},
        ShownCase{"lead_f5", bytes({0xF5, 0x80, 0x80, 0x80}), "\\xf5\\x80\\x80\\x80"},
        ShownCase{"bytes_f8_fe_ff", bytes({0xF8, 0xFE, 0xFF}), "\\xf8\\xfe\\xff"},
        // A cut sequence escapes only its own bytes; what follows stands.
        ShownCase{"lead_then_ascii", bytes({0xC3, 'A'}), "\\xc3A"},
        ShownCase{"lead_at_end", bytes({'a', 0xC3}), "a\\xc3"},
        ShownCase{"three_byte_cut_at_end", bytes({0xE2, 0x82}), "\\xe2\\x82"},
        ShownCase{"three_byte_broken", bytes({0xE2, 0x28, 0xA1}), "\\xe2(\\xa1"},
        ShownCase{"four_byte_cut", bytes({0xF0, 0x9F, 0x98, 'x'}), "\\xf0\\x9f\\x98x"},
        ShownCase{"valid_after_broken", bytes({0xC3, 0xC3, 0xA9}), "\\xc3\xC3\xA9"},
        ShownCase{"alm_u061c", "\xD8\x9C", "\\xd8\\x9c"},
        ShownCase{"lrm_u200e", "\xE2\x80\x8E", "\\xe2\\x80\\x8e"},
        ShownCase{"rlm_u200f", "\xE2\x80\x8F", "\\xe2\\x80\\x8f"},
        ShownCase{"lre_u202a", "\xE2\x80\xAA", "\\xe2\\x80\\xaa"},
        ShownCase{"rlo_u202e", "bidi-\xE2\x80\xAE-evil.bin", "bidi-\\xe2\\x80\\xae-evil.bin"},
        ShownCase{"lri_u2066", "\xE2\x81\xA6", "\\xe2\\x81\\xa6"},
        ShownCase{"pdi_u2069", "\xE2\x81\xA9", "\\xe2\\x81\\xa9"},
        ShownCase{"escape_then_hex_digit", "\t9", "\\x099"},
        ShownCase{"every_escape_lower_case", bytes({0xAB}), "\\xab"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.label; });

std::string utf8_of(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800)
    return bytes(
        {static_cast<unsigned char>(0xC0 | c >> 6), static_cast<unsigned char>(0x80 | (c & 0x3F))});
  if (c < 0x10000) {
    return bytes({static_cast<unsigned char>(0xE0 | c >> 12),
                  static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                  static_cast<unsigned char>(0x80 | (c & 0x3F))});
  }
  return bytes({static_cast<unsigned char>(0xF0 | c >> 18),
                static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F)),
                static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                static_cast<unsigned char>(0x80 | (c & 0x3F))});
}

bool is_bidi_control(char32_t c) {
  static constexpr char32_t kControls[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                           0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
  for (char32_t control : kControls) {
    if (c == control) return true;
  }
  return false;
}

std::string all_escaped(const std::string& name) {
  std::string text;
  for (unsigned char c : name) {
    char escape[4];
    text.append(escape, write_byte_escape(c, escape));
  }
  return text;
}

bool is_escaped_character(char32_t c) {
  return c < 0x20 || c == '\\' || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c);
}

// Every character there is, from its encoding: shown whole, or (the twelve
// bidirectional controls, the C0 and C1 controls, DEL and the backslash)
// escaped byte by byte.
TEST(DisplayForm, EveryScalarValue) {
  int wrong = 0;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string name = utf8_of(c);
    const bool escaped = is_escaped_character(c);
    if (readable(name) != (escaped ? all_escaped(name) : name) && ++wrong <= 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " shown as "
                    << readable(name);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Every two-byte string, and every three-byte string with a three-byte lead:
// it stands whole exactly when it is the shortest encoding of a character
// that is not a surrogate, a control or a bidirectional control; otherwise
// its first byte is escaped.
TEST(DisplayForm, EveryShortByteString) {
  int wrong = 0;
  auto check = [&](const std::string& name, char32_t decoded) {
    const bool whole = utf8_of(decoded) == name && !(decoded >= 0xD800 && decoded <= 0xDFFF) &&
                       !is_escaped_character(decoded);
    const std::string shown = readable(name);
    const bool ok = whole ? shown == name : shown.rfind(all_escaped(name.substr(0, 1)), 0) == 0;
    if (!ok && ++wrong <= 5) {
      ADD_FAILURE() << testing::hex_of(name) << " shown as " << testing::hex_of(shown);
    }
  };
  for (unsigned a = 0xC0; a <= 0xFF; ++a) {
    for (unsigned b = 0; b <= 0xFF; ++b) {
      check(bytes({static_cast<unsigned char>(a), static_cast<unsigned char>(b)}),
            (a & 0x1F) << 6 | (b & 0x3F));
    }
  }
  for (unsigned a = 0xE0; a <= 0xEF; ++a) {
    for (unsigned b = 0; b <= 0xFF; ++b) {
      for (unsigned c = 0; c <= 0xFF; ++c) {
        check(bytes({static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                     static_cast<unsigned char>(c)}),
              (a & 0x0F) << 12 | (b & 0x3F) << 6 | (c & 0x3F));
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Replaces every "\x" and its two digits by that byte.
std::string read_back(const std::string& shown) {
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 2, "\\x") != 0) {
      text += shown[i];
      continue;
    }
    text += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
    i += 3;
  }
  return text;
}

// With the backslash escaped, no name can pass for another one.
TEST(DisplayForm, ReadsBackToTheExactBytes) {
  for (const std::string& name :
       {std::string("\\x41"), std::string("A"), std::string("\\\\x5c"), std::string("\\"),
        bytes({0xC2, 0x9B, 0x9B, 0x1B, '\\', 'x', '9', 'b'}), std::string("caf\xC3\xA9\\|")}) {
    EXPECT_EQ(read_back(readable(name)), name) << testing::hex_of(name);
  }
  EXPECT_NE(readable("\\x41"), readable("A"));
}

// What messages print: the same form, zero-terminated, however long the text.
TEST(DisplayForm, ShownForMessages) {
  for (const std::string& text : {std::string(), std::string("plain"), std::string(255, '\x1B'),
                                  std::string(256, '\\'), std::string(5000, '\xFF') + "end"}) {
    const Shown shown(text);
    EXPECT_EQ(std::string(shown.c_str()), readable(text)) << text.size() << " bytes";
    EXPECT_EQ(shown.size(), readable(text).size());
  }
}

}  // namespace
}  // namespace podwright
