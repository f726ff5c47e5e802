#include "tree/file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

using podwright::testing::TempDir;

// 100 bytes that differ from each other, so a piece read to the wrong place
// or handed over twice shows.
std::string numbered_bytes() {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('!' + i % 90);
  return text;
}

// The window protocol: whatever the taker keeps comes back at the start of
// the next window, each piece is handed over once and in order, `last` comes
// with the final piece only, and the buffer of the file's size (and the
// alignment slack) is enough however much is kept, up to all of it. Every
// piece lands where its address agrees with its file offset modulo 64.
TEST(ReadFileInPieces, HandsOverEveryPieceOnceKeepingWhatTheTakerKeeps) {
  TempDir dir;
  const std::string contents = numbered_bytes();
  const std::string path = dir.write("f", contents).string();
  for (std::uint64_t piece : {1u, 7u, 64u, 99u, 100u, 1000u}) {
    for (std::size_t keep : {0u, 1u, 3u, 1000u}) {  // bytes left in the window each time
      SCOPED_TRACE("piece " + std::to_string(piece) + ", keep " + std::to_string(keep));
      std::vector<unsigned char> buffer;
      std::string done_with;  // the bytes the taker was done with, in order
      std::string fresh_seen;
      int lasts = 0;
      FileBytes read = read_file_in_pieces(
          path.c_str(),
          [&](std::uint64_t size) {
            buffer.resize(size);
            return buffer.data();
          },
          piece,
          [&](std::span<const unsigned char> window, std::size_t fresh, bool last) {
            EXPECT_EQ(buffer.size(), contents.size() + kReadAlignment - 1);
            EXPECT_GE(window.data(), buffer.data());
            EXPECT_LT(window.data(), buffer.data() + kReadAlignment);
            EXPECT_EQ(landing_offset(window.data() + window.size() - fresh, fresh_seen.size()), 0u);
            EXPECT_EQ(lasts, 0) << "a piece after the last";
            fresh_seen.append(window.end() - fresh, window.end());
            lasts += last;
            const std::size_t used =
                last ? window.size() : window.size() - std::min(keep, window.size());
            done_with.append(window.begin(), window.begin() + used);
            return used;
          });
      EXPECT_EQ(read.status, ReadStatus::kOk);
      EXPECT_EQ(read.size, contents.size());
      EXPECT_EQ(read.data, nullptr);
      EXPECT_EQ(lasts, 1);
      EXPECT_EQ(fresh_seen, contents);
      EXPECT_EQ(done_with, contents);
    }
  }
}

TEST(ReadFileInPieces, ReportsLikeAWholeRead) {
  TempDir dir;
  const std::string empty = dir.write("empty", "").string();
  const std::string folder = dir.mkdir("folder").string();
  auto no_piece = [](std::span<const unsigned char>, std::size_t, bool) -> std::size_t {
    ADD_FAILURE() << "a piece of a file that was not read";
    return 0;
  };
  auto no_buffer = [](std::uint64_t) -> unsigned char* { return nullptr; };
  std::vector<unsigned char> buffer(200);
  auto buffer_source = [&](std::uint64_t) { return buffer.data(); };

  FileBytes read = read_file_in_pieces(empty.c_str(), buffer_source, 8, no_piece);
  EXPECT_EQ(read.status, ReadStatus::kEmpty);
  read = read_file_in_pieces(folder.c_str(), buffer_source, 8, no_piece);
  EXPECT_EQ(read.status, ReadStatus::kCannotOpen);
  EXPECT_EQ(read.error, EISDIR);
  read = read_file_in_pieces((dir.str() + "/missing").c_str(), buffer_source, 8, no_piece);
  EXPECT_EQ(read.status, ReadStatus::kCannotOpen);
  EXPECT_EQ(read.error, ENOENT);
  const std::string file = dir.write("f", numbered_bytes()).string();
  read = read_file_in_pieces(file.c_str(), no_buffer, 8, no_piece);
  EXPECT_EQ(read.status, ReadStatus::kOutOfMemory);
  EXPECT_EQ(read.error, ENOMEM);
}

}  // namespace
}  // namespace podwright
