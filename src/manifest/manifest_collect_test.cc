#include "manifest/manifest_collect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "depfile/walk_inputs.h"
#include "expected_text.h"
#include "hash/xxhash64.h"
#include "test_support.h"
#include "tree/source_tree.h"
#include "tree/tree_walk.h"

namespace podwright {
namespace {

constexpr std::int32_t kInt32Max = INT32_MAX;
constexpr std::int32_t kInt32Min = INT32_MIN;

struct Collected {
  std::vector<std::int32_t> numbers;
  bool capped;
};

// The contents go into a buffer of exactly their size, with no terminator
// after them, so that any read past the end shows up under AddressSanitizer.
Collected collect(const std::string& text) {
  std::vector<unsigned char> contents(text.begin(), text.end());
  std::int32_t out[kMaxBlockNumbers];
  CollectedNumbers result = collect_block_numbers(contents, out);
  return {std::vector<std::int32_t>(out, out + result.count), result.capped};
}

struct CollectCase {
  const char* description;
  std::string contents;
  std::vector<std::int32_t> expected;  // in the order first met
};

TEST(ManifestCollectBlockNumbers, DistinctHeaderNumbersInTheOrderFirstMet) {
  const CollectCase cases[] = {
      {"repeats are kept once",
       "Block 4096\nBlock 2048\nBlock 4096\nBlock 5119\n",
       {4096, 2048, 5119}},
      {"content lines between headers",
       "\\ prelude\nBlock 2048\n: sq dup * ;\nBlock 2049\n: cube dup sq * ;\n",
       {2048, 2049}},
      {"carriage return ends the number", "Block 4096\r\nBlock 2048\r\n", {4096, 2048}},
      {"last line without a line feed", "x\nBlock 2048", {2048}},
      {"header as the whole contents", "Block 7", {7}},
      {"\"Block \" alone is no header", "Block \nBlock \r\n", {}},
      {"\"Block\" and a tab is no header", "Block\t2048\n", {}},
      {"leading blank is no header", " Block 2048\n", {}},
      {"lower-case b is no header", "block 2048\n", {}},
      {"a word without digits claims block 0", "Block zero\n", {0}},
      {"blanks then digits on the next line claim block 0", "Block  \n4096\n", {0}},
      {"numbers outside the user range are kept",
       "Block -5\nBlock 4096\nBlock 2048\nBlock 1\n",
       {-5, 4096, 2048, 1}},
      {"above 32 bits saturates, does not wrap", "Block 4294969344\n", {kInt32Max}},
      {"beyond 64 bits saturates high", "Block 99999999999999999999\n", {kInt32Max}},
      {"beyond 64 bits negative saturates low", "Block -99999999999999999999\n", {kInt32Min}},
      {"saturated values are distinct numbers like any other",
       "Block 2147483647\nBlock 4294969344\nBlock -2147483648\n",
       {kInt32Max, kInt32Min}},
      {"numbers alike in their low bits stay apart, and repeat once",
       "Block 5\nBlock 1029\nBlock 5\nBlock -1019\nBlock 1029\nBlock -1019\n",
       {5, 1029, -1019}},
      {"no headers at all", "\\ raw code\n: x ;\n", {}},
      {"empty contents", "", {}},
  };
  for (const CollectCase& c : cases) {
    Collected got = collect(c.contents);
    EXPECT_EQ(got.numbers, c.expected) << c.description;
    EXPECT_FALSE(got.capped) << c.description;
  }
}

std::string headers(const std::vector<std::int32_t>& numbers) {
  std::string text;
  for (std::int32_t n : numbers) text += "Block " + std::to_string(n) + "\n";
  return text;
}

TEST(ManifestCollectBlockNumbers, KeepsTheFirst64DistinctAndSaysSo) {
  // Descending, so that "first met" and "smallest" differ.
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 2117; n >= 2048; --n) numbers.push_back(n);  // 70 distinct
  std::vector<std::int32_t> first64(numbers.begin(), numbers.begin() + kMaxBlockNumbers);

  Collected got = collect(headers(numbers));
  EXPECT_EQ(got.numbers, first64);
  EXPECT_TRUE(got.capped);

  // A dropped number never enters later, however often it recurs; a kept one
  // recurring after the table filled changes nothing.
  numbers.insert(numbers.end(), {2048, 2117, 2048});
  got = collect(headers(numbers));
  EXPECT_EQ(got.numbers, first64);
  EXPECT_TRUE(got.capped);
}

TEST(ManifestCollectBlockNumbers, Exactly64DistinctWithRepeatsIsNotCapped) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 0; n < kMaxBlockNumbers; ++n) numbers.push_back(3000 + n);
  std::vector<std::int32_t> with_repeats = numbers;
  with_repeats.insert(with_repeats.end(), {3000, 3063, 3031});
  Collected got = collect(headers(with_repeats));
  EXPECT_EQ(got.numbers, numbers);
  EXPECT_FALSE(got.capped);
}

