// emit_escaped_name, differentially: a C compiler must read the emitted
// literal back as the name, byte for byte. The decoder below applies what a
// strict ISO C compiler applies: trigraph replacement first, then
// concatenation of adjacent string literals, simple, octal and hex escapes
// (a hex escape takes every hex digit that follows).
//
// The same name's display form (the comments, the manifest, every message)
// must be safe for a terminal and exact: no control byte, no byte outside
// well-formed UTF-8 and no bidirectional control left, every backslash the
// start of a \x escape, and replacing each escape by its byte gives the name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "block_reference.h"
#include "capsules/capsule_source.h"
#include "limits/fixed_limits.h"
#include "text/display_form.h"
#include "text/output_buffer.h"

namespace {

using podwright::fuzz::check;
using podwright::fuzz::fail;

std::string replace_trigraphs(const std::string& source) {
  static constexpr char kFrom[] = "=(/)'<!>-";
  static constexpr char kTo[] = "#[\\]^{|}~";
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '?' && i + 2 < source.size() && source[i + 1] == '?') {
      if (const char* hit = std::strchr(kFrom, source[i + 2]); hit && *hit) {
        out += kTo[hit - kFrom];
        i += 2;
        continue;
      }
    }
    out += source[i];
  }
  return out;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

std::optional<char> simple_escape(char c) {
  switch (c) {
    case '\'':
      return '\'';
    case '"':
      return '"';
    case '?':
      return '?';
    case '\\':
      return '\\';
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return std::nullopt;
  }
}

// The bytes of a sequence of adjacent string literals; fails the run on
// anything a compiler would reject or read differently from a plain name.
std::string decode_literals(const std::string& source) {
  std::string text = replace_trigraphs(source);
  std::string value;
  std::size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    check(text[i] == '"', "only string literals are emitted");
    any = true;
    ++i;
    for (;;) {
      check(i < text.size(), "literal is closed");
      char c = text[i++];
      if (c == '"') break;
      unsigned char u = static_cast<unsigned char>(c);
      check(u >= 0x20 && u <= 0x7E, "raw bytes in a literal are printable ASCII");
      if (c != '\\') {
        value += c;
        continue;
      }
      check(i < text.size(), "escape is complete");
      char e = text[i++];
      unsigned int byte = 0;
      if (auto simple = simple_escape(e)) {
        byte = static_cast<unsigned char>(*simple);
      } else if (e >= '0' && e <= '7') {
        byte = static_cast<unsigned int>(e - '0');
        for (int n = 1; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n) {
          byte = byte * 8 + static_cast<unsigned int>(text[i++] - '0');
        }
        check(byte <= 0xFF, "octal escape fits a byte");
      } else if (e == 'x') {
        check(i < text.size() && is_hex(text[i]), "hex escape has a digit");
        while (i < text.size() && is_hex(text[i])) {
          byte = byte * 16 + static_cast<unsigned int>(hex_value(text[i++]));
          check(byte <= 0xFF, "hex escape fits a byte");
        }
      } else {
        fail("unknown escape");
      }
      check(byte != 0, "no zero byte inside the name");
      value += static_cast<char>(byte);
    }
  }
  check(any, "at least one literal");
  return value;
}

// One stream and one buffer for the whole run: a fresh 1 MiB OutputBuffer per
// input would cost more than everything else the target does.
std::string emitted(const char* name) {
  static char* text = nullptr;
  static std::size_t text_size = 0;
  static std::FILE* stream = open_memstream(&text, &text_size);
  static podwright::OutputBuffer out(stream);
  check(stream != nullptr, "open_memstream");
  std::rewind(stream);
  podwright::emit_escaped_name(out, name);
  out.flush();
  check(std::fflush(stream) == 0, "fflush");
  return std::string(text, text_size);
}

// The scalar value of the well-formed UTF-8 character at `text[i]`, and its
// length; fails the run on anything else. Decoded by bit counting, unlike
// the table of second-byte ranges the tool uses.
std::pair<char32_t, std::size_t> decode_character(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t ones = 0;  // leading one bits of the lead byte
  while (ones < 8 && (lead & (0x80 >> ones)) != 0) ++ones;
  check(ones != 1, "no stray continuation byte is shown raw");
  check(ones <= 4, "no byte F8 to FF is shown raw");
  const std::size_t length = ones == 0 ? 1 : ones;
  check(i + length <= text.size(), "no cut character is shown raw");
  char32_t c = length == 1 ? lead : lead & (0x7F >> ones);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    check((next & 0xC0) == 0x80, "no broken character is shown raw");
    c = c << 6 | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  check(c >= kSmallest[length], "no overlong form is shown raw");
  check(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF), "no surrogate or value past U+10FFFF");
  return {c, length};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  check(c >= 'a' && c <= 'f', "escapes use lower-case hexadecimal digits");
  return c - 'a' + 10;
}

void check_display_form(const std::string& name) {
  std::string form(podwright::display_form_capacity(name.size()), '\0');
  form.resize(
      static_cast<std::size_t>(podwright::write_display_form(name, form.data()) - form.data()));
  std::string read_back;
  for (std::size_t i = 0; i < form.size();) {
    if (form[i] == '\\') {
      check(i + 3 < form.size() && form[i + 1] == 'x', "a backslash starts an escape");
      read_back += static_cast<char>(hex_digit(form[i + 2]) * 16 + hex_digit(form[i + 3]));
      i += 4;
      continue;
    }
    const auto [c, length] = decode_character(form, i);
    check(c >= 0x20 && (c < 0x7F || c > 0x9F), "no C0 or C1 control or DEL is shown raw");
    const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
    check(!bidi, "no bidirectional control is shown raw");
    read_back.append(form, i, length);
    i += length;
  }
  check(read_back == name, "the display form reads back as the name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Capsule names are 1 to 511 bytes and carry no zero byte.
  std::size_t length = 0;
  while (length < size && length < podwright::kMaxNameLength && data[length] != 0) ++length;
  if (length == 0) return 0;
  std::string name(reinterpret_cast<const char*>(data), length);
  // Exact size with its zero byte, so reading past the terminator is reported.
  std::unique_ptr<char[]> terminated(new char[length + 1]);
  std::memcpy(terminated.get(), data, length);
  terminated[length] = '\0';

  std::string literal = emitted(terminated.get());
  check(decode_literals(literal) == name, "literal reads back as the name");
  check_display_form(name);
  return 0;
}
