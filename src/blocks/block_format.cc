#include "blocks/block_format.h"

#include <cinttypes>
#include <cstdarg>

#include "blocks/block_lines.h"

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

class Validator {
 public:
  Validator(const char* file_name, std::FILE* diagnostics)
      : file_name_(file_name), out_(diagnostics) {}

  void examine(const BlockLine& line) {
    ++line_number_;
    if (!line.terminated && !line.text.empty()) {
      report("podwright: ERROR: %s:%" PRId64 ": unterminated line (missing newline)\n", file_name_,
             line_number_);
    }
    if (auto number = block_header_number(line.text)) {
      examine_header(line.text, *number);
    } else if (block_ >= 0) {
      examine_content(line.text);
    }
  }

  std::int64_t violations() const { return violations_; }

 private:
  void examine_header(std::span<const unsigned char> text, std::int32_t number) {
    if (text.size() > kMaxLineLength) {
      report("podwright: ERROR: %s:%" PRId64 ": block header %zu chars (max 64): \"%s\"\n",
             file_name_, line_number_, text.size(), make_preview(text).text);
    }
    block_ = number;
    content_lines_ = 0;
    if (number < kFirstUserBlock || number > kLastUserBlock) {
      report("podwright: ERROR: %s:%" PRId64 ": block %d out of user range [2048, 5120)\n",
             file_name_, line_number_, number);
    }
  }

  void examine_content(std::span<const unsigned char> text) {
    if (text.size() > kMaxLineLength) {
      report("podwright: ERROR: %s:%" PRId64 ": block %d line %" PRId64
             ": %zu chars (max 64): \"%s\"\n",
             file_name_, line_number_, block_, content_lines_ + 1, text.size(),
             make_preview(text).text);
    }
    // Counting goes on past the limit so the message comes once per block.
    if (++content_lines_ == kMaxContentLines + 1) {
      report("podwright: ERROR: %s:%" PRId64 ": block %d: more than 16 content lines\n", file_name_,
             line_number_, block_);
    }
  }

  __attribute__((format(printf, 2, 3))) void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    ++violations_;
  }

  const char* file_name_;
  std::FILE* out_;
  // A file of many gigabytes can hold more lines, and so more violations,
  // than 32 bits count.
  std::int64_t violations_ = 0;
  std::int32_t block_ = -1;
  std::int64_t content_lines_ = 0;
  std::int64_t line_number_ = 0;
};

}  // namespace

std::int64_t validate_forth_blocks(const char* file_name, std::span<const unsigned char> contents,
                                   std::FILE* diagnostics) {
  Validator validator(file_name, diagnostics);
  for_each_line(contents, [&](const BlockLine& line) { validator.examine(line); });
  return validator.violations();
}

}  // namespace podwright
