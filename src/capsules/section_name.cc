#include "capsules/section_name.h"

namespace podwright {
namespace {

constexpr const char* kSharesData =
    "the compiler puts other objects there (under -fdata-sections, .rodata.X holds the object "
    "X), so the arena would not be alone in it";
constexpr const char* kSmallData =
    "a target's compiler puts small data there, which its linker keeps beside writable data";
constexpr const char* kWritable = "the compiler or linker makes that section writable";
constexpr const char* kExecutable = "the compiler or linker makes that section executable";
constexpr const char* kAllZero = "the compiler keeps that section all zero, with no bytes";
constexpr const char* kThreadLocal = "the compiler makes that section thread-local";
constexpr const char* kNotLoaded =
    "the toolchain keeps notes, debugging data or attributes there, which are not loaded";
constexpr const char* kLinkerTable = "the linker builds that section from tables of its own";

enum class Match {
  kExact,   // the name itself
  kFamily,  // the name, or the name, '.' and more
  kPrefix,  // any name that begins with it
};

struct Refused {
  std::string_view name;
  Match match;
  const char* reason;
};

// Tried with gcc 12, clang 14, the Debian cross gcc of aarch64, powerpc64
// (ELFv1) and riscv64, and GNU ld: an object with the arena in the section
// beside other objects, under -fPIC and -fdata-sections, linked -shared.
constexpr Refused kRefused[] = {
    // Other objects in the same section.
    {".rodata", Match::kFamily, kSharesData},
    {".lrodata", Match::kPrefix, kSharesData},  // x86-64's large model
    {".srodata", Match::kFamily, kSmallData},   // riscv64, linked into .sdata
    {".sdata", Match::kPrefix, kSmallData},     // .sdata2 too
    {".sbss", Match::kPrefix, kSmallData},      // .sbss2 too
    // Writable.
    {".data", Match::kPrefix, kWritable},
    {".ldata", Match::kPrefix, kWritable},
    {".persistent", Match::kPrefix, kWritable},
    {".got", Match::kPrefix, kWritable},  // .got.plt, .got2
    {".toc", Match::kExact, kWritable},   // powerpc64
    {".toc1", Match::kExact, kWritable},
    {".opd", Match::kExact, kWritable},        // powerpc64 ELFv1: the assembler refuses it
    {".branch_lt", Match::kExact, kWritable},  // powerpc64
    {".iplt", Match::kExact, kWritable},       // powerpc64; the PLT's elsewhere
    {".tm_clone_table", Match::kPrefix, kWritable},
    {".init_array", Match::kPrefix, kWritable},
    {".fini_array", Match::kPrefix, kWritable},
    {".preinit_array", Match::kPrefix, kWritable},
    {".ctors", Match::kPrefix, kWritable},
    {".dtors", Match::kPrefix, kWritable},
    // Executable.
    {".text", Match::kPrefix, kExecutable},
    {".ltext", Match::kPrefix, kExecutable},
    {".init", Match::kExact, kExecutable},
    {".fini", Match::kExact, kExecutable},
    {".plt", Match::kPrefix, kExecutable},
    {".glink", Match::kExact, kExecutable},  // powerpc64
    {".sfpr", Match::kExact, kExecutable},   // powerpc64
    // All zero, or thread-local.
    {".bss", Match::kPrefix, kAllZero},
    {".lbss", Match::kPrefix, kAllZero},
    {".noinit", Match::kPrefix, kAllZero},
    {".tocbss", Match::kExact, kAllZero},  // powerpc64
    {".tdata", Match::kPrefix, kThreadLocal},
    {".tbss", Match::kPrefix, kThreadLocal},
    // Not loaded.
    {".note", Match::kPrefix, kNotLoaded},
    {".comment", Match::kPrefix, kNotLoaded},
    {".debug", Match::kPrefix, kNotLoaded},
    {".zdebug", Match::kPrefix, kNotLoaded},
    {".stab", Match::kPrefix, kNotLoaded},
    {".line", Match::kExact, kNotLoaded},              // breaks the link
    {".ARM.", Match::kPrefix, kNotLoaded},             // .ARM.attributes breaks the link
    {".riscv.attributes", Match::kExact, kNotLoaded},  // a type of its own on riscv64
    // The linker's own tables.
    {".dyn", Match::kPrefix, kLinkerTable},  // .dynamic is made writable, too
    {".rel", Match::kFamily, kLinkerTable},
    {".rela", Match::kFamily, kLinkerTable},
    {".relr", Match::kFamily, kLinkerTable},
    {".hash", Match::kPrefix, kLinkerTable},
    {".gnu", Match::kPrefix, kLinkerTable},
    {".llvm", Match::kPrefix, kLinkerTable},
    {".eh_frame", Match::kPrefix, kLinkerTable},  // .eh_frame_hdr, .eh_frame.X
    {".gcc_except_table", Match::kPrefix, kLinkerTable},
    {".interp", Match::kPrefix, kLinkerTable},
    {".symtab", Match::kPrefix, kLinkerTable},
    {".strtab", Match::kPrefix, kLinkerTable},
    {".shstrtab", Match::kPrefix, kLinkerTable},
    {".group", Match::kExact, kLinkerTable},
};

bool matches(const Refused& refused, std::string_view name) {
  switch (refused.match) {
    case Match::kExact:
      return name == refused.name;
    case Match::kFamily:
      return name == refused.name ||
             (name.starts_with(refused.name) && name.size() > refused.name.size() &&
              name[refused.name.size()] == '.');
    case Match::kPrefix:
      return name.starts_with(refused.name);
  }
  return false;
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

}  // namespace

bool section_name_fits(std::string_view name) {
  if (name.empty() || name.size() > kMaxSectionName) return false;
  for (char c : name) {
    if (!is_name_byte(c)) return false;
  }
  return true;
}

const char* section_name_refusal(std::string_view name) {
  for (const Refused& refused : kRefused) {
    if (matches(refused, name)) return refused.reason;
  }
  return nullptr;
}

}  // namespace podwright
