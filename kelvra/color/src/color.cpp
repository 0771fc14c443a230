#include "kelvra_color/color.hpp"

#include <array>
#include <string_view>

namespace kelvra_color {

std::string_view Color::variant_name() const noexcept {
  static constexpr std::array<std::string_view, VARIANT_COUNT> names = {
      "Srgba", "LinearRgba", "Hsla", "Hsva", "Hwba", "Laba", "Lcha", "Oklaba", "Oklcha", "Xyza"};
  return names[value_.index()];
}

}  // namespace kelvra_color
