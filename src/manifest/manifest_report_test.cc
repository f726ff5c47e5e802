/*
 * Tests the Markdown block manifest. Each test fills its own ManifestTable through add, renders it
 * with generate_manifest into a captured stream, and compares the text with a whole report that
 * expected builds from the shared row helpers. Each test pins one rule: the byte-value name sort,
 * the block map's order by LBN then name then record index, CONFLICT on every row of a contested
 * LBN, one conflict row per contested LBN, and the escaping of names into cells. Through
 * manifest_entries, tests can also inspect the order the report leaves in the table.
 */
#include "manifest/manifest_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "expected_text.h"
#include "manifest/manifest_collect.h"
#include "test_support.h"

namespace podwright {
namespace {

using testing::CapturedStream;
using testing::manifest_conflict_row;
using testing::manifest_map_row;
using testing::manifest_no_claims;
using testing::manifest_summary_row;

// These are the Status flag manifest_map_row takes, named so each expected row reads as ok or
// CONFLICT.
constexpr bool kOk = false;
constexpr bool kConflict = true;

// Both report() and expected use this one banner value, so the rendered and expected texts can
// match byte for byte.
constexpr std::string_view kTimestamp = "2024-05-01T12:00:00Z";

// A whole report around the rows a test gives; no conflict rows give the
// "None." section.
std::string expected(const std::string& summary, const std::string& map,
                     const std::string& conflicts, int count) {
  // A report with no conflict rows gets the no-conflicts text; otherwise it gets the heading, the
  // table head, the rows and a line feed that closes the table.
  const std::string conflict_section =
      conflicts.empty() ? testing::manifest_no_conflicts()
                        : testing::manifest_conflicts_head() +
                              testing::manifest_conflict_table_head() + conflicts + "\n";
  // The sections join in the report's order: banner, summary, block map, conflicts, closing count.
  // The count is the number of records, so it includes records that claim no blocks.
  return testing::manifest_banner(kTimestamp) + testing::manifest_summary_head() + summary +
         testing::manifest_map_head() + map + conflict_section + testing::manifest_closing(count);
}

// Every test fills a table of its own.
class ManifestReport : public ::testing::Test {
 protected:
  // Blocks are given as collection stores them: distinct and ascending.
  void add(const std::string& name, std::uint64_t hash,
           std::initializer_list<std::int32_t> blocks) {
    // table_->add hands back a new record by reference, and block_count grows with each stored
    // number, so the record holds exactly the given list.
    ManifestEntry& entry = table_->add(name);
    entry.hash = hash;
    for (std::int32_t n : blocks) entry.blocks[entry.block_count++] = n;
  }

  // Each call renders the table afresh, which is what SecondReportInOneProcessIsTheSame relies on.
  std::string report() {
    CapturedStream out;
    generate_manifest(out.file(), *table_, kTimestamp);
    return out.text();
  }

