// validate_forth_blocks over arbitrary bytes: no read outside the contents,
// and its messages and count exactly those of a plain reference validator
// built on block_reference.h, with lint's warnings off and on. Warnings never
// change the count.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "block_reference.h"
#include "blocks/block_format.h"

namespace {

using podwright::fuzz::check;

// A '%' in the name shows up as a crash or as garbage if it ever reaches a
// format string.
constexpr char kFileName[] = "dir/100%s%n.4th";

// Formats into a 512-byte buffer and appends it, failing the run when the message is empty or
// would be cut, because vsnprintf returns the full length even when it truncates.
__attribute__((format(printf, 2, 3))) void add_message(std::string& out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  check(length > 0 && static_cast<std::size_t>(length) < sizeof text, "message fits");
  out.append(text, static_cast<std::size_t>(length));
}

// Keeps at most the first 40 bytes, shows each byte outside printable ASCII as '?', and always
// adds "...", even to short lines: "ab\tc" becomes "ab?c...".
std::string preview(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < 40 && i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    text += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
  }
  return text + "...";
}

// Lint's near-miss rule read plainly: the reason, or nullptr.
const char* reference_near_miss(const std::string& line, bool first_line) {
  // A line that does read as a header is never a near miss.
  if (podwright::fuzz::reference_header_number(line)) return nullptr;
  std::string rest = line;
  // A byte-order mark is stripped only on the file's first line.
  const bool mark = first_line && rest.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (mark) rest.erase(0, 3);
  // word is the number of leading spaces and tabs; min turns npos for an all-blank line into the
  // full size, which leaves rest empty.
  const std::size_t word = std::min(rest.find_first_not_of(" \t"), rest.size());
  rest.erase(0, word);
  if (rest.size() < 5) return nullptr;
  std::string lower = rest.substr(0, 5);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower != "block") return nullptr;
  // After the five letters, blanks and one sign may follow, then a digit is required: "block 12"
  // goes on, while "Blockade" returns nullptr.
  std::size_t i = std::min(rest.find_first_not_of(" \t", 5), rest.size());
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
  if (i >= rest.size() || rest[i] < '0' || rest[i] > '9') return nullptr;
  // Reasons are tried in this order, so a line with a mark, a leading tab and lower-case "block"
  // reports only the mark.
  if (mark) return "byte-order mark before 'Block'";
  if (word > 0) return "space or tab before 'Block'";
  if (rest.compare(0, 5, "Block") != 0) return "'Block' is case-sensitive";
  // Reached by lines such as "Block\t7" or "Block7", which have the right case but no single space
  // after "Block".
  return "'Block' must be followed by one space";
}

struct Expected {
  std::string messages;       // warnings off
  std::string lint_messages;  // warnings on
  int count = 0;
};

