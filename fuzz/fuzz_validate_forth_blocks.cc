// validate_forth_blocks over arbitrary bytes: no read outside the contents,
// and its messages and count exactly those of a plain reference validator
// built on block_reference.h.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "block_reference.h"
#include "blocks/block_format.h"

namespace {

using podwright::fuzz::check;

// A '%' in the name shows up as a crash or as garbage if it ever reaches a
// format string.
constexpr char kFileName[] = "dir/100%s%n.4th";

__attribute__((format(printf, 2, 3))) void add_message(std::string& out, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  check(length > 0 && static_cast<std::size_t>(length) < sizeof text, "message fits");
  out.append(text, static_cast<std::size_t>(length));
}

std::string preview(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < 40 && i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    text += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
  }
  return text + "...";
}

struct Expected {
  std::string messages;
  int count = 0;
};

Expected reference_validate(const std::uint8_t* data, std::size_t size) {
  Expected expected;
  std::string& out = expected.messages;
  std::int32_t block = -1;
  int content_lines = 0;
  int line_number = 0;
  for (const auto& line : podwright::fuzz::reference_lines(data, size)) {
    ++line_number;
    const std::size_t length = line.text.size();
    int added = 0;
    if (!line.terminated && length > 0) {
      add_message(out, "podwright: ERROR: %s:%d: unterminated line (missing newline)\n", kFileName,
                  line_number);
      ++added;
    }
    if (auto number = podwright::fuzz::reference_header_number(line.text)) {
      if (length > 64) {
        add_message(out, "podwright: ERROR: %s:%d: block header %zu chars (max 64): \"%s\"\n",
                    kFileName, line_number, length, preview(line.text).c_str());
        ++added;
      }
      block = *number;
      content_lines = 0;
      if (block < 2048 || block > 5119) {
        add_message(out, "podwright: ERROR: %s:%d: block %d out of user range [2048, 5120)\n",
                    kFileName, line_number, block);
        ++added;
      }
    } else if (block >= 0) {
      if (length > 64) {
        add_message(out, "podwright: ERROR: %s:%d: block %d line %d: %zu chars (max 64): \"%s\"\n",
                    kFileName, line_number, block, content_lines + 1, length,
                    preview(line.text).c_str());
        ++added;
      }
      if (++content_lines == 17) {
        add_message(out, "podwright: ERROR: %s:%d: block %d: more than 16 content lines\n",
                    kFileName, line_number, block);
        ++added;
      }
    }
    expected.count += added;
  }
  return expected;
}

std::string captured_run(const unsigned char* contents, std::size_t size, std::int64_t& count) {
  char* text = nullptr;
  std::size_t text_size = 0;
  std::FILE* stream = open_memstream(&text, &text_size);
  check(stream != nullptr, "open_memstream");
  count = podwright::validate_forth_blocks(kFileName, {contents, size}, stream);
  check(std::fclose(stream) == 0, "fclose");
  std::string result(text, text_size);
  std::free(text);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so reading one byte past the contents is an
  // ASan report rather than a silent read of whatever follows.
  std::unique_ptr<unsigned char[]> contents(new unsigned char[size]);
  if (size > 0) std::memcpy(contents.get(), data, size);

  std::int64_t count = 0;
  std::string messages = captured_run(contents.get(), size, count);

  std::size_t message_lines = 0;
  for (char c : messages) message_lines += c == '\n';
  check(messages.empty() || messages.back() == '\n', "messages end with a line feed");
  check(static_cast<std::size_t>(count) == message_lines, "count equals messages written");

  Expected expected = reference_validate(data, size);
  check(count == expected.count, "count equals the reference count");
  check(messages == expected.messages, "messages equal the reference messages");
  return 0;
}
