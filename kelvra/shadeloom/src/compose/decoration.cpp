#include "shadeloom/compose/decoration.hpp"

#include <re2/re2.h>

#include "platform/base/base32.hpp"
#include "platform/base/utf8.hpp"
#include "shadeloom/compose/composer.hpp"

namespace shadeloom::compose {

namespace {

std::string_view view(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

// Copies `text`, handing every non-overlapping match of `pattern` to `replace`, which appends its
// replacement (or returns false to keep the match as it was).
template <class Replace>
std::string replace_matches(std::string_view text, const re2::RE2& pattern, Replace replace) {
  constexpr int MAX_GROUPS = 4;
  const int groups = pattern.NumberOfCapturingGroups() + 1;
  re2::StringPiece match[MAX_GROUPS];
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, match, std::min(groups, MAX_GROUPS))) {
    const auto start = static_cast<std::size_t>(match[0].data() - text.data());
    const std::size_t end = start + match[0].size();
    out.append(text.substr(copied, start - copied));
    if (!replace(match, out)) out.append(view(match[0]));
    copied = end;
    pos = end > start ? end : end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string decoration_for(std::string_view import_path) {
  std::string decoration(MODULE_MARKER);
  decoration += platform::base::base32_encode(import_path);
  decoration += CLOSING_MARK;
  return decoration;
}

std::string override_name(std::string_view function, std::string_view target_path) {
  std::string name(function);
  name += OVERRIDE_MARKER;
  name += platform::base::base32_encode(target_path);
  name += CLOSING_MARK;
  return name;
}

std::optional<std::string> Composer::decode(std::string_view encoded) const {
  std::optional<std::string> text = platform::base::base32_decode(encoded);
  if (text && !platform::base::is_utf8(*text)) return std::nullopt;
  return text;
}

std::string Composer::undecorate(std::string_view text) const {
  // Names the composer made have the module marker's path part last, so a module path comes
  // first and the item name after it; an override part left inside the name is rewritten next.
  const std::string modules =
      replace_matches(text, module_marker_regex(), [&](const re2::StringPiece* match, std::string& out) {
        const std::optional<std::string> path = decode(view(match[3]));
        if (!path) return false;
        out.append(view(match[1]));
        out += *path;
        out += "::";
        out.append(view(match[2]));
        return true;
      });
  return replace_matches(modules, virtual_marker_regex(),
                         [&](const re2::StringPiece* match, std::string& out) {
                           const std::optional<std::string> path = decode(view(match[1]));
                           if (!path) return false;
                           out += "override fn ";
                           out += *path;
                           out += "::";
                           return true;
                         });
}

}  // namespace shadeloom::compose
