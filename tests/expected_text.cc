#include "expected_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "hash/xxhash64.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

// Pieces are joined with += rather than chains of +, which g++ 12 misreads
// as overlapping copies (-Wrestrict) in optimised builds.
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// A whole line: `prefix`, the pieces, a line feed.
std::string line(std::string_view prefix, std::initializer_list<std::string_view> pieces) {
  std::string text(prefix);
  for (std::string_view piece : pieces) text += piece;
  return text + "\n";
}

std::string error_line(std::initializer_list<std::string_view> pieces) {
  return line("podwright: ERROR: ", pieces);
}

std::string warning_line(std::initializer_list<std::string_view> pieces) {
  return line("podwright: WARNING: ", pieces);
}

std::string d(std::int64_t n) { return std::to_string(n); }

bool is_bidirectional_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (0x202A <= c && c <= 0x202E) ||
         (0x2066 <= c && c <= 0x2069);
}

bool stands_as_it_is(char32_t c) {
  const bool control = c < 0x20 || (0x7F <= c && c <= 0x9F);
  return !control && c != U'\\' && !is_bidirectional_control(c);
}

// The character that starts `text` and its length in bytes, when `text`
// starts with the shortest UTF-8 form of a scalar value; length 0 otherwise.
std::pair<char32_t, std::size_t> first_character(std::string_view text) {
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  if (length == 0 || length > text.size()) return {0, 0};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = c << 6 | (next & 0x3F);
  }
  const bool scalar = c <= 0x10FFFF && !(0xD800 <= c && c <= 0xDFFF);
  if (c < kSmallest[length] || !scalar) return {0, 0};
  return {c, length};
}

}  // namespace

std::string shown(std::string_view text) {
  std::string form;
  while (!text.empty()) {
    const auto [c, length] = first_character(text);
    if (length > 0 && stands_as_it_is(c)) {
      form += text.substr(0, length);
      text.remove_prefix(length);
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[0]));
    form += escape;
    text.remove_prefix(1);
  }
  return form;
}

// --- every mode --------------------------------------------------------------

std::string scan_failed() { return error_line({"directory scan failed"}); }

std::string cannot_walk(std::string_view path, int error) {
  return error_line({"cannot walk '", shown(path), "': ", std::strerror(error)});
}

std::string cannot_walk_option_hint(std::string_view path, int error) {
  return error_line({"cannot walk '", shown(path), "': ", std::strerror(error),
                     "; options come first and are spelled exactly (podwright --help)"});
}

std::string refusing_to_overwrite(std::string_view path) {
  return error_line(
      {"refusing to overwrite '", shown(path), "': it is a file of the capsule tree"});
}

std::string name_too_long(std::string_view path) {
  return warning_line({"skipping '", shown(path), "' — name would exceed 511 bytes"});
}

std::string cannot_create(std::string_view path, int error) {
  return error_line({"cannot create '", shown(path), "': ", std::strerror(error)});
}

std::string failed_to_write(std::string_view path, int error) {
  return error_line({"failed to write '", shown(path), "': ", std::strerror(error)});
}

std::string failed_to_write_standard_output(int error) {
  return error_line({"failed to write standard output: ", std::strerror(error)});
}

std::string bad_source_date_epoch(std::string_view value) {
  return error_line(
      {"SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to 253402300799, "
       "not '",
       shown(value), "'"});
}

