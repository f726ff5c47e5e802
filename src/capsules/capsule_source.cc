#include "capsules/capsule_source.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "capsules/arena_placement.h"
#include "capsules/arena_text.h"
#include "capsules/name_literal.h"
#include "hash/xxhash64.h"
#include "limits/fixed_limits.h"
#include "text/display_form.h"
#include "text/output_buffer.h"

namespace podwright {
namespace {

constexpr std::string_view kRule =
    "/*===========================================================================\n";
constexpr std::string_view kRuleEnd =
    " *===========================================================================*/\n\n";

void write_section_title(OutputBuffer& out, std::string_view title) {
  out.append(kRule);
  out.append(" * ");
  out.append(title);
  out.append("\n");
  out.append(kRuleEnd);
}

// A name as the comments show it, in the form every message shows it too:
// raw control bytes, broken UTF-8 or a bidirectional control in a comment
// would garble the file for its readers and make gcc reject it (see
// text/display_form.h).
class CommentName {
 public:
  explicit CommentName(const char* name) {
    char* end = write_display_form({name, strnlen(name, kMaxNameLength)}, text_);
    size_ = static_cast<int>(end - text_);
  }
  int size() const { return size_; }
  const char* data() const { return text_; }

 private:
  char text_[display_form_capacity(kMaxNameLength)];
  int size_;
};

const char* flag_label(std::uint32_t flags) {
  return (flags & kFlagMamaInit) != 0 ? "MAMA_INIT | ACTIVE" : "PRODUCTION | EXPERIMENT | ACTIVE";
}

// One arena form's lines: how much text a full line takes, how many bytes
// it holds, the formatter, and the slack that formatter writes past its end.
struct ArenaLines {
  std::size_t line_text;
  std::size_t bytes_per_line;
  char* (*format)(std::span<const unsigned char>, char*);
  std::size_t slack;
};

constexpr ArenaLines kByteListLines = {arena_text_size(kArenaBytesPerLine), kArenaBytesPerLine,
                                       format_arena_lines, 2};
constexpr ArenaLines kStringArenaLines = {string_arena_text_size(kArenaBytesPerLine),
                                          kArenaBytesPerLine, format_string_arena_lines, 0};

void write_arena_bytes(OutputBuffer& out, std::span<const unsigned char> bytes,
                       const ArenaLines& form) {
  while (!bytes.empty()) {
    if (out.room() < form.line_text + form.slack) out.flush();
    std::size_t lines = (out.room() - form.slack) / form.line_text;
    std::size_t take = std::min(bytes.size(), lines * form.bytes_per_line);
    char* end = form.format(bytes.first(take), out.tail());
    out.commit(static_cast<std::size_t>(end - out.tail()));
    bytes = bytes.subspan(take);
  }
}

// One capsule's bytes as the reader hands them over: each piece's whole
// lines at once, and a line cut between two pieces put together first, so
// that lines fall where they would in one piece.
void write_capsule_bytes(OutputBuffer& out, std::span<const CapsuleRecord> records,
                         std::size_t index, const CapsuleBytesReader& read,
                         const ArenaLines& form) {
  if (!read) {
    write_arena_bytes(out, records[index].bytes(), form);
    return;
  }
  unsigned char line[kArenaBytesPerLine];
  std::size_t held = 0;  // bytes of a cut line in `line`
  read(index, [&](std::span<const unsigned char> piece) {
    if (held > 0) {
      const std::size_t fill = std::min(piece.size(), form.bytes_per_line - held);
      std::memcpy(line + held, piece.data(), fill);
      held += fill;
      piece = piece.subspan(fill);
      if (held < form.bytes_per_line) return;
      write_arena_bytes(out, {line, held}, form);
      held = 0;
    }
    const std::size_t whole = piece.size() - piece.size() % form.bytes_per_line;
    write_arena_bytes(out, piece.first(whole), form);
    held = piece.size() - whole;
    if (held > 0) std::memcpy(line, piece.data() + whole, held);
  });
  if (held > 0) write_arena_bytes(out, {line, held}, form);
}

// The per-capsule line that says which capsule sits where in the arena.
void write_capsule_comment(OutputBuffer& out, std::string_view lead, std::size_t index,
                           const CapsuleRecord& record, std::uint64_t offset) {
  const CommentName name(record.name);
  out.append(lead);
  out.appendf("[%zu] %.*s  offset=%" PRIu64 "  length=%" PRIu64 "  hash=0x%016" PRIx64, index,
              name.size(), name.data(), offset, record.size, record.hash);
}

// What the arena's definition carries after its declarator in the C forms:
// nothing when packed in the compiler's own section.
std::string arena_attributes(const ArenaForm& form) {
  std::string attributes;
  if (form.alignment > 1) attributes += "aligned(" + std::to_string(form.alignment) + ")";
  if (!form.section.empty()) {
    if (!attributes.empty()) attributes += ", ";
    attributes += "section(\"" + std::string(form.section) + "\")";
  }
  return attributes.empty() ? attributes : " __attribute__((" + attributes + "))";
}

void write_padding_comment(OutputBuffer& out, std::string_view lead, std::uint64_t padding) {
  out.append(lead);
  out.appendf("%" PRIu64 " zero byte(s) of padding before it", padding);
}

// The byte list "{ 0x89, ... };" or one string literal "\x89..." "";
// which closes with an empty literal so that every capsule's lines look
// alike and an empty tree still declares the array.
void write_packed_arena(OutputBuffer& out, std::span<const CapsuleRecord> records,
                        const ArenaLayout& layout, ArenaForm form, const CapsuleBytesReader& read) {
  const bool as_string = form.kind == ArenaKind::kString;
  out.append("const uint8_t capsule_arena[]");
  out.append(arena_attributes(form));
  out.append(as_string ? " =\n" : " = {\n");
  for (std::size_t i = 0; i < records.size(); ++i) {
    write_capsule_comment(out, "    /* ", i, records[i], layout[i].offset);
    out.append(" */\n");
    write_capsule_bytes(out, records, i, read, as_string ? kStringArenaLines : kByteListLines);
    out.append("\n");
  }
  out.append(as_string ? "    \"\";\n\n" : "};\n\n");
}

// Capsules at an alignment: a structure of one member per capsule and one
// per gap, of which only the capsules are initialised, so the compiler
// fills the gaps with zeros itself. Neither zeros spelled out nor an
// array designator would do: as text the zeros cost time per byte, and
// clang 14 spends as much on a designator's gap. capsule_arena names the
// structure's first byte.
void write_laid_out_arena(OutputBuffer& out, std::span<const CapsuleRecord> records,
                          const ArenaLayout& layout, ArenaForm form,
                          const CapsuleBytesReader& read) {
  const bool as_string = form.kind == ArenaKind::kString;
  out.appendf("/* Each capsule starts at a multiple of %" PRIu32
              ": the arena is laid out as a structure\n"
              " * whose padding members the compiler fills with zeros, and capsule_arena\n"
              " * names the whole. */\n"
              "static const struct {\n",
              form.alignment);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (layout[i].padding > 0) {
      out.appendf("    uint8_t padding_%zu[%" PRIu64 "];\n", i, layout[i].padding);
    }
    out.appendf("    uint8_t capsule_%zu[%" PRIu64 "];\n", i, records[i].size);
  }
  // As in the packed string form, the array ends with one zero byte that
  // the arena's size leaves out.
  if (as_string) out.append("    uint8_t terminator[1];\n");
  out.append("} capsule_arena_layout");
  out.append(arena_attributes(form));
  out.append(" = {\n");
  for (std::size_t i = 0; i < records.size(); ++i) {
    write_capsule_comment(out, "    /* ", i, records[i], layout[i].offset);
    out.append(" */\n");
    if (layout[i].padding > 0) {
      write_padding_comment(out, "    /* ", layout[i].padding);
      out.append(" */\n");
    }
    out.appendf("    .capsule_%zu = {\n", i);
    write_capsule_bytes(out, records, i, read, as_string ? kStringArenaLines : kByteListLines);
    out.append("    },\n\n");
  }
  out.appendf(
      "};\n"
      "extern const uint8_t capsule_arena[%" PRIu64
      "]\n"
      "    __attribute__((alias(\"capsule_arena_layout\"), aligned(%" PRIu32 ")));\n\n",
      layout.size() + (as_string ? 1 : 0), form.alignment);
}

// Whether the C forms lay the arena out as a structure; an empty arena has
// nothing to lay out (and C no empty structure).
bool laid_out(std::span<const CapsuleRecord> records, const ArenaForm& form) {
  return form.kind != ArenaKind::kIncbin && form.alignment > 1 && !records.empty();
}

void write_text_arena(OutputBuffer& out, std::span<const CapsuleRecord> records,
                      const ArenaLayout& layout, ArenaForm form, const CapsuleBytesReader& read) {
  if (laid_out(records, form)) {
    write_laid_out_arena(out, records, layout, form, read);
  } else {
    write_packed_arena(out, records, layout, form, read);
  }
}

// Where the incbin form's arena starts when packed: as far as the
// compilers align a byte array of its size themselves.
constexpr std::uint32_t kIncbinAlignment = 16;

// Longest piece of the companion's name on one line of the macro, so that
// the lines stay within 80 columns for any name.
constexpr std::size_t kNamePiece = 60;

// The arena as a symbol that the assembler defines over the companion
// file's bytes. The file's name is all the source holds of where it is:
// CAPSULE_ARENA_DIR, given on the compiler's command line, puts a folder
// before it, so the same tree gives the same source on any disk. An empty
// arena reads no file (the assembler warns of a zero count).
void write_incbin_arena(OutputBuffer& out, std::span<const CapsuleRecord> records,
                        const ArenaLayout& layout, ArenaForm form) {
  if (records.empty()) {
    out.append("/* No capsules: the arena is empty and no companion file is read. */\n");
  } else {
    out.append("/*\n");
    for (std::size_t i = 0; i < records.size(); ++i) {
      write_capsule_comment(out, " * ", i, records[i], layout[i].offset);
      out.append("\n");
      if (layout[i].padding > 0) {
        write_padding_comment(out, " *     ", layout[i].padding);
        out.append("\n");
      }
    }
    out.append(
        " */\n"
        "#ifndef CAPSULE_ARENA_DIR\n"
        "#define CAPSULE_ARENA_DIR \"\"\n"
        "#endif\n"
        "#ifndef CAPSULE_ARENA_FILE\n"
        "#define CAPSULE_ARENA_FILE CAPSULE_ARENA_DIR \\\n");
    std::string_view name = form.companion;
    do {
      const std::string_view piece = name.substr(0, kNamePiece);
      name.remove_prefix(piece.size());
      out.appendf("    \"%.*s\"%s\n", static_cast<int>(piece.size()), piece.data(),
                  name.empty() ? "" : " \\");
    } while (!name.empty());
    out.append("#endif\n");
  }
  const std::uint64_t size = layout.size();
  out.append("extern const uint8_t capsule_arena[];\n");
  // Flagged allocated and nothing else: read-only data, never code.
  if (form.section.empty()) {
    out.append("__asm__(\".pushsection .rodata\\n\"\n");
  } else {
    out.appendf("__asm__(\".pushsection %.*s,\\\"a\\\",%%progbits\\n\"\n",
                static_cast<int>(form.section.size()), form.section.data());
  }
  out.appendf("        \".balign %" PRIu32
              "\\n\"\n"
              "        \".globl capsule_arena\\n\"\n"
              "        \".type capsule_arena, %%object\\n\"\n"
              "        \"capsule_arena:\\n\"\n",
              std::max(form.alignment, kIncbinAlignment));
  if (size > 0) {
    out.appendf("        \".incbin \\\"\" CAPSULE_ARENA_FILE \"\\\", 0, %" PRIu64 "\\n\"\n", size);
  }
  out.appendf("        \".size capsule_arena, %" PRIu64
              "\\n\"\n"
              "        \".popsection\\n\");\n\n",
              size);
}

void write_arena(OutputBuffer& out, std::span<const CapsuleRecord> records,
                 const ArenaLayout& layout, ArenaForm form, const CapsuleBytesReader& read) {
  write_section_title(out, "Payload Arena");
  if (form.kind == ArenaKind::kIncbin) {
    write_incbin_arena(out, records, layout, form);
  } else {
    write_text_arena(out, records, layout, form, read);
  }
}

void write_descriptors(OutputBuffer& out, std::span<const CapsuleRecord> records,
                       const ArenaLayout& layout) {
  write_section_title(out, "Capsule Descriptors");
  out.appendf("const CapsuleDesc capsule_descriptors[%zu] = {\n", records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CapsuleRecord& record = records[i];
    const std::uint64_t offset = layout[i].offset;
    const CommentName name(record.name);
    out.appendf(
        "    /* [%zu] %.*s */\n"
        "    {\n"
        "        .magic        = CAPSULE_MAGIC_PACK(CAPSULE_VERSION_0, CAPSULE_HASH_XXHASH64),\n"
        "        .capsule_id   = 0x%016" PRIx64
        "ULL,\n"
        "        .content_hash = 0x%016" PRIx64
        "ULL,\n"
        "        .offset       = %" PRIu64
        "ULL,\n"
        "        .length       = %" PRIu64
        "ULL,\n"
        "        .flags        = 0x%08" PRIX32
        ",  /* %s */\n"
        "        .owner_vm     = 0,\n"
        "        .birth_count  = 0,\n"
        "        .created_ns   = 0,\n"
        "    },\n",
        i, name.size(), name.data(), record.hash, record.hash, offset, record.size, record.flags,
        flag_label(record.flags));
  }
  out.append("};\n\n");
}

void write_names(OutputBuffer& out, std::span<const CapsuleRecord> records) {
  write_section_title(out, "Capsule Names  (colon-separated paths, 512 bytes each)");
  out.appendf("const CapsuleNameEntry capsule_names[%zu] = {\n", records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    out.appendf("    /* [%zu] */ { .name = ", i);
    emit_escaped_name(out, records[i].name);
    out.append(" },\n");
  }
  out.append("};\n\n");
}

// How .arena_size is spelled: the array's size for the byte list, without
// the string's terminating zero byte for the string form, and the count
// itself where the compiler sees no array.
std::string arena_size_text(const ArenaLayout& layout, ArenaForm form) {
  switch (form.kind) {
    case ArenaKind::kByteList:
      break;
    case ArenaKind::kString:
      return "sizeof(capsule_arena) - 1";
    case ArenaKind::kIncbin:
      return std::to_string(layout.size()) + "ULL";
  }
  return "sizeof(capsule_arena)";
}

void write_directory(OutputBuffer& out, std::span<const CapsuleRecord> records,
                     const ArenaLayout& layout, ArenaForm form) {
  write_section_title(out, "Directory Header");
  out.appendf(
      "const CapsuleDirHeader capsule_directory = {\n"
      "    .magic         = 0x%016" PRIx64
      "ULL,  /* 'CAPD' */\n"
      "    .arena_base    = (uint64_t)(uintptr_t)capsule_arena,\n"
      "    .arena_size    = %s,\n"
      "    .desc_count    = %zu,\n"
      "    .desc_capacity = %d,\n"
      "    .name_count    = %zu,\n"
      "    .reserved      = 0,\n"
      "    .dir_hash      = 0x%016" PRIx64
      "ULL,\n"
      "};\n\n",
      kDirectoryMagic, arena_size_text(layout, form).c_str(), records.size(), kMaxCapsules,
      records.size(), directory_hash(records));
}

constexpr std::string_view kAccessors =
    "/*===========================================================================\n"
    " * PE/COFF GOT-indirection fix: accessor functions\n"
    " *\n"
    " * In -fPIC PE builds, cross-TU data references go through GOT and the PE\n"
    " * linker does NOT convert GOTPCREL->LEA as the ELF linker does.  Defining\n"
    " * these accessors in the same TU as the symbols lets the compiler emit\n"
    " * direct RIP-relative addressing; callers reach them via a direct CALL.\n"
    " *===========================================================================*/\n"
    "\n"
    "__attribute__((visibility(\"hidden\")))\n"
    "uint32_t capsule_get_desc_count(void) { return capsule_directory.desc_count; }\n"
    "\n"
    "__attribute__((visibility(\"hidden\")))\n"
    "const CapsuleDirHeader *capsule_get_directory(void) { return &capsule_directory; }\n"
    "\n"
    "__attribute__((visibility(\"hidden\")))\n"
    "const CapsuleDesc *capsule_get_descriptors(void) { return capsule_descriptors; }\n"
    "\n"
    "__attribute__((visibility(\"hidden\")))\n"
    "const CapsuleNameEntry *capsule_get_names(void) { return capsule_names; }\n"
    "\n"
    "__attribute__((visibility(\"hidden\")))\n"
    "const uint8_t *capsule_get_arena(void) { return capsule_arena; }\n";

}  // namespace

