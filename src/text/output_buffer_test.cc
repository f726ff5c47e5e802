/*
 * Checks that OutputBuffer hands pieces on whole and in order across every path: fitting pieces, a
 * flush before a piece that does not fit, and pieces larger than the buffer, for append and
 * appendf with the default and a 64-byte buffer, plus the number writers and tail/commit.
 */
#include "text/output_buffer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

constexpr std::size_t kFull = OutputBuffer::kCapacity;

// A run of pieces of the given sizes, each of its own letter so that a lost,
// repeated or reordered piece shows, written with append or appendf.
enum class Call { kAppend, kAppendf };

std::string write_pieces(const std::vector<std::size_t>& sizes, Call call,
                         std::size_t capacity = kFull) {
  testing::CapturedStream written;
  {
    // The buffer lives in an inner scope so that its destructor flushes before the captured text
    // is read.
    OutputBuffer out(written.file(), capacity);
    char letter = 'a';
    for (std::size_t size : sizes) {
      // letter++ gives each piece its own letter, a, b, c and on, so the order on the stream shows
      // the order of the calls.
      const std::string piece(size, letter++);
      if (call == Call::kAppend) {
        out.append(piece);
      } else {
        // With %s, vsnprintf reports the piece's length, so a piece of exactly room() bytes does
        // not count as fitting and takes append_long.
        out.appendf("%s", piece.c_str());
      }
    }
  }
  return written.text();
}

std::string expected_pieces(const std::vector<std::size_t>& sizes) {
  std::string text;
  char letter = 'a';
  for (std::size_t size : sizes) text.append(size, letter++);
  return text;
}

TEST(OutputBuffer, EveryPieceArrivesInOrder) {
  const std::vector<std::vector<std::size_t>> cases = {
      {},
      {0, 5, 0},
      {kFull - 1},  // appendf needs a byte for the terminating zero
      {kFull},
      {kFull + 1},
      {10, kFull - 10, 1},  // fills the buffer, then one more
      {10, kFull - 5},      // does not fit the room left, fits the emptied buffer
      {10, 3 * kFull + 7, 20},
      {kFull / 2, kFull / 2, kFull / 2},
  };
  for (const Call call : {Call::kAppend, Call::kAppendf}) {
    for (const auto& sizes : cases) {
      SCOPED_TRACE(::testing::Message()
                   << (call == Call::kAppend ? "append" : "appendf") << " of " << sizes.size()
                   << " pieces, the last " << (sizes.empty() ? 0 : sizes.back()) << " bytes");
      const std::string text = write_pieces(sizes, call);
      const std::string expected = expected_pieces(sizes);
      // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two megabyte-long strings;
      // the size check first shows which side is short.
      ASSERT_EQ(text.size(), expected.size());
      EXPECT_TRUE(text == expected);
    }
  }
}

TEST(OutputBuffer, ASmallBufferPassesPiecesOnInOrderToo) {
  constexpr std::size_t kSmall = 64;
  // With 64 bytes: 63 then two 1-byte pieces fill the buffer exactly under append, while appendf's
  // second piece meets room 1 and flushes first; four 30-byte pieces overflow at the third.
  const std::vector<std::vector<std::size_t>> cases = {
      {kSmall - 1, 1, 1}, {kSmall}, {kSmall + 1, 3}, {30, 30, 30, 30}, {5, 3 * kSmall + 7, 5},
  };
  for (const Call call : {Call::kAppend, Call::kAppendf}) {
    for (const auto& sizes : cases) {
      SCOPED_TRACE(::testing::Message() << (call == Call::kAppend ? "append" : "appendf") << " of "
                                        << sizes.size() << " pieces, the first " << sizes[0]);
      EXPECT_EQ(write_pieces(sizes, call, kSmall), expected_pieces(sizes));
    }
  }
}

// The numbers as printf writes them, at the ends of their ranges and where a
// digit is added.
TEST(OutputBuffer, NumbersAsPrintfWritesThem) {
  // INT64_MIN writes 20 characters, all of kLongestDecimal.
  const std::int64_t decimals[] = {
      0, 1, -1, 9, 10, -10, 2048, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MIN + 1, INT64_MAX};
  const std::uint64_t hexes[] = {0, 1, 0xa, 0xEF46DB3751D8E999, UINT64_MAX};
  std::string expected;
  testing::CapturedStream written;
  {
    OutputBuffer out(written.file());
    char text[32];
    for (const std::int64_t number : decimals) {
      out.append_decimal(number);
      out.append(" ");
      std::snprintf(text, sizeof text, "%" PRId64 " ", number);
      expected += text;
    }
    for (const std::uint64_t value : hexes) {
      out.append_hex64(value);
      out.append(" ");
      std::snprintf(text, sizeof text, "0x%016" PRIx64 " ", value);
      expected += text;
    }
  }
  EXPECT_EQ(written.text(), expected);
}

TEST(OutputBuffer, AppendfFormatsAPieceLargerThanTheBuffer) {
  const std::string long_text(kFull + 100, 'x');
  testing::CapturedStream written;
  {
    OutputBuffer out(written.file());
    out.append("head ");
    // The formatted piece is kFull + 107 bytes, more than the buffer, so append_long flushes "head
    // " and writes the piece from a buffer of its own.
    out.appendf("[%zu] %s %d", std::size_t{7}, long_text.c_str(), -3);
    out.appendf(" tail\n");
  }
  EXPECT_TRUE(written.text() == "head [7] " + long_text + " -3 tail\n");
}

TEST(OutputBuffer, TailAndCommitWriteInPlace) {
  testing::CapturedStream written;
  {
    OutputBuffer out(written.file());
    out.append("ab");
    ASSERT_EQ(out.room(), kFull - 2);
    out.tail()[0] = 'c';
    out.commit(1);
    EXPECT_EQ(out.room(), kFull - 3);
    out.flush();
    // The check runs while the buffer still exists, so only flush() passed the bytes on.
    EXPECT_EQ(out.room(), kFull);
    EXPECT_EQ(written.text(), "abc");
  }
}

}  // namespace
}  // namespace podwright
