#include "incbin/arena_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capsules/capsule_collect.h"
#include "hash/xxhash64.h"
#include "incbin/companion.h"
#include "test_support.h"

namespace podwright {
namespace {

namespace fs = std::filesystem;
using podwright::testing::pattern;
using podwright::testing::read_file;
using podwright::testing::TempDir;

// Capsule sizes on both sides of every boundary the spool has: the hash's
// 32-byte stripes, its piece (256 KiB, the largest capsule hashed in one go
// by the calling thread) and several pieces (hashed by the second thread).
constexpr std::size_t kKiB = 1024;
const std::vector<std::size_t> kSizes = {1,
                                         31,
                                         32,
                                         33,
                                         256 * kKiB - 1,
                                         256 * kKiB,
                                         256 * kKiB + 1,
                                         3 * 256 * kKiB + 17,
                                         4 * 1024 * kKiB + 5};

std::uint64_t xxhash_of(const std::string& bytes) {
  return xxhash64(bytes.data(), bytes.size(), 0);
}

std::span<const unsigned char> span_of(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Zeros up to the next multiple of `alignment`.
void pad(std::string& arena, std::size_t alignment) {
  arena.resize((arena.size() + alignment - 1) / alignment * alignment, '\0');
}

// Adds every capsule of `capsules` from a file in `source_folder` (every
// third one from memory, as block files are), checking each hash; the
// arena they make, each capsule at a multiple of `alignment`.
std::string add_all(ArenaSpool& spool, const fs::path& source_folder,
                    const std::vector<std::string>& capsules, std::size_t alignment = 1) {
  std::string arena;
  for (std::size_t i = 0; i < capsules.size(); ++i) {
    const std::string& bytes = capsules[i];
    pad(arena, alignment);
    SCOPED_TRACE("capsule " + std::to_string(i) + " of " + std::to_string(bytes.size()) + " bytes");
    if (i % 3 == 2) {
      EXPECT_EQ(spool.add_bytes(span_of(bytes)), xxhash_of(bytes));
    } else {
      const fs::path file = source_folder / ("capsule" + std::to_string(i));
      {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
      }
      Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
      const ArenaSpool::Added added = spool.add_file(fd.get(), bytes.size());
      EXPECT_EQ(added.read_error, 0);
      EXPECT_EQ(added.hash, xxhash_of(bytes));
    }
    arena += bytes;
  }
  return arena;
}

std::vector<std::string> capsules_of_every_size() {
  std::vector<std::string> capsules;
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    capsules.push_back(pattern(kSizes[i], static_cast<unsigned>(i)));
  }
  return capsules;
}

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

TEST(ArenaSpool, HoldsEveryCapsuleOneAfterAnotherWithItsHash) {
  TempDir dir;
  const fs::path out = dir.mkdir("out");
  const fs::path sources = dir.mkdir("sources");
  ArenaSpool spool;
  ASSERT_TRUE(spool.open(out.string(), "capsules.c"));
  EXPECT_TRUE(spool.in_use());
  const std::string arena = add_all(spool, sources, capsules_of_every_size());
  EXPECT_EQ(spool.arena_hash(), xxhash_of(arena));

  const fs::path companion = out / "capsules.c.0123456789abcdef.arena";
  ASSERT_EQ(spool.put_in_place(companion.string()), 0);
  EXPECT_EQ(read_file(companion), arena);
  struct stat status;
  ASSERT_EQ(stat(companion.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~current_umask());
  EXPECT_EQ(names_in(out), std::vector<std::string>{companion.filename().string()});
}

// An earlier companion beside the output is compared with instead of
// written: the same arena keeps it as it is and makes no hidden file; any
// difference, at the first byte, inside a large capsule, in a small one,
// or at the end (one capsule more, one fewer) gives the new arena whole.
TEST(ArenaSpool, ComparesWithTheEarlierCompanionUntilTheFirstDifference) {
  const std::vector<std::string> earlier = capsules_of_every_size();
  struct Variant {
    const char* name;
    std::vector<std::string> capsules;
  };
  std::vector<Variant> variants = {{"same", earlier}};
  auto changed = [&](const char* name, std::size_t capsule, std::size_t at) {
    Variant v{name, earlier};
    v.capsules[capsule][at] ^= 0x5a;
    variants.push_back(v);
  };
  changed("first byte", 0, 0);
  changed("inside a large capsule", 8, 3 * 256 * kKiB + 1);
  changed("a small capsule", 3, 20);
  variants.push_back({"one more", earlier});
  variants.back().capsules.push_back("tail");
  variants.push_back({"one fewer", earlier});
  variants.back().capsules.pop_back();

  for (const std::uint32_t alignment : {1u, 4096u}) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(v.name) + ", alignment " + std::to_string(alignment));
      TempDir dir;
      const fs::path out = dir.mkdir("out");
      const fs::path sources = dir.mkdir("sources");
      std::string earlier_arena;
      for (const std::string& bytes : earlier) {
        pad(earlier_arena, alignment);
        earlier_arena += bytes;
      }
      const std::string earlier_name = companion_name("out.c", xxhash_of(earlier_arena));
      dir.write("out/" + earlier_name, earlier_arena);
      struct stat before;
      ASSERT_EQ(stat((out / earlier_name).c_str(), &before), 0);

      ArenaSpool spool;
      ASSERT_TRUE(spool.open(out.string(), "out.c", alignment));
      const std::string arena = add_all(spool, sources, v.capsules, alignment);
      if (v.capsules == earlier) {
        EXPECT_EQ(names_in(out), std::vector<std::string>{earlier_name});
      }
      const fs::path companion = out / companion_name("out.c", xxhash_of(arena));
      ASSERT_EQ(spool.put_in_place(companion.string()), 0);
      EXPECT_EQ(read_file(companion), arena);
      struct stat after;
      ASSERT_EQ(stat(companion.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino == before.st_ino, v.capsules == earlier);
    }
  }
}

// Once the second thread runs, small capsules (hashed by the calling
// thread) and large ones (hashed by the second) take turns, many times:
// each byte must be hashed exactly once, by one thread at a time.
TEST(ArenaSpool, LargeAndSmallCapsulesTakingTurnsAreHashedOnce) {
  TempDir dir;
  const fs::path out = dir.mkdir("out");
  const fs::path sources = dir.mkdir("sources");
  std::vector<std::string> capsules;
  for (unsigned round = 0; round < 8; ++round) {
    capsules.push_back(pattern(600 * kKiB + round, round));
    for (unsigned i = 0; i < 24; ++i) capsules.push_back(pattern(1 + i * 37, round * 100 + i));
  }
  ArenaSpool spool;
  ASSERT_TRUE(spool.open(out.string(), "out.c"));
  const std::string arena = add_all(spool, sources, capsules);
  EXPECT_EQ(spool.arena_hash(), xxhash_of(arena));
  ASSERT_EQ(spool.put_in_place((out / "out.c.arena").string()), 0);
  EXPECT_EQ(read_file(out / "out.c.arena"), arena);
}

// With an alignment, zeros go between the capsules, in the file and in the
// hash, and the arena is the one the companion writer makes from memory.
TEST(ArenaSpool, AlignedCapsulesHaveZerosBetweenThem) {
  std::vector<std::string> capsules = capsules_of_every_size();
  capsules.push_back("x");
  capsules.push_back(pattern(8, 99));
  for (std::uint32_t alignment : {8u, 4096u, 65536u}) {
    SCOPED_TRACE(alignment);
    TempDir dir;
    const fs::path out = dir.mkdir("out");
    const fs::path sources = dir.mkdir("sources");
    ArenaSpool spool;
    ASSERT_TRUE(spool.open(out.string(), "out.c", alignment));
    const std::string arena = add_all(spool, sources, capsules, alignment);
    EXPECT_EQ(spool.arena_hash(), xxhash_of(arena));
    ASSERT_EQ(spool.put_in_place((out / "out.c.arena").string()), 0);
    EXPECT_EQ(read_file(out / "out.c.arena"), arena);

    std::vector<CapsuleRecord> records(capsules.size());
    for (std::size_t i = 0; i < capsules.size(); ++i) {
      records[i].data = span_of(capsules[i]).data();
      records[i].size = capsules[i].size();
    }
    const ArenaLayout layout(records, alignment);
    EXPECT_EQ(arena_hash(records, layout), xxhash_of(arena));
    const fs::path from_memory = out / "from-memory";
    std::FILE* file = std::fopen(from_memory.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    write_arena_file(file, records, layout);
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_file(from_memory), arena);
  }
}

// copy_file_range refuses files on two file systems of different kinds;
// the spool then reads and writes them itself.
TEST(ArenaSpool, CopiesFromAnotherKindOfFileSystem) {
  char shm_template[] = "/dev/shm/podwright-spool-XXXXXX";
  if (mkdtemp(shm_template) == nullptr) GTEST_SKIP() << "no /dev/shm to put capsules on";
  const fs::path sources = shm_template;
  TempDir dir;
  struct stat there, here;
  if (stat(sources.c_str(), &there) != 0 || stat(dir.path().c_str(), &here) != 0 ||
      there.st_dev == here.st_dev) {
    fs::remove_all(sources);
    GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
  }
  ArenaSpool spool;
  ASSERT_TRUE(spool.open(dir.str(), "out.c"));
  const std::string arena = add_all(spool, sources, capsules_of_every_size());
  fs::remove_all(sources);
  EXPECT_EQ(spool.arena_hash(), xxhash_of(arena));
  const fs::path companion = dir.path() / "out.c.arena";
  ASSERT_EQ(spool.put_in_place(companion.string()), 0);
  EXPECT_EQ(read_file(companion), arena);
}

// Both ways a capsule is taken: in one go, and copied while the second
// thread hashes.
class ArenaSpoolReads : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ArenaSpoolReads, FileShorterThanMeasuredIsAReadError) {
  TempDir dir;
  const std::string bytes = pattern(GetParam(), 7);
  const fs::path file = dir.write("capsule", bytes);
  ArenaSpool spool;
  ASSERT_TRUE(spool.open(dir.str(), "out.c"));
  Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(spool.add_file(fd.get(), bytes.size() + 100).read_error, ENODATA);
}