std::uint64_t directory_hash(std::span<const CapsuleRecord> records) {
  std::uint64_t chain = 0;
  for (const CapsuleRecord& record : records) {
    unsigned char le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(record.hash >> (8 * i));
    chain = xxhash64(le, sizeof le, chain);
  }
  return chain;
}

void emit_escaped_name(OutputBuffer& out, const char* name) { out.append(c_string_literal(name)); }

void write_capsule_source(std::FILE* file, std::span<const CapsuleRecord> records,
                          std::string_view timestamp, ArenaForm form,
                          const CapsuleBytesReader& read) {
  OutputBuffer out(file);
  out.appendf(kCapsuleSourceBanner, static_cast<int>(timestamp.size()), timestamp.data(),
              records.size());
  out.append("#include \"lumenforge/capsule.h\"\n\n");
  // Every part that names a capsule's place reads it from here.
  const ArenaLayout layout(records, form.alignment);
  write_arena(out, records, layout, form, read);
  write_descriptors(out, records, layout);
  write_names(out, records);
  write_directory(out, records, layout, form);
  out.append(kAccessors);
}

void generate_output(std::FILE* out, const CapsuleTable& table, std::string_view timestamp,
                     ArenaForm form) {
  write_capsule_source(
      out, table.records(), timestamp, form,
      [&](std::size_t index, const BytePieces& take) { read_capsule_bytes(table, index, take); });
}

}  // namespace podwright
