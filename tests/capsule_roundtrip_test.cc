// The generated capsule directory source, taken all the way through a C
// compiler: the built tool writes it for a fixture tree, the compiler builds
// it together with tests/capsule_roundtrip_checker.c against the example
// kernel header in examples/include, and the checker prints what the
// accessor functions hand out. Every name, byte, offset and hash must come
// back as the fixture files hold them, with gcc and with clang, in ISO C and
// in GNU C, with every warning an error; and the same for the string and
// incbin forms of the arena.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hash/xxhash64.h"
#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

struct FixtureFile {
  std::string path;  // below the tree, with '/'
  std::string contents;
  std::string shown = "";  // when set, the name as both comments must show it
};

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string run_of(unsigned first, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(first + i);
  return text;
}

// Names that a careless literal would garble: quotes, backslashes, bytes
// from 0x80 up, an escape followed by a hex digit, and "??" runs that an
// ISO compiler would read as trigraphs. And names that careless comments
// would carry raw: control bytes, broken UTF-8 and bidirectional controls,
// which gcc rejects outright.
std::vector<FixtureFile> fixture_files() {
  // 200 + 1 + 200 + 1 + 109 bytes: the longest name a capsule may have.
  const std::string longest = repeat(
                                  "\xC3"
                                  "a",
                                  100) +
                              "/" + repeat("??", 100) + "/" + std::string(105, 'z') + ".bin";
  return {
      {"one.bin", "\xAB"},
      {"fifteen.bin", run_of(0x00, 15)},
      {"sixteen.bin", run_of(0xF0, 16)},
      {"seventeen.bin", run_of(0x7A, 17)},
      {"init.4th", "Block 2048\n: x ;\n"},
      {"core/init.4th", "Block 2049\n: y ;\n"},
      {"say\"hi\".bin", "quote"},
      {"back\\slash.bin", "backslash"},
      {"caf\xC3\xA9.bin", "utf-8"},
      {"\xC3"
       "abc.bin",
       "escape then hex digit"},
      {"tab\t9.bin", "control byte then digit"},
      {"q?\?=x", "hash trigraph"},
      {"q?\?-x", "tilde trigraph"},
      {"q???", "three marks"},
      {"tri?\?(?\?)?\?<?\?>?\?!?\?'", "the other trigraphs"},
      {"dir?\?/file", "marks before the separator"},
      {"line\nfeed.bin", "a line feed inside the comments and the literal", "line\\x0afeed.bin"},
      {"co:lon/x.bin", "a colon kept beside a separator"},
      {"\x80\xff\xfe.bin", "bytes that are no UTF-8", "\\x80\\xff\\xfe.bin"},
      {longest, "longest name"},
      {"esc\x1b[31m\r\x7f.bin", "escape, carriage return, delete", "esc\\x1b[31m\\x0d\\x7f.bin"},
      {"bidi-\xE2\x80\xAE-evil.bin", "an unpaired right-to-left override",
       "bidi-\\xe2\\x80\\xae-evil.bin"},
      {"\xE2\x81\xA7paired\xE2\x81\xA9.bin", "a right-to-left isolate and its end",
       "\\xe2\\x81\\xa7paired\\xe2\\x81\\xa9.bin"},
      {"marks\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F.bin", "the three bidirectional marks",
       "marks\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f.bin"},
      {"over\xC0\xAFlong\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82.bin",
       "overlong, surrogate, beyond U+10FFFF, cut short",
       "over\\xc0\\xaflong\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82.bin"},
      {"\xE6\x97\xA5\xE6\x9C\xAC-caf\xC3\xA9.bin", "ordinary UTF-8",
       "\xE6\x97\xA5\xE6\x9C\xAC-caf\xC3\xA9.bin"},
  };
}

std::string capsule_name(std::string path) {
  for (char& c : path) {
    if (c == '/') c = ':';
  }
  return path;
}

std::string unhex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return text;
}

std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

using Fields = std::map<std::string, std::string>;

