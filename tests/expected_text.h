// What the tool says, as the tests expect it: every message line, the
// progress and summary lines, and the fixed pieces of the block manifest,
// each spelled once. A test builds the whole expected text from these and
// compares it exactly, so changing a message of the tool means changing
// its one function here.
//
// Every function returns whole lines, newline included. Functions that
// take an `error` show it as the tool does, through strerror. Names, paths
// and other texts are passed as the tool was given them (or made them): each
// function shows them as the tool does, through shown().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace podwright::testing {

// How every message, comment and manifest cell shows a name, path or
// argument: each byte of a C0 or C1 control, DEL, the backslash, a
// bidirectional control, or a byte outside well-formed UTF-8 as "\x" and
// two lower-case hexadecimal digits; every other character as it is.
std::string shown(std::string_view text);

// --- every mode --------------------------------------------------------------

std::string scan_failed();
std::string cannot_walk(std::string_view path, int error);
// The same for a capsule directory that does not exist and whose name begins
// with '-': most likely a misspelled or misplaced option.
std::string cannot_walk_option_hint(std::string_view path, int error);
std::string refusing_to_overwrite(std::string_view path);
std::string name_too_long(std::string_view path);  // skipped with a warning
std::string cannot_create(std::string_view path, int error);
std::string failed_to_write(std::string_view path, int error);
std::string failed_to_write_standard_output(int error);
std::string bad_source_date_epoch(std::string_view value);

// How the banner's line that shows the generation time begins, in the
// generated source and in the manifest: the line an unchanged run ignores
// when SOURCE_DATE_EPOCH is unset.
std::string source_time_line_start();
std::string manifest_time_line_start();

// --- --depfile ---------------------------------------------------------------

std::string depfile_is_output(std::string_view depfile);
std::string depfile_inside_tree(std::string_view depfile);
// An output or dependency file path that make or Ninja would misread.
std::string cannot_name_in_depfile(std::string_view path);
// "cannot use '<stamp>' as the stamp: <reason>"
std::string stamp_refused(std::string_view stamp, std::string_view reason);
// The dependency file's whole text, as `gcc -MD -MP` writes it: `target` on
// each of `prerequisites` (spaces escaped), then an empty rule for each.
std::string dependency_rules(std::string_view target,
                             const std::vector<std::string>& prerequisites);
// The path that stands in for names the dependency file cannot list.
std::string unlisted_stand_in(std::string_view depfile);

// The usage text as `program` prints it (--help, or a form it does not know).
std::string usage(std::string_view program);
std::string version_line();

// Why a command line got the usage: the error line before it on standard
// error (none for an empty command line).
std::string lint_takes_one_directory();
std::string manifest_needs_directory();
std::string string_arena_takes_directory_and_output();
std::string incbin_arena_takes_directory_and_output();
std::string takes_no_arguments(std::string_view option);  // "--help" or "--version"
std::string depfile_needs_file_name();
std::string depfile_needs_writing_form();
std::string stamp_needs_file_name();
std::string stamp_needs_writing_form();
std::string stamp_needs_depfile();
std::string quiet_needs_writing_form();
std::string align_needs_value();
std::string arena_section_needs_value();
std::string option_given_twice(std::string_view option);
std::string align_not_power_of_two(std::string_view value);
std::string arena_section_unfit_name(std::string_view value);
// `reason`: the words after "'<name>': ".
inline constexpr std::string_view kWritableSection =
    "the compiler or linker makes that section writable";
std::string arena_section_reserved_name(std::string_view value, std::string_view reason);
std::string applies_only_to_capsule_source(std::string_view option);
std::string align_needs_capsule_form();
std::string arena_section_needs_capsule_form();
std::string unknown_option(std::string_view word);
std::string directory_needs_output();
std::string too_many_arguments();

// --- build mode --------------------------------------------------------------

// An XXH64 value as the tool shows it: "0x" and 16 hexadecimal digits.
std::string hash_text(std::uint64_t hash);
// The same for the XXH64 of `contents`, as progress lines show it.
std::string content_hash(std::string_view contents);

// The capsule name of a file at `relative` below the tree: '/' becomes ':'.
std::string capsule_name(std::string relative);

enum class CapsuleKind { kPayload, kInit };  // shown as [p] and [m]

std::string build_scanning(std::string_view dir);
// Before the scanning line, when the output path begins with '-'.
std::string output_named_like_option(std::string_view path);
std::string progress_line(std::string_view name, std::string_view contents,
                          CapsuleKind kind = CapsuleKind::kPayload);
std::string no_files_found(std::string_view dir);
std::string collected(int count);
std::string wrote(std::string_view path);
// The whole standard error of a build that succeeded: scanning, the given
// progress and warning lines, the empty-tree warning when `count` is 0,
// the count and the output written.
std::string build_log(std::string_view dir, std::string_view lines, int count,
                      std::string_view out);

// The refusals of --incbin-arena.
std::string incbin_inside_tree(std::string_view path);
std::string incbin_cannot_name_companion(std::string_view path);
std::string incbin_not_a_regular_file(std::string_view path);
// The one line of a run that finds another holding the lock on `folder`,
// the output's folder as given ("." for none), before it waits.
std::string waiting_for_folder_lock(std::string_view folder);

