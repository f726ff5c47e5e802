// Where the arena goes and where its capsules start inside it, as
// `--align <n>` and `--arena-section <name>` ask:
//
//   --align 8      capsule i starts at the first multiple of 8 at or after
//                  the end of capsule i-1; the bytes between are zero, and
//                  the arena itself starts on such a boundary
//   --arena-section .capsule_payload
//                  the arena alone (not the descriptors, names or directory,
//                  which hold a pointer) goes into that ELF section, which
//                  stays allocated, read-only and not executable
//                  (capsules/section_name.h: the names it takes)
//
// Without them (or with --align 1) capsules follow one another packed, as
// they always have. Padding is not content: content hashes and the
// directory hash never see it, while the companion file of the incbin form,
// which holds the arena as it lies in memory, does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "capsules/capsule_collect.h"

namespace podwright {

inline constexpr std::uint32_t kMaxAlignment = 65536;

// `text` as an alignment: the decimal digits of a power of two from 1 to
// kMaxAlignment, without a sign or a leading zero.
std::optional<std::uint32_t> alignment_from_text(std::string_view text);

// Where a capsule that may start no earlier than `end` starts.
constexpr std::uint64_t aligned_offset(std::uint64_t end, std::uint32_t alignment) {
  return (end + alignment - 1) / alignment * alignment;
}

// Each capsule's offset in turn, and the arena's size after all of them:
//
//   ArenaOffsets offsets(alignment);
//   for (const CapsuleRecord& record : records) {
//     std::uint64_t at = offsets.place(record.size);  // offsets.padding() zeros before it
//   }
//   offsets.size();
class ArenaOffsets {
 public:
  explicit ArenaOffsets(std::uint32_t alignment) : alignment_(alignment) {}

  std::uint64_t place(std::uint64_t size) {
    const std::uint64_t at = aligned_offset(end_, alignment_);
    padding_ = at - end_;
    end_ = at + size;
    return at;
  }
  // The zero bytes before the capsule placed last.
  std::uint64_t padding() const { return padding_; }
  std::uint64_t size() const { return end_; }

 private:
  std::uint32_t alignment_;
  std::uint64_t end_ = 0;
  std::uint64_t padding_ = 0;
};

// Zero bytes to pad with, enough for any one gap an alignment leaves.
std::span<const unsigned char> zero_bytes();

// The arena's size: every capsule and the padding between them.
std::uint64_t arena_size(std::span<const CapsuleRecord> records, std::uint32_t alignment);

}  // namespace podwright
