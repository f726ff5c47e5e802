/*
 * An example of the capsule header that a kernel provides. It is not part of
 * podwright: the generated capsule directory source includes the kernel's own
 * "lumenforge/capsule.h" and includes nothing else, so it needs of it the
 * names declared here: the three structures with their field names, the
 * three macros used in each descriptor's .magic, and the integer types
 * uint8_t, uint32_t, uint64_t and uintptr_t (a kernel without <stdint.h>
 * must declare these four itself). Field widths and macro values are this
 * example's choice; fixed-width fields keep them from depending on the
 * target's word size. The four objects and five accessor functions that the
 * generated source defines are declared at the end, so that it compiles
 * cleanly under -Wmissing-variable-declarations and -Wmissing-prototypes.
 * examples/consumer and the test suite compile generated sources against it.
 *
 * The generated source is for 64-bit targets: it stores the arena's address
 * in the 64-bit .arena_base by a cast in a constant initializer, which no
 * 32-bit target can compile ("initializer element is not constant").
 */
#ifndef LUMENFORGE_CAPSULE_H
#define LUMENFORGE_CAPSULE_H

#include <stdint.h>

#define CAPSULE_VERSION_0 0u
#define CAPSULE_HASH_XXHASH64 1u
/* "CP" in the high half keeps a zeroed descriptor from passing as valid.
 * (clang-format reads "(uint32_t)(v) & 0xFFu" as taking an address.) */
/* clang-format off */
#define CAPSULE_MAGIC_PACK(v, h) \
  ((uint32_t)(0x43500000u | (((uint32_t)(v) & 0xFFu) << 8) | ((uint32_t)(h) & 0xFFu)))
/* clang-format on */

typedef struct {
  uint32_t magic;
  uint64_t capsule_id;
  uint64_t content_hash;
  uint64_t offset;
  uint64_t length;
  uint32_t flags;
  uint32_t owner_vm;
  uint32_t birth_count;
  uint64_t created_ns;
} CapsuleDesc;

typedef struct {
  char name[512];
} CapsuleNameEntry;

typedef struct {
  uint64_t magic;
  uint64_t arena_base;
  uint64_t arena_size;
  uint32_t desc_count;
  uint32_t desc_capacity;
  uint32_t name_count;
  uint32_t reserved;
  uint64_t dir_hash;
} CapsuleDirHeader;

/* The number of elements is the generated source's to choose. */
extern const uint8_t capsule_arena[];
extern const CapsuleDesc capsule_descriptors[];
extern const CapsuleNameEntry capsule_names[];
extern const CapsuleDirHeader capsule_directory;

uint32_t capsule_get_desc_count(void);
const CapsuleDirHeader *capsule_get_directory(void);
const CapsuleDesc *capsule_get_descriptors(void);
const CapsuleNameEntry *capsule_get_names(void);
const uint8_t *capsule_get_arena(void);

#endif