// One checker line: a word, then key=value fields.
Fields parse_line(const std::string& line, std::string& kind) {
  std::istringstream words(line);
  words >> kind;
  Fields fields;
  std::string word;
  while (words >> word) {
    std::size_t eq = word.find('=');
    fields[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
  }
  return fields;
}

struct Generated {
  fs::path source;
  std::string text;
};

enum class RoundTripForm { kByteList, kString, kIncbin };

// `options` go before the form's words; `tag` tells apart the outputs of
// runs that differ in them.
Generated generate(const TempDir& tree, const TempDir& work,
                   RoundTripForm form = RoundTripForm::kByteList,
                   const std::vector<std::string>& options = {}, const std::string& tag = "") {
  const char* const names[] = {"capsules", "capsules-string", "capsules-incbin"};
  const char* const form_words[] = {nullptr, "--string-arena", "--incbin-arena"};
  const fs::path out = work.path() / (names[static_cast<int>(form)] + tag + ".c");
  std::vector<std::string> args = {tree.str(), out.string()};
  if (const char* word = form_words[static_cast<int>(form)]) args.insert(args.begin(), word);
  args.insert(args.begin(), options.begin(), options.end());
  RunResult result = run_podwright(args, at_epoch());
  EXPECT_EQ(result.status, 0) << result.err;
  return {out, read_file(out)};
}

// The incbin form's companion is found through CAPSULE_ARENA_DIR, which names
// the source's folder (as podwright_add_capsules does), so the compiler may
// run anywhere.
std::vector<std::string> arena_dir_flag(const Generated& generated) {
  return {"-DCAPSULE_ARENA_DIR=\"" + generated.source.parent_path().string() + "/\""};
}

// A C compiler found on PATH and what it is asked for beyond
// -Wall -Wextra -Werror: every object and function the generated source
// defines must have been declared by the header, and gcc is told to reject
// even paired bidirectional controls.
struct CCompiler {
  const char* program;
  std::vector<std::string> flags;
};

void PrintTo(const CCompiler& c, std::ostream* os) { *os << c.program; }

const std::vector<std::string> kStandards = {"-std=c99", "-std=c11", "-std=gnu11", "-std=c17",
                                             "-std=c2x"};

class CapsuleRoundTrip : public ::testing::TestWithParam<CCompiler> {
 protected:
  void SetUp() override {
    compiler_ = find_program(GetParam().program);
    if (compiler_.empty()) GTEST_SKIP() << GetParam().program << " is not installed";
  }

  // Compiles the generated file with the checker and returns its output.
  std::string compile_and_check(const Generated& generated, const TempDir& work,
                                const std::string& standard,
                                const std::vector<std::string>& extra = {}) const {
    const std::string source_dir = PODWRIGHT_SOURCE_DIR;
    std::string name = std::string("checker-") + GetParam().program + standard;
    for (const std::string& flag : extra) name += flag.starts_with("-D") ? "" : flag;
    const std::string program = (work.path() / name).string();
    std::vector<std::string> args = {GetParam().program, standard, "-Wall", "-Wextra", "-Werror"};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-I" + source_dir + "/examples/include", generated.source.string(),
                             source_dir + "/tests/capsule_roundtrip_checker.c", "-o", program});
    RunResult compiled = run_program(compiler_, args);
    EXPECT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
    if (compiled.status != 0) return "";
    RunResult run = run_program(program, {"checker"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

 private:
  std::string compiler_;
};

// Only line feeds end lines, and no byte of a name reaches a comment raw.
void expect_no_raw_controls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      ADD_FAILURE() << "raw byte " << hex_of(text.substr(i, 1)) << " in line \""
                    << text.substr(text.rfind('\n', i) + 1, 80) << "\"";
      return;
    }
  }
}

