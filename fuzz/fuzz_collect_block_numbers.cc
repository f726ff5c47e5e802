// collect_block_numbers over arbitrary bytes: it stays within the contents and
// the output's capacity, keeps the distinct header numbers in first-met order
// exactly as a plain reference scan finds them, flags a full output through
// `capped`, and agrees with the validator on which headers name numbers
// outside the user range. ManifestScan, given the same bytes in pieces as
// read_file_in_pieces hands them over, finds the same numbers and the hash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "block_reference.h"
#include "blocks/block_format.h"
#include "hash/xxhash64.h"
#include "limits/fixed_limits.h"
#include "manifest/manifest_collect.h"

namespace {

using podwright::fuzz::check;

// Every distinct header number, in the order each is first met.
std::vector<std::int32_t> reference_numbers(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int32_t> numbers;
  for (const auto& line : podwright::fuzz::reference_lines(data, size)) {
    auto number = podwright::fuzz::reference_header_number(line.text);
    if (number && std::find(numbers.begin(), numbers.end(), *number) == numbers.end()) {
      numbers.push_back(*number);
    }
  }
  return numbers;
}

void check_collect(std::span<const unsigned char> contents,
                   const std::vector<std::int32_t>& expected, std::size_t capacity) {
  // Exact-size output, so a store past the capacity is an ASan report.
  std::unique_ptr<std::int32_t[]> out(new std::int32_t[capacity]);
  podwright::CollectedNumbers got =
      podwright::collect_block_numbers(contents, {out.get(), capacity});
  check(got.count >= 0 && static_cast<std::size_t>(got.count) <= capacity, "count within capacity");
  std::set<std::int32_t> distinct(out.get(), out.get() + got.count);
  check(distinct.size() == static_cast<std::size_t>(got.count), "numbers pairwise distinct");

  std::size_t want = std::min(expected.size(), capacity);
  check(static_cast<std::size_t>(got.count) == want, "count equals the reference count");
  check(std::equal(expected.begin(), expected.begin() + want, out.get()),
        "numbers equal the reference numbers, in first-met order");
  check(got.capped == (expected.size() > capacity), "capped exactly when numbers were dropped");
}

// Numbers that the validator reports as outside the user range.
std::set<std::int32_t> validator_out_of_range(std::span<const unsigned char> contents) {
  char* text = nullptr;
  std::size_t text_size = 0;
  std::FILE* stream = open_memstream(&text, &text_size);
  check(stream != nullptr, "open_memstream");
  podwright::validate_forth_blocks("f.4th", contents, stream);
  check(std::fclose(stream) == 0, "fclose");
  std::set<std::int32_t> numbers;
  std::string messages(text, text_size);
  std::free(text);
  const std::string suffix = " out of user range [2048, 5120)";
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    std::string line = messages.substr(start, end - start);
    start = end + 1;
    if (line.size() < suffix.size() ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::size_t at = line.rfind(": block ");
    check(at != std::string::npos, "range message names its block");
    numbers.insert(static_cast<std::int32_t>(std::strtol(line.c_str() + at + 8, nullptr, 10)));
  }
  return numbers;
}

// The bytes in pieces whose lengths are read from the input's last bytes, so
// that the fuzzer steers where the cuts fall; each window is a buffer of
// exactly its size.
void check_pieces(std::span<const unsigned char> contents, std::span<const std::int32_t> want,
                  bool want_capped) {
  std::int32_t out[podwright::kMaxBlockNumbers];
  podwright::ManifestScan scan(out);
  std::vector<unsigned char> kept;
  std::size_t from = 0;
  for (std::size_t i = 0; from < contents.size(); ++i) {
    const std::size_t steer = contents[contents.size() - 1 - i % contents.size()];
    const std::size_t piece = std::min<std::size_t>(steer % 97 + 1, contents.size() - from);
    kept.insert(kept.end(), contents.begin() + from, contents.begin() + from + piece);
    from += piece;
    std::unique_ptr<unsigned char[]> window(new unsigned char[kept.size()]);
    std::memcpy(window.get(), kept.data(), kept.size());
    const std::size_t used = scan.take({window.get(), kept.size()}, piece, from == contents.size());
    check(used <= kept.size(), "take is done with no more than the window");
    kept.erase(kept.begin(), kept.begin() + used);
  }
  check(kept.empty(), "the last piece leaves nothing behind");
  const podwright::ManifestScan::Result got = scan.result();
  check(got.hash == podwright::xxhash64(contents, 0), "pieces hash as the whole");
  check(std::equal(want.begin(), want.end(), out, out + got.numbers.count),
        "pieces give the numbers of the whole");
  check(got.numbers.capped == want_capped, "pieces capped as the whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  std::span<const unsigned char> contents(copy.get(), size);

  std::vector<std::int32_t> expected = reference_numbers(data, size);
  // The manifest's capacity, and a small one that inputs fill far more often.
  check_collect(contents, expected, podwright::kMaxBlockNumbers);
  check_collect(contents, expected, 3);
  check_pieces(
      contents,
      {expected.data(), std::min<std::size_t>(expected.size(), podwright::kMaxBlockNumbers)},
      expected.size() > podwright::kMaxBlockNumbers);

  std::set<std::int32_t> out_of_range;
  for (std::int32_t n : expected) {
    if (n < 2048 || n > 5119) out_of_range.insert(n);
  }
  check(validator_out_of_range(contents) == out_of_range,
        "validator and collection agree on out-of-range headers");
  return 0;
}
