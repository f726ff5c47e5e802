#include "manifest/name_cell.h"

#include <algorithm>
#include <cstring>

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
  while (!name.empty()) {
    const std::size_t length = shown_character_length(name);
    if (length == 0) {
      out = write_byte_escape(static_cast<unsigned char>(name[0]), out);
      name.remove_prefix(1);
      continue;
    }
    if (name[0] == '|') *out++ = '\\';
    std::memcpy(out, name.data(), length);
    out += length;
    name.remove_prefix(length);
  }
  if (padded) *out++ = ' ';
  return std::fill_n(out, fence, '`');
}

}  // namespace podwright
