// Capsule names where people read them: in the comments of the generated
// source, and (inside a code span) in the block manifest. A name may hold
// any byte but the zero byte and "/". Three kinds of bytes would break those
// readers or mislead whoever looks, so each of them is shown as the four
// characters "\x" and two lower-case hexadecimal digits:
//
//   - control bytes (below 0x20) and 0x7F: a line feed or carriage return
//     ends a manifest row, an escape sequence rewrites a terminal;
//   - bytes outside well-formed UTF-8 (stray continuation bytes, cut or
//     overlong sequences, surrogates, anything above U+10FFFF): one of them
//     makes a Markdown renderer give up on the whole table;
//   - every byte of the bidirectional controls U+061C, U+200E, U+200F,
//     U+202A-U+202E and U+2066-U+2069, which reorder the text around them
//     so that what is read is not what is there; gcc rejects a source that
//     holds an unpaired one (-Wbidi-chars).
//
// Everything else, ordinary UTF-8 included, stands as it is:
//
//   core:init.4th                core:init.4th
//   caf<C3><A9>.4th              café.4th
//   tab<09>9.4th                 tab\x099.4th
//   bidi-<E2><80><AE>-evil.bin   bidi-\xe2\x80\xae-evil.bin
//   <C0><AF>.bin                 \xc0\xaf.bin          (an overlong "/")
//
// The shown form is for eyes, not for reading back: a name that holds the
// four characters \x41 looks like one that holds 0x41. The exact name is in
// the generated source's string literals.
#pragma once

#include <cstddef>
#include <string_view>

namespace podwright {

// Room write_readable_name needs for a name of `size` bytes.
constexpr std::size_t readable_name_capacity(std::size_t size) { return 4 * size; }

// The number of bytes at the start of `text` that make one character shown
// as it stands (1 to 4), or 0 when its first byte is shown escaped. `text`
// must not be empty.
std::size_t shown_character_length(std::string_view text);

// Writes "\x" and the byte's two lower-case hexadecimal digits; returns the
// end of the four characters.
char* write_byte_escape(unsigned char byte, char* out);

// Writes `name` in its shown form to `out`, which must have room for
// readable_name_capacity(name.size()) bytes; returns the end of the text.
char* write_readable_name(std::string_view name, char* out);

}  // namespace podwright
