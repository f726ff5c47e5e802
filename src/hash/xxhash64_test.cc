#include "hash/xxhash64.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace podwright {
namespace {

// The inputs tools/gen_xxh64_vectors.c hashed; their names are the file's
// "buffer" lines.
constexpr std::size_t kPatternSize = 1000;
constexpr std::size_t kFfSize = 64;

std::vector<unsigned char> pattern_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>((i * 131 + 7) & 0xFF);
  return bytes;
}

struct Vector {
  std::string buffer;
  std::uint64_t length = 0;
  std::uint64_t seed = 0;
  std::uint64_t hash = 0;
  int line = 0;
};

std::vector<Vector> load_vectors() {
  const std::string path = std::string(PODWRIGHT_SOURCE_DIR) + "/tests/data/xxh64_vectors.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<Vector> vectors;
  std::string buffer;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    if (text.rfind("buffer ", 0) == 0) {
      fields >> buffer >> buffer;
      continue;
    }
    Vector v{buffer, 0, 0, 0, line};
    fields >> std::dec >> v.length >> std::hex >> v.seed >> v.hash;
    std::string rest;
    if (!fields || (fields >> rest) || buffer.empty()) {
      ADD_FAILURE() << path << ":" << line << ": malformed line: " << text;
      continue;
    }
    vectors.push_back(v);
  }
  return vectors;
}

// Every line of the reference table. Lengths 31, 32 and 33 straddle the start
// of the stripe path and 63, 64 the second stripe; 3/4 and 7/8 the 4- and
// 8-byte tail steps. Seed ffffffffffffffff would give a different hash if any
// of its high bits were lost, and the ff buffer has every byte above 0x7F,
// where a signed char would sign-extend.
TEST(Xxhash64Test, MatchesEveryReferenceVector) {
  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  const std::vector<unsigned char> ff(kFfSize, 0xFF);

  const std::vector<Vector> vectors = load_vectors();
  int pattern_lines = 0;
  int ff_lines = 0;
  for (const Vector& v : vectors) {
    const std::vector<unsigned char>* input = nullptr;
    if (v.buffer == "pattern") {
      input = &pattern;
      ++pattern_lines;
    } else if (v.buffer == "ff") {
      input = &ff;
      ++ff_lines;
    } else {
      ADD_FAILURE() << "line " << v.line << ": unknown buffer " << v.buffer;
      continue;
    }
    ASSERT_LE(v.length, input->size()) << "line " << v.line;
    EXPECT_EQ(xxhash64(input->data(), v.length, v.seed), v.hash)
        << "line " << v.line << ": buffer " << v.buffer << " length " << v.length << " seed "
        << std::hex << v.seed;
  }
  // A truncated or partly regenerated file must not pass quietly.
  EXPECT_EQ(pattern_lines, 3 * (static_cast<int>(kPatternSize) + 1));
  EXPECT_EQ(ff_lines, static_cast<int>(kFfSize) + 1);
}

TEST(Xxhash64Test, EmptyInputKnownAnswer) {
  EXPECT_EQ(xxhash64(nullptr, 0, 0), 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(xxhash64(std::span<const unsigned char>{}, 0), 0xEF46DB3751D8E999ULL);
}

TEST(Xxhash64Test, SpanOverloadHashesTheSameBytes) {
  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  for (std::size_t length : {1u, 31u, 32u, 100u, 1000u}) {
    const std::span<const unsigned char> bytes(pattern.data(), length);
    EXPECT_EQ(xxhash64(bytes, 7), xxhash64(pattern.data(), length, 7)) << "length " << length;
  }
}

// Capsule bytes sit wherever a file read left them; the words must be
// assembled from bytes, not loaded through a cast that assumes alignment.
TEST(Xxhash64Test, UnalignedInputHashesAlike) {
  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  alignas(16) static unsigned char storage[kPatternSize + 16];
  for (std::size_t offset = 1; offset <= 7; ++offset) {
    std::memset(storage, 0xA5, sizeof storage);
    std::memcpy(storage + offset, pattern.data(), pattern.size());
    for (std::size_t length :
         {0u, 1u, 3u, 4u, 7u, 8u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 1000u}) {
      EXPECT_EQ(xxhash64(storage + offset, length, 0), xxhash64(pattern.data(), length, 0))
          << "offset " << offset << " length " << length;
    }
  }
}

// Input ending right before an inaccessible page: a tail step that reads a
// whole word when fewer bytes remain faults here instead of hashing silently.
TEST(Xxhash64Test, ReadsNothingPastTheEnd) {
  const long page = sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  unsigned char* const guard = static_cast<unsigned char*>(map) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);

  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  for (std::size_t length = 0; length <= 72; ++length) {
    unsigned char* const start = guard - length;
    std::copy_n(pattern.data(), length, start);
    EXPECT_EQ(xxhash64(start, length, 0), xxhash64(pattern.data(), length, 0))
        << "length " << length;
  }
  munmap(map, 2 * page);
}