namespace {

struct UsageRow {
  std::string_view form;  // follows the program name
  std::string_view description;
};

constexpr UsageRow kUsageRows[] = {
    {" <capsules_dir> <output.c>", "build capsule C source"},
    {" --string-arena <capsules_dir> <output.c>", "the same, arena as one string literal"},
    {" --incbin-arena <capsules_dir> <output.c>", "the same, arena in a file (.incbin)"},
    {" --lint <capsules_dir>", "lint all .4th files"},
    {" --manifest <capsules_dir>", "print block manifest (stdout)"},
    {" --manifest <capsules_dir> <out.md>", "write block manifest to file"},
    {" --depfile <file.d> <form that writes a file>", "also list what it read, for make"},
};

// Descriptions start in this column when the program name is two characters
// wide; a longer name shifts them all alike. A form too wide for the column
// puts its description on the next line.
constexpr std::size_t kDescriptionColumn = 42;
constexpr std::size_t kNameWidthOfTheLayout = 2;

// `program` as the text shows it.
std::string usage_row(std::string_view program, const UsageRow& row) {
  const std::size_t width = 2 + kNameWidthOfTheLayout + row.form.size();
  std::string text = join({"  ", program, row.form});
  if (width + 1 > kDescriptionColumn) {
    text += "\n";
    text += std::string(kDescriptionColumn - kNameWidthOfTheLayout + program.size(), ' ');
  } else {
    text += std::string(kDescriptionColumn - width, ' ');
  }
  return join({text, row.description, "\n"});
}

// A heading and its "  - " points.
std::string usage_list(std::string_view heading, std::initializer_list<std::string_view> points) {
  std::string text = join({heading, "\n"});
  for (std::string_view point : points) text += join({"  - ", point, "\n"});
  return text;
}

}  // namespace

std::string usage(std::string_view program) {
  std::string text = "Usage:\n";
  for (const UsageRow& row : kUsageRows) text += usage_row(shown(program), row);
  text += "  --align <n> and --arena-section <name> go before a form that writes C source\n";
  text += "  --stamp <file> (with --depfile) and --quiet go before a form that writes a file\n";
  return join({text, "\n",
               usage_list("Lint checks (per .4th file):",
                          {"each block opens with 'Block N'", "every line <= 64 chars",
                           "no more than 16 content lines per block",
                           "every line terminated with newline"}),
               "\n",
               usage_list("Manifest output:",
                          {"capsule summary (name, blocks claimed, xxHash64)",
                           "block map sorted by LBN with conflict detection", "conflict register"}),
               "  xxHash64 column is the anchor for Ed25519 fingerprints (Phase 8 PKI).\n"
               "\n"
               "Names are colon-separated relative paths (e.g. core:init.4th).\n"
               "Files whose encoded name exceeds 511 bytes are skipped with a warning.\n"});
}

std::string version_line() { return join({"podwright ", PODWRIGHT_VERSION, "\n"}); }

std::string lint_takes_one_directory() {
  return error_line({"--lint takes exactly one capsule directory"});
}

std::string manifest_needs_directory() {
  return error_line({"--manifest needs a capsule directory"});
}

std::string string_arena_takes_directory_and_output() {
  return error_line({"--string-arena takes a capsule directory and an output file"});
}

std::string incbin_arena_takes_directory_and_output() {
  return error_line({"--incbin-arena takes a capsule directory and an output file"});
}

std::string takes_no_arguments(std::string_view option) {
  return error_line({option, " takes no arguments"});
}

std::string depfile_needs_file_name() { return error_line({"--depfile needs a file name"}); }

std::string align_needs_value() {
  return error_line({"--align needs a power of two from 1 to 65536"});
}

std::string arena_section_needs_value() {
  return error_line({"--arena-section needs a section name"});
}

std::string option_given_twice(std::string_view option) {
  return error_line({option, " is given twice"});
}

std::string align_not_power_of_two(std::string_view value) {
  return error_line({"--align takes a power of two from 1 to 65536, not '", shown(value), "'"});
}

std::string arena_section_unfit_name(std::string_view value) {
  return error_line(
      {"--arena-section takes a section name of letters, digits, '.' and '_' (1 to 64), not '",
       shown(value), "'"});
}

std::string arena_section_reserved_name(std::string_view value, std::string_view reason) {
  return error_line({"--arena-section cannot use '", shown(value), "': ", reason});
}

std::string applies_only_to_capsule_source(std::string_view option) {
  return error_line({option, " applies only to a form that writes a capsule source"});
}

std::string align_needs_capsule_form() {
  return error_line({"--align <n> must be followed by a form that writes a capsule source"});
}

std::string arena_section_needs_capsule_form() {
  return error_line(
      {"--arena-section <name> must be followed by a form that writes a capsule source"});
}

std::string depfile_needs_writing_form() {
  return error_line({"--depfile <file> must be followed by a form that writes an output file"});
}

