// How a path splits into its folder and its file name, how the two join,
// and where a chain of links leads: the one answer every module uses, so
// that "out.c", "/out.c" and "a/b/out.c" are taken alike everywhere.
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

// The file name part of `path`: what follows its last slash.
inline std::string_view name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file `name` in `folder` as folder_of gives it: a bare name in ".",
// so that a path given bare is shown bare.
inline std::string join_path(std::string_view folder, std::string_view name) {
  if (folder == ".") return std::string(name);
  std::string path(folder == "/" ? std::string_view() : folder);
  path += '/';
  path += name;
  return path;
}

// Where following the links from a path ended.
struct LinkEnd {
  std::string path;  // the last path reached
  int error = 0;     // 0 when it is no link; else why it could not be
                     // followed further (ENOENT: nothing is there yet)
};

// Follows the link at `path`, and the links it leads to, as far as the
// system itself would (ELOOP past that), each relative target taken from
// its own link's folder.
LinkEnd follow_links(std::string path);

}  // namespace podwright
