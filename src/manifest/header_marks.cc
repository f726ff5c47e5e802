#include "manifest/header_marks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PODWRIGHT_HEADER_MARKS_X86 1
#endif

namespace podwright {
namespace {

// The loop every way shares: `find` gives a block's line-opening 'B's and
// carries what it needs of the block before (the line feed at its end).
// One store a block, without a branch on the data: the hash's multiplies
// hold the loop back, and the search is only free while it adds few
// instructions beside them.
template <typename Find>
inline void mark_blocks(Xxh64Stream& hash, std::span<const unsigned char> stretch, Find& find,
                        std::uint64_t* starts) {
  hash.update_visiting(stretch, [&](const unsigned char* bytes) { *starts++ = find(bytes); });
}

class FindBytewise {
 public:
  explicit FindBytewise(bool after_feed) : after_feed_(after_feed) {}

  std::uint64_t operator()(const unsigned char* at) {
    std::uint64_t found = 0;
    for (int i = 0; i < 64; ++i) {
      found |= static_cast<std::uint64_t>(at[i] == 'B' && after_feed_) << i;
      after_feed_ = at[i] == '\n';
    }
    return found;
  }

 private:
  bool after_feed_;
};

void mark_bytewise(Xxh64Stream& hash, std::span<const unsigned char> stretch, bool after_feed,
                   std::uint64_t* starts) {
  FindBytewise find(after_feed);
  mark_blocks(hash, stretch, find, starts);
}

#ifdef PODWRIGHT_HEADER_MARKS_X86

// The 'B's and the line feeds as masks, the feeds moved on a byte to meet
// the 'B' after each.
class FindSse2 {
 public:
  explicit FindSse2(bool after_feed) : carry_(after_feed ? 1 : 0) {}

  __attribute__((target("sse2"))) std::uint64_t operator()(const unsigned char* at) {
    const __m128i letter = _mm_set1_epi8('B');
    const __m128i feed = _mm_set1_epi8('\n');
    std::uint64_t letters = 0;
    std::uint64_t feeds = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
      letters |= std::uint64_t{static_cast<std::uint16_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, letter)))}
                 << (16 * i);
      feeds |=
          std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)))}
          << (16 * i);
    }
    const std::uint64_t found = letters & (feeds << 1 | carry_);
    carry_ = feeds >> 63;
    return found;
  }

 private:
  std::uint64_t carry_;
};

// The feeds are moved on a byte while still in vector registers (from the
// previous 32 bytes into the first), so that only the two masks of the
// result come over to the general registers, where the hash's own work
// is.
class FindAvx2 {
 public:
  __attribute__((target("avx2"))) explicit FindAvx2(bool after_feed)
      : feeds_before_(_mm256_set1_epi8(after_feed ? -1 : 0)) {}

  __attribute__((target("avx2"))) std::uint64_t operator()(const unsigned char* at) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const __m256i feed = _mm256_set1_epi8('\n');
    const __m256i letter = _mm256_set1_epi8('B');
    const __m256i low_feeds = _mm256_cmpeq_epi8(low, feed);
    const __m256i high_feeds = _mm256_cmpeq_epi8(high, feed);
    const std::uint64_t low_found = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(low, letter), after_each(feeds_before_, low_feeds))));
    const std::uint64_t high_found = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(high, letter), after_each(low_feeds, high_feeds))));
    feeds_before_ = high_feeds;
    return low_found | high_found << 32;
  }

 private:
  // Byte i of the result is byte i - 1 of `current`, byte 0 the last of
  // `before`.
  __attribute__((target("avx2"))) static __m256i after_each(__m256i before, __m256i current) {
    return _mm256_alignr_epi8(current, _mm256_permute2x128_si256(before, current, 0x21), 15);
  }

  __m256i feeds_before_;
};

// Flattened, so that the hash's loop, its visitor and the compare are one
// function built for the instructions named: a compare built for them
// cannot be inlined into a loop built without.
__attribute__((target("sse2"), flatten)) void mark_sse2(Xxh64Stream& hash,
                                                        std::span<const unsigned char> stretch,
                                                        bool after_feed, std::uint64_t* starts) {
  FindSse2 find(after_feed);
  mark_blocks(hash, stretch, find, starts);
}

__attribute__((target("avx2"), flatten)) void mark_avx2(Xxh64Stream& hash,
                                                        std::span<const unsigned char> stretch,
                                                        bool after_feed, std::uint64_t* starts) {
  FindAvx2 find(after_feed);
  mark_blocks(hash, stretch, find, starts);
}

constexpr HashAndMarkWay kWays[] = {
    {"bytewise", mark_bytewise}, {"sse2", mark_sse2}, {"avx2", mark_avx2}};

// How many of kWays this processor runs; __builtin_cpu_supports reads what
// the runtime found at start-up.
std::size_t ways_here() { return __builtin_cpu_supports("avx2") ? 3 : 2; }

#else

constexpr HashAndMarkWay kWays[] = {{"bytewise", mark_bytewise}};

std::size_t ways_here() { return 1; }

#endif

}  // namespace

void hash_and_mark(Xxh64Stream& hash, std::span<const unsigned char> stretch, bool after_feed,
                   std::uint64_t* starts) {
  kWays[ways_here() - 1].run(hash, stretch, after_feed, starts);
}

std::span<const HashAndMarkWay> hash_and_mark_ways() { return {kWays, ways_here()}; }

}  // namespace podwright

// The unity build compiles the sources after this one in the same unit.
#undef PODWRIGHT_HEADER_MARKS_X86
