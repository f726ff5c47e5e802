// The incbin form's companion file: the arena's bytes, every capsule's bytes
// one after another as the byte list holds them (with the zero bytes of
// padding between them that --align asks for), in a file beside the
// generated source that the source names by its contents:
//
//   out/capsules.c                             the source, which names
//   out/capsules.c.0123456789abcdef.arena      the arena of XXH64 (seed 0)
//                                              0x0123456789abcdef
//
// A name that follows the bytes is what keeps the pair consistent: equal
// bytes give the same name, so an unchanged tree rewrites nothing, and a
// source never names a file whose bytes changed under it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "capsules/arena_placement.h"
#include "capsules/capsule_collect.h"

namespace podwright {

// XXH64 (seed 0) of the arena, the bytes of `records` one after another,
// each at its place in `layout`, the records' own (capsules/arena_placement.h).
std::uint64_t arena_hash(std::span<const CapsuleRecord> records, const ArenaLayout& layout);

// `output_name`, ".", 16 lower-case hex digits of `hash` and ".arena".
std::string companion_name(std::string_view output_name, std::uint64_t hash);

// Whether `entry` (a file name) is a companion of the output named
// `output_name`, of this run or an earlier one.
bool is_companion_of(std::string_view entry, std::string_view output_name);

// Whether `output_name` may go into a companion's name. The source holds
// that name inside a C string that the assembler reads as a string again,
// so only bytes that neither of them reads as anything but themselves are
// let through: ASCII letters, digits, '.', '_', '-' and '+'.
bool fits_companion_name(std::string_view output_name);

// Writes the arena's bytes to `out`, padded as for arena_hash; errors stay
// on the stream.
void write_arena_file(std::FILE* out, std::span<const CapsuleRecord> records,
                      const ArenaLayout& layout);

}  // namespace podwright
