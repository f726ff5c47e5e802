// Where a path's folder is: the one answer every module uses, so that
// "out.c", "/out.c" and "a/b/out.c" are split alike everywhere.
#pragma once

#include <string>
#include <string_view>

namespace podwright {

// The folder part of `path`: "." when it has none, "/" for a file at the
// root.
inline std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

}  // namespace podwright
