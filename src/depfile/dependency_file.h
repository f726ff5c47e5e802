// The dependency file of --depfile: what a run read, as a make rule, in the
// form `gcc -MD -MP` writes, which make, Ninja, CMake (DEPFILE) and Meson
// (depfile:) all follow: one rule, a prerequisite a line, then an empty rule
// per prerequisite so that make goes on when a listed file is removed.
/*
   build/caps.c: \
    caps \
    caps/core \
    caps/core/init.4th

   caps:

   caps/core:

   caps/core/init.4th:
*/
// Names reach make and Ninja as syntax, so only paths that every reader gets
// back exactly are written: ASCII letters, digits, "._-+,@/", bytes
// 0x80-0xFF, and space (as "\ "). make and Ninja disagree on how, or
// whether, any other byte can be escaped ("#", "$", ":", "%", "\", ...), and
// CMake's Ninja generator rewrites the file and loses such escapes. Two
// shapes of those bytes are misread as well, by GNU make (4.3):
//   - a path that ends in a space: its "\ " before the line's " \" reads as
//     an escaped line end, so the name loses its space and runs into the
//     next one;
//   - a path that, once make has dropped every leading "./" and the slashes
//     after it, is a single name beginning with "." (".IGNORE", ".SILENT",
//     ".c", ".c.o", ".sh"): make takes it for a special target or a suffix
//     rule, which changes how the whole Makefile builds. "." and ".." are
//     plain folders to make.
// A path with such a byte or shape is left out, and a path that never
// exists (the dependency file's own path with ".unlisted") is listed
// instead, so that the build tool runs podwright at every build while such a
// name is in the tree. A path that is "./" and slashes alone ("./", ".//",
// "././") would be read as no name at all, and is written as ".".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace podwright {

struct SourceTree;
class WalkInputs;

bool is_listable(std::string_view path);

// When the stand-in path is listed.
enum class Unlisted {
  kOnlyUnlistable,  // when some input cannot be listed
  kAlways,          // also when some input is missing from `inputs`
};

// The rules for `target` on `inputs`; `unlisted` stands in for the inputs
// that cannot be listed.
std::string dependency_rules(std::string_view target, std::span<const std::string> inputs,
                             std::string_view unlisted, Unlisted when = Unlisted::kOnlyUnlistable);

// Before a run writes anything: prints the error and returns false when
// `depfile` or `output` cannot be named in a dependency file, or when
// `depfile` is the output itself or lies inside `tree`.
bool dependency_file_usable(const SourceTree& tree, const char* depfile, const char* output);

// Before a run writes anything, after dependency_file_usable: prints the
// error and returns false when `stamp` cannot be named in a dependency file,
// or is the output, the dependency file, or lies inside the capsule tree
// (where the next run would collect it as a capsule).
bool stamp_usable(const SourceTree& tree, const char* stamp, const char* depfile,
                  const char* output);

// After the walk, before the output is written: writes the rules of
// `output` (the stamp, when one is given) on what the walk read (`walked`),
// whole, keeping an unchanged file as it is. Prints the error and returns
// false when it cannot.
bool write_dependency_file(const char* depfile, const char* output, const WalkInputs& walked);

// The same when `depfile` is given, true when it is not. The dependency
// file goes first, and a run whose dependency file fails writes no output:
// make and Ninja trust an output by the dates of what its dependency file
// names, so a new output beside an old list (missing a capsule this run
// added) would be trusted while that capsule changes. The other way round,
// a new list beside the previous output, or beside none, names files newer
// than that output and costs at most one more run; an output left unchanged
// at its old date stays older than what changed, so it is no shortcut.
bool write_dependency_file_first(const char* depfile, const char* output, const WalkInputs& walked);

}  // namespace podwright
