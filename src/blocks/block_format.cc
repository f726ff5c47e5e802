#include "blocks/block_format.h"

#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/block_lines.h"
#include "blocks/header_near_miss.h"
#include "text/display_form.h"
#include "text/message.h"
#include "text/output_buffer.h"

namespace podwright {
namespace {

// The preview of a long line: its first kPreviewLength bytes, printable
// ASCII only, so a message never carries control bytes or half a UTF-8
// character to the terminal, then "...".
inline constexpr std::size_t kPreviewSize = kPreviewLength + 3;

// Writes the preview of `line`, which is longer than kMaxLineLength (as
// every line is whose length a message shows), to `out`; returns its end,
// kPreviewSize bytes on.
char* write_preview(std::span<const unsigned char> line, char* out) {
  const unsigned char* in = line.data();
#if defined(__SSE2__)
  // Two 16-byte steps and one of 8: c - 0x20, with its top bit flipped, is
  // below 0x5F - 0x80 as a signed byte exactly when c is printable.
  const __m128i low = _mm_set1_epi8(0x20);
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i bound = _mm_set1_epi8(static_cast<char>(0x5F ^ 0x80));
  const __m128i question = _mm_set1_epi8('?');
  auto clean = [&](__m128i bytes) {
    const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(bytes, low), flip);
    const __m128i printable = _mm_cmplt_epi8(shifted, bound);
    return _mm_or_si128(_mm_and_si128(printable, bytes), _mm_andnot_si128(printable, question));
  };
  static_assert(kPreviewLength == 40);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   clean(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   clean(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16))));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 32),
                   clean(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 32))));
#else
  for (std::size_t i = 0; i < kPreviewLength; ++i) {
    const unsigned char c = in[i];
    out[i] = (c < 0x20 || c > 0x7E) ? '?' : static_cast<char>(c);
  }
#endif
  std::memcpy(out + kPreviewLength, "...", 3);
  return out + kPreviewSize;
}

// The preview of any line, however short (a near miss may be a few bytes).
struct Preview {
  char text[kPreviewSize + 1];
};

Preview make_preview(std::span<const unsigned char> line) {
  Preview preview;
  std::size_t i = 0;
  for (; i < kPreviewLength && i < line.size(); ++i) {
    unsigned char c = line[i];
    preview.text[i] = (c < 0x20 || c > 0x7E) ? '?' : static_cast<char>(c);
  }
  preview.text[i++] = '.';
  preview.text[i++] = '.';
  preview.text[i++] = '.';
  preview.text[i] = '\0';
  return preview;
}

// The bytes that may begin a header ('B') or a near miss (see
// may_be_near_miss): any line that begins with another byte, is within the
// length limit and ends in a line feed needs no closer look.
constexpr std::array<bool, 256> kMayOpenHeader = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'B', 'b', ' ', '\t'}) table[c] = true;
  table[0xEF] = true;
  return table;
}();

}  // namespace

// The line of the first header of each user block, 0 while none was seen.
// A fixed table: numbers outside the user range are violations on every
// header that carries them, and a table of all 2^32 numbers, or one that
// grows with the file, is not worth it to say so once more.
// Outside the anonymous namespace since BlockValidator, which the header
// names, holds one.
class FirstHeaders {
 public:
  // The line of the earlier header of `number`, or 0 when this is the first
  // (or `number` is not a user block); remembers `line` for a first.
  std::int64_t seen(std::int32_t number, std::int64_t line) {
    if (number < kFirstUserBlock || number > kLastUserBlock) return 0;
    const auto index = static_cast<std::size_t>(number - kFirstUserBlock);
    // Only the bits start cleared: a file's table is set up anew for every
    // file, and most files open a few of its 3,072 blocks.
    std::uint64_t& word = seen_[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((word & bit) != 0) return lines_[index];
    word |= bit;
    lines_[index] = line;
    return 0;
  }

 private:
  static constexpr std::size_t kUserBlocks = kLastUserBlock - kFirstUserBlock + 1;
  std::array<std::uint64_t, (kUserBlocks + 63) / 64> seen_{};
  std::array<std::int64_t, kUserBlocks> lines_;
};

class BlockValidator {
 public:
  BlockValidator(const char* file_name, OutputBuffer& diagnostics, LintWarnings warnings)
      : file_name_(file_name), out_(diagnostics), warnings_(warnings) {}

