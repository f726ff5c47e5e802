// Names and paths where people read them: the comments of the generated
// source, the name cells of the block manifest, and every message the tool
// writes to a terminal. A name may hold any byte but the zero byte and "/"
// (a path, or an argument, any byte but the zero byte); these kinds of bytes
// would break those readers or mislead whoever looks, so each of them is
// shown as the four characters "\x" and two lower-case hexadecimal digits:
//
//   - control bytes (below 0x20), 0x7F and the C1 controls U+0080-U+009F
//     (each of their two bytes C2 80 to C2 9F): a line feed or carriage
//     return ends a manifest row or a message line, an escape sequence (or
//     its one-character C1 form) rewrites a terminal;
//   - bytes outside well-formed UTF-8 (stray continuation bytes, cut or
//     overlong sequences, surrogates, anything above U+10FFFF): one of them
//     makes a Markdown renderer give up on the whole table, and a lone 0x9B
//     opens a control sequence on some terminals;
//   - every byte of the bidirectional controls U+061C, U+200E, U+200F,
//     U+202A-U+202E and U+2066-U+2069, which reorder the text around them
//     so that what is read is not what is there; gcc rejects a source that
//     holds an unpaired one (-Wbidi-chars);
//   - the backslash, so that every "\x" in the shown form is an escape: a
//     name that holds the four characters \x41 is shown \x5cx41, never as
//     one that holds "A".
//
// Everything else, ordinary UTF-8 included, stands as it is, so a name
// without any of these bytes is shown exactly as it is:
//
//   core:init.4th                core:init.4th
//   caf<C3><A9>.4th              café.4th
//   tab<09>9.4th                 tab\x099.4th
//   <1B>[2J.4th                  \x1b[2J.4th
//   bidi-<E2><80><AE>-evil.bin   bidi-\xe2\x80\xae-evil.bin
//   <C0><AF>.bin                 \xc0\xaf.bin          (an overlong "/")
//   a\b.4th                      a\x5cb.4th
//
// Replacing each "\x" and its two digits by that byte gives back the exact
// bytes. The generated source's string literals hold the exact name as C.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace podwright {

// Room write_display_form needs for a text of `size` bytes.
constexpr std::size_t display_form_capacity(std::size_t size) { return 4 * size; }

// The number of bytes at the start of `text` that make one character shown
// as it stands (1 to 4), or 0 when its first byte is shown escaped. `text`
// must not be empty.
std::size_t shown_character_length(std::string_view text);

// Writes "\x" and the byte's two lower-case hexadecimal digits; returns the
// end of the four characters.
char* write_byte_escape(unsigned char byte, char* out);

// Writes `text` in its display form to `out`, which must have room for
// display_form_capacity(text.size()) bytes; returns the end of the form.
char* write_display_form(std::string_view text, char* out);

// A text's display form as a zero-terminated string, for a message:
//
//   print_error("cannot open '%s': %s", Shown(walk_path).c_str(), std::strerror(error));
//
// Never throws, since messages are also written after memory ran out: when a
// long text's form cannot be allocated, it shows the form of the text's
// first bytes, then "...".
class Shown {
 public:
  explicit Shown(std::string_view text) noexcept;
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

  const char* c_str() const noexcept { return long_.empty() ? short_ : long_.c_str(); }
  std::size_t size() const noexcept;

 private:
  static constexpr std::size_t kShortRoom = 1024;
  char short_[kShortRoom];
  std::string long_;
};

}  // namespace podwright