Expected reference_validate(const std::uint8_t* data, std::size_t size) {
  Expected expected;
  // -1 means no header has been met yet, so content lines before the first header are not checked.
  std::int32_t block = -1;
  int content_lines = 0;
  int line_number = 0;
  // Only in-range numbers are recorded, so a repeated out-of-range header draws no warning.
  std::map<std::int32_t, int> first_header_line;  // user blocks only
  for (const auto& line : podwright::fuzz::reference_lines(data, size)) {
    ++line_number;
    const std::size_t length = line.text.size();
    std::string out;  // this line's violations
    std::string warning;
    int added = 0;
    // A lone "\r" as an unterminated last line has length 0 once its CR is dropped, so it is not
    // reported.
    if (!line.terminated && length > 0) {
      add_message(out, "podwright: ERROR: %s:%d: unterminated line (missing newline)\n", kFileName,
                  line_number);
      ++added;
    }
    if (auto number = podwright::fuzz::reference_header_number(line.text)) {
      if (*number >= 2048 && *number <= 5119) {
        auto [first, inserted] = first_header_line.try_emplace(*number, line_number);
        if (!inserted) {
          add_message(warning,
                      "podwright: WARNING: %s:%d: block %d opened again (first at line %d)\n",
                      kFileName, line_number, *number, first->second);
        }
      }
      // Checked before the range error so that the messages come in the same order as the tool's.
      if (length > 64) {
        add_message(out, "podwright: ERROR: %s:%d: block header %zu chars (max 64): \"%s\"\n",
                    kFileName, line_number, length, preview(line.text).c_str());
        ++added;
      }
      // Any header becomes the current block; after a negative number, block is below zero and the
      // lines that follow are not checked until the next header.
      block = *number;
      content_lines = 0;
      if (block < 2048 || block > 5119) {
        add_message(out, "podwright: ERROR: %s:%d: block %d out of user range [2048, 5120)\n",
                    kFileName, line_number, block);
        ++added;
      }
    } else {
      if (const char* reason = reference_near_miss(line.text, line_number == 1)) {
        add_message(warning, "podwright: WARNING: %s:%d: not read as a block header (%s): \"%s\"\n",
                    kFileName, line_number, reason, preview(line.text).c_str());
      }
      if (block >= 0) {
        if (length > 64) {
          add_message(
              out, "podwright: ERROR: %s:%d: block %d line %d: %zu chars (max 64): \"%s\"\n",
              kFileName, line_number, block, content_lines + 1, length, preview(line.text).c_str());
          ++added;
        }
        // Only the 17th content line reports; later lines in the same block add nothing.
        if (++content_lines == 17) {
          add_message(out, "podwright: ERROR: %s:%d: block %d: more than 16 content lines\n",
                      kFileName, line_number, block);
          ++added;
        }
      }
    }
    expected.messages += out;
    // With warnings on, a line's warning comes before its errors, and warnings never add to count.
    expected.lint_messages += warning + out;
    expected.count += added;
  }
  return expected;
}

// Captures the validator's output in memory through open_memstream and passes its return value
// back through count.
std::string captured_run(const unsigned char* contents, std::size_t size,
                         podwright::LintWarnings warnings, std::int64_t& count) {
  char* text = nullptr;
  std::size_t text_size = 0;
  std::FILE* stream = open_memstream(&text, &text_size);
  check(stream != nullptr, "open_memstream");
  count = podwright::validate_forth_blocks(kFileName, {contents, size}, stream, warnings);
  check(std::fclose(stream) == 0, "fclose");
  std::string result(text, text_size);
  std::free(text);
  return result;
}

// Counts the lines that start with prefix; an empty prefix counts every line, and a final line
// feed adds no empty line.
std::size_t count_lines(const std::string& messages, const char* prefix) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start < messages.size();) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    lines += messages.compare(start, std::strlen(prefix), prefix) == 0;
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so reading one byte past the contents is an
  // ASan report rather than a silent read of whatever follows.
  std::unique_ptr<unsigned char[]> contents(new unsigned char[size]);
  if (size > 0) std::memcpy(contents.get(), data, size);

  std::int64_t count = 0;
  std::string messages = captured_run(contents.get(), size, podwright::LintWarnings::kOff, count);

  check(messages.empty() || messages.back() == '\n', "messages end with a line feed");
  // Each counted violation must correspond to exactly one written line.
  check(static_cast<std::size_t>(count) == count_lines(messages, ""),
        "count equals messages written");

  // The reference reads the fuzzer's own buffer, so it shares no memory with the validator's copy.
  Expected expected = reference_validate(data, size);
  check(count == expected.count, "count equals the reference count");
  check(messages == expected.messages, "messages equal the reference messages");

  std::int64_t lint_count = 0;
  std::string lint_messages =
      captured_run(contents.get(), size, podwright::LintWarnings::kOn, lint_count);
  check(lint_count == count, "warnings change no count");
  // With warnings on, only the ERROR lines must match the count.
  check(static_cast<std::size_t>(lint_count) == count_lines(lint_messages, "podwright: ERROR: "),
        "count equals the violation messages among the warnings");
  check(lint_messages == expected.lint_messages, "lint messages equal the reference messages");
  return 0;
}