std::string stamp_needs_file_name() { return error_line({"--stamp needs a file name"}); }

std::string stamp_needs_writing_form() {
  return error_line({"--stamp <file> must be followed by a form that writes an output file"});
}

std::string stamp_needs_depfile() {
  return error_line(
      {"--stamp goes with --depfile: the dependency file names the stamp as its target"});
}

std::string quiet_needs_writing_form() {
  return error_line({"--quiet must be followed by a form that writes an output file"});
}

std::string unknown_option(std::string_view word) {
  return error_line({"unknown option '", shown(word), "'"});
}

std::string directory_needs_output() {
  return error_line(
      {"a capsule directory needs an output file: podwright <capsules_dir> <output.c>"});
}

std::string too_many_arguments() {
  return error_line({"too many arguments: podwright <capsules_dir> <output.c>"});
}

// --- build mode --------------------------------------------------------------

std::string incbin_inside_tree(std::string_view path) {
  return error_line({"--incbin-arena cannot write '", shown(path),
                     "' inside the capsule tree: its companion file would be read as a capsule"});
}

std::string incbin_cannot_name_companion(std::string_view path) {
  return error_line({"--incbin-arena cannot name a companion after '", shown(path),
                     "': use letters, digits, '.', '_', '-' and '+'"});
}

std::string incbin_not_a_regular_file(std::string_view path) {
  return error_line({"--incbin-arena cannot write '", shown(path),
                     "': it is no regular file, and its companion file would go beside it"});
}

std::string hash_text(std::uint64_t hash) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, hash);
  return text;
}

std::string content_hash(std::string_view contents) {
  return hash_text(xxhash64(contents.data(), contents.size(), 0));
}

std::string capsule_name(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', ':');
  return relative;
}

std::string build_scanning(std::string_view dir) {
  return join({"podwright: scanning ", shown(dir), "\n"});
}

std::string progress_line(std::string_view name, std::string_view contents, CapsuleKind kind) {
  return join({kind == CapsuleKind::kInit ? "  [m] " : "  [p] ", shown(name), "  (",
               d(static_cast<std::int64_t>(contents.size())),
               " bytes, hash=", content_hash(contents), ")\n"});
}

std::string no_files_found(std::string_view dir) {
  return warning_line({"no files found in ", shown(dir)});
}

std::string output_named_like_option(std::string_view path) {
  return warning_line({"the output file '", shown(path),
                       "' begins with '-': options come first (podwright --help)"});
}

std::string collected(int count) {
  return join({"podwright: ", d(count), " capsule(s) collected\n"});
}

std::string waiting_for_folder_lock(std::string_view folder) {
  return join({"podwright: waiting for another run writing into '", shown(folder), "'\n"});
}

std::string wrote(std::string_view path) { return join({"podwright: wrote ", shown(path), "\n"}); }

std::string build_log(std::string_view dir, std::string_view lines, int count,
                      std::string_view out) {
  return join({build_scanning(dir), lines, count == 0 ? no_files_found(dir) : "", collected(count),
               wrote(out)});
}

std::string skipping_empty_file(std::string_view path) {
  return warning_line({"skipping empty file '", shown(path), "'"});
}

std::string build_cannot_open(std::string_view path, int error) {
  return error_line({"cannot open '", shown(path), "': ", std::strerror(error)});
}

std::string build_cannot_read(std::string_view path, int error) {
  return error_line({"cannot read '", shown(path), "': ", std::strerror(error)});
}

std::string failed_to_read(std::string_view path, int error) {
  return error_line({"failed to read '", shown(path), "': ", std::strerror(error)});
}

std::string out_of_memory_reading(std::string_view path) {
  return error_line({"out of memory reading '", shown(path), "'"});
}

std::string capsule_changed(std::string_view path) {
  return error_line({"'", shown(path), "' changed during the build"});
}

std::string same_capsule_name(std::string_view first, std::string_view second,
                              std::string_view name) {
  return error_line(
      {"'", shown(first), "' and '", shown(second), "' would both be capsule '", shown(name), "'"});
}

