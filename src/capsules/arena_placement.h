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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Where one capsule lies in the arena.
struct CapsulePlace {
  std::uint64_t offset;   // from the arena's start
  std::uint64_t padding;  // zero bytes just before it
};

// The arena laid out: each capsule's place, in table order, and the
// arena's size. Laid out once for an output, and read by each of its
// writers (the arena, the descriptors, the directory, the companion
// file), so that they cannot disagree on where a capsule starts:
//
//   const ArenaLayout layout(records, alignment);
//   layout[i].offset, layout[i].padding, layout.size()
class ArenaLayout {
 public:
  explicit ArenaLayout(std::uint32_t alignment) : alignment_(alignment) {}
  ArenaLayout(std::span<const CapsuleRecord> records, std::uint32_t alignment);

  // Places a capsule of `size` bytes after those placed so far.
  const CapsulePlace& place(std::uint64_t size);

  const CapsulePlace& operator[](std::size_t index) const { return places_[index]; }
  std::size_t count() const { return places_.size(); }
  // Every capsule and the padding between them.
  std::uint64_t size() const { return end_; }
  std::uint32_t alignment() const { return alignment_; }

 private:
  std::uint32_t alignment_;
  std::vector<CapsulePlace> places_;
  std::uint64_t end_ = 0;
};

// Zero bytes to pad with, enough for any one gap an alignment leaves.
std::span<const unsigned char> zero_bytes();

}  // namespace podwright
