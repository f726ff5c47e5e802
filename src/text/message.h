// The one place that spells the prefix of the tool's messages. Each call
// site keeps the whole text of its message, so a reader sees it where the
// problem is found; the prefix and the line feed are added here, and cannot
// drift between messages:
//
//   print_error("cannot open '%s': %s", Shown(walk_path).c_str(), std::strerror(error));
//
// writes "podwright: ERROR: cannot open 'a.bin': Permission denied" and a
// line feed to standard error. Names in a message go through Shown (see
// text/display_form.h). Lint's summary lines have formats of their own.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace podwright {

class OutputBuffer;

inline constexpr char kErrorPrefix[] = "podwright: ERROR: ";
inline constexpr char kWarningPrefix[] = "podwright: WARNING: ";

// To standard error.
__attribute__((format(printf, 1, 2))) void print_error(const char* format, ...);

// The lines that tell how a run goes (scanning, a capsule collected, the
// count, the file written), to standard error as they stand, with no prefix
// added; none under --quiet, which a build gives so that its log holds only
// what a developer must read. A run makes one and hands it down.
class ProgressLines {
 public:
  explicit ProgressLines(bool shown) : shown_(shown) {}

  __attribute__((format(printf, 2, 3))) void print_progress(const char* format, ...) const;

 private:
  bool shown_;
};

__attribute__((format(printf, 1, 2))) void print_warning(const char* format, ...);

// To `stream`, for the block validator, whose caller picks where its
// messages go.
__attribute__((format(printf, 2, 3))) void print_error_to(std::FILE* stream, const char* format,
                                                          ...);
__attribute__((format(printf, 2, 3))) void print_warning_to(std::FILE* stream, const char* format,
                                                            ...);
__attribute__((format(printf, 2, 0))) void vprint_error_to(std::FILE* stream, const char* format,
                                                           va_list args);

// Into `out`, each message one piece, for lint, which gathers a file's
// messages before they are written.
__attribute__((format(printf, 2, 3))) void print_warning_to(OutputBuffer& out, const char* format,
                                                            ...);
__attribute__((format(printf, 2, 0))) void vprint_error_to(OutputBuffer& out, const char* format,
                                                           va_list args);

}  // namespace podwright