TEST_P(CapsuleRoundTrip, EveryCapsuleReadsBackThroughTheAccessors) {
  TempDir tree, work;
  std::map<std::string, std::string> contents_by_name;
  for (const FixtureFile& file : fixture_files()) {
    tree.write(file.path, file.contents);
    contents_by_name[capsule_name(file.path)] = file.contents;
  }
  const Generated generated = generate(tree, work);
  EXPECT_NE(generated.text.find(" * Generated by podwright at 1970-01-01T00:00:00Z\n"),
            std::string::npos);
  expect_no_raw_controls(generated.text);
  for (const FixtureFile& file : fixture_files()) {
    if (file.shown.empty()) continue;
    EXPECT_NE(generated.text.find("] " + file.shown + "  offset="), std::string::npos)
        << file.shown;
    EXPECT_NE(generated.text.find("] " + file.shown + " */\n    {\n"), std::string::npos)
        << file.shown;
  }

  for (const std::string& standard : kStandards) {
    SCOPED_TRACE(standard);
    std::istringstream lines(compile_and_check(generated, work, standard));
    std::string line, kind;
    ASSERT_TRUE(std::getline(lines, line));
    const Fields dir = parse_line(line, kind);
    ASSERT_EQ(kind, "directory") << line;

    // Offsets and the directory hash follow the order the tool chose; the
    // checker reports it.
    std::uint64_t offset = 0, chain = 0;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      Fields capsule = parse_line(line, kind);
      ASSERT_EQ(kind, "capsule") << line;
      const std::string name = unhex(capsule["name"]);
      SCOPED_TRACE("capsule " + capsule["index"] + " named " + hex_of(name));
      auto fixture = contents_by_name.find(name);
      ASSERT_NE(fixture, contents_by_name.end()) << "no fixture file has this name";
      EXPECT_TRUE(seen.insert(name).second) << "listed twice";
      const std::string& contents = fixture->second;
      const std::uint64_t hash = xxhash64(contents.data(), contents.size(), 0);

      EXPECT_EQ(capsule["name_terminated"], "1");
      EXPECT_EQ(capsule["offset"], std::to_string(offset));
      EXPECT_EQ(capsule["length"], std::to_string(contents.size()));
      EXPECT_EQ(capsule["bytes"], hex_of(contents));
      EXPECT_EQ(capsule["content_hash"], hex16(hash));
      EXPECT_EQ(capsule["capsule_id"], hex16(hash));
      EXPECT_EQ(capsule["flags"], name == "init.4th" ? "00000041" : "00000031");
      EXPECT_EQ(capsule["magic_ok"], "1");
      EXPECT_EQ(capsule["zero_fields"], "1");

      offset += contents.size();
      unsigned char le[8];
      for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(hash >> (8 * i));
      chain = xxhash64(le, 8, chain);
    }
    EXPECT_EQ(seen.size(), contents_by_name.size()) << "a fixture file is missing";

    const std::string count = std::to_string(contents_by_name.size());
    EXPECT_EQ(dir, (Fields{{"magic", "0000000044504143"},
                           {"arena_size", std::to_string(offset)},
                           {"desc_count", count},
                           {"accessor_count", count},
                           {"desc_capacity", "256"},
                           {"name_count", count},
                           {"reserved", "0"},
                           {"dir_hash", hex16(chain)},
                           {"arena_base_ok", "1"},
                           {"objects_ok", "1"}}));
  }
}

TEST_P(CapsuleRoundTrip, EmptyTreeCompilesToAnEmptyDirectory) {
  TempDir tree, work;
  const Generated generated = generate(tree, work);
  for (const std::string& standard : kStandards) {
    SCOPED_TRACE(standard);
    EXPECT_EQ(compile_and_check(generated, work, standard),
              "directory magic=0000000044504143 arena_size=0 desc_count=0 accessor_count=0 "
              "desc_capacity=256 name_count=0 reserved=0 dir_hash=0000000000000000 "
              "arena_base_ok=1 objects_ok=1\n");
  }
}

// A tree that holds every byte value, each where a careless escape, a
// trigraph or an end of literal would bite.
void fill_every_byte(const TempDir& tree) {
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  std::string reversed(all.rbegin(), all.rend());
  tree.write("every-byte.bin", all);
  tree.write("every-byte-reversed.bin", reversed + "?\?/?\?=\\\"" + all);
}

// The string and incbin forms must hand the kernel exactly what the byte
// list does: every capsule's bytes, offset, length, hashes, flags and name,
// the arena's size (without the literal's terminating zero) and the
// directory hash. The incbin form also through link-time optimisation,
// where the assembler runs late, and in a position-independent executable.
TEST_P(CapsuleRoundTrip, OtherFormsReadBackExactlyAsTheByteList) {
  TempDir full, empty, every_byte, work;
  for (const FixtureFile& file : fixture_files()) full.write(file.path, file.contents);
  fill_every_byte(every_byte);
  for (const TempDir* tree : {&full, &empty, &every_byte}) {
    SCOPED_TRACE(tree == &full ? "fixture tree" : tree == &empty ? "empty tree" : "every byte");
    const Generated byte_list = generate(*tree, work);
    const Generated string_form = generate(*tree, work, RoundTripForm::kString);
    const Generated incbin_form = generate(*tree, work, RoundTripForm::kIncbin);
    ASSERT_NE(string_form.text.find("const uint8_t capsule_arena[] =\n"), std::string::npos);
    ASSERT_NE(incbin_form.text.find("extern const uint8_t capsule_arena[];\n"), std::string::npos);
    for (const std::string standard : {"-std=c99", "-std=gnu11"}) {
      SCOPED_TRACE(standard);
      const std::string expected = compile_and_check(byte_list, work, standard);
      ASSERT_NE(expected, "");
      EXPECT_EQ(compile_and_check(string_form, work, standard), expected);
      EXPECT_EQ(compile_and_check(incbin_form, work, standard, arena_dir_flag(incbin_form)),
                expected);
      for (const std::vector<std::string>& variant :
           {std::vector<std::string>{"-flto", "-O2"}, {"-fPIE", "-pie"}}) {
        SCOPED_TRACE(variant[0]);
        std::vector<std::string> flags = arena_dir_flag(incbin_form);
        flags.insert(flags.end(), variant.begin(), variant.end());
        EXPECT_EQ(compile_and_check(incbin_form, work, standard, flags), expected);
      }
    }
  }
}