// --- the streaming form -----------------------------------------------------

std::uint64_t stream_hash(std::span<const unsigned char> bytes, std::uint64_t seed,
                          std::initializer_list<std::size_t> cuts) {
  Xxh64Stream stream(seed);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    stream.update(bytes.subspan(from, cut - from));
    from = cut;
  }
  stream.update(bytes.subspan(from));
  return stream.digest();
}

// Two and three pieces cut at every place: cuts inside, at and across stripe
// boundaries, empty pieces, and pieces that complete a pending stripe with
// bytes to spare or exactly.
TEST(Xxh64StreamTest, EverySplitHashesAsOneShot) {
  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    for (std::size_t length = 0; length <= 100; ++length) {
      const std::span<const unsigned char> bytes(pattern.data(), length);
      const std::uint64_t want = xxhash64(bytes, seed);
      for (std::size_t i = 0; i <= length; ++i) {
        ASSERT_EQ(stream_hash(bytes, seed, {i}), want) << "length " << length << " cut " << i;
        for (std::size_t j = i; j <= length; ++j) {
          ASSERT_EQ(stream_hash(bytes, seed, {i, j}), want)
              << "length " << length << " cuts " << i << ", " << j;
        }
      }
    }
    const std::span<const unsigned char> all(pattern);
    for (std::size_t i = 0; i <= all.size(); ++i) {
      ASSERT_EQ(stream_hash(all, seed, {i}), xxhash64(all, seed)) << "length 1000 cut " << i;
    }
  }
}

// Two streams fed the same pieces together, from every pair of places in
// their stripes (each has taken in `first_ahead` or `second_ahead` bytes of
// its own first), as the arena and a capsule are: each hashes as if fed
// alone.
TEST(Xxh64StreamTest, UpdateBothHashesEachStreamAsAlone) {
  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  const std::span<const unsigned char> all(pattern);
  for (std::size_t first_ahead = 0; first_ahead <= 40; ++first_ahead) {
    for (std::size_t second_ahead : {0, 1, 7, 31, 32, 33, 40}) {
      for (std::size_t length : {0, 1, 5, 31, 32, 33, 64, 95, 96, 97, 300, 900}) {
        Xxh64Stream first(0);
        Xxh64Stream second(0xFFFFFFFFFFFFFFFF);
        first.update(all.subspan(50, first_ahead));
        second.update(all.subspan(60, second_ahead));
        // Two calls: the first one's leftovers are pending in the second.
        Xxh64Stream::update_both(first, second, all.first(length / 3));
        Xxh64Stream::update_both(first, second, all.subspan(length / 3, length - length / 3));
        std::vector<unsigned char> first_bytes(pattern.begin() + 50,
                                               pattern.begin() + 50 + first_ahead);
        std::vector<unsigned char> second_bytes(pattern.begin() + 60,
                                                pattern.begin() + 60 + second_ahead);
        first_bytes.insert(first_bytes.end(), pattern.begin(), pattern.begin() + length);
        second_bytes.insert(second_bytes.end(), pattern.begin(), pattern.begin() + length);
        ASSERT_EQ(first.digest(), xxhash64(first_bytes, 0))
            << "ahead " << first_ahead << "/" << second_ahead << ", length " << length;
        ASSERT_EQ(second.digest(), xxhash64(second_bytes, 0xFFFFFFFFFFFFFFFF))
            << "ahead " << first_ahead << "/" << second_ahead << ", length " << length;
        ASSERT_EQ(first.size(), first_ahead + length);
      }
    }
  }
}

TEST(Xxh64StreamTest, ByteByByteAndDigestOnTheWay) {
  const std::vector<unsigned char> pattern = pattern_bytes(kPatternSize);
  Xxh64Stream stream(7);
  EXPECT_EQ(stream.digest(), xxhash64(nullptr, 0, 7));
  for (std::size_t length = 1; length <= pattern.size(); ++length) {
    stream.update({&pattern[length - 1], 1});
    ASSERT_EQ(stream.digest(), xxhash64(pattern.data(), length, 7)) << "length " << length;
  }
}

TEST(Xxh64StreamTest, EmptyInputKnownAnswer) {
  Xxh64Stream stream(0);
  stream.update({});
  EXPECT_EQ(stream.digest(), 0xEF46DB3751D8E999ULL);
}

}  // namespace
}  // namespace podwright