// --- one file in pieces ------------------------------------------------------

// The file handed to a ManifestScan as read_file_in_pieces does, cut before
// each offset in `cuts`: what take is done with leaves the window, the rest
// stays at its start. The window is a buffer of exactly its size, so a read
// past it shows under AddressSanitizer.
ManifestScan::Result scan_in_pieces(const std::string& text, std::span<std::int32_t> out,
                                    const std::vector<std::size_t>& cuts) {
  ManifestScan scan(out);
  std::string kept;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    if (to == from) continue;  // a read never returns nothing
    kept += text.substr(from, to - from);
    std::vector<unsigned char> window(kept.begin(), kept.end());
    const std::size_t used = scan.take(window, to - from, to == text.size());
    EXPECT_LE(used, window.size());
    kept.erase(0, used);
    from = to;
  }
  EXPECT_EQ(kept, "") << "the last piece leaves nothing behind";
  return scan.result();
}

// What the whole of `text` gives, expected of every pair of cuts i <= j,
// i a multiple of `step_i` and j of `step_j` past i.
void expect_every_cut_agrees(const std::string& text, std::size_t step_i, std::size_t step_j) {
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  std::int32_t want_out[kMaxBlockNumbers];
  const CollectedNumbers want = collect_block_numbers(bytes, want_out);
  const std::uint64_t want_hash = xxhash64(bytes, 0);
  for (std::size_t i = 0; i <= text.size(); i += step_i) {
    for (std::size_t j = i; j <= text.size(); j += step_j) {
      std::int32_t out[kMaxBlockNumbers];
      ManifestScan::Result got = scan_in_pieces(text, out, {i, j});
      ASSERT_EQ(got.hash, want_hash) << "cuts " << i << ", " << j;
      ASSERT_EQ(std::vector<std::int32_t>(out, out + got.numbers.count),
                std::vector<std::int32_t>(want_out, want_out + want.count))
          << "cuts " << i << ", " << j;
      ASSERT_EQ(got.numbers.capped, want.capped) << "cuts " << i << ", " << j;
    }
  }
}

// Lines that straddle a cut wherever it falls: headers with and without
// carriage returns, "Block " alone and with a lone CR (no headers), with two
// CRs (block 0), blank lines, a header at the very end without a line feed.
const std::string kPieceFixture =
    "\\ prelude\nBlock 2048\r\n: sq dup * ;\n\nBlock \r\nBlock \r\r\nBlock \n"
    "Block -99999999999999999999\nxBlock 7\nBlock 4096\nBlock 2048\nBlock 5119";

TEST(ManifestScanInPieces, EveryCutGivesTheWholeFilesHashAndNumbers) {
  const std::string& text = kPieceFixture;
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  std::int32_t want_out[kMaxBlockNumbers];
  const CollectedNumbers want = collect_block_numbers(bytes, want_out);
  ASSERT_EQ(std::vector<std::int32_t>(want_out, want_out + want.count),
            (std::vector<std::int32_t>{2048, 0, kInt32Min, 4096, 5119}));
  ASSERT_FALSE(want.capped);
  const std::uint64_t want_hash = xxhash64(bytes, 0);
  expect_every_cut_agrees(text, 1, 1);
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 1; i < text.size(); ++i) every_byte.push_back(i);
  std::int32_t out[kMaxBlockNumbers];
  ManifestScan::Result got = scan_in_pieces(text, out, every_byte);
  EXPECT_EQ(got.hash, want_hash);
  EXPECT_EQ(got.numbers.count, want.count);
}

// A file long enough that each piece holds several of the 64-byte blocks
// the hash's loop scans, with headers and 'B's that open no line before,
// inside and after them, wherever the cuts fall: the numbers come in file
// order, so a capped file keeps the same first 64.
TEST(ManifestScanInPieces, LongFileEveryCutKeepsFileOrder) {
  std::string text;
  for (int k = 0; k < 90; ++k) {
    text += "Block " + std::to_string(2048 + (k * 37) % 101) + (k % 3 == 0 ? "\r\n" : "\n");
    text += std::string(static_cast<std::size_t>((k * 7) % 90), k % 2 == 0 ? 'x' : 'B') + "\n";
    if (k % 5 == 0) text += "B\nBlock \n";
  }
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  std::int32_t want_out[kMaxBlockNumbers];
  ASSERT_TRUE(collect_block_numbers(bytes, want_out).capped);
  expect_every_cut_agrees(text, 13, 29);
}

