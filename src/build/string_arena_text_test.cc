#include "build/string_arena_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace podwright {
namespace {

// Formats into a heap block of exactly the promised size, so that
// AddressSanitizer catches any store past it.
std::string format(const std::vector<unsigned char>& bytes) {
  const std::size_t capacity = string_arena_text_size(bytes.size());
  std::unique_ptr<char[]> buffer(new char[capacity == 0 ? 1 : capacity]);
  char* end = format_string_arena_lines(bytes, buffer.get());
  EXPECT_EQ(static_cast<std::size_t>(end - buffer.get()), capacity);
  return std::string(buffer.get(), end);
}

std::vector<unsigned char> run_from(unsigned first, std::size_t count) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(first + i));
  return bytes;
}

TEST(StringArenaLines, SixteenEscapesToALineAndAShortLastLine) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{0xAB}, "    \"\\xab\"\n"},
      // Bytes that would end the literal, an escape or form a trigraph.
      {{'"', '\\', '?', '?', '=', '0', '\n', 0x00},
       "    \"\\x22\\x5c\\x3f\\x3f\\x3d\\x30\\x0a\\x00\"\n"},
      {run_from(0xF0, 16),
       "    \"\\xf0\\xf1\\xf2\\xf3\\xf4\\xf5\\xf6\\xf7\\xf8\\xf9\\xfa\\xfb\\xfc\\xfd\\xfe\\xff\"\n"},
      {run_from(0x00, 17),
       "    \"\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0a\\x0b\\x0c\\x0d\\x0e\\x0f\"\n"
       "    \"\\x10\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.bytes), c.text);
}

TEST(StringArenaLines, SizeMatchesTheTextForEveryLength) {
  for (std::size_t count = 0; count <= 100; ++count) {
    const std::string text = format(run_from(0, count));
    EXPECT_EQ(text.size(), string_arena_text_size(count)) << count;
    // Each line stays within eighty columns.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      EXPECT_LE(end - start, 80u) << count;
    }
  }
}

}  // namespace
}  // namespace podwright
