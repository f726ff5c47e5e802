#include "manifest/header_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace podwright {
namespace {

// Every 'B' after a line feed of `bytes` (or at its start, after
// `after_feed`), by the plain definition, as block and bit.
std::vector<std::pair<std::uint32_t, int>> line_start_bs(const std::string& bytes,
                                                         bool after_feed) {
  std::vector<std::pair<std::uint32_t, int>> found;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool opens = i == 0 ? after_feed : bytes[i - 1] == '\n';
    if (bytes[i] == 'B' && opens) found.emplace_back(i / 64, static_cast<int>(i % 64));
  }
  return found;
}

// Texts of 'B', line feed and one other byte, in which every pattern of
// the three across block edges turns up, and one of each sort of byte.
std::vector<std::string> texts() {
  std::vector<std::string> all;
  std::mt19937 random(20261218);
  for (std::size_t blocks : {1, 2, 7, 256}) {
    std::string text(blocks * 64, 'x');
    for (char& c : text) c = "B\nx"[random() % 3];
    all.push_back(text);
  }
  std::string every_byte(256, '\0');
  for (int i = 0; i < 256; ++i)
    every_byte[static_cast<std::size_t>(i)] = static_cast<char>(255 - i);
  all.push_back(every_byte);
  all.push_back(std::string(64, '\n') + std::string(63, 'B') +
                "\n");  // a block of feeds, then 'B's
  return all;
}

TEST(HashAndMark, EveryWayMarksTheLineStartBsAndHashesAllBytes) {
  ASSERT_GE(hash_and_mark_ways().size(), 1U);
  for (const HashAndMarkWay& way : hash_and_mark_ways()) {
    for (const std::string& text : texts()) {
      for (bool after_feed : {false, true}) {
        const std::span<const unsigned char> bytes(
            reinterpret_cast<const unsigned char*>(text.data()), text.size());
        Xxh64Stream hash(0);
        std::vector<std::uint64_t> starts(text.size() / 64);
        way.run(hash, bytes, after_feed, starts.data());
        std::vector<std::pair<std::uint32_t, int>> found;
        for (std::uint32_t block = 0; block < starts.size(); ++block) {
          for (std::uint64_t left = starts[block]; left != 0; left &= left - 1)
            found.emplace_back(block, __builtin_ctzll(left));
        }
        EXPECT_EQ(found, line_start_bs(text, after_feed))
            << way.name << ", " << text.size() << " bytes, after_feed " << after_feed;
        EXPECT_EQ(hash.digest(), xxhash64(bytes, 0)) << way.name;
      }
    }
  }
}

}  // namespace
}  // namespace podwright
