// The generated capsule directory source, taken all the way through a C
// compiler: the built tool writes it for a fixture tree, the compiler builds
// it together with tests/capsule_roundtrip_checker.c against the example
// kernel header in examples/include, and the checker prints what the
// accessor functions hand out. Every name, byte, offset and hash must come
// back as the fixture files hold them, in ISO C and in GNU C.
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
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

struct FixtureFile {
  std::string path;  // below the tree, with '/'
  std::string contents;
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
// ISO compiler would read as trigraphs.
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
      {"line\nfeed.bin", "a line feed inside the comments and the literal"},
      {"co:lon/x.bin", "a colon kept beside a separator"},
      {"\x80\xff\xfe.bin", "bytes that are no UTF-8"},
      {longest, "longest name"},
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

Generated generate(const TempDir& tree, const TempDir& work) {
  RunOptions options;
  options.env = {"SOURCE_DATE_EPOCH=0"};
  const fs::path out = work.path() / "capsules.c";
  RunResult result = run_podwright({tree.str(), out.string()}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return {out, read_file(out)};
}

// Compiles the generated file with the checker and returns its output.
std::string compile_and_check(const Generated& generated, const TempDir& work,
                              const std::string& standard) {
  const std::string source_dir = PODWRIGHT_SOURCE_DIR;
  const std::string program = (work.path() / ("checker" + standard)).string();
  RunResult compiled = run_program(
      PODWRIGHT_C_COMPILER, {"cc", standard, "-Wall", "-Wextra", "-Werror",
                             "-I" + source_dir + "/examples/include", generated.source.string(),
                             source_dir + "/tests/capsule_roundtrip_checker.c", "-o", program});
  EXPECT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
  if (compiled.status != 0) return "";
  RunResult run = run_program(program, {"checker"});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

bool have_compiler() { return fs::exists(PODWRIGHT_C_COMPILER); }

TEST(CapsuleRoundTrip, EveryCapsuleReadsBackThroughTheAccessors) {
  if (!have_compiler()) GTEST_SKIP() << "no C compiler at " << PODWRIGHT_C_COMPILER;
  TempDir tree, work;
  std::map<std::string, std::string> contents_by_name;
  for (const FixtureFile& file : fixture_files()) {
    tree.write(file.path, file.contents);
    contents_by_name[capsule_name(file.path)] = file.contents;
  }
  const Generated generated = generate(tree, work);
  EXPECT_NE(generated.text.find(" * Generated by podwright at 1970-01-01T00:00:00Z\n"),
            std::string::npos);

  for (const std::string standard : {"-std=c99", "-std=gnu11"}) {
    SCOPED_TRACE(standard);
    std::istringstream lines(compile_and_check(generated, work, standard));
    std::string line, kind;
    ASSERT_TRUE(std::getline(lines, line));
    const Fields dir = parse_line(line, kind);
    ASSERT_EQ(kind, "directory") << line;

    // Offsets and the directory hash follow the order the tool chose, which
    // is the file system's; the checker reports it.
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
                           {"arena_base_ok", "1"}}));
  }
}

TEST(CapsuleRoundTrip, EmptyTreeCompilesToAnEmptyDirectory) {
  if (!have_compiler()) GTEST_SKIP() << "no C compiler at " << PODWRIGHT_C_COMPILER;
  TempDir tree, work;
  const Generated generated = generate(tree, work);
  for (const std::string standard : {"-std=c99", "-std=gnu11"}) {
    SCOPED_TRACE(standard);
    EXPECT_EQ(compile_and_check(generated, work, standard),
              "directory magic=0000000044504143 arena_size=0 desc_count=0 accessor_count=0 "
              "desc_capacity=256 name_count=0 reserved=0 dir_hash=0000000000000000 "
              "arena_base_ok=1\n");
  }
}

}  // namespace
}  // namespace podwright::testing
