// Fixed limits of podwright. Every table has a fixed capacity and is tested
// against it where a record is added; only the list of what the walk read
// for the dependency file (depfile/walk_inputs.h), which holds every folder and
// file of the tree, grows as it needs. They sit in a folder of their own,
// below every subsystem, since the walk, the capsule table, the manifest and
// the command line each test against some of them.
#pragma once

#include <cstddef>

namespace podwright {

// Capsules in one generated directory; also written as its `.desc_capacity`.
inline constexpr int kMaxCapsules = 256;
// Block files one manifest describes.
inline constexpr int kMaxManifestEntries = 256;
// Distinct block numbers kept per block file in the manifest.
inline constexpr int kMaxBlockNumbers = 64;
// A capsule name is held in a 512-byte field with its zero byte.
inline constexpr std::size_t kNameFieldSize = 512;
inline constexpr int kMaxNameLength = static_cast<int>(kNameFieldSize) - 1;
// Directory handles the tree walk may hold open at once (not a depth limit).
inline constexpr int kMaxOpenDirectories = 20;

}  // namespace podwright
