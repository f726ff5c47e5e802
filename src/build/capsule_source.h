// The generated capsule directory source, the build's output. In order:
//
//   banner comment (timestamp, capsule count)
//   #include "lumenforge/capsule.h"
//   const uint8_t capsule_arena[]                every capsule's bytes in table order
//   const CapsuleDesc capsule_descriptors[N]     hash, offset, length, flags per capsule
//   const CapsuleNameEntry capsule_names[N]      names as string literals
//   const CapsuleDirHeader capsule_directory     magic 'CAPD', counts, capacity 256,
//                                                directory hash
//   five hidden accessor functions
//
// The directory hash chains XXH64 over the content hashes in table order:
// each step hashes one content hash's eight little-endian bytes, seeded with
// the previous step's result (0 to begin), so it changes when contents or
// their order change and not when only names do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "build/capsule_collect.h"

namespace podwright {

class OutputBuffer;

inline constexpr std::uint64_t kDirectoryMagic = 0x44504143;  // "CAPD" in memory order

// How every generated source begins; a file that does not is no output of
// ours, so a run must not overwrite it.
inline constexpr std::string_view kCapsuleSourceFirstLines =
    "/*\n * capsule_generated.c — Generated Capsule Directory\n";

std::uint64_t directory_hash(std::span<const CapsuleRecord> records);

// Writes the literal for `name` (see name_literal.h).
void emit_escaped_name(OutputBuffer& out, const char* name);

// How the payload arena is spelled. Both give the same bytes; compilers
// read the string form several times faster and in far less memory.
enum class ArenaForm {
  kByteList,  // const uint8_t capsule_arena[] = { 0x89, 0x4C, ... };
  kString,    // const uint8_t capsule_arena[] = "\x89\x4c..." "";
};

void write_capsule_source(std::FILE* out, std::span<const CapsuleRecord> records,
                          std::string_view timestamp, ArenaForm form = ArenaForm::kByteList);

// Writes the whole capsule table; the stream stays open.
void generate_output(std::FILE* out, std::string_view timestamp,
                     ArenaForm form = ArenaForm::kByteList);

}  // namespace podwright
