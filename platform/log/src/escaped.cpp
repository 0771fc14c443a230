/*
 * Formats text with control over escaping: text that needs none goes straight to the inherited
 * string formatter, other text as an escaped copy, so the format spec applies to the result.
 */
#include "platform/log/escaped.hpp"

#include "platform/log/format.hpp"

#include <platform/base/escape.hpp>

#include <string>

fmt::format_context::iterator fmt::formatter<platform::log::Escaped>::format(
    const platform::log::Escaped& value, fmt::format_context& context) const {
  const fmt::formatter<fmt::string_view>& text = *this;
  if (!platform::base::needs_escape(value.text)) return text.format(value.text, context);
  const std::string escaped = platform::base::escaped(value.text);
  return text.format(escaped, context);
}