std::string too_many_capsules() { return error_line({"too many capsules (max 256)"}); }

std::string violations_stop_build(std::string_view path, std::int64_t violations) {
  return error_line(
      {shown(path), ": ", d(violations), " block format violation(s) — fix before building"});
}

// --- the block format --------------------------------------------------------

namespace {

std::string violation(std::string_view path, std::int64_t line_number,
                      std::initializer_list<std::string_view> what) {
  return line(join({"podwright: ERROR: ", shown(path), ":", d(line_number), ": "}), what);
}

}  // namespace

std::string unterminated_line(std::string_view path, std::int64_t line) {
  return violation(path, line, {"unterminated line (missing newline)"});
}

std::string header_too_long(std::string_view path, std::int64_t line, std::size_t length,
                            std::string_view preview) {
  return violation(path, line,
                   {"block header ", d(static_cast<std::int64_t>(length)), " chars (max 64): \"",
                    preview, "\""});
}

std::string block_out_of_range(std::string_view path, std::int64_t line, long block) {
  return violation(path, line, {"block ", d(block), " out of user range [2048, 5120)"});
}

std::string content_line_too_long(std::string_view path, std::int64_t line, long block,
                                  std::int64_t index, std::size_t length,
                                  std::string_view preview) {
  return violation(path, line,
                   {"block ", d(block), " line ", d(index), ": ",
                    d(static_cast<std::int64_t>(length)), " chars (max 64): \"", preview, "\""});
}

std::string too_many_content_lines(std::string_view path, std::int64_t line, long block) {
  return violation(path, line, {"block ", d(block), ": more than 16 content lines"});
}

// --- lint mode ---------------------------------------------------------------

std::string lint_scanning(std::string_view dir) {
  return join({"podwright lint: scanning ", shown(dir), "\n"});
}

std::string lint_pass(std::string_view path) { return join({"  PASS: ", shown(path), "\n"}); }

std::string lint_pass_empty(std::string_view path) {
  return join({"  PASS: ", shown(path), "  (empty)\n"});
}

std::string lint_fail(std::string_view path, std::int64_t violations) {
  return join({"  FAIL: ", shown(path), "  (", d(violations),
               violations == 1 ? " violation)\n" : " violations)\n"});
}

std::string lint_cannot_read(std::string_view path, int error) {
  return join({"  ERROR: cannot read '", shown(path), "': ", std::strerror(error), "\n"});
}

std::string lint_cannot_open(std::string_view path, int error) {
  return join({"  ERROR: cannot open '", shown(path), "': ", std::strerror(error), "\n"});
}

std::string lint_read_failed(std::string_view path, int error) {
  return join({"  ERROR: read failed '", shown(path), "': ", std::strerror(error), "\n"});
}

std::string lint_summary(std::int64_t files, std::int64_t failing, std::int64_t violations) {
  const bool failed = failing > 0 || violations > 0;
  return join({"podwright lint: ", d(files), " file(s), ", d(failing), " failing, ", d(violations),
               " violation(s)  [", failed ? "FAIL" : "ALL PASS", "]\n"});
}

std::string near_miss_reason(NearMissReason reason) {
  switch (reason) {
    case NearMissReason::kByteOrderMark:
      return "byte-order mark before 'Block'";
    case NearMissReason::kSpaceBefore:
      return "space or tab before 'Block'";
    case NearMissReason::kCase:
      return "'Block' is case-sensitive";
    case NearMissReason::kSeparator:
      return "'Block' must be followed by one space";
  }
  return "";
}

std::string not_read_as_header(std::string_view path, std::int64_t line_number,
                               NearMissReason reason, std::string_view preview) {
  return warning_line({shown(path), ":", d(line_number), ": not read as a block header (",
                       near_miss_reason(reason), "): \"", preview, "\""});
}

std::string block_opened_again(std::string_view path, std::int64_t line_number, long block,
                               std::int64_t first_line) {
  return warning_line({shown(path), ":", d(line_number), ": block ", d(block),
                       " opened again (first at line ", d(first_line), ")"});
}

std::string source_time_line_start() { return " * Generated by podwright at "; }
std::string manifest_time_line_start() { return "<!-- Generated by podwright --manifest  "; }

