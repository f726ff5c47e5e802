// emit_escaped_name, differentially: a C compiler must read the emitted
// literal back as the name, byte for byte. The decoder below applies what a
// strict ISO C compiler applies: trigraph replacement first, then
// concatenation of adjacent string literals, simple, octal and hex escapes
// (a hex escape takes every hex digit that follows).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "block_reference.h"
#include "capsules/capsule_source.h"
#include "capsules/output_buffer.h"
#include "tree/limits.h"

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
  return 0;
}
