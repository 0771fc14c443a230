/*
 * Builds the debug strings of the ten records and of Color, on one line or spread over several.
 * The color_text_of overloads supply each record's name and fields, color_record_text does the
 * layout, and the public functions only choose the form. Color visits its held record and wraps
 * that record's text in the variant name, so every alternative needs a color_text_of overload.
 */
#include "kelvra_color/color.hpp"

#include <kelvra_reflect/debug.hpp>

#include <string>
#include <string_view>

namespace kelvra_color {
namespace {

// Field values are written with the reflection core's float text, as in every debug text.
struct ColorField {
  std::string_view name;
  float value;
};

// The extent of 4 in the parameter must match the loop bound. A default Srgba gives "Srgba { red:
// 1.0, green: 1.0, blue: 1.0, alpha: 1.0 }" in the flat form.
std::string color_record_text(std::string_view name, const ColorField (&fields)[4], bool pretty) {
  std::string text(name);
  text += pretty ? " {\n" : " { ";
  for (std::size_t i = 0; i < 4; ++i) {
    // The pretty form ends every field with a comma and newline, the last included. The flat form
    // puts its comma before each field but the first, so none trails.
    if (pretty) {
      text += "    ";
    } else if (i != 0) {
      text += ", ";
    }
    text += fields[i].name;
    text += ": ";
    text += kelvra_reflect::float_text(fields[i].value);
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
    // A record's pretty text has no newline after its closing brace, so no stray indent is left at
    // the end.
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

// The anonymous-namespace overloads cannot be called from other units; these expansions give them
// external names.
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
  // Both names appear, as in "Srgba(Srgba { red: 1.0, ... })".
  return std::string(color.variant_name()) + "(" +
         color.visit([](const auto& record) { return color_text_of(record, false); }) + ")";
}

// The first line's indent is written here because color_indented leaves that line alone. Fields
// thus stand eight spaces in and the record's closing brace four.
std::string pretty_debug_text(const Color& color) {
  return std::string(color.variant_name()) + "(\n    " +
         color_indented(color.visit([](const auto& record) { return color_text_of(record, true); })) + ",\n)";
}

}  // namespace kelvra_color