  // The lines of `lines`, which ends where a line ends. Nearly every line is
  // a content line within the limits that neither is nor looks like a
  // header, which its length and its first byte tell: such lines only move
  // the counters, kept here in registers, and every other line goes to
  // examine_closely with the counters handed over and back.
  void add_lines(std::span<const unsigned char> lines) {
    const unsigned char* const begin = lines.data();
    const unsigned char* const end = begin + lines.size();
    const unsigned char* line = begin;
    std::int64_t line_number = line_number_;
    std::int64_t content_lines = content_lines_;
    bool in_block = block_ >= 0;
    // The line from `line` up to `stop` (its line feed, or the end).
    auto examine = [&](const unsigned char* stop, bool terminated) {
      std::size_t length = static_cast<std::size_t>(stop - line);
      if (length > 0 && line[length - 1] == '\r') --length;
      ++line_number;
      // An empty line's first byte is its line feed or carriage return.
      const bool plain = terminated && !kMayOpenHeader[*line];
      if (plain && !in_block) {
        // Not examined, and not near a header either.
      } else if (plain && content_lines < kMaxContentLines && length <= kMaxLineLength) {
        ++content_lines;
      } else {
        line_number_ = line_number;
        content_lines_ = content_lines;
        examine_closely(BlockLine{{line, length}, terminated});
        content_lines = content_lines_;
        in_block = block_ >= 0;
      }
      line = stop + 1;
    };
    const unsigned char* chunk = begin;
    for (; end - chunk >= 64; chunk += 64) {
      for (std::uint64_t feeds = line_feeds_in_64(chunk); feeds != 0; feeds &= feeds - 1) {
        examine(chunk + __builtin_ctzll(feeds), true);
      }
    }
    while (chunk < end) {
      auto* feed = static_cast<const unsigned char*>(std::memchr(chunk, '\n', end - chunk));
      if (feed == nullptr) break;
      examine(feed, true);
      chunk = feed + 1;
    }
    // A final line feed opens no further line.
    if (line < end) examine(end, false);
    line_number_ = line_number;
    content_lines_ = content_lines;
  }

  std::int64_t violations() const { return violations_; }

 private:
  __attribute__((noinline)) void examine_closely(const BlockLine& line) {
    const std::optional<std::int32_t> number = block_header_number(line.text);
    if (warnings_ == LintWarnings::kOn && (number || may_be_near_miss(line.text))) {
      warn_about(line.text, number);
    }
    if (!line.terminated && !line.text.empty()) {
      report("%s:%" PRId64 ": unterminated line (missing newline)", file_name_.c_str(),
             line_number_);
    }
    if (number) {
      examine_header(line.text, *number);
    } else if (block_ >= 0) {
      examine_content(line.text);
    }
  }

  void warn_about(std::span<const unsigned char> text, std::optional<std::int32_t> number) {
    if (number) {
      if (std::int64_t first = first_headers_.seen(*number, line_number_)) {
        print_warning_to(out_, "%s:%" PRId64 ": block %d opened again (first at line %" PRId64 ")",
                         file_name_.c_str(), line_number_, *number, first);
      }
      return;
    }
    const NearMiss near_miss =
        header_near_miss(text, line_number_ == 1 ? LinePlace::kFirst : LinePlace::kLater);
    if (near_miss != NearMiss::kNone) {
      print_warning_to(out_, "%s:%" PRId64 ": not read as a block header (%s): \"%s\"",
                       file_name_.c_str(), line_number_, near_miss_reason(near_miss),
                       make_preview(text).text);
    }
  }

  void examine_header(std::span<const unsigned char> text, std::int32_t number) {
    if (text.size() > kMaxLineLength) {
      report("%s:%" PRId64 ": block header %zu chars (max 64): \"%s\"", file_name_.c_str(),
             line_number_, text.size(), make_preview(text).text);
    }
    block_ = number;
    content_lines_ = 0;
    if (number < kFirstUserBlock || number > kLastUserBlock) {
      report("%s:%" PRId64 ": block %d out of user range [2048, 5120)", file_name_.c_str(),
             line_number_, number);
    }
  }

  void examine_content(std::span<const unsigned char> text) {
    if (text.size() > kMaxLineLength) report_long_content_line(text);
    // Counting goes on past the limit so the message comes once per block.
    if (++content_lines_ == kMaxContentLines + 1) {
      report("%s:%" PRId64 ": block %d: more than 16 content lines", file_name_.c_str(),
             line_number_, block_);
    }
  }

