/*
 * Builds the arena from records, lays out each capsule behind its layout padding of zeros, and
 * hashes or writes it that way. It also names companions as the output name, a dot, 16 lowercase
 * hex digits and ".arena", and recognises such names. arena_hash and write_arena_file follow the
 * same padding-then-bytes order, so the digest describes the file's exact contents.
 */
#include "incbin/companion.h"

#include <cinttypes>

#include "capsules/arena_placement.h"
#include "hash/xxhash64.h"

namespace podwright {
namespace {

constexpr std::string_view kSuffix = ".arena";
constexpr std::size_t kHashDigits = 16;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// The padding zeros are hashed as well as the capsule bytes, so the digest matches what
// write_arena_file puts on disk.
std::uint64_t arena_hash(std::span<const CapsuleRecord> records, const ArenaLayout& layout) {
  Xxh64Stream stream(0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    stream.update(zero_bytes().first(layout[i].padding));
    stream.update(records[i].bytes());
  }
  return stream.digest();
}

std::string companion_name(std::string_view output_name, std::uint64_t hash) {
  char digits[kHashDigits + 1];
  // The width is fixed: a hash of 0x1f gives "000000000000001f", so every name has the 16 digits
  // that is_companion_of expects.
  std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
  std::string name(output_name);
  name += '.';
  name += digits;
  name += kSuffix;
  return name;
}

bool is_companion_of(std::string_view entry, std::string_view output_name) {
  // For "out.c" the entry must be 5 + 1 + 16 + 6 = 28 characters long.
  if (entry.size() != output_name.size() + 1 + kHashDigits + kSuffix.size()) return false;
  if (!entry.starts_with(output_name) || entry[output_name.size()] != '.') return false;
  if (!entry.ends_with(kSuffix)) return false;
  const std::string_view digits = entry.substr(output_name.size() + 1, kHashDigits);
  for (char c : digits) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

bool fits_companion_name(std::string_view output_name) {
  if (output_name.empty()) return false;
  for (char c : output_name) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '+';
    if (!fits) return false;
  }
  return true;
}

void write_arena_file(std::FILE* out, std::span<const CapsuleRecord> records,
                      const ArenaLayout& layout) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::span<const unsigned char> padding = zero_bytes().first(layout[i].padding);
    // Returns at the first short write and leaves the rest unwritten; the stream keeps the error
    // state.
    if (std::fwrite(padding.data(), 1, padding.size(), out) != padding.size()) return;
    if (std::fwrite(records[i].data, 1, records[i].size, out) != records[i].size) return;
  }
}

}  // namespace podwright
