// An output replaced by rename whose hidden temporary is made only once the
// new text is known to differ from the existing output.
//
// A build tool without restat (GNU make) runs podwright after every touch
// of a capsule; most such runs change nothing. So the new text is first
// only compared with the existing file, and nothing is created, written or
// renamed while the two agree. At the first difference the temporary is
// made and caught up without the text being made again: the new text's
// start, up to the end of the line that may differ (the banner's time line),
// is held in memory, and everything after it up to the difference is a
// copy of the existing file's bytes, which the kernel copies:
//
//   new text       [ held: banner up to the time line ][ same as existing ][ piece … ]
//   temporary      [ held bytes                      ][ copy_file_range  ][ written … ]
//
// A text whose time line has not ended within kMaxHeld bytes is written from
// there on as before, the comparison going on beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/fd.h"
#include "output/text_comparison.h"

namespace podwright {

// Where the first line of `text` that begins with `line_start` ends (after
// its line feed): 0 for an empty `line_start`, none when no such line ends
// within `text`. The rule of LineOmitter.
std::optional<std::size_t> omitted_line_end(std::string_view text, std::string_view line_start);

class DeferredStart {
 public:
  static constexpr std::size_t kMaxHeld = std::size_t{64} << 10;
  // Makes the temporary, or returns an invalid Fd with errno set.
  using Create = std::function<Fd()>;

  // `existing` is the output open for reading, `comparison` compares with
  // it and outlives this object.
  static std::optional<DeferredStart> over(Fd existing, TextComparison& comparison,
                                           std::string_view line_start, Create create);

  // What the stream does with a piece of the new text: nothing (kHeld), or
  // write it to the descriptor returned, the temporary just made and caught
  // up, whose owner the caller becomes. -1 with errno set on failure.
  static constexpr int kHeld = -2;
  int take(std::span<const char> piece);

  // At the end of a text that differs only there (shorter than the existing
  // file, say): the temporary, made and caught up.
  Fd start();

  bool started() const { return started_; }

 private:
  DeferredStart(Fd existing, TextComparison& comparison, std::string_view line_start,
                std::size_t existing_head_end, Create create)
      : existing_(std::move(existing)),
        comparison_(&comparison),
        line_start_(line_start),
        existing_head_end_(existing_head_end),
        create_(std::move(create)) {}

  int catch_up(int fd) const;

  Fd existing_;
  TextComparison* comparison_;
  std::string_view line_start_;
  std::size_t existing_head_end_;  // where the existing file's omitted line ends
  Create create_;
  std::string held_;                         // the new text while its line may be ahead
  std::optional<std::size_t> new_head_end_;  // where the new text's omitted line ends
  std::uint64_t taken_ = 0;                  // new text taken so far
  bool started_ = false;
};

}  // namespace podwright
