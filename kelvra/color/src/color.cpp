/*
 * Names the held variant by using its index in VARIANT_NAMES.
 */
#include "kelvra_color/color.hpp"

#include <string_view>

namespace kelvra_color {

std::string_view Color::variant_name() const noexcept { return VARIANT_NAMES[value_.index()]; }

}  // namespace kelvra_color
