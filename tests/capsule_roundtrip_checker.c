/*
 * Linked with a generated capsule directory source, prints what the
 * kernel would see through the five accessor functions, one line for the
 * directory and one per descriptor, as key=value fields:
 *
 *   directory magic=0000000044504143 arena_size=18 ... dir_hash=...
 *   capsule index=0 name=6c6f676f2e62696e offset=0 length=17 ... bytes=8950...
 *
 * Names and bytes are hex so that any byte survives the trip; checking the
 * values is left to the test, which knows the fixture.
 *
 * Built with -DCHECK_PLACEMENT, each capsule line also tells where the
 * capsule lies in memory (its address modulo 65536) and whether the bytes
 * between it and the capsule before it are all zero.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "lumenforge/capsule.h"

static void print_hex(const char *key, const uint8_t *bytes, size_t count) {
  size_t i;
  printf(" %s=", key);
  for (i = 0; i < count; ++i) printf("%02x", bytes[i]);
}

static void print_capsule(uint32_t index, const CapsuleDesc *desc, const CapsuleNameEntry *entry,
                          const uint8_t *arena, uint64_t arena_size, uint64_t previous_end) {
  const char *end = memchr(entry->name, '\0', sizeof entry->name);
  printf("capsule index=%" PRIu32, index);
  /* A name that fills the field without its zero byte would be a fault. */
  printf(" name_terminated=%d", end != NULL);
  print_hex("name", (const uint8_t *)entry->name,
            end != NULL ? (size_t)(end - entry->name) : sizeof entry->name);
  printf(" offset=%" PRIu64 " length=%" PRIu64, desc->offset, desc->length);
  printf(" content_hash=%016" PRIx64 " capsule_id=%016" PRIx64, desc->content_hash,
         desc->capsule_id);
  printf(" flags=%08" PRIx32, desc->flags);
  printf(" magic_ok=%d",
         desc->magic == CAPSULE_MAGIC_PACK(CAPSULE_VERSION_0, CAPSULE_HASH_XXHASH64));
  printf(" zero_fields=%d", desc->owner_vm == 0 && desc->birth_count == 0 && desc->created_ns == 0);
  if (desc->offset > arena_size || desc->length > arena_size - desc->offset) {
    printf(" bytes=out_of_range\n");
    return;
  }
#ifdef CHECK_PLACEMENT
  {
    int gap_zero = desc->offset >= previous_end;
    uint64_t at;
    for (at = previous_end; gap_zero && at < desc->offset; ++at) gap_zero = arena[at] == 0;
    printf(" address_mod_65536=%lu gap_zero=%d",
           (unsigned long)((uintptr_t)(arena + desc->offset) % 65536u), gap_zero);
  }
#else
  (void)previous_end;
#endif
  print_hex("bytes", arena + desc->offset, (size_t)desc->length);
  printf("\n");
}

int main(void) {
  const CapsuleDirHeader *dir = capsule_get_directory();
  const CapsuleDesc *descs = capsule_get_descriptors();
  const CapsuleNameEntry *names = capsule_get_names();
  const uint8_t *arena = capsule_get_arena();
  uint32_t count = capsule_get_desc_count();
  uint32_t i;

  printf("directory magic=%016" PRIx64 " arena_size=%" PRIu64, dir->magic, dir->arena_size);
  printf(" desc_count=%" PRIu32 " accessor_count=%" PRIu32, dir->desc_count, count);
  printf(" desc_capacity=%" PRIu32 " name_count=%" PRIu32 " reserved=%" PRIu32, dir->desc_capacity,
         dir->name_count, dir->reserved);
  printf(" dir_hash=%016" PRIx64, dir->dir_hash);
  printf(" arena_base_ok=%d", dir->arena_base == (uint64_t)(uintptr_t)arena);
  /* The header's declarations of the four objects name what the accessors
   * hand out. */
  printf(" objects_ok=%d\n", dir == &capsule_directory && descs == capsule_descriptors &&
                                 names == capsule_names && arena == capsule_arena);
  for (i = 0; i < count; ++i) {
    print_capsule(i, &descs[i], &names[i], arena, dir->arena_size,
                  i == 0 ? 0 : descs[i - 1].offset + descs[i - 1].length);
  }
  return 0;
}