// Headers far apart in a file of several 16 KiB stretches, each opening at
// another place of its 64-byte block (the first byte of one, after a line
// feed that ends the block before), among lines of 'B's that open no header:
// none is lost at a block's or a stretch's edge, whole or cut.
TEST(ManifestScanInPieces, HeadersAtEveryPlaceOfABlockAcrossStretches) {
  // Where the headers start: at 16 and 32 KiB, where a stretch of the
  // single-piece read begins, and at place k % 64 of the 11th block on.
  std::vector<std::size_t> starts = {std::size_t{16} << 10, std::size_t{32} << 10};
  for (std::size_t k = 1; k < 58; ++k) starts.push_back(64 * 11 * k + k % 64);
  std::sort(starts.begin(), starts.end());
  std::string text;
  std::vector<std::int32_t> numbers;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t fill = starts[k] - text.size();
    text += std::string(fill - 1, k % 2 == 0 ? 'B' : 'x') + "\n";
    numbers.push_back(static_cast<std::int32_t>(2048 + k));
    text += "Block " + std::to_string(numbers.back()) + "\n";
  }
  ASSERT_GT(text.size(), std::size_t{32} << 10);
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{16} << 10,
                          (std::size_t{16} << 10) + 7, text.size() - 3}) {
    std::int32_t out[kMaxBlockNumbers];
    ManifestScan::Result got = scan_in_pieces(text, out, {cut});
    EXPECT_EQ(got.hash, xxhash64(bytes, 0)) << "cut " << cut;
    EXPECT_EQ(std::vector<std::int32_t>(out, out + got.numbers.count), numbers) << "cut " << cut;
  }
}

// Once the numbers are capped the scan stops looking at headers, but the
// hash still covers every byte that follows.
TEST(ManifestScanInPieces, CappedInOnePieceStillHashesTheRest) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 2048; n < 2048 + 70; ++n) numbers.push_back(n);
  const std::string text = headers(numbers) + "tail";
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  for (std::size_t cut : {std::size_t{1}, text.size() / 2, text.size() - 2}) {
    std::int32_t out[kMaxBlockNumbers];
    ManifestScan::Result got = scan_in_pieces(text, out, {cut});
    EXPECT_EQ(got.hash, xxhash64(bytes, 0)) << "cut " << cut;
    EXPECT_EQ(std::vector<std::int32_t>(out, out + got.numbers.count),
              std::vector<std::int32_t>(numbers.begin(), numbers.begin() + kMaxBlockNumbers))
        << "cut " << cut;
    EXPECT_TRUE(got.numbers.capped) << "cut " << cut;
  }
}

// A file the manifest skips may hold block numbers the report misses, so
// the dependency file must keep sending the build tool back (WalkInputs
// incomplete); a file only read, or passed over, leaves the list whole.
struct SkipCase {
  const char* label;
  const char* name;  // at the tree's top
  bool pipe;         // a pipe where the walk saw a regular file
  bool unreadable;   // handed over as an entry the walk could not read
  bool complete;
  std::size_t noted;  // inputs noted
};

TEST(ManifestCollector, WhatItSkipsLeavesTheWalkInputsShort) {
  const SkipCase cases[] = {
      {"block file read", "a.4th", false, false, true, 1},
      {"other file passed over", "a.bin", false, false, true, 0},
      {"cannot open", "p.4th", true, false, false, 1},
      {"cannot read", "d", false, true, false, 0},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const std::string regular = dir.write("regular", "Block 2048\n").string();
    const std::string path = dir.str() + "/" + c.name;
    if (c.pipe) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      dir.write(c.name, "Block 2049\n");
    }
    struct stat status {};
    ASSERT_EQ(lstat(regular.c_str(), &status), 0);
    const std::string base = dir.str();
    const SourceTree tree(base.c_str());
    const auto table = std::make_unique<ManifestTable>();
    WalkInputs walked;
    ManifestCollector collector(tree, *table, walked);
    const struct FTW position = {static_cast<int>(base.size() + 1), 1};
    ::testing::internal::CaptureStderr();
    errno = EACCES;
    EXPECT_EQ(visit_entry(tree, collector, path.c_str(), &status, c.unreadable ? FTW_DNR : FTW_F,
                          &position),
              0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(walked.complete(), c.complete);
    EXPECT_EQ(walked.inputs().size(), c.noted);
    if (c.pipe) {
      EXPECT_EQ(err, testing::manifest_skipping(path, testing::SkipReason::kCannotOpen, ENXIO));
    }
    if (c.unreadable) {
      EXPECT_EQ(err, testing::manifest_skipping(path, testing::SkipReason::kCannotRead, EACCES));
    }
  }
}

}  // namespace
}  // namespace podwright
