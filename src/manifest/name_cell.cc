#include "manifest/name_cell.h"

#include <algorithm>

namespace podwright {
namespace {

std::size_t longest_backtick_run(std::string_view name) {
  std::size_t longest = 0, run = 0;
  for (char c : name) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

char* write_name_cell(std::string_view name, char* out) {
  const std::size_t fence = longest_backtick_run(name) + 1;
  const bool padded = !name.empty() && (name.front() == '`' || name.back() == '`');
  out = std::fill_n(out, fence, '`');
  if (padded) *out++ = ' ';
  // "|" is one byte of its own in UTF-8, so cutting the name there changes
  // nothing about how the bytes around it are shown.
  for (std::size_t bar = name.find('|');; bar = name.find('|')) {
    out = write_display_form(name.substr(0, bar), out);
    if (bar == std::string_view::npos) break;
    *out++ = '\\';
    *out++ = '|';
    name.remove_prefix(bar + 1);
  }
  if (padded) *out++ = ' ';
  return std::fill_n(out, fence, '`');
}

}  // namespace podwright
