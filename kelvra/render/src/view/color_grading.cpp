// The debug texts of the colour grading values.

#include "kelvra_render/view/color_grading.hpp"

#include <initializer_list>
#include <string>

#include <kelvra_reflect/debug.hpp>

namespace kelvra_render::view {

namespace color_grading {

// One field for float_fields_text. The name is a borrowed pointer, which is enough because the
// callers pass string literals.
struct NamedFloat {
  const char* name;
  float value;
};

// "Type { a: 1, b: 2" (unclosed), each value as the shortest text that reads back as the same float.
std::string float_fields_text(const char* type, std::initializer_list<NamedFloat> fields) {
  std::string out = type;
  out += " { ";
  // Empty before the first field and ", " from then on, so no comma leads or trails; an empty list
  // gives just "Type { ".
  const char* separator = "";
  for (const NamedFloat& field : fields) {
    out += separator;
    out += field.name;
    out += ": ";
    out += kelvra_reflect::float_text(field.value);
    separator = ", ";
  }
  // The brace stays open so that a caller can append fields that are not plain floats, as
  // ColorGradingGlobal does with its range.
  return out;
}

}  // namespace color_grading

std::string ColorGradingGlobal::debug_text() const {
  std::string out =
      color_grading::float_fields_text("ColorGradingGlobal", {{"exposure", exposure},
                                                              {"temperature", temperature},
                                                              {"tint", tint},
                                                              {"hue", hue},
                                                              {"post_saturation", post_saturation}});
  // The range is two floats, so it is appended by hand: start 0.2 and end 0.7 give ",
  // midtones_range: 0.2..0.7" before the closing brace.
  out += ", midtones_range: ";
  out += kelvra_reflect::float_text(midtones_range.start);
  out += "..";
  out += kelvra_reflect::float_text(midtones_range.end);
  out += " }";
  return out;
}

std::string ColorGradingSection::debug_text() const {
  return color_grading::float_fields_text("ColorGradingSection", {{"saturation", saturation},
                                                                  {"contrast", contrast},
                                                                  {"gamma", gamma},
                                                                  {"gain", gain},
                                                                  {"lift", lift}}) +
         " }";
}

std::string ColorGrading::debug_text() const {
  // Each part closes its own brace in its debug_text, so only the outermost one is added here.
  return "ColorGrading { global: " + global.debug_text() + ", shadows: " + shadows.debug_text() +
         ", midtones: " + midtones.debug_text() + ", highlights: " + highlights.debug_text() + " }";
}

}  // namespace kelvra_render::view
