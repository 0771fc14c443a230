#pragma once

// The value texts of conditions and #define lines.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shadeloom/compose/shader_defs.hpp"

namespace shadeloom::compose::preprocess::detail {

// Exactly "true" or "false".
[[nodiscard]] inline std::optional<bool> parse_bool(std::string_view text) noexcept {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Decimal ASCII digits with an optional leading '+' that fit 32 unsigned bits.
[[nodiscard]] inline std::optional<std::uint32_t> parse_uint(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Decimal ASCII digits with an optional leading '+' or '-' that fit 32 signed bits.
[[nodiscard]] inline std::optional<std::int32_t> parse_int(std::string_view text) noexcept {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of a #define: none is `Bool` true; then an unsigned, a signed, or "true"/"false";
// anything else `Bool` false.
[[nodiscard]] inline ShaderDefValue define_value(std::optional<std::string_view> text) noexcept {
  if (!text) return ShaderDefValue::Bool(true);
  if (const auto value = parse_uint(*text)) return ShaderDefValue::UInt(*value);
  if (const auto value = parse_int(*text)) return ShaderDefValue::Int(*value);
  if (const auto value = parse_bool(*text)) return ShaderDefValue::Bool(*value);
  return ShaderDefValue::Bool(false);
}

}  // namespace shadeloom::compose::preprocess::detail