std::string skipping_empty_file(std::string_view path);
std::string build_cannot_open(std::string_view path, int error);
std::string build_cannot_read(std::string_view path, int error);
std::string failed_to_read(std::string_view path, int error);
std::string out_of_memory_reading(std::string_view path);
// A capsule read again to be written no longer holds what the walk read.
std::string capsule_changed(std::string_view path);
std::string same_capsule_name(std::string_view first, std::string_view second,
                              std::string_view name);
std::string too_many_capsules();
std::string violations_stop_build(std::string_view path, std::int64_t violations);

// --- the block format (build and lint report these alike) -------------------

std::string unterminated_line(std::string_view path, std::int64_t line);
// `preview` is the line as the message quotes it (cut short when long).
std::string header_too_long(std::string_view path, std::int64_t line, std::size_t length,
                            std::string_view preview);
std::string block_out_of_range(std::string_view path, std::int64_t line, long block);
std::string content_line_too_long(std::string_view path, std::int64_t line, long block,
                                  std::int64_t index, std::size_t length, std::string_view preview);
std::string too_many_content_lines(std::string_view path, std::int64_t line, long block);

// --- lint mode ---------------------------------------------------------------

std::string lint_scanning(std::string_view dir);
std::string lint_pass(std::string_view path);
std::string lint_pass_empty(std::string_view path);
std::string lint_fail(std::string_view path, std::int64_t violations);
std::string lint_cannot_read(std::string_view path, int error);
std::string lint_cannot_open(std::string_view path, int error);
std::string lint_read_failed(std::string_view path, int error);
// The last line; the verdict is FAIL when any file failed or any violation
// or error was counted.
std::string lint_summary(std::int64_t files, std::int64_t failing, std::int64_t violations);

// Lint's warnings, which count as no violation.
enum class NearMissReason { kByteOrderMark, kSpaceBefore, kCase, kSeparator };
std::string near_miss_reason(NearMissReason reason);  // the words in parentheses
// `preview` is the line as the message quotes it.
std::string not_read_as_header(std::string_view path, std::int64_t line, NearMissReason reason,
                               std::string_view preview);
std::string block_opened_again(std::string_view path, std::int64_t line, long block,
                               std::int64_t first_line);

// --- manifest mode -----------------------------------------------------------

// The report's opening lines for a generation time ("1970-01-01T00:00:00Z").
std::string manifest_banner(std::string_view timestamp);
// The same with SOURCE_DATE_EPOCH=0.
const std::string& manifest_banner_at_epoch();
std::string manifest_summary_head();
std::string manifest_map_head();        // begins with the blank line that ends the summary
std::string manifest_conflicts_head();  // likewise, before the conflict table
std::string manifest_no_conflicts();    // the conflicts section when there are none
// Follows manifest_conflicts_head() when some block number is claimed twice.
std::string manifest_conflict_table_head();
std::string manifest_closing(int count);
// The whole report of a tree without block files, at SOURCE_DATE_EPOCH=0.
std::string empty_manifest();
// A content hash as a report cell shows it: a code span.
std::string manifest_hash(std::string_view contents);
std::string manifest_hash(std::uint64_t hash);
// The "Blocks claimed" cell of a block file that claims no block number.
std::string manifest_no_claims();
// A row of the capsule summary; `claimed` is its "Blocks claimed" cell: the
// numbers as "2048, 4096", or manifest_no_claims().
std::string manifest_summary_row(std::string_view name, std::string_view claimed,
                                 std::string_view contents);
std::string manifest_summary_row(std::string_view name, std::string_view claimed,
                                 std::uint64_t hash);
// A row of the block map, marked when another capsule claims `lbn` too.
std::string manifest_map_row(int lbn, std::string_view name, std::string_view contents,
                             bool conflict = false);
std::string manifest_map_row(int lbn, std::string_view name, std::uint64_t hash,
                             bool conflict = false);
// A row of the conflict table: the capsules that claim `lbn`, in map order.
std::string manifest_conflict_row(int lbn, const std::vector<std::string>& names);
std::string manifest_written(std::string_view path, int count);
// `--manifest <dir> <x> <y> ...`: before the report, naming `<x>`.
std::string manifest_arguments_unused(std::string_view first_unused);

enum class SkipReason { kCannotOpen, kReadFailed, kCannotRead };
std::string manifest_skipping(std::string_view path, SkipReason reason, int error);
std::string too_many_block_numbers(std::string_view path);
std::string too_many_block_files(std::string_view path);

// A block file that claims one block number, or none at all.
inline constexpr int kRawCapsule = -1;
// The code span a report cell holds for capsule `name`: its shown() form
// with "|" as "\|", between fences of one backtick more than its longest
// run of them (and a space inside each when it starts or ends with one).
std::string manifest_name_cell(std::string_view name);

struct ManifestRecord {
  std::string name;  // capsule name, shown by manifest_name_cell
  std::string contents;
  int lbn = 0;  // or kRawCapsule: listed in the summary, with no row in the map
};
// The whole report at SOURCE_DATE_EPOCH=0 for these records, with a conflict
// row for each block number that more than one of them claims.
std::string manifest_report(std::vector<ManifestRecord> records);

}  // namespace podwright::testing
