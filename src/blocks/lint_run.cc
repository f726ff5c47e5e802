#include "blocks/lint_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "blocks/block_format.h"
#include "text/display_form.h"
#include "text/output_buffer.h"
#include "tree/file_contents.h"

namespace podwright {

namespace {

// The report on standard error, gathered file by file: one write for each
// file's lines (its violations, warnings and result line), or one for each
// kReportPiece of them, never cutting a line. An interrupted run may lose
// the lines of the file it was on; lint writes no file, so that is all it
// loses, and it needs no signal handler.
OutputBuffer& report() {
  static OutputBuffer buffer(stderr, kReportPiece);
  return buffer;
}

// Large enough that the system calls cost little, small enough that a piece
// is still in cache when it is examined.
constexpr std::uint64_t kReadPiece = 64 << 10;

}  // namespace

void LintRun::result(const char* walk_path, std::int64_t violations) {
  if (violations == 0) {
    report().appendf("  PASS: %s\n", Shown(walk_path).c_str());
    return;
  }
  report().appendf("  FAIL: %s  (%" PRId64 " violation%s)\n", Shown(walk_path).c_str(), violations,
                   violations == 1 ? "" : "s");
  tally_.lint_errors += violations;
  ++tally_.lint_failing;
}

void LintRun::read_file(const WalkEntry& entry) {
  const char* const walk_path = entry.path;
  // Examined piece by piece as it is read, in one buffer for every file, so
  // that no file's pages are faulted in afresh.
  BlockValidation validation(walk_path, report(), LintWarnings::kOn);
  const std::uint64_t written_before = report().written();
  const FileBytes file = read_file_in_pieces(
      walk_path, reused_file_buffer, kReadPiece,
      [&](std::span<const unsigned char> window, std::size_t fresh, bool last) {
        return validation.take(window, fresh, last);
      },
      final_link_at(entry.level));
  // A file that could not be read whole gets only its error, as it did when
  // it was read before it was examined; the messages of the part read are
  // dropped unless the report had to be written on meanwhile.
  if (file.status != ReadStatus::kOk && report().written() == written_before) report().discard();
  if (file.status == ReadStatus::kCannotOpen) {
    report().appendf("  ERROR: cannot open '%s': %s\n", Shown(walk_path).c_str(),
                     std::strerror(file.error));
    ++tally_.lint_errors;
    return;
  }
  ++tally_.lint_files;
  switch (file.status) {
    case ReadStatus::kEmpty:
      report().appendf("  PASS: %s  (empty)\n", Shown(walk_path).c_str());
      break;
    case ReadStatus::kOutOfMemory:
    case ReadStatus::kShortRead:
      report().appendf("  ERROR: read failed '%s': %s\n", Shown(walk_path).c_str(),
                       std::strerror(file.error));
      ++tally_.lint_errors;
      break;
    case ReadStatus::kOk:
      result(walk_path, validation.violations());
      break;
    case ReadStatus::kCannotOpen:
      break;
  }
}

int LintRun::on_file(const WalkEntry& entry) {
  if (!is_block_file(entry.path)) return 0;
  read_file(entry);
  report().flush();
  return 0;
}

// Lint goes on past every fault, so that one run shows them all.
int LintRun::on_unreadable(const char* walk_path, int error) {
  report().appendf("  ERROR: cannot read '%s': %s\n", Shown(walk_path).c_str(),
                   std::strerror(error));
  report().flush();
  ++tally_.lint_errors;
  return 0;
}

int LintRun::on_out_of_memory(const char* walk_path) {
  report().appendf("  ERROR: read failed '%s': %s\n", Shown(walk_path).c_str(),
                   std::strerror(ENOMEM));
  report().flush();
  ++tally_.lint_errors;
  return 0;
}

bool lint_failed(std::int64_t failing, std::int64_t errors) { return failing > 0 || errors > 0; }

void write_lint_summary(std::FILE* out, std::int64_t files, std::int64_t failing,
                        std::int64_t errors) {
  std::fprintf(out,
               "podwright lint: %" PRId64 " file(s), %" PRId64 " failing, %" PRId64
               " violation(s)  [%s]\n",
               files, failing, errors, lint_failed(failing, errors) ? "FAIL" : "ALL PASS");
}

}  // namespace podwright
