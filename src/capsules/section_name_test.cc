#include "capsules/section_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace podwright {
namespace {

TEST(SectionName, LettersDigitsDotsAndUnderscoresUpTo64) {
  for (const std::string& name : std::vector<std::string>{
           "capsules", ".capsule_payload", ".init.ramfs", "_", "9", std::string(64, 'x')}) {
    EXPECT_TRUE(section_name_fits(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", std::string(65, 'x'), "a-b", "a b", "a,b", "a\"b",
                                "caf\xC3\xA9", std::string("a\0b", 3)}) {
    EXPECT_FALSE(section_name_fits(name)) << name;
  }
}

// Each refused name with the words of its reason that tell it apart. The
// names are those that gave, with some compiler, assembler or linker of a
// listed target, a section shared with other objects, writable, executable,
// thread-local, all zero, not loaded, a table of the linker's own, or a
// failed build (tests/arena_section_test.cc compiles the accepted ones).
TEST(SectionName, RefusedNamesEachWithItsReason) {
  struct Case {
    const char* name;
    std::string_view reason;  // a part of the reason
  };
  const Case kCases[] = {
      // Under -fdata-sections, .rodata.X holds the object X; .cst and .str
      // sections are mergeable and conflict.
      {".rodata", "not be alone"},
      {".rodata.capsules", "not be alone"},
      {".rodata.capsule_names", "not be alone"},
      {".rodata.capsule_descriptors", "not be alone"},
      {".rodata.cst4", "not be alone"},
      {".rodata.cst16", "not be alone"},
      {".rodata.str1.1", "not be alone"},
      {".lrodata", "not be alone"},
      {".lrodata.capsules", "not be alone"},
      {".srodata", "small data"},
      {".srodata.cst8", "small data"},
      {".sdata", "small data"},
      {".sdata2", "small data"},
      {".sbss", "small data"},
      {".sbss2", "small data"},
      // Writable.
      {".data", "writable"},
      {".data.caps", "writable"},
      {".data1", "writable"},
      {".data.rel.ro", "writable"},
      {".ldata", "writable"},
      {".persistent", "writable"},
      {".got", "writable"},
      {".got.plt", "writable"},
      {".got2", "writable"},
      {".toc", "writable"},
      {".toc1", "writable"},
      {".opd", "writable"},
      {".branch_lt", "writable"},
      {".iplt", "writable"},
      {".tm_clone_table", "writable"},
      {".init_array", "writable"},
      {".init_array.00100", "writable"},
      {".fini_array", "writable"},
      {".preinit_array", "writable"},
      {".ctors", "writable"},
      {".ctors.65435", "writable"},
      {".dtors", "writable"},
      // Executable.
      {".text", "executable"},
      {".text.unlikely", "executable"},
      {".ltext", "executable"},
      {".init", "executable"},
      {".fini", "executable"},
      {".plt", "executable"},
      {".plt.sec", "executable"},
      {".glink", "executable"},
      {".sfpr", "executable"},
      // All zero, thread-local.
      {".bss", "all zero"},
      {".bss.capsules", "all zero"},
      {".lbss", "all zero"},
      {".noinit", "all zero"},
      {".tocbss", "all zero"},
      {".tdata", "thread-local"},
      {".tbss", "thread-local"},
      // Not loaded.
      {".note", "not loaded"},
      {".note.GNU-stack", "not loaded"},
      {".comment", "not loaded"},
      {".debug_info", "not loaded"},
      {".zdebug_info", "not loaded"},
      {".stab", "not loaded"},
      {".stabstr", "not loaded"},
      {".line", "not loaded"},
      {".ARM.attributes", "not loaded"},
      {".ARM.exidx", "not loaded"},
      {".riscv.attributes", "not loaded"},
      // The linker's tables.
      {".dynamic", "tables of its own"},
      {".dynsym", "tables of its own"},
      {".dynstr", "tables of its own"},
      {".rel", "tables of its own"},
      {".rel.dyn", "tables of its own"},
      {".rela", "tables of its own"},
      {".rela.plt", "tables of its own"},
      {".relr.dyn", "tables of its own"},
      {".hash", "tables of its own"},
      {".gnu.hash", "tables of its own"},
      {".gnu.version", "tables of its own"},
      {".llvm_addrsig", "tables of its own"},
      {".eh_frame", "tables of its own"},
      {".eh_frame_hdr", "tables of its own"},
      {".gcc_except_table", "tables of its own"},
      {".interp", "tables of its own"},
      {".symtab", "tables of its own"},
      {".strtab", "tables of its own"},
      {".shstrtab", "tables of its own"},
      {".group", "tables of its own"},
  };
  for (const Case& c : kCases) {
    const char* reason = section_name_refusal(c.name);
    ASSERT_NE(reason, nullptr) << c.name;
    EXPECT_NE(std::string_view(reason).find(c.reason), std::string_view::npos)
        << c.name << ": " << reason;
  }
}

// Names kernels put read-only data in, which the prefixes of an earlier
// list refused, and names that only look like a refused one.
TEST(SectionName, AcceptedNames) {
  for (const char* name : {"capsules",         ".capsule_payload",
                           "capsule_payload",  ".init.ramfs",
                           ".init.rodata",     ".release_fw",
                           ".relocs_table",    ".relax",
                           ".rodata_capsules", ".rodata1",
                           ".rodatax",         ".initramfs",
                           ".initcall_data",   ".opd_capsules",
                           ".toc_capsules",    ".lines",
                           ".groups",          ".ARMS",
                           "rodata",           "bss",
                           "data.capsules",    "_text",
                           ".exit.rodata",     ".ref.rodata"}) {
    EXPECT_EQ(section_name_refusal(name), nullptr) << name << ": " << section_name_refusal(name);
  }
}

}  // namespace
}  // namespace podwright
