#include "shadeloom/compose/comment_strip_iter.hpp"

namespace shadeloom::compose::comment_strip_iter {

std::optional<std::string_view> LineIter::next() noexcept { return std::nullopt; }
std::optional<std::string_view> CommentReplaceIter::next() { return std::nullopt; }

}  // namespace shadeloom::compose::comment_strip_iter