// --- --depfile ---------------------------------------------------------------

std::string depfile_is_output(std::string_view depfile) {
  return error_line(
      {"cannot use '", shown(depfile), "' as the dependency file: it is the output file"});
}

std::string depfile_inside_tree(std::string_view depfile) {
  return error_line({"cannot use '", shown(depfile),
                     "' as the dependency file: it lies inside the capsule tree"});
}

std::string stamp_refused(std::string_view stamp, std::string_view reason) {
  return error_line({"cannot use '", shown(stamp), "' as the stamp: ", reason});
}

std::string cannot_name_in_depfile(std::string_view path) {
  return error_line({"cannot name '", shown(path),
                     "' in the dependency file: make and Ninja cannot read it back"});
}

namespace {
std::string escaped_spaces(std::string_view path) {
  std::string text;
  for (char byte : path) {
    if (byte == ' ') text += '\\';
    text += byte;
  }
  return text;
}
}  // namespace

std::string dependency_rules(std::string_view target,
                             const std::vector<std::string>& prerequisites) {
  std::string text = escaped_spaces(target);
  text += ":";
  for (const std::string& path : prerequisites) text += join({" \\\n ", escaped_spaces(path)});
  text += "\n";
  for (const std::string& path : prerequisites) text += join({"\n", escaped_spaces(path), ":\n"});
  return text;
}

std::string unlisted_stand_in(std::string_view depfile) { return join({depfile, ".unlisted"}); }

// --- manifest mode -----------------------------------------------------------

std::string manifest_banner(std::string_view timestamp) {
  return join(
      {"# Capsule Block Manifest — Auto-generated\n"
       "<!-- Generated by podwright --manifest  ",
       timestamp,
       " -->\n"
       "<!-- DO NOT EDIT — re-run podwright --manifest to refresh.  -->\n"
       "<!-- Hand-written justifications and immutability notes live  -->\n"
       "<!-- in MANIFEST.md alongside this auto-generated index.      -->\n"
       "\n"});
}

const std::string& manifest_banner_at_epoch() {
  static const std::string banner = manifest_banner("1970-01-01T00:00:00Z");
  return banner;
}

std::string manifest_summary_head() {
  return "## Capsule Summary\n\n"
         "| Capsule | Blocks claimed | xxHash64 |\n"
         "|---------|----------------|----------|\n";
}

std::string manifest_map_head() {
  return "\n## Block Map (sorted by LBN)\n\n"
         "| LBN | Capsule | xxHash64 | Status |\n"
         "|-----|---------|----------|--------|\n";
}

std::string manifest_conflicts_head() { return "\n## Conflicts\n\n"; }

std::string manifest_no_conflicts() { return manifest_conflicts_head() + "None.\n\n"; }

std::string manifest_conflict_table_head() { return "| LBN | Capsules |\n|-----|----------|\n"; }

std::string manifest_closing(int count) {
  return join({"---\n*", d(count),
               " capsule(s) scanned.  Re-run `podwright --manifest <dir>` to refresh.*\n"});
}

std::string empty_manifest() {
  return join({manifest_banner_at_epoch(), manifest_summary_head(), manifest_map_head(),
               manifest_no_conflicts(), manifest_closing(0)});
}

std::string manifest_hash(std::uint64_t hash) { return join({"`", hash_text(hash), "`"}); }

std::string manifest_hash(std::string_view contents) {
  return manifest_hash(xxhash64(contents.data(), contents.size(), 0));
}

std::string manifest_no_claims() { return "*(none — raw code capsule)*"; }

std::string manifest_name_cell(std::string_view name) {
  std::string text;
  std::size_t run = 0, longest = 0;
  for (char c : shown(name)) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
    text += c == '|' ? "\\|" : std::string(1, c);
  }
  const std::string fence(longest + 1, '`');
  const bool padded = !text.empty() && (text.front() == '`' || text.back() == '`');
  const std::string_view space = padded ? " " : "";
  return join({fence, space, text, space, fence});
}

