// The debug texts of the colour grading values.

#include "kelvra_render/view/color_grading.hpp"

#include <kelvra_reflect/debug.hpp>

namespace kelvra_render::view {

namespace color_grading {

// "name: value" with the value as the shortest text that reads back as the same float.
void append_float(std::string& out, const char* name, float value) {
  out += name;
  out += ": ";
  out += kelvra_reflect::float_text(value);
}

}  // namespace color_grading

std::string ColorGradingGlobal::debug_text() const {
  std::string out = "ColorGradingGlobal { ";
  color_grading::append_float(out, "exposure", exposure);
  out += ", ";
  color_grading::append_float(out, "temperature", temperature);
  out += ", ";
  color_grading::append_float(out, "tint", tint);
  out += ", ";
  color_grading::append_float(out, "hue", hue);
  out += ", ";
  color_grading::append_float(out, "post_saturation", post_saturation);
  out += ", midtones_range: ";
  out += kelvra_reflect::float_text(midtones_range.start);
  out += "..";
  out += kelvra_reflect::float_text(midtones_range.end);
  out += " }";
  return out;
}

std::string ColorGradingSection::debug_text() const {
  std::string out = "ColorGradingSection { ";
  color_grading::append_float(out, "saturation", saturation);
  out += ", ";
  color_grading::append_float(out, "contrast", contrast);
  out += ", ";
  color_grading::append_float(out, "gamma", gamma);
  out += ", ";
  color_grading::append_float(out, "gain", gain);
  out += ", ";
  color_grading::append_float(out, "lift", lift);
  out += " }";
  return out;
}

std::string ColorGrading::debug_text() const {
  return "ColorGrading { global: " + global.debug_text() + ", shadows: " + shadows.debug_text() +
         ", midtones: " + midtones.debug_text() + ", highlights: " + highlights.debug_text() + " }";
}

}  // namespace kelvra_render::view
