#include "platform/log/escaped.hpp"

#include <platform/base/escape.hpp>

#include <algorithm>
#include <string>

fmt::format_context::iterator fmt::formatter<platform::log::Escaped>::format(
    const platform::log::Escaped& value, fmt::format_context& context) const {
  auto out = context.out();
  if (!platform::base::needs_escape(value.text)) return std::copy(value.text.begin(), value.text.end(), out);
  const std::string text = platform::base::escaped(value.text);
  return std::copy(text.begin(), text.end(), out);
}