std::string manifest_summary_row(std::string_view name, std::string_view claimed,
                                 std::uint64_t hash) {
  return join({"| ", manifest_name_cell(name), " | ", claimed, " | ", manifest_hash(hash), " |\n"});
}

std::string manifest_summary_row(std::string_view name, std::string_view claimed,
                                 std::string_view contents) {
  return manifest_summary_row(name, claimed, xxhash64(contents.data(), contents.size(), 0));
}

std::string manifest_map_row(int lbn, std::string_view name, std::uint64_t hash, bool conflict) {
  return join({"| ", d(lbn), " | ", manifest_name_cell(name), " | ", manifest_hash(hash),
               conflict ? " | CONFLICT |\n" : " | ok |\n"});
}

std::string manifest_map_row(int lbn, std::string_view name, std::string_view contents,
                             bool conflict) {
  return manifest_map_row(lbn, name, xxhash64(contents.data(), contents.size(), 0), conflict);
}

std::string manifest_conflict_row(int lbn, const std::vector<std::string>& names) {
  std::string text = join({"| ", d(lbn), " | "});
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += join({i > 0 ? ", " : "", manifest_name_cell(names[i])});
  }
  return text + " |\n";
}

std::string manifest_written(std::string_view path, int count) {
  return join({"podwright: manifest written to ", shown(path), "  (", d(count), " capsule(s))\n"});
}

std::string manifest_arguments_unused(std::string_view first_unused) {
  return warning_line({"'", shown(first_unused),
                       "' and the arguments after it are not used; the report goes to standard "
                       "output"});
}

std::string manifest_skipping(std::string_view path, SkipReason reason, int error) {
  const char* what = reason == SkipReason::kCannotOpen   ? "cannot open"
                     : reason == SkipReason::kReadFailed ? "read failed"
                                                         : "cannot read";
  return warning_line({"skipping '", shown(path), "' — ", what, ": ", std::strerror(error)});
}

std::string too_many_block_numbers(std::string_view path) {
  return warning_line(
      {"'", shown(path), "' claims more than 64 block numbers; only the first 64 are listed"});
}

std::string too_many_block_files(std::string_view path) {
  return warning_line({"skipping '", shown(path), "' — too many block files (max 256)"});
}

std::string manifest_report(std::vector<ManifestRecord> records) {
  // Stable sorts keep records of one name in the order given, which is the
  // tool's walk order.
  std::stable_sort(
      records.begin(), records.end(),
      [](const ManifestRecord& a, const ManifestRecord& b) { return a.name < b.name; });
  std::string text = manifest_banner_at_epoch() + manifest_summary_head();
  for (const ManifestRecord& record : records) {
    const std::string claimed = record.lbn == kRawCapsule ? manifest_no_claims() : d(record.lbn);
    text += manifest_summary_row(record.name, claimed, record.contents);
  }
  const int count = static_cast<int>(records.size());
  std::erase_if(records, [](const ManifestRecord& record) { return record.lbn == kRawCapsule; });
  std::stable_sort(records.begin(), records.end(),
                   [](const ManifestRecord& a, const ManifestRecord& b) { return a.lbn < b.lbn; });
  auto shared = [&](std::size_t i, std::size_t j) {
    return j < records.size() && records[i].lbn == records[j].lbn;
  };
  text += manifest_map_head();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool conflict = (i > 0 && shared(i - 1, i)) || shared(i, i + 1);
    text += manifest_map_row(records[i].lbn, records[i].name, records[i].contents, conflict);
  }
  std::string conflicts;
  for (std::size_t start = 0, end = 0; start < records.size(); start = end) {
    for (end = start + 1; shared(start, end);) ++end;
    if (end - start < 2) continue;
    std::vector<std::string> names;
    for (std::size_t i = start; i < end; ++i) names.push_back(records[i].name);
    conflicts += manifest_conflict_row(records[start].lbn, names);
  }
  if (conflicts.empty()) return join({text, manifest_no_conflicts(), manifest_closing(count)});
  return join({text, manifest_conflicts_head(), manifest_conflict_table_head(), conflicts, "\n",
               manifest_closing(count)});
}

}  // namespace podwright::testing