  // Google Test builds a new fixture for every test, so each test starts from an empty table.
  const std::unique_ptr<ManifestTable> table_ = std::make_unique<ManifestTable>();
  // This reference aliases the table's own array, so tests can read the records after
  // generate_manifest has sorted them in place.
  ManifestEntry (&manifest_entries)[kMaxManifestEntries] = table_->manifest_entries;
};

// Even an empty table yields the banner, every heading, the no-conflicts section and a closing
// count of 0.
TEST_F(ManifestReport, EmptyTableIsACompleteReport) {
  EXPECT_EQ(report(), expected("", "", "", 0));
}

// The record with no blocks shows the no-claims text in the summary and has no block map row. It
// was added first but sorts after "core:init.4th" because 'c' precedes 'l'.
TEST_F(ManifestReport, RecordWithoutBlocksIsARawCodeCapsule) {
  add("lib:raw.4th", 0x1, {});
  add("core:init.4th", 0xfedcba9876543210, {2048});
  EXPECT_EQ(report(),
            expected(manifest_summary_row("core:init.4th", "2048", 0xfedcba9876543210) +
                         manifest_summary_row("lib:raw.4th", manifest_no_claims(), 0x1),
                     manifest_map_row(2048, "core:init.4th", 0xfedcba9876543210, kOk), "", 2));
}

// Insertion order is c, a, b, yet the three rows for 2048 and the conflict row's name list come
// out a, b, c. The number 3000, claimed only by b, stays ok.
TEST_F(ManifestReport, ThreeClaimsOnOneNumberAreOneConflictInNameOrder) {
  add("c.4th", 0xc, {2048});
  add("a.4th", 0xa, {2048});
  add("b.4th", 0xb, {2048, 3000});
  EXPECT_EQ(report(), expected(manifest_summary_row("a.4th", "2048", 0xa) +
                                   manifest_summary_row("b.4th", "2048, 3000", 0xb) +
                                   manifest_summary_row("c.4th", "2048", 0xc),
                               manifest_map_row(2048, "a.4th", 0xa, kConflict) +
                                   manifest_map_row(2048, "b.4th", 0xb, kConflict) +
                                   manifest_map_row(2048, "c.4th", 0xc, kConflict) +
                                   manifest_map_row(3000, "b.4th", 0xb, kOk),
                               manifest_conflict_row(2048, {"a.4th", "b.4th", "c.4th"}), 3));
}

// Only 4096 is shared, so both of its rows are marked while 2048 and 5119 stay ok. The conflict
// register holds a single row.
TEST_F(ManifestReport, SharedNumberBetweenTwoRecordsIsMarkedOnBothRows) {
  add("B.4th", 0xb, {4096, 5119});
  add("A.4th", 0xa, {2048, 4096});
  EXPECT_EQ(report(), expected(manifest_summary_row("A.4th", "2048, 4096", 0xa) +
                                   manifest_summary_row("B.4th", "4096, 5119", 0xb),
                               manifest_map_row(2048, "A.4th", 0xa, kOk) +
                                   manifest_map_row(4096, "A.4th", 0xa, kConflict) +
                                   manifest_map_row(4096, "B.4th", 0xb, kConflict) +
                                   manifest_map_row(5119, "B.4th", 0xb, kOk),
                               manifest_conflict_row(4096, {"A.4th", "B.4th"}), 2));
}

// The numbers 3000 and 5000 each get their own conflict row, lowest first. The uncontested 4000
// and 4500 sit between them in the block map as ok.
TEST_F(ManifestReport, EachContestedNumberHasItsOwnRowLowestFirst) {
  add("y.4th", 0x2, {3000, 5000});
  add("x.4th", 0x1, {3000, 4000, 5000});
  add("z.4th", 0x3, {4500});
  EXPECT_EQ(report(), expected(manifest_summary_row("x.4th", "3000, 4000, 5000", 0x1) +
                                   manifest_summary_row("y.4th", "3000, 5000", 0x2) +
                                   manifest_summary_row("z.4th", "4500", 0x3),
                               manifest_map_row(3000, "x.4th", 0x1, kConflict) +
                                   manifest_map_row(3000, "y.4th", 0x2, kConflict) +
                                   manifest_map_row(4000, "x.4th", 0x1, kOk) +
                                   manifest_map_row(4500, "z.4th", 0x3, kOk) +
                                   manifest_map_row(5000, "x.4th", 0x1, kConflict) +
                                   manifest_map_row(5000, "y.4th", 0x2, kConflict),
                               manifest_conflict_row(3000, {"x.4th", "y.4th"}) +
                                   manifest_conflict_row(5000, {"x.4th", "y.4th"}),
                               3));
}

TEST_F(ManifestReport, BlockNumbersSortOverTheWholeSignedRange) {
  // Numbers whose difference does not fit 32 bits, in both records.
  add("a.4th", 0xa, {-5, 2048, INT32_MAX});
  add("b.4th", 0xb, {INT32_MIN, 0, 4096});
  // The expected map interleaves the two records by number alone: INT32_MIN, -5, 0, 2048, 4096,
  // INT32_MAX.
  EXPECT_EQ(report(), expected(manifest_summary_row("a.4th", "-5, 2048, 2147483647", 0xa) +
                                   manifest_summary_row("b.4th", "-2147483648, 0, 4096", 0xb),
                               manifest_map_row(INT32_MIN, "b.4th", 0xb, kOk) +
                                   manifest_map_row(-5, "a.4th", 0xa, kOk) +
                                   manifest_map_row(0, "b.4th", 0xb, kOk) +
                                   manifest_map_row(2048, "a.4th", 0xa, kOk) +
                                   manifest_map_row(4096, "b.4th", 0xb, kOk) +
                                   manifest_map_row(INT32_MAX, "a.4th", 0xa, kOk),
                               "", 2));
}

TEST_F(ManifestReport, NamesSortByByteValue) {
  // Upper case (0x4E) before lower; "." (0x2E) and digits before ":" (0x3A);
  // a prefix first; bytes above 0x7F after all ASCII.
  const std::string ete = "\xC3\xA9t\xC3\xA9.4th";
  // Records go in scrambled so the sort does all the ordering. Five of the seven claim 2048,
  // giving five CONFLICT rows; "net" and "zeta.4th" claim nothing and appear only in the summary.
  add("net:tcp.4th", 0x5, {2048});
  add(ete, 0x7, {2048});
  add("net2.4th", 0x4, {2048});
  add("net.4th", 0x3, {2048});
  add("zeta.4th", 0x6, {});
  add("Net.4th", 0x2, {2048});
  add("net", 0x1, {});
  EXPECT_EQ(report(), expected(manifest_summary_row("Net.4th", "2048", 0x2) +
                                   manifest_summary_row("net", manifest_no_claims(), 0x1) +
                                   manifest_summary_row("net.4th", "2048", 0x3) +
                                   manifest_summary_row("net2.4th", "2048", 0x4) +
                                   manifest_summary_row("net:tcp.4th", "2048", 0x5) +
                                   manifest_summary_row("zeta.4th", manifest_no_claims(), 0x6) +
                                   manifest_summary_row(ete, "2048", 0x7),
                               manifest_map_row(2048, "Net.4th", 0x2, kConflict) +
                                   manifest_map_row(2048, "net.4th", 0x3, kConflict) +
                                   manifest_map_row(2048, "net2.4th", 0x4, kConflict) +
                                   manifest_map_row(2048, "net:tcp.4th", 0x5, kConflict) +
                                   manifest_map_row(2048, ete, 0x7, kConflict),
                               manifest_conflict_row(
                                   2048, {"Net.4th", "net.4th", "net2.4th", "net:tcp.4th", ete}),
                               7));
  // The table is left in name order.
  EXPECT_STREQ(manifest_entries[0].name, "Net.4th");
  // The name starting with byte 0xC3 ends up last, after every ASCII name.
  EXPECT_STREQ(manifest_entries[6].name, ete.c_str());
}

TEST_F(ManifestReport, NamesAreCodeSpansThatKeepEveryRowWhole) {
  // The full rule is in name_cell_test.cc; here every table uses it. The rows
  // are spelled out because these cells are not the plain one-backtick form.
  add("odd`tick|bar*.4th", 0xffffffffffffffff, {2048});
  // The line-feed name sorts first ('l' before 'o') and shows as \x0a. The other name gets a
  // two-backtick fence because it holds one backtick, and its "|" is escaped.
  add("line\nfeed.4th", 0x1, {2048});
  EXPECT_EQ(report(),
            expected("| `line\\x0afeed.4th` | 2048 | `0x0000000000000001` |\n"
                     "| ``odd`tick\\|bar*.4th`` | 2048 | `0xffffffffffffffff` |\n",
                     "| 2048 | `line\\x0afeed.4th` | `0x0000000000000001` | CONFLICT |\n"
                     "| 2048 | ``odd`tick\\|bar*.4th`` | `0xffffffffffffffff` | CONFLICT |\n",
                     "| 2048 | `line\\x0afeed.4th`, ``odd`tick\\|bar*.4th`` |\n", 2));
}

TEST_F(ManifestReport, RecordsWithOneNameKeepTheSummaryOrderInTheBlockMap) {
  // The relative paths a:b.4th and a/b.4th give one capsule name.
  add("a:b.4th", 0x2, {2048});
  // The two records share a name and differ only in hash, so the name comparison alone cannot
  // decide their order.
  add("a:b.4th", 0x1, {2048});
  std::string text = report();
  // Either order is fine in the summary; the block map must follow it.
  auto row = [](const ManifestEntry& entry) {
    return manifest_map_row(2048, "a:b.4th", entry.hash, kConflict);
  };
  // The map rows must appear in table order, which cmp_blockref's record-index tiebreak
  // guarantees.
  EXPECT_NE(text.find(row(manifest_entries[0]) + row(manifest_entries[1])), std::string::npos)
      << text;
  // The conflict row lists the shared name once per record.
  EXPECT_NE(text.find(manifest_conflict_row(2048, {"a:b.4th", "a:b.4th"})), std::string::npos)
      << text;
}

// The first report leaves the table sorted; rendering that already sorted table again must give
// identical text.
TEST_F(ManifestReport, SecondReportInOneProcessIsTheSame) {
  add("b.4th", 0xb, {4096});
  add("a.4th", 0xa, {2048, 4096});
  std::string once = report();
  EXPECT_EQ(report(), once);
}

}  // namespace
}  // namespace podwright
