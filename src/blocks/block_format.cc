#include "blocks/block_format.h"

#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>

#include "blocks/block_lines.h"
#include "blocks/header_near_miss.h"
#include "text/display_form.h"
#include "text/message.h"
#include "text/output_buffer.h"

namespace podwright {
namespace {

struct Preview {
  char text[kPreviewLength + 4];
};

// First bytes of a long line, printable ASCII only, so a message never
// carries control bytes or half a UTF-8 character to the terminal.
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
    std::int64_t& first = lines_[static_cast<std::size_t>(number - kFirstUserBlock)];
    if (first != 0) return first;
    first = line;
    return 0;
  }

 private:
  std::array<std::int64_t, kLastUserBlock - kFirstUserBlock + 1> lines_{};
};

class BlockValidator {
 public:
  BlockValidator(const char* file_name, OutputBuffer& diagnostics, LintWarnings warnings)
      : file_name_(file_name), out_(diagnostics), warnings_(warnings) {}

  __attribute__((always_inline)) void examine(const BlockLine& line) {
    ++line_number_;
    // Nearly every line is a content line within the limits that neither is
    // nor looks like a header, which its first byte and its length tell.
    if (line.terminated && block_ >= 0 && content_lines_ < kMaxContentLines &&
        line.text.size() <= kMaxLineLength && !may_be_header(line.text)) {
      ++content_lines_;
      return;
    }
    examine_closely(line);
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

  // False only for a line that is no header and no near miss either.
  static bool may_be_header(std::span<const unsigned char> text) {
    return !text.empty() && (text[0] == 'B' || may_be_near_miss(text));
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
  // written by hand: a file of long lines has one such message per line,
  // and formatting each through printf would cost more than the scan.
  void report_long_content_line(std::span<const unsigned char> text) {
    // Name, prefix, four numbers of at most 20 digits, the preview, the words.
    const std::size_t longest = file_name_.size() + sizeof kErrorPrefix + 4 * 20 + 128;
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
    at = put(at, file_name_.c_str(), file_name_.size());
    *at++ = ':';
    at = put_decimal(at, static_cast<std::uint64_t>(line_number_));
    at = put(at, ": block ", 8);
    at = put_decimal(at, static_cast<std::uint64_t>(block_));  // never negative here
    at = put(at, " line ", 6);
    at = put_decimal(at, static_cast<std::uint64_t>(content_lines_ + 1));
    at = put(at, ": ", 2);
    at = put_decimal(at, text.size());
    at = put(at, " chars (max 64): \"", 18);
    const Preview preview = make_preview(text);
    at = put(at, preview.text, std::strlen(preview.text));
    at = put(at, "\"\n", 2);
    out_.commit(static_cast<std::size_t>(at - start));
    ++violations_;
  }

  static char* put(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
  }

  static char* put_decimal(char* at, std::uint64_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) *at++ = digits[--count];
    return at;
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
  for_each_line(lines, [&](const BlockLine& line) { validator_->examine(line); });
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
