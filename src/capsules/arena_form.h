// How the generated source spells the payload arena and where it places
// it: what a build request asks for, read by the writers as it was parsed.
#pragma once

#include <cstdint>
#include <string_view>

namespace podwright {

// All give the same bytes; compilers read the string form several times
// faster and in far less memory than the byte list, and the incbin form
// costs them no more than the assembler's read of a file.
enum class ArenaKind {
  kByteList,  // const uint8_t capsule_arena[] = { 0x89, 0x4C, ... };
  kString,    // const uint8_t capsule_arena[] = "\x89\x4c..." "";
  kIncbin,    // the bytes in a companion file, which an __asm__ .incbin reads
};

struct ArenaForm {
  ArenaKind kind = ArenaKind::kByteList;
  // kIncbin: the companion file's name (no folder), as the source names it.
  std::string_view companion = {};
  // Where capsules start and where the arena goes (capsules/arena_placement.h):
  // a power of two from 1 (packed) to 65536, and a section name or none.
  std::uint32_t alignment = 1;
  std::string_view section = {};

  static const ArenaForm kByteList;
  static const ArenaForm kString;
};
inline constexpr ArenaForm ArenaForm::kByteList = {ArenaKind::kByteList};
inline constexpr ArenaForm ArenaForm::kString = {ArenaKind::kString};

}  // namespace podwright
