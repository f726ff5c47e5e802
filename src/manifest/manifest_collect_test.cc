#include "manifest/manifest_collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace podwright {
namespace {

constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;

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
      {"above 32 bits saturates, does not wrap", "Block 4294969344\n", {kMax}},
      {"beyond 64 bits saturates high", "Block 99999999999999999999\n", {kMax}},
      {"beyond 64 bits negative saturates low", "Block -99999999999999999999\n", {kMin}},
      {"saturated values are distinct numbers like any other",
       "Block 2147483647\nBlock 4294969344\nBlock -2147483648\n",
       {kMax, kMin}},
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

TEST(ManifestCmpInt, OrdersTheWholeSignedRangeWithoutOverflow) {
  std::int32_t values[] = {kMax, -1, kMin, 0, 1, kMin + 1, 2048, kMax - 1, -2048};
  std::qsort(values, std::size(values), sizeof values[0], cmp_int);
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(values), std::end(values)),
            (std::vector<std::int32_t>{kMin, kMin + 1, -2048, -1, 0, 1, 2048, kMax - 1, kMax}));

  // Differences that do not fit 32 bits are where a subtracting comparator
  // gives the wrong sign.
  EXPECT_LT(cmp_int(&kMin, &kMax), 0);
  EXPECT_GT(cmp_int(&kMax, &kMin), 0);
  EXPECT_EQ(cmp_int(&kMin, &kMin), 0);
}

}  // namespace
}  // namespace podwright
