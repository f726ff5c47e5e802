/*
 * Quotes a byte string as a C literal: quotes and backslashes get a backslash, and control and
 * non-ASCII bytes get a two-digit hex escape.
 */
#include "capsules/name_literal.h"

namespace podwright {
namespace {

bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string c_string_literal(std::string_view name) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string literal = "\"";
  bool after_hex_escape = false;
  unsigned char previous = 0;
  for (unsigned char c : name) {
    // A hex escape swallows every hex digit after it, so \xc3 followed by a would read as one
    // escape; "" closes the literal and reopens it.
    if (after_hex_escape && is_hex_digit(c)) literal += "\"\"";
    after_hex_escape = false;
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      literal += "\\x";
      literal += kDigits[c >> 4];
      literal += kDigits[c & 15];
      after_hex_escape = true;
    } else if (c == '?' && previous == '?') {
      literal += "\\?";
    } else {
      literal += static_cast<char>(c);
    }
    previous = c;
  }
  literal += '"';
  return literal;
}

}  // namespace podwright
