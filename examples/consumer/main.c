/*
 * Lists every capsule that the generated capsule directory holds, reading it
 * only through the five accessor functions as a kernel would, and checks
 * each content hash and the directory hash against XXH64 recomputed over the
 * arena bytes, and that the capsules fill the arena exactly, one after
 * another. Exits with status 1 when anything disagrees.
 */
#include <inttypes.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "lumenforge/capsule.h"

/* XXH64: a plain, short rendering of the algorithm, enough to check the
 * tool's hashes independently of it. */
static const uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
static const uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
static const uint64_t kPrime3 = 0x165667B19E3779F9ULL;
static const uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
static const uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

static uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

static uint64_t read_le(const uint8_t *p, int bytes) {
  uint64_t v = 0;
  while (bytes-- > 0) v = (v << 8) | p[bytes];
  return v;
}

static uint64_t xxh64_round(uint64_t acc, uint64_t lane) {
  return rotl64(acc + lane * kPrime2, 31) * kPrime1;
}

static uint64_t xxh64_merge(uint64_t acc, uint64_t lane) {
  return (acc ^ xxh64_round(0, lane)) * kPrime1 + kPrime4;
}

static uint64_t xxh64(const uint8_t *p, size_t length, uint64_t seed) {
  const uint8_t *end = p + length;
  uint64_t h = seed + kPrime5;
  if (length >= 32) {
    uint64_t v[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
    int i;
    for (; end - p >= 32; p += 32) {
      for (i = 0; i < 4; ++i) v[i] = xxh64_round(v[i], read_le(p + 8 * i, 8));
    }
    h = rotl64(v[0], 1) + rotl64(v[1], 7) + rotl64(v[2], 12) + rotl64(v[3], 18);
    for (i = 0; i < 4; ++i) h = xxh64_merge(h, v[i]);
  }
  h += (uint64_t)length;
  for (; end - p >= 8; p += 8)
    h = rotl64(h ^ xxh64_round(0, read_le(p, 8)), 27) * kPrime1 + kPrime4;
  if (end - p >= 4) {
    h = rotl64(h ^ (read_le(p, 4) * kPrime1), 23) * kPrime2 + kPrime3;
    p += 4;
  }
  for (; p < end; ++p) h = rotl64(h ^ (*p * kPrime5), 11) * kPrime1;
  h = (h ^ (h >> 33)) * kPrime2;
  h = (h ^ (h >> 29)) * kPrime3;
  return h ^ (h >> 32);
}

int main(void) {
  const CapsuleDirHeader *dir = capsule_get_directory();
  const CapsuleDesc *descs = capsule_get_descriptors();
  const CapsuleNameEntry *names = capsule_get_names();
  const uint8_t *arena = capsule_get_arena();
  uint32_t count = capsule_get_desc_count();
  uint64_t chain = 0;
  uint64_t next_offset = 0;
  /* Each capsule starts where the one before it ended, or, built with
   * --align, after zero bytes up to the next boundary. */
  int in_order = 1;
  int bad = 0;
  uint32_t i;

  if (xxh64((const uint8_t *)"", 0, 0) != 0xEF46DB3751D8E999ULL) {
    printf("XXH64 self-check failed\n");
    return 1;
  }
  for (i = 0; i < count; ++i) {
    const CapsuleDesc *d = &descs[i];
    uint8_t le[8];
    uint64_t hash;
    int j;
    if (d->offset > dir->arena_size || d->length > dir->arena_size - d->offset) {
      printf("[%" PRIu32 "] %.511s  outside the arena  BAD\n", i, names[i].name);
      bad = 1;
      continue;
    }
    in_order &= d->offset >= next_offset;
    for (; in_order && next_offset < d->offset; ++next_offset) in_order &= arena[next_offset] == 0;
    next_offset = d->offset + d->length;
    hash = xxh64(arena + d->offset, (size_t)d->length, 0);
    printf("[%" PRIu32 "] %.511s  %" PRIu64 " bytes  hash=0x%016" PRIx64 "  %s\n", i, names[i].name,
           d->length, d->content_hash, hash == d->content_hash ? "ok" : "BAD");
    bad |= hash != d->content_hash;
    for (j = 0; j < 8; ++j) le[j] = (uint8_t)(d->content_hash >> (8 * j));
    chain = xxh64(le, 8, chain);
  }
  in_order &= next_offset == dir->arena_size;
  printf("directory: %" PRIu32 " capsule(s), arena %" PRIu64 " bytes, dir_hash=0x%016" PRIx64
         "  %s\n",
         count, dir->arena_size, dir->dir_hash, chain == dir->dir_hash && in_order ? "ok" : "BAD");
  bad |= chain != dir->dir_hash || !in_order;
  return bad ? 1 : 0;
}
