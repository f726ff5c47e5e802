// The block format of Forth block files (*.4th).
//
// A block opens with a header line "Block N" whose number N lies in the user
// range 2048..5119; the lines up to the next header are its content lines:
//
//   Block 2048
//   : square  dup * ;
//   : cube  dup square * ;
//   Block 2049
//   ...
//
// Rules: every line ends with a line feed; headers and content lines are at
// most 64 bytes (one trailing carriage return not counted); a block has at
// most 16 content lines. Lines before the first header, or after a header
// with a negative number, are not examined. Headers are never compared with
// one another: repeats and gaps are allowed.
//
// Lint adds warnings, which count as no violation: a line that reads as a
// header but is none (see header_near_miss.h), and a header of a user block
// whose number already opened a block earlier in the file (the kernel keeps
// only the last). A line's warning comes before that line's violations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

namespace podwright {

class OutputBuffer;

inline constexpr std::int32_t kFirstUserBlock = 2048;
inline constexpr std::int32_t kLastUserBlock = 5119;
inline constexpr std::size_t kMaxLineLength = 64;
inline constexpr int kMaxContentLines = 16;
// Bytes of a long line shown in its message, before the "...".
inline constexpr std::size_t kPreviewLength = 40;

// Whether a walked file is a block file: its path ends in ".4th",
// case-sensitively.
inline bool is_block_file(std::string_view walk_path) { return walk_path.ends_with(".4th"); }

// The most of a report written at once; a report of a file is written when
// the file is done or when this much has gathered, whichever comes first.
inline constexpr std::size_t kReportPiece = std::size_t{64} << 10;

// Only lint mode warns; the build and the manifest say nothing more.
enum class LintWarnings { kOff, kOn };

// Checks one file's contents in a single forward pass, writes one message per
// violation (and per warning, when on) to `diagnostics` as it is found (so
// they stand in file order), and returns the number of violations. Warnings
// never change that number. `file_name` only appears in messages, each a
// whole line and one piece of the buffer, so that a write never cuts one.
std::int64_t validate_forth_blocks(const char* file_name, std::span<const unsigned char> contents,
                                   OutputBuffer& diagnostics, LintWarnings warnings);

// The same into a stream, written in pieces of at most kReportPiece and
// all of it before the call returns.
std::int64_t validate_forth_blocks(const char* file_name, std::span<const unsigned char> contents,
                                   std::FILE* diagnostics = stderr,
                                   LintWarnings warnings = LintWarnings::kOff);

class BlockValidator;

// validate_forth_blocks over a file given in pieces, as read_file_in_pieces
// hands it over; the messages are the same, in the same order.
class BlockValidation {
 public:
  BlockValidation(const char* file_name, OutputBuffer& diagnostics, LintWarnings warnings);
  ~BlockValidation();
  BlockValidation(const BlockValidation&) = delete;
  BlockValidation& operator=(const BlockValidation&) = delete;

  // A PieceTaker: examines the window's whole lines (all of it when `last`)
  // and is done with them; a line that runs on into the next piece waits.
  std::size_t take(std::span<const unsigned char> window, std::size_t fresh, bool last);
  // Examines `lines`, which must end where a line ends: after a line feed,
  // or at the end of the contents.
  void add_lines(std::span<const unsigned char> lines);
  std::int64_t violations() const;

 private:
  std::unique_ptr<BlockValidator> validator_;
};

}  // namespace podwright
