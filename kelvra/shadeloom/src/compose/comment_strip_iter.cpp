#include "shadeloom/compose/comment_strip_iter.hpp"

namespace shadeloom::compose::comment_strip_iter {
namespace {

// The markers each state looks for: a line comment, a block opening or a double quote in ordinary
// text; a nested opening or a closing inside a block comment; the closing quote inside quoted text.
// Each search answers the position of the first marker at or after `from` and its length (0: none).
struct Marker {
  std::size_t position = std::string_view::npos;
  std::size_t length = 0;
};

Marker find_normal(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return {i, 1};
    if (c == '/' && i + 1 < line.size() && (line[i + 1] == '/' || line[i + 1] == '*')) return {i, 2};
  }
  return {};
}

Marker find_block(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i + 1 < line.size(); ++i) {
    if ((line[i] == '/' && line[i + 1] == '*') || (line[i] == '*' && line[i + 1] == '/')) return {i, 2};
  }
  return {};
}

Marker find_quote(std::string_view line, std::size_t from) {
  const std::size_t i = line.find('"', from);
  return i == std::string_view::npos ? Marker{} : Marker{i, 1};
}

}  // namespace

std::optional<std::string_view> LineIter::next() noexcept {
  if (done_) return std::nullopt;
  std::string_view line;
  const std::size_t end = rest_.find('\n');
  if (end == std::string_view::npos) {
    line = rest_;
    rest_ = {};
    done_ = true;
  } else {
    line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    done_ = rest_.empty();  // no empty last line after a final line feed
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

std::optional<std::string_view> CommentReplaceIter::next() {
  const std::optional<std::string_view> next_line = lines_->next();
  if (!next_line) return std::nullopt;
  const std::string_view line = *next_line;
  if (state_ == State::Normal && find_normal(line, 0).length == 0) return line;

  buffer_.clear();
  buffer_.reserve(line.size());
  std::size_t pos = 0;
  while (true) {
    const Marker marker = state_ == State::Normal           ? find_normal(line, pos)
                          : state_ == State::InBlockComment ? find_block(line, pos)
                                                            : find_quote(line, pos);
    const std::size_t stop = marker.length == 0 ? line.size() : marker.position;
    if (state_ == State::InBlockComment) {
      buffer_.append(stop - pos, ' ');
    } else {
      buffer_.append(line.substr(pos, stop - pos));
    }
    if (marker.length == 0) return std::string_view(buffer_);

    const std::string_view text = line.substr(marker.position, marker.length);
    if (text == "//") {
      buffer_.append(line.size() - marker.position, ' ');
      return std::string_view(buffer_);
    }
    if (text == "/*") {
      block_depth_ = state_ == State::InBlockComment ? block_depth_ + 1 : 1;
      state_ = State::InBlockComment;
      buffer_.append(2, ' ');
    } else if (text == "*/") {
      if (--block_depth_ == 0) state_ = State::Normal;
      buffer_.append(2, ' ');
    } else {  // a double quote opens or closes quoted text
      state_ = state_ == State::InQuote ? State::Normal : State::InQuote;
      buffer_.push_back('"');
    }
    pos = marker.position + marker.length;
  }
}

}  // namespace shadeloom::compose::comment_strip_iter
