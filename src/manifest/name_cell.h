// A capsule name in a cell of the block manifest's tables, written so that
// a Markdown renderer with tables (GitHub's, cmark-gfm, pandoc's gfm) shows
// the name and keeps the table's shape whatever bytes it holds. Every name is a
// code span:
//
//   - "|" is written "\|": table rows are split at every unescaped "|", even
//     inside a code span, and the escape gives the span a plain "|";
//   - the span is fenced by one backtick more than the longest run of
//     backticks in the name, so none of them can close it early, with one
//     space inside each fence when the name begins or ends with a backtick
//     (the renderer drops those two spaces again);
//   - the bytes every message shows as \x escapes (control bytes, bytes
//     outside well-formed UTF-8, bidirectional controls, the backslash; see
//     text/display_form.h) are shown so here too: a line feed would end the
//     row and one broken UTF-8 byte the whole table, and with no backslash
//     of the name left, none can turn the "\|" before it into "\\" and a
//     border (as pandoc reads it).
//
//   core:init.4th    `core:init.4th`
//   a|b.4th          `a\|b.4th`
//   x`y.4th          ``x`y.4th``
//   `q.4th           `` `q.4th ``
//   tab<09>.4th      `tab\x09.4th`
//   \|.4th           `\x5c\|.4th`
//
// A name without any of these is written as `name`, exactly as before.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/display_form.h"

namespace podwright {

// Room write_name_cell needs for a name of `size` bytes: two fences of at
// most size + 1 backticks, two spaces, and at most four bytes per name byte.
constexpr std::size_t name_cell_capacity(std::size_t size) {
  return 2 * (size + 1) + 2 + display_form_capacity(size);
}

// Writes the code span for `name` to `out`, which must have room for
// name_cell_capacity(name.size()) bytes; returns the end of the text.
char* write_name_cell(std::string_view name, char* out);

}  // namespace podwright
