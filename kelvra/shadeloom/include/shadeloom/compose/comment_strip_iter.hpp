#pragma once

// Comment blanking that keeps every byte offset: each line comes back with its comment bytes replaced
// by spaces and its length unchanged. Block comments nest and, like quoted text, may span lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shadeloom::compose::comment_strip_iter {

// The lines of a text: split at line feeds, a carriage return right before a line feed dropped, no
// empty last line after a final line feed.
class LineIter {
 public:
  explicit LineIter(std::string_view text) noexcept : rest_(text), done_(text.empty()) {}

  std::optional<std::string_view> next() noexcept;

 private:
  std::string_view rest_;
  bool done_;
};

class CommentReplaceIter {
 public:
  enum class State : std::uint8_t { Normal = 0, InBlockComment = 1, InQuote = 2 };

  explicit CommentReplaceIter(LineIter& lines) noexcept : lines_(&lines) {}

  // The next line with its comments blanked, or none at the end. A line with no comment or quote
  // marker that starts outside any comment is returned as it is (a view into the source, no copy);
  // otherwise the view points into this iterator's buffer and holds until the next call.
  std::optional<std::string_view> next();

  [[nodiscard]] State state() const noexcept { return state_; }

 private:
  LineIter* lines_;
  State state_ = State::Normal;
  std::size_t block_depth_ = 0;
  std::string buffer_;
};

}  // namespace shadeloom::compose::comment_strip_iter
