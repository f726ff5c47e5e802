#include "manifest/header_marks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PODWRIGHT_HEADER_MARKS_X86 1
#endif

namespace podwright {
namespace {

// The 'B's and the line feeds of one 64-byte block, a bit a byte.
struct BlockBytes {
  std::uint64_t letters;
  std::uint64_t feeds;
};

// The loop every way shares: `Find` gives the two masks of a block, the
// rest is the same. A 'B' opens a line when a line feed is before it, which
// for the block's first byte is the last byte of the block before.
template <typename Find>
inline std::size_t mark_blocks(Xxh64Stream& hash, std::span<const unsigned char> stretch,
                               bool after_feed, MarkedBlock* marked) {
  std::size_t marks = 0;
  std::uint32_t block = 0;
  std::uint64_t carry = after_feed ? 1 : 0;
  hash.update_visiting(stretch, [&](const unsigned char* bytes) {
    const BlockBytes found = Find::in(bytes);
    const std::uint64_t starts = found.letters & (found.feeds << 1 | carry);
    carry = found.feeds >> 63;
    // Written every time, kept only when it counts: no branch on the data.
    marked[marks] = {block++, starts};
    marks += starts != 0;
  });
  return marks;
}

struct FindBytewise {
  static BlockBytes in(const unsigned char* at) {
    BlockBytes found{0, 0};
    for (int i = 0; i < 64; ++i) {
      found.letters |= static_cast<std::uint64_t>(at[i] == 'B') << i;
      found.feeds |= static_cast<std::uint64_t>(at[i] == '\n') << i;
    }
    return found;
  }
};

std::size_t mark_bytewise(Xxh64Stream& hash, std::span<const unsigned char> stretch,
                          bool after_feed, MarkedBlock* marked) {
  return mark_blocks<FindBytewise>(hash, stretch, after_feed, marked);
}

#ifdef PODWRIGHT_HEADER_MARKS_X86

struct FindSse2 {
  __attribute__((target("sse2"))) static BlockBytes in(const unsigned char* at) {
    const __m128i letter = _mm_set1_epi8('B');
    const __m128i feed = _mm_set1_epi8('\n');
    BlockBytes found{0, 0};
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
      found.letters |= std::uint64_t{static_cast<std::uint16_t>(
                           _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, letter)))}
                       << (16 * i);
      found.feeds |=
          std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)))}
          << (16 * i);
    }
    return found;
  }
};

// Half the instructions of the SSE2 way: they share the loop's issue slots
// with the hash, so fewer of them is what brings the pass to the hash's
// own speed.
struct FindAvx2 {
  __attribute__((target("avx2"))) static std::uint64_t equal(__m256i low, __m256i high,
                                                             char wanted) {
    const __m256i each = _mm256_set1_epi8(wanted);
    return std::uint64_t{
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, each)))} |
           std::uint64_t{
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, each)))}
               << 32;
  }

  __attribute__((target("avx2"))) static BlockBytes in(const unsigned char* at) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    return {equal(low, high, 'B'), equal(low, high, '\n')};
  }
};

// Flattened, so that the hash's loop, its visitor and the compare are one
// function built for the instructions named: a compare built for them
// cannot be inlined into a loop built without.
__attribute__((target("sse2"), flatten)) std::size_t mark_sse2(
    Xxh64Stream& hash, std::span<const unsigned char> stretch, bool after_feed,
    MarkedBlock* marked) {
  return mark_blocks<FindSse2>(hash, stretch, after_feed, marked);
}

__attribute__((target("avx2"), flatten)) std::size_t mark_avx2(
    Xxh64Stream& hash, std::span<const unsigned char> stretch, bool after_feed,
    MarkedBlock* marked) {
  return mark_blocks<FindAvx2>(hash, stretch, after_feed, marked);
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

std::size_t hash_and_mark(Xxh64Stream& hash, std::span<const unsigned char> stretch,
                          bool after_feed, MarkedBlock* marked) {
  return kWays[ways_here() - 1].run(hash, stretch, after_feed, marked);
}

std::span<const HashAndMarkWay> hash_and_mark_ways() { return {kWays, ways_here()}; }

}  // namespace podwright

// The unity build compiles the sources after this one in the same unit.
#undef PODWRIGHT_HEADER_MARKS_X86
