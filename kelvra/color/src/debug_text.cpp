#include "kelvra_color/color.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace kelvra_color {
namespace {

// The shortest decimal that reads back to the same float, always with a fractional part
// ("1.0", "0.5", "-0.25"); exponent form below 1e-4 and from 1e16 on ("1e-7", "1.5e20");
// "NaN", "inf" and "-inf". The same rule as the engine's other debug texts.
std::string color_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const float magnitude = std::fabs(value);
  const bool scientific = magnitude != 0 && (magnitude < 1e-4F || magnitude >= 1e16F);
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed);
  (void)ec;
  std::string text(buffer, end);
  if (scientific) {
    // "1e-07" -> "1e-7", "1.5e+20" -> "1.5e20".
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
  }
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

struct ColorField {
  std::string_view name;
  float value;
};

std::string color_record_text(std::string_view name, const ColorField (&fields)[4], bool pretty) {
  std::string text(name);
  text += pretty ? " {\n" : " { ";
  for (std::size_t i = 0; i < 4; ++i) {
    if (pretty) {
      text += "    ";
    } else if (i != 0) {
      text += ", ";
    }
    text += fields[i].name;
    text += ": ";
    text += color_float_text(fields[i].value);
    if (pretty) text += ",\n";
  }
  text += pretty ? "}" : " }";
  return text;
}

// The record text of every record, by overload.
std::string color_text_of(const Srgba& c, bool pretty) {
  return color_record_text(
      "Srgba", {{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}}, pretty);
}
std::string color_text_of(const LinearRgba& c, bool pretty) {
  return color_record_text(
      "LinearRgba", {{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}}, pretty);
}
std::string color_text_of(const Hsla& c, bool pretty) {
  return color_record_text(
      "Hsla", {{"hue", c.hue}, {"saturation", c.saturation}, {"lightness", c.lightness}, {"alpha", c.alpha}},
      pretty);
}
std::string color_text_of(const Hsva& c, bool pretty) {
  return color_record_text(
      "Hsva", {{"hue", c.hue}, {"saturation", c.saturation}, {"value", c.value}, {"alpha", c.alpha}}, pretty);
}
std::string color_text_of(const Hwba& c, bool pretty) {
  return color_record_text(
      "Hwba", {{"hue", c.hue}, {"whiteness", c.whiteness}, {"blackness", c.blackness}, {"alpha", c.alpha}},
      pretty);
}
std::string color_text_of(const Laba& c, bool pretty) {
  return color_record_text("Laba", {{"lightness", c.lightness}, {"a", c.a}, {"b", c.b}, {"alpha", c.alpha}},
                           pretty);
}
std::string color_text_of(const Lcha& c, bool pretty) {
  return color_record_text(
      "Lcha", {{"lightness", c.lightness}, {"chroma", c.chroma}, {"hue", c.hue}, {"alpha", c.alpha}}, pretty);
}
std::string color_text_of(const Oklaba& c, bool pretty) {
  return color_record_text("Oklaba", {{"lightness", c.lightness}, {"a", c.a}, {"b", c.b}, {"alpha", c.alpha}},
                           pretty);
}
std::string color_text_of(const Oklcha& c, bool pretty) {
  return color_record_text(
      "Oklcha", {{"lightness", c.lightness}, {"chroma", c.chroma}, {"hue", c.hue}, {"alpha", c.alpha}},
      pretty);
}
std::string color_text_of(const Xyza& c, bool pretty) {
  return color_record_text("Xyza", {{"x", c.x}, {"y", c.y}, {"z", c.z}, {"alpha", c.alpha}}, pretty);
}

// Indents every line but the first by one level.
std::string color_indented(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

#define KELVRA_COLOR_DEBUG_TEXT(Record)                                               \
  std::string debug_text(const Record& color) { return color_text_of(color, false); } \
  std::string pretty_debug_text(const Record& color) { return color_text_of(color, true); }

KELVRA_COLOR_DEBUG_TEXT(Srgba)
KELVRA_COLOR_DEBUG_TEXT(LinearRgba)
KELVRA_COLOR_DEBUG_TEXT(Hsla)
KELVRA_COLOR_DEBUG_TEXT(Hsva)
KELVRA_COLOR_DEBUG_TEXT(Hwba)
KELVRA_COLOR_DEBUG_TEXT(Laba)
KELVRA_COLOR_DEBUG_TEXT(Lcha)
KELVRA_COLOR_DEBUG_TEXT(Oklaba)
KELVRA_COLOR_DEBUG_TEXT(Oklcha)
KELVRA_COLOR_DEBUG_TEXT(Xyza)

#undef KELVRA_COLOR_DEBUG_TEXT

std::string debug_text(const Color& color) {
  return std::string(color.variant_name()) + "(" +
         color.visit([](const auto& record) { return color_text_of(record, false); }) + ")";
}

std::string pretty_debug_text(const Color& color) {
  return std::string(color.variant_name()) + "(\n    " +
         color_indented(color.visit([](const auto& record) { return color_text_of(record, true); })) + ",\n)";
}

}  // namespace kelvra_color
