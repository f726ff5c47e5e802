#include "text/message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace podwright {
namespace {

// Collects what a stream received, for comparing whole lines.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }
  std::FILE* get() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

TEST(Message, PrefixTextAndLineFeed) {
  MemoryStream out;
  ASSERT_NE(out.get(), nullptr);
  print_error_to(out.get(), "cannot open '%s': %s", "a.bin", "Permission denied");
  print_warning_to(out.get(), "skipping '%s' \xE2\x80\x94 too many block files (max %d)", "b.4th",
                   256);
  print_error_to(out.get(), "100%% of %d", 7);
  EXPECT_EQ(out.text(),
            "podwright: ERROR: cannot open 'a.bin': Permission denied\n"
            "podwright: WARNING: skipping 'b.4th' \xE2\x80\x94 too many block files (max 256)\n"
            "podwright: ERROR: 100% of 7\n");
}

// A format longer than the room for the combined format still gives the
// same bytes.
TEST(Message, LongFormatKeepsItsBytes) {
  const std::string long_text(2000, 'x');
  const std::string format = long_text + " %d";
  MemoryStream out;
  ASSERT_NE(out.get(), nullptr);
  print_warning_to(out.get(), format.c_str(), 42);
  EXPECT_EQ(out.text(), "podwright: WARNING: " + long_text + " 42\n");
}

}  // namespace
}  // namespace podwright
