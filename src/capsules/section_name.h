// Which names `--arena-section <name>` takes. The promise is the arena, and
// only the arena, in a section that stays allocated, read-only and not
// executable, on every target the manual lists (x86-64, aarch64, riscv64,
// s390x, powerpc64). A name is refused when, on one of them, the compiler,
// assembler or linker
//
//   - puts other objects into that section: `.rodata.X` holds the object X
//     under -fdata-sections, so `.rodata.capsule_names` would hold the
//     names beside the arena, and the mergeable `.rodata.cst4` and
//     `.rodata.str1.1` conflict outright;
//   - makes it writable, executable, thread-local or all zero, or reads it
//     as a table of its own (`.got`, `.opd`, `.rela.dyn`, `.eh_frame`) or as
//     data that is not loaded (`.note`, `.debug_info`, `.ARM.attributes`).
//
// By exact names, names and their dotted continuations, and, for the
// families decided earlier, prefixes; never by a prefix that takes in a
// name kernels use for plain read-only data: `.init.ramfs`, `.init.rodata`
// and `.release_fw` compile to one read-only PROGBITS section and stay
// accepted (tests/arena_section_test.cc reads the objects back).
#pragma once

#include <cstddef>
#include <string_view>

namespace podwright {

inline constexpr std::size_t kMaxSectionName = 64;

// 1 to kMaxSectionName bytes, each an ASCII letter, a digit, '.' or '_':
// what the C attribute, the assembler directive and a linker script all
// take as written.
bool section_name_fits(std::string_view name);

// Why the arena cannot go into the section `name`, as the words after
// "'<name>': " in the refusal; nullptr when it can.
const char* section_name_refusal(std::string_view name);

}  // namespace podwright