TEST_P(ArenaSpoolReads, DescriptorThatCannotBeReadIsAReadError) {
  TempDir dir;
  const fs::path file = dir.write("capsule", pattern(GetParam(), 8));
  ArenaSpool spool;
  ASSERT_TRUE(spool.open(dir.str(), "out.c"));
  Fd fd(open(file.c_str(), O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(spool.add_file(fd.get(), GetParam()).read_error, EBADF);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArenaSpoolReads, ::testing::Values(100 * kKiB, 2 * 1024 * kKiB + 3),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// The child of WriteFailureKeepsHashingAndIsReportedAtTheEnd: exits with 0
// when all went as it should.
void add_past_the_limit(const fs::path& out, const fs::path& sources,
                        const std::vector<std::string>& capsules, std::uint32_t alignment) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {1024 * kKiB, 1024 * kKiB};
  setrlimit(RLIMIT_FSIZE, &limit);
  ArenaSpool spool;
  if (!spool.open(out.string(), "out.c", alignment)) _exit(2);
  std::string arena;
  for (std::size_t i = 0; i < capsules.size(); ++i) {
    pad(arena, alignment);
    const fs::path file = sources / ("capsule" + std::to_string(i));
    Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const ArenaSpool::Added added = spool.add_file(fd.get(), capsules[i].size());
    if (added.read_error != 0 || added.hash != xxhash_of(capsules[i])) _exit(3);
    arena += capsules[i];
  }
  if (spool.arena_hash() != xxhash_of(arena)) _exit(4);
  if (spool.put_in_place((out / "out.c.arena").string()) != EFBIG) _exit(5);
  _exit(names_in(out).empty() ? 0 : 6);
}

// A full disk or a file size limit part way through the walk: every later
// capsule is still read and hashed, so the run reports the companion by
// its right name; the error comes when the arena would be put in place,
// and no hidden file is left.
TEST(ArenaSpool, WriteFailureKeepsHashingAndIsReportedAtTheEnd) {
  TempDir dir;
  const fs::path out = dir.mkdir("out");
  const fs::path sources = dir.mkdir("sources");
  std::vector<std::string> capsules;
  for (std::size_t size : {600 * kKiB, 700 * kKiB, 100 * kKiB, 900 * kKiB, 50 * kKiB}) {
    capsules.push_back(pattern(size, static_cast<unsigned>(capsules.size() + 20)));
  }
  // Written before the limit, which only the child takes.
  for (std::size_t i = 0; i < capsules.size(); ++i) {
    dir.write("sources/capsule" + std::to_string(i), capsules[i]);
  }
  for (std::uint32_t alignment : {1u, 65536u}) {
    EXPECT_EXIT(add_past_the_limit(out, sources, capsules, alignment), ::testing::ExitedWithCode(0),
                "")
        << "--align " << alignment;
  }
}

TEST(ArenaSpool, FileThatHoldsTheSameBytesIsKeptAndOtherBytesReplaced) {
  TempDir dir;
  const fs::path out = dir.mkdir("out");
  const fs::path sources = dir.mkdir("sources");
  const fs::path companion = out / "out.c.arena";
  const std::vector<std::string> first = {pattern(300 * kKiB, 1), pattern(10, 2)};
  const auto put = [&](const std::vector<std::string>& capsules) {
    ArenaSpool spool;
    ASSERT_TRUE(spool.open(out.string(), "out.c"));
    add_all(spool, sources, capsules);
    ASSERT_EQ(spool.put_in_place(companion.string()), 0);
  };
  put(first);
  const struct timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, companion.c_str(), long_ago, 0), 0);
  struct stat before, after;
  ASSERT_EQ(stat(companion.c_str(), &before), 0);

  put(first);
  ASSERT_EQ(stat(companion.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000);

  // Same length, one byte different.
  std::vector<std::string> second = first;
  second[0][200 * kKiB] ^= 1;
  put(second);
  EXPECT_EQ(read_file(companion), second[0] + second[1]);
  EXPECT_EQ(names_in(out), std::vector<std::string>{"out.c.arena"});
}

TEST(ArenaSpool, LeavesNothingWhenDiscardedOrNotOpened) {
  TempDir dir;
  {
    ArenaSpool spool;
    ASSERT_TRUE(spool.open(dir.str(), "out.c"));
    EXPECT_EQ(names_in(dir.path()).size(), 1u);
    EXPECT_EQ(spool.add_bytes(span_of(std::string("( block 2048 )\n"))),
              xxhash_of("( block 2048 )\n"));
  }
  EXPECT_TRUE(names_in(dir.path()).empty());

  ArenaSpool nowhere;
  EXPECT_FALSE(nowhere.open((dir.path() / "missing").string(), "out.c"));
  EXPECT_FALSE(nowhere.in_use());
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// The child of RemovesTheHiddenFile: ends by `signal_number` with a large
// capsule added, which started the second thread.
void interrupt_while_spooling(const fs::path& out, const fs::path& file, std::size_t size,
                              int signal_number) {
  std::signal(signal_number, SIG_DFL);
  ArenaSpool spool;
  if (!spool.open(out.string(), "out.c")) _exit(2);
  Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  spool.add_file(fd.get(), size);
  if (names_in(out).size() != 1) _exit(3);
  kill(getpid(), signal_number);
  _exit(4);
}

// Ctrl-C, a CI timeout, a closed terminal while the tree is walked: the
// hidden file goes with the process, also while the second thread runs.
class ArenaSpoolInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(ArenaSpoolInterrupt, RemovesTheHiddenFile) {
  TempDir dir;
  const fs::path out = dir.mkdir("out");
  const std::string big = pattern(2 * 1024 * kKiB, 3);
  const fs::path file = dir.write("big", big);
  const int signal_number = GetParam();
  EXPECT_EXIT(interrupt_while_spooling(out, file, big.size(), signal_number),
              ::testing::KilledBySignal(signal_number), "");
  EXPECT_TRUE(names_in(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, ArenaSpoolInterrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace podwright