  // The same as
  //   report("%s:%" PRId64 ": block %d line %" PRId64 ": %zu chars (max 64): \"%s\"",
  //          file_name_.c_str(), line_number_, block_, content_lines_ + 1, text.size(),
  //          make_preview(text).text);
  // written by hand, with every length known: a file of long lines has one
  // such message per line, and formatting each through printf would cost
  // more than the scan.
  void report_long_content_line(std::span<const unsigned char> text) {
    // Name, prefix, four numbers of at most 20 digits, the preview, the words.
    const std::size_t longest = file_name_size_ + sizeof kErrorPrefix + 4 * 20 + 128;
    if (longest > out_.capacity()) {
      report("%s:%" PRId64 ": block %d line %" PRId64 ": %zu chars (max 64): \"%s\"",
             file_name_.c_str(), line_number_, block_, content_lines_ + 1, text.size(),
             make_preview(text).text);
      return;
    }
    if (out_.room() < longest) out_.flush();  // the line stays one piece
    char* const start = out_.tail();
    char* at = start;
    at = put(at, kErrorPrefix, sizeof kErrorPrefix - 1);
    at = put(at, file_name_.c_str(), file_name_size_);
    *at++ = ':';
    at = put_decimal(at, static_cast<std::uint64_t>(line_number_));
    at = put(at, ": block ", 8);
    at = put_decimal(at, static_cast<std::uint64_t>(block_));  // never negative here
    at = put(at, " line ", 6);
    at = put_decimal(at, static_cast<std::uint64_t>(content_lines_ + 1));
    at = put(at, ": ", 2);
    at = put_decimal(at, text.size());
    at = put(at, " chars (max 64): \"", 18);
    at = write_preview(text, at);
    at = put(at, "\"\n", 2);
    out_.commit(static_cast<std::size_t>(at - start));
    ++violations_;
  }

  static char* put(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
  }

  // Two digits a step, into a buffer that ends with the longest number's
  // room, then one copy of that room whatever the number's length, which
  // the compiler does in two moves: `at` must have room for 20 bytes.
  static char* put_decimal(char* at, std::uint64_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    constexpr std::size_t kLongest = 20;
    char digits[2 * kLongest] = {};
    char* const end = digits + kLongest;
    char* start = end;
    while (value >= 100) {
      start -= 2;
      std::memcpy(start, kPairs + 2 * (value % 100), 2);
      value /= 100;
    }
    if (value >= 10) {
      start -= 2;
      std::memcpy(start, kPairs + 2 * value, 2);
    } else {
      *--start = static_cast<char>('0' + value);
    }
    std::memcpy(at, start, kLongest);
    return at + (end - start);
  }

  __attribute__((format(printf, 2, 3))) void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint_error_to(out_, format, args);
    va_end(args);
    ++violations_;
  }

  // Shown once for every message of the file.
  const Shown file_name_;
  const std::size_t file_name_size_ = file_name_.size();
  OutputBuffer& out_;
  const LintWarnings warnings_;
  FirstHeaders first_headers_;
  // A file of many gigabytes can hold more lines, and so more violations,
  // than 32 bits count.
  std::int64_t violations_ = 0;
  std::int32_t block_ = -1;
  std::int64_t content_lines_ = 0;
  std::int64_t line_number_ = 0;
};

BlockValidation::BlockValidation(const char* file_name, OutputBuffer& diagnostics,
                                 LintWarnings warnings)
    : validator_(std::make_unique<BlockValidator>(file_name, diagnostics, warnings)) {}

BlockValidation::~BlockValidation() = default;

std::size_t BlockValidation::take(std::span<const unsigned char> window, std::size_t fresh,
                                  bool last) {
  if (last) {
    add_lines(window);
    return window.size();
  }
  // Only a line feed in the new piece can end a line not yet examined.
  const std::span<const unsigned char> piece = window.last(fresh);
  const void* last_feed = memrchr(piece.data(), '\n', piece.size());
  if (last_feed == nullptr) return 0;
  const auto whole =
      static_cast<std::size_t>(static_cast<const unsigned char*>(last_feed) - window.data()) + 1;
  add_lines(window.first(whole));
  return whole;
}

void BlockValidation::add_lines(std::span<const unsigned char> lines) {
  validator_->add_lines(lines);
}

std::int64_t BlockValidation::violations() const { return validator_->violations(); }

std::int64_t validate_forth_blocks(const char* file_name, std::span<const unsigned char> contents,
                                   OutputBuffer& diagnostics, LintWarnings warnings) {
  BlockValidation validation(file_name, diagnostics, warnings);
  validation.add_lines(contents);
  return validation.violations();
}

std::int64_t validate_forth_blocks(const char* file_name, std::span<const unsigned char> contents,
                                   std::FILE* diagnostics, LintWarnings warnings) {
  OutputBuffer buffer(diagnostics, kReportPiece);
  return validate_forth_blocks(file_name, contents, buffer, warnings);
}

}  // namespace podwright