// Capsules at every alignment, in every form: each lies at the next
// multiple after the capsule before it, in the compiled program too (its
// address, under -fPIE as well), with zeros between; everything else reads
// back as the packed byte list has it. --align 1 is the packed file itself.
TEST_P(CapsuleRoundTrip, AlignedCapsulesLieOnTheirBoundaries) {
  TempDir tree, work;
  for (const FixtureFile& file : fixture_files()) tree.write(file.path, file.contents);
  const Generated packed = generate(tree, work);
  const std::string expected = compile_and_check(packed, work, "-std=c99");
  ASSERT_NE(expected, "");
  for (RoundTripForm form :
       {RoundTripForm::kByteList, RoundTripForm::kString, RoundTripForm::kIncbin}) {
    const Generated unaligned = generate(tree, work, form);
    for (std::uint32_t alignment : {1u, 8u, 64u, 4096u, 65536u}) {
      const std::string n = std::to_string(alignment);
      SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + ", --align " + n);
      const std::string tag = "-" + n;
      const Generated aligned = generate(tree, work, form, {"--align", n}, tag);
      if (alignment == 1) {
        // The same text but for the companion's name, which follows the
        // output's name; the companion holds the same bytes.
        std::string text = aligned.text;
        if (form == RoundTripForm::kIncbin) {
          const std::string name = aligned.source.filename().string();
          const std::string before = unaligned.source.filename().string();
          for (std::size_t at; (at = text.find(name + ".")) != std::string::npos;) {
            text.replace(at, name.size(), before);
          }
        }
        EXPECT_EQ(text, unaligned.text);
        continue;
      }
      EXPECT_NE(aligned.text.find("zero byte(s) of padding before it"), std::string::npos);
      std::vector<std::vector<std::string>> variants = {
          {"-std=c99"}, {"-std=gnu11"}, {"-std=gnu11", "-fPIE", "-pie"}};
      for (std::vector<std::string> flags : variants) {
        SCOPED_TRACE(flags.back());
        flags.push_back("-DCHECK_PLACEMENT");
        if (form == RoundTripForm::kIncbin) flags.push_back(arena_dir_flag(aligned)[0]);
        const std::string standard = flags.front();
        flags.erase(flags.begin());
        std::istringstream packed_lines(expected);
        std::istringstream lines(compile_and_check(aligned, work, standard, flags));
        std::string line, packed_line, kind;
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_TRUE(std::getline(packed_lines, packed_line));
        Fields dir = parse_line(line, kind);
        Fields packed_dir = parse_line(packed_line, kind);
        std::uint64_t end = 0;
        while (std::getline(packed_lines, packed_line)) {
          ASSERT_TRUE(std::getline(lines, line)) << "a capsule is missing";
          Fields capsule = parse_line(line, kind);
          Fields packed_capsule = parse_line(packed_line, kind);
          SCOPED_TRACE("capsule " + capsule["index"]);
          const std::uint64_t offset = (end + alignment - 1) / alignment * alignment;
          EXPECT_EQ(capsule["offset"], std::to_string(offset));
          EXPECT_EQ(std::stoull(capsule["address_mod_65536"]) % alignment, 0u);
          EXPECT_EQ(capsule["gap_zero"], "1");
          end = offset + std::stoull(packed_capsule["length"]);
          for (const char* key : {"offset", "address_mod_65536", "gap_zero"}) capsule.erase(key);
          packed_capsule.erase("offset");
          EXPECT_EQ(capsule, packed_capsule);
        }
        EXPECT_FALSE(std::getline(lines, line)) << "a capsule too many";
        EXPECT_EQ(dir["arena_size"], std::to_string(end));
        dir.erase("arena_size");
        packed_dir.erase("arena_size");
        EXPECT_EQ(dir, packed_dir);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Compilers, CapsuleRoundTrip,
    ::testing::Values(
        CCompiler{"gcc", {"-Wmissing-prototypes", "-Wmissing-declarations", "-Wbidi-chars=any"}},
        CCompiler{"clang", {"-Wmissing-prototypes", "-Wmissing-variable-declarations"}}),
    [](const ::testing::TestParamInfo<CCompiler>& info) { return info.param.program; });

}  // namespace
}  // namespace podwright::testing
