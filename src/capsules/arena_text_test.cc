#include "capsules/arena_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace podwright {
namespace {

// Formats into a heap block of exactly the size the header promises is
// enough, so that AddressSanitizer catches any store past it.
std::string format(const std::vector<unsigned char>& bytes) {
  const std::size_t capacity = arena_text_size(bytes.size()) + 2;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  char* end = format_arena_lines(bytes, buffer.get());
  EXPECT_GE(end, buffer.get());
  EXPECT_LE(end, buffer.get() + capacity);
  return std::string(buffer.get(), end);
}

std::vector<unsigned char> run_from(unsigned first, std::size_t count) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(first + i));
  return bytes;
}

struct ArenaCase {
  const char* label;
  std::vector<unsigned char> bytes;
  std::string text;
};

void PrintTo(const ArenaCase& c, std::ostream* os) { *os << c.label; }

class ArenaLines : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(ArenaLines, FormatsExactText) { EXPECT_EQ(format(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ArenaLines,
    ::testing::Values(
        ArenaCase{"one_byte", {0xAB}, "    0xAB,\n"},
        ArenaCase{"fifteen_bytes", run_from(0x00, 15),
                  "    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, "
                  "0x0C, 0x0D, 0x0E,\n"},
        ArenaCase{"sixteen_bytes", run_from(0xF0, 16),
                  "    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, "
                  "0xFC, 0xFD, 0xFE, 0xFF,\n"},
        ArenaCase{"seventeen_bytes", run_from(0x9A, 17),
                  "    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, "
                  "0xA6, 0xA7, 0xA8, 0xA9,\n"
                  "    0xAA,\n"},
        ArenaCase{"thirty_two_bytes", run_from(0x10, 32),
                  "    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, "
                  "0x1C, 0x1D, 0x1E, 0x1F,\n"
                  "    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, "
                  "0x2C, 0x2D, 0x2E, 0x2F,\n"}),
    [](const ::testing::TestParamInfo<ArenaCase>& info) { return info.param.label; });

// The line rule, written out byte by byte as the format describes it.
std::string reference_text(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (std::size_t m = 0; m < bytes.size(); ++m) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "0x%02X,", bytes[m]);
    if (m % 16 == 0) text += "    ";
    text += entry;
    text += (m % 16 == 15 || m + 1 == bytes.size()) ? '\n' : ' ';
  }
  return text;
}

// The writer sizes its chunks with arena_text_size, so the two must agree
// for every count, across several line boundaries; every byte value shows
// up along the way.
TEST(ArenaText, EveryCountMatchesLineRuleAndPredictedSize) {
  for (std::size_t count = 0; count <= 300; ++count) {
    const std::vector<unsigned char> bytes = run_from(static_cast<unsigned>(count * 7), count);
    const std::string text = format(bytes);
    EXPECT_EQ(text.size(), arena_text_size(count)) << count << " bytes";
    EXPECT_EQ(text, reference_text(bytes)) << count << " bytes";
  }
}

// Every byte value in every place of a line, whole lines and a short last
// one: whole lines take a path of their own on most processors.
TEST(ArenaText, EveryByteValueInEveryPlaceOfALine) {
  std::vector<unsigned char> bytes;
  for (unsigned shift = 0; shift < 17; ++shift) {
    for (unsigned value = 0; value < 256; ++value) {
      bytes.push_back(static_cast<unsigned char>(value * 31 + shift));
    }
  }
  bytes.push_back(0xFF);
  EXPECT_EQ(format(bytes), reference_text(bytes));
}

// The same for the string form, whose text size is exact.
std::string format_string(const std::vector<unsigned char>& bytes) {
  const std::size_t capacity = string_arena_text_size(bytes.size());
  std::unique_ptr<char[]> buffer(new char[capacity == 0 ? 1 : capacity]);
  char* end = format_string_arena_lines(bytes, buffer.get());
  EXPECT_EQ(static_cast<std::size_t>(end - buffer.get()), capacity);
  return std::string(buffer.get(), end);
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
       "    "
       "\"\\xf0\\xf1\\xf2\\xf3\\xf4\\xf5\\xf6\\xf7\\xf8\\xf9\\xfa\\xfb\\xfc\\xfd\\xfe\\xff\"\n"},
      {run_from(0x00, 17),
       "    \"\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0a\\x0b\\x0c\\x0d\\x0e\\x0f\"\n"
       "    \"\\x10\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_string(c.bytes), c.text);
}

TEST(StringArenaLines, SizeMatchesTheTextForEveryLength) {
  for (std::size_t count = 0; count <= 100; ++count) {
    const std::string text = format_string(run_from(0, count));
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
