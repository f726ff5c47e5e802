/*
 * Writes the XXH64 known-answer table that src/hash/xxhash64_test.cc checks
 * podwright's own XXH64 against. The expected values come from the system
 * xxHash library, an independent implementation, so a fault in ours cannot
 * hide in the table.
 *
 * Build and run from the repository root (Debian: apt-get install libxxhash-dev):
 *
 *   cc -O2 -Wall -o /tmp/gen_xxh64_vectors tools/gen_xxh64_vectors.c -lxxhash
 *   /tmp/gen_xxh64_vectors > tests/data/xxh64_vectors.txt
 *
 * The output is deterministic; re-running it must leave the file unchanged.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <xxhash.h>

enum { kMaxLength = 1000, kMaxFfLength = 64 };

int main(void) {
  static unsigned char pattern[kMaxLength];
  static unsigned char ff[kMaxFfLength];
  static const uint64_t seeds[] = {0, 1, UINT64_MAX};

  /* 131 is odd, so every byte value 0x00-0xFF occurs in each 256 bytes. */
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = (unsigned char)((i * 131 + 7) & 0xFF);
  memset(ff, 0xFF, sizeof ff);

  printf("# XXH64 known answers, written by tools/gen_xxh64_vectors.c; do not edit.\n");
  printf("# Each \"buffer\" line names the input; the lines under it are\n");
  printf("#   <length> <seed> <hash>\n");
  printf("# with length in decimal and seed and hash as 16 hex digits. The input\n");
  printf("# for a line is the first <length> bytes of its buffer.\n");
  printf("#\n");
  printf(
      "# buffer pattern: byte i = (i * 131 + 7) & 0xFF, lengths 0..%d, seeds 0, 1, "
      "ffffffffffffffff\n",
      kMaxLength);
  printf("# buffer ff:      every byte 0xFF, lengths 0..%d, seed 0\n", kMaxFfLength);

  printf("buffer pattern\n");
  for (size_t s = 0; s < sizeof seeds / sizeof seeds[0]; ++s) {
    for (size_t length = 0; length <= kMaxLength; ++length) {
      printf("%zu %016" PRIx64 " %016" PRIx64 "\n", length, seeds[s],
             (uint64_t)XXH64(pattern, length, seeds[s]));
    }
  }

  printf("buffer ff\n");
  for (size_t length = 0; length <= kMaxFfLength; ++length) {
    printf("%zu %016" PRIx64 " %016" PRIx64 "\n", length, (uint64_t)0,
           (uint64_t)XXH64(ff, length, 0));
  }
  return ferror(stdout) ? 1 : 0;
}
