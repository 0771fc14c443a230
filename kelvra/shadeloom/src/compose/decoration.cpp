#include "shadeloom/compose/decoration.hpp"

#include <re2/re2.h>

#include "platform/base/base32.hpp"
#include "platform/base/utf8.hpp"
#include "shadeloom/compose/composer.hpp"

#include "compose/regex_replace.hpp"

namespace shadeloom::compose {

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
  using regex_replace::view;
  // Names the composer made have the module marker's path part last, so a module path comes
  // first and the item name after it; an override part left inside the name is rewritten next.
  // A match whose path part does not decode stays as it was.
  const std::string modules = regex_replace::replace_matches<3>(
      module_marker_regex(), text, [&](std::string& out, const re2::StringPiece* match) {
        const std::optional<std::string> path = decode(view(match[3]));
        if (!path) {
          out.append(view(match[0]));
          return;
        }
        out.append(view(match[1]));
        out += *path;
        out += "::";
        out.append(view(match[2]));
      });
  return regex_replace::replace_matches<1>(virtual_marker_regex(), modules,
                                           [&](std::string& out, const re2::StringPiece* match) {
                                             const std::optional<std::string> path = decode(view(match[1]));
                                             if (!path) {
                                               out.append(view(match[0]));
                                               return;
                                             }
                                             out += "override fn ";
                                             out += *path;
                                             out += "::";
                                           });
}

}  // namespace shadeloom::compose
