/*
 * Parses an alignment option and lays capsules out in the arena. ArenaLayout places records in
 * table order, each at the first multiple of the alignment at or after the previous end, and
 * records the zero padding before it.
 */
#include "capsules/arena_placement.h"

namespace podwright {

std::optional<std::uint32_t> alignment_from_text(std::string_view text) {
  // "65536" is the longest text an alignment may have.
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // value & (value - 1) is zero only for powers of two.
  if (value > kMaxAlignment || (value & (value - 1)) != 0) return std::nullopt;
  return value;
}

std::span<const unsigned char> zero_bytes() {
  // The widest gap is alignment - 1 bytes.
  static constexpr unsigned char kZeros[kMaxAlignment - 1] = {};
  return kZeros;
}

ArenaLayout::ArenaLayout(std::span<const CapsuleRecord> records, std::uint32_t alignment)
    : alignment_(alignment) {
  places_.reserve(records.size());
  for (const CapsuleRecord& record : records) place(record.size);
}

const CapsulePlace& ArenaLayout::place(std::uint64_t size) {
  // With alignment 8 and end 7, `at` is 8 and the padding is 1.
  const std::uint64_t at = aligned_offset(end_, alignment_);
  places_.push_back({at, at - end_});
  end_ = at + size;
  return places_.back();
}

}  // namespace podwright
