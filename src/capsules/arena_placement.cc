#include "capsules/arena_placement.h"

namespace podwright {
namespace {

// Tried with gcc 12, clang 14 and GNU ld: each gives a section whose name
// begins with one of these a meaning of its own (writable, executable,
// thread-local, all-zero, x86-64's large model, small data, a note,
// debugging data, start-up code) or reserves the name for its own tables.
constexpr std::string_view kReservedPrefixes[] = {
    ".bss",
    ".sbss",
    ".tbss",
    ".lbss",
    ".tdata",
    ".data",
    ".sdata",
    ".ldata",
    ".lrodata",
    ".text",
    ".ltext",
    ".note",
    ".init",
    ".fini",
    ".preinit_array",
    ".ctors",
    ".dtors",
    ".comment",
    ".debug",
    ".zdebug",
    ".stab",
    ".got",
    ".plt",
    ".dyn",
    ".rel",
    ".eh_frame",
    ".gcc_except_table",
    ".gnu",
    ".llvm",
    ".interp",
    ".symtab",
    ".strtab",
    ".shstrtab",
    ".hash",
    ".tm_clone_table",
    ".noinit",
    ".persistent",
};

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

}  // namespace

std::optional<std::uint32_t> alignment_from_text(std::string_view text) {
  // "65536" is the longest text an alignment may have.
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > kMaxAlignment || (value & (value - 1)) != 0) return std::nullopt;
  return value;
}

bool section_name_fits(std::string_view name) {
  if (name.empty() || name.size() > kMaxSectionName) return false;
  for (char c : name) {
    if (!is_name_byte(c)) return false;
  }
  return true;
}

bool section_name_reserved(std::string_view name) {
  for (std::string_view prefix : kReservedPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::span<const unsigned char> zero_bytes() {
  static constexpr unsigned char kZeros[kMaxAlignment - 1] = {};
  return kZeros;
}

std::uint64_t arena_size(std::span<const CapsuleRecord> records, std::uint32_t alignment) {
  ArenaOffsets offsets(alignment);
  for (const CapsuleRecord& record : records) offsets.place(record.size);
  return offsets.size();
}

}  // namespace podwright
