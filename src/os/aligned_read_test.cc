/*
 * Checks the read placement rule and the reads built on it. The first test runs lands_in_place and
 * landing_offset at offsets inside one aligned buffer. The second reads a patterned file with
 * read_file_data and pread_file_data at in-place and bounced placements, and checks that the bytes
 * and counts, and for read the descriptor offset, match a plain read.
 */
#include "os/aligned_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "os/fd.h"
#include "test_support.h"

namespace podwright {
namespace {

using podwright::testing::pattern;
using podwright::testing::TempDir;

TEST(ReadRule, PlacesAReadInPlaceOnlyWhereAddressAndOffsetAgreeModulo64) {
  const AlignedBytes buffer = aligned_bytes(1 << 20);
  ASSERT_NE(buffer, nullptr);
  unsigned char* const base = buffer.get();
  // Because base is a multiple of 64, base + at has the residue at mod 64. For example, {73, 65536
  // + 9} has 9 on both sides and lands in place, while {78, 65536} has 14 against 0 and does not.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % kReadAlignment, 0u);
  struct Case {
    std::size_t at;
    std::uint64_t file_offset;
    std::size_t size;
    bool in_place;
  } cases[] = {
      {0, 0, 65536, true},     {64, 0, 65536, true},        {16, 0, 65536, false},
      {16, 16, 65536, true},   {32, 16, 65536, false},      {100, 100, 65536, true},
      {0, 65536, 65536, true}, {73, 65536 + 9, 4096, true}, {78, 65536, 4096, false},
      {1, 0, 4095, true},  // too short to be worth a copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.at) + ", file offset " + std::to_string(c.file_offset));
    EXPECT_EQ(lands_in_place(base + c.at, c.file_offset, c.size), c.in_place);
    // Advancing any destination by its landing_offset must make the read land in place, and that
    // offset stays below 64.
    EXPECT_TRUE(lands_in_place(base + c.at + landing_offset(base + c.at, c.file_offset),
                               c.file_offset, c.size));
    EXPECT_LT(landing_offset(base + c.at, c.file_offset), kReadAlignment);
  }
}

// Whether in place or through the bounce buffer, the bytes and the count
// are those of a plain read, for reads larger than the bounce buffer and
// across the end of the file too.
TEST(ReadRule, ReadsTheSameBytesInPlaceOrThroughTheBounceBuffer) {
  TempDir dir;
  const std::string contents = pattern(300000, 7);
  const std::string path = dir.write("f", contents).string();
  // The 128 spare bytes cover the largest starting position plus the largest read.
  const AlignedBytes buffer = aligned_bytes(contents.size() + 128);
  ASSERT_NE(buffer, nullptr);
  struct Case {
    std::size_t at;
    std::uint64_t file_offset;
    std::size_t size;
  } cases[] = {{0, 0, 200000},       {16, 0, 200000},  {5, 1000, 100},
               {17, 250000, 100000}, {33, 299990, 64}, {0, 300000, 4096}};
  // The case {16, 0, 200000} bounces through more than one 64 KiB piece. {17, 250000, 100000}
  // bounces and stops at the end of the file after 50000 bytes. Reads under kBounceFrom go in
  // place. {0, 300000, 4096} bounces because 300000 is 32 mod 64, and it reads 0 bytes.
  for (const Case& c : cases) {
    for (bool positioned : {false, true}) {
      SCOPED_TRACE("at " + std::to_string(c.at) + ", file offset " + std::to_string(c.file_offset) +
                   (positioned ? ", pread" : ", read"));
      Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd);
      // Seeking first makes the descriptor's offset equal c.file_offset, which read_file_data
      // requires of its file_offset argument.
      ASSERT_EQ(lseek(fd.get(), static_cast<off_t>(c.file_offset), SEEK_SET),
                static_cast<off_t>(c.file_offset));
      unsigned char* const destination = buffer.get() + c.at;
      const ssize_t got = positioned ? pread_file_data(fd.get(), destination, c.size, c.file_offset)
                                     : read_file_data(fd.get(), destination, c.size, c.file_offset);
      // The expected count is the smaller of the request and the bytes left after the offset, and
      // 0 at or past the end of the file.
      const std::size_t expected = std::min<std::size_t>(
          c.size, contents.size() - std::min<std::size_t>(c.file_offset, contents.size()));
      ASSERT_EQ(got, static_cast<ssize_t>(expected));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination), expected),
                contents.substr(c.file_offset, expected));
      // A read through the bounce buffer must move the descriptor exactly as far as the count it
      // returns, just as one plain read would.
      if (!positioned) {
        EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(c.file_offset + expected));
      }
    }
  }
}

}  // namespace
}  // namespace podwright
