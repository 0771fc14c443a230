/*
 * Rebuilds JumpAt and EaseFunction from reflected enums by variant name. Names without fields are
 * looked up in a table whose positions match the EaseFunction alternatives, while Steps and
 * Elastic read their fields by position. A value that is not an enum, an unknown name or a field
 * that does not convert gives an empty optional.
 */
#include "kelvra_math/reflect/curve_easing.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/primitives.hpp>

#include <array>
#include <string_view>

namespace kelvra_math::curve::easing {

namespace {

using kelvra_reflect::PartialReflectRef;

#define KELVRA_MATH_EASE_NAME(NAME) std::string_view(#NAME),
// The size must equal the number of names in the list: with too few, the remaining entries would
// be empty names.
constexpr std::array<std::string_view, 37> CURVE_EASING_UNIT_NAMES = {
    KELVRA_MATH_EASE_UNIT_VARIANTS(KELVRA_MATH_EASE_NAME)};
#undef KELVRA_MATH_EASE_NAME

// Turns a run-time index into the compile-time one the constructor needs. The fold stops at the
// first match: index 2 fails for 0 and 1, then builds alternative 2.
template <std::size_t... I>
EaseFunction curve_easing_unit_at(std::size_t index, std::index_sequence<I...>) {
  EaseFunction out;
  (void)((I == index ? (out = EaseFunction(std::in_place_index<I>), true) : false) || ...);
  return out;
}

}  // namespace

std::optional<JumpAt> jump_at_from_reflect(PartialReflectRef value) {
  const auto source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  if (name == "Start") return JumpAt(jump::Start{});
  if (name == "End") return JumpAt(jump::End{});
  if (name == "None") return JumpAt(jump::None{});
  if (name == "Both") return JumpAt(jump::Both{});
  return std::nullopt;
}

std::optional<EaseFunction> ease_function_from_reflect(PartialReflectRef value) {
  const auto source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  for (std::size_t i = 0; i < CURVE_EASING_UNIT_NAMES.size(); ++i) {
    if (CURVE_EASING_UNIT_NAMES[i] == name) return curve_easing_unit_at(i, std::make_index_sequence<37>{});
  }
  if (name == "Steps") {
    const auto count_field = source->field_at(0);
    const auto jump_field = source->field_at(1);
    // Both fields must be present before either optional is dereferenced.
    if (!count_field || !jump_field) return std::nullopt;
    auto count = kelvra_reflect::FromReflect<std::size_t>::from_reflect(*count_field);
    auto jump_at = jump_at_from_reflect(*jump_field);
    if (!count || !jump_at) return std::nullopt;
    return EaseFunction(ease::Steps{*count, *jump_at});
  }
  if (name == "Elastic") {
    const auto field = source->field_at(0);
    if (!field) return std::nullopt;
    auto parameter = kelvra_reflect::FromReflect<float>::from_reflect(*field);
    if (!parameter) return std::nullopt;
    return EaseFunction(ease::Elastic{*parameter});
  }
  return std::nullopt;
}

}  // namespace kelvra_math::curve::easing
