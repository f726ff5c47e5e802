#include "depfile/dependency_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "depfile/walk_inputs.h"
#include "os/path.h"
#include "output/output_file.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/inside_tree.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

bool is_listable_byte(unsigned char byte) {
  if (byte >= 0x80) return true;
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
    return true;
  switch (byte) {
    case '.':
    case '_':
    case '-':
    case '+':
    case ',':
    case '@':
    case '/':
    case ' ':
      return true;
    default:
      return false;
  }
}

void append_escaped(std::string& text, std::string_view path) {
  for (char byte : path) {
    if (byte == ' ') text += '\\';
    text += byte;
  }
}

// The path as make reads it: without its leading "./" and the slashes that
// follow each.
std::string_view without_leading_dot_slashes(std::string_view path) {
  while (path.starts_with("./")) {
    path.remove_prefix(2);
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  return path;
}

// A single name beginning with "." once make has read it: a special target
// or a suffix rule to make.
bool reads_as_dot_target(std::string_view path) {
  const std::string_view read = without_leading_dot_slashes(path);
  return read.starts_with('.') && read != "." && read != ".." &&
         read.find('/') == std::string_view::npos;
}

// How `path` is written: "." for the current folder spelled with "./" alone.
std::string_view written_form(std::string_view path) {
  return without_leading_dot_slashes(path).empty() ? std::string_view(".") : path;
}

}  // namespace

bool is_listable(std::string_view path) {
  if (path.empty() || path.ends_with(' ') || reads_as_dot_target(path)) return false;
  for (char byte : path) {
    if (!is_listable_byte(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}

std::string dependency_rules(std::string_view target, std::span<const std::string> inputs,
                             std::string_view unlisted, Unlisted when) {
  std::string listed;  // the prerequisites, escaped, each with its line feed
  bool any_unlisted = when == Unlisted::kAlways;
  auto add = [&](std::string_view path) {
    listed += ' ';
    append_escaped(listed, path);
    listed += '\n';
  };
  for (const std::string& input : inputs) {
    if (is_listable(input)) {
      add(written_form(input));
    } else {
      any_unlisted = true;
    }
  }
  if (any_unlisted) add(unlisted);

  std::string text;
  append_escaped(text, written_form(target));
  text += ":";
  std::size_t start = 0;
  while (start < listed.size()) {
    std::size_t end = listed.find('\n', start);
    text += " \\\n";
    text.append(listed, start, end - start);
    start = end + 1;
  }
  text += '\n';
  start = 0;
  while (start < listed.size()) {
    std::size_t end = listed.find('\n', start);
    text += '\n';
    text.append(listed, start + 1, end - start - 1);
    text += ":\n";
    start = end + 1;
  }
  return text;
}

namespace {

std::string real_path(const char* path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// The path with its folder's links followed, and the file's own link too,
// so that two spellings of one file compare equal; the path as given when
// its folder cannot be found either. A link to a file not yet written is
// followed to where the write would land: an output or dependency file
// written through it creates that file.
std::string resolved_path(const char* path) {
  std::string real = real_path(path);
  if (!real.empty()) return real;
  // Nothing there yet, or a link that leads nowhere yet: where the links
  // end, in its folder's one spelling.
  const std::string given = follow_links(path).path;
  real = real_path(given.c_str());
  if (!real.empty()) return real;
  const std::string folder = real_path(folder_of(given).c_str());
  if (folder.empty()) return given;
  return join_path(folder, name_of(given));
}

bool same_file(const char* a, const char* b) {
  struct stat first, second;
  if (stat(a, &first) == 0 && stat(b, &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  return resolved_path(a) == resolved_path(b);
}

// Whether make and Ninja can read `path` back from a dependency file;
// says why not when they cannot.
bool listable_or_say(const char* path) {
  if (is_listable(path)) return true;
  print_error(
      "cannot name '%s' in the dependency file: make and Ninja cannot "
      "read it back",
      Shown(path).c_str());
  return false;
}

void refuse(const char* depfile, const char* reason) {
  print_error("cannot use '%s' as the dependency file: %s", Shown(depfile).c_str(), reason);
}

}  // namespace

bool dependency_file_usable(const SourceTree& tree, const char* depfile, const char* output) {
  if (!listable_or_say(output) || !listable_or_say(depfile)) return false;
  if (same_file(depfile, output)) {
    refuse(depfile, "it is the output file");
    return false;
  }
  if (inside_tree(tree, depfile)) {
    refuse(depfile, "it lies inside the capsule tree");
    return false;
  }
  return true;
}

bool stamp_usable(const SourceTree& tree, const char* stamp, const char* depfile,
                  const char* output) {
  auto refuse_stamp = [&](const char* reason) {
    print_error("cannot use '%s' as the stamp: %s", Shown(stamp).c_str(), reason);
    return false;
  };
  if (!listable_or_say(stamp)) return false;
  if (same_file(stamp, output)) return refuse_stamp("it is the output file");
  if (same_file(stamp, depfile)) return refuse_stamp("it is the dependency file");
  if (inside_tree(tree, stamp)) return refuse_stamp("it lies inside the capsule tree");
  return true;
}

bool write_dependency_file(const char* depfile, const char* output, const WalkInputs& walked) {
  const std::string unlisted = std::string(depfile) + ".unlisted";
  // A list that misses an input must still send the build tool back here.
  const std::string text =
      dependency_rules(output, walked.inputs(), unlisted,
                       walked.complete() ? Unlisted::kOnlyUnlistable : Unlisted::kAlways);
  // What a dependency file written in place holds when its write fails
  // part way: the output on a file that never exists, so that make and
  // Ninja run podwright again (output/in_place_file.h).
  const std::string fallback = dependency_rules(output, {}, unlisted, Unlisted::kAlways);
  OutputFile file(depfile, KeepUnchanged{});
  file.keep_whole_in_place(text.size(), fallback);
  return file.write([&](std::FILE* out) { std::fwrite(text.data(), 1, text.size(), out); });
}

bool write_dependency_file_first(const char* depfile, const char* output,
                                 const WalkInputs& walked) {
  return depfile == nullptr || write_dependency_file(depfile, output, walked);
}

}  // namespace podwright
