// The reflection of the picking unit enums: `PointerButton`, `PressDirection` and
// `PickingInteraction`, whose stored values run opposite to its variant indices. Building one from a
// reflected enum whose variant name it lacks answers no value instead of stopping.

#include "kelvra_picking/reflect/hover.hpp"
#include "kelvra_picking/reflect/pointer.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kelvra_picking {

namespace {

using Form = kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::usize;

constexpr std::array<std::string_view, 3> POINTER_BUTTON_NAMES{"Primary", "Secondary", "Middle"};
constexpr std::array<std::string_view, 2> PRESS_DIRECTION_NAMES{"Pressed", "Released"};
constexpr std::array<std::string_view, 3> PICKING_INTERACTION_NAMES{"Pressed", "Hovered", "None"};

struct PointerButtonDesc {
  using Type = pointer::PointerButton;
  static constexpr std::span<const std::string_view> NAMES{POINTER_BUTTON_NAMES};
  static constexpr const ReflectTable& TABLE = pointer::pointer_reflect::POINTER_BUTTON_TABLE;
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};

struct PressDirectionDesc {
  using Type = pointer::PressDirection;
  static constexpr std::span<const std::string_view> NAMES{PRESS_DIRECTION_NAMES};
  static constexpr const ReflectTable& TABLE = pointer::pointer_reflect::PRESS_DIRECTION_TABLE;
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};

// Declared `Pressed`, `Hovered`, `None`, stored 2, 1, 0: the index is 2 minus the stored value.
struct PickingInteractionDesc {
  using Type = hover::PickingInteraction;
  static constexpr std::span<const std::string_view> NAMES{PICKING_INTERACTION_NAMES};
  static constexpr const ReflectTable& TABLE = hover::hover_reflect::PICKING_INTERACTION_TABLE;
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  static constexpr bool DEFAULT = true;

  static constexpr usize index_of(Type value) { return 2 - static_cast<usize>(value.value); }
  static constexpr Type at_index(usize index) { return Type(static_cast<Type::Value>(2 - index)); }
};

// None for a value that is no enum or whose variant name the enum lacks: scene values and tools
// reach these enums with names of their own, and a name that does not fit builds nothing.
template <class Desc>
std::optional<typename Desc::Type> from_reflect_or_none(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  return kelvra_reflect::unit_enum_named<Desc>(source->variant_name());
}

}  // namespace

namespace pointer::pointer_reflect {

constinit const ReflectTable POINTER_BUTTON_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<PointerButtonDesc>>();
constinit const ReflectTable PRESS_DIRECTION_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<PressDirectionDesc>>();

const kelvra_reflect::TypeInfo& pointer_button_type_info() {
  return kelvra_reflect::unit_enum_type_info<PointerButtonDesc>();
}
const kelvra_reflect::TypeInfo& press_direction_type_info() {
  return kelvra_reflect::unit_enum_type_info<PressDirectionDesc>();
}
std::optional<PointerButton> pointer_button_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return from_reflect_or_none<PointerButtonDesc>(value);
}
std::optional<PressDirection> press_direction_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return from_reflect_or_none<PressDirectionDesc>(value);
}

}  // namespace pointer::pointer_reflect

namespace hover::hover_reflect {

constinit const ReflectTable PICKING_INTERACTION_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<PickingInteractionDesc>>();

const kelvra_reflect::TypeInfo& picking_interaction_type_info() {
  return kelvra_reflect::unit_enum_type_info<PickingInteractionDesc>();
}
std::optional<PickingInteraction> picking_interaction_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return from_reflect_or_none<PickingInteractionDesc>(value);
}

}  // namespace hover::hover_reflect

}  // namespace kelvra_picking
