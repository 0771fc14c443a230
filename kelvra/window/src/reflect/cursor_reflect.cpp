// The reflection of the cursor types.

#include "kelvra_window/reflect/cursor.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>

#include <kelvra_ecs/reflect/component.hpp>

#include <array>
#include <span>
#include <string_view>
#include <tuple>

namespace kelvra_window::cursor::cursor_reflect {

namespace {

using Form = kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;

// The names stand in enumerator order, from "Default" at 0 to "ZoomOut" at 33. Reflection finds a
// value by these strings, so renaming one changes which reflected data converts.
constexpr std::array<std::string_view, 34> SYSTEM_CURSOR_ICON_NAMES{
    "Default",    "ContextMenu", "Help",         "Pointer",   "Progress", "Wait",     "Cell",
    "Crosshair",  "Text",        "VerticalText", "Alias",     "Copy",     "Move",     "NoDrop",
    "NotAllowed", "Grab",        "Grabbing",     "EResize",   "NResize",  "NeResize", "NwResize",
    "SResize",    "SeResize",    "SwResize",     "WResize",   "EwResize", "NsResize", "NeswResize",
    "NwseResize", "ColResize",   "RowResize",    "AllScroll", "ZoomIn",   "ZoomOut"};

// Compile-time description from which UnitEnumOps builds the operations of this enum. It holds
// constants only and is never given a value of its own.
struct SystemCursorIconDesc {
  using Type = SystemCursorIcon;
  static constexpr std::span<const std::string_view> NAMES{SYSTEM_CURSOR_ICON_NAMES};
  // A reference to the table defined further down, which is in turn built from this description.
  // The circle works because only the table's address is needed here, not its contents.
  static constexpr const ReflectTable& TABLE = SYSTEM_CURSOR_ICON_TABLE;
  // Hash, equality and debug text all select the Own form, so the three stay with the type's own
  // operations.
  static constexpr Form HASH = Form::Own;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  static constexpr bool DEFAULT = true;
};

// CursorIcon carries data, so it is described by a list of variants with their fields instead of a
// plain list of names.
struct CursorIconDesc {
  using Type = CursorIcon;
  static constexpr const ReflectTable& TABLE = CURSOR_ICON_TABLE;
  // One entry for each alternative, in alternative order. The member pointer is how the generic
  // code reaches the single unnamed field of System.
  static constexpr auto VARIANTS =
      std::tuple(kelvra_reflect::tuple_variant("System", &cursor_icon::System::field0));
  // Hash and debug text use the Reflected form here while equality stays Own, which differs from
  // the enum above.
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = true;
};

using SystemCursorIconOps = kelvra_reflect::UnitEnumOps<SystemCursorIconDesc>;
using CursorIconOps = kelvra_reflect::VariantEnumOps<CursorIconDesc>;

}  // namespace

// constinit makes the compiler reject a table that would need run-time initialization. The tables
// are therefore complete before any start-up constructor, such as a registration node in another
// source file, can use them.
constinit const ReflectTable SYSTEM_CURSOR_ICON_TABLE =
    kelvra_reflect::make_reflect_table<SystemCursorIconOps>();
constinit const ReflectTable CURSOR_ICON_TABLE = kelvra_reflect::make_reflect_table<CursorIconOps>();

}  // namespace kelvra_window::cursor::cursor_reflect

namespace kelvra_reflect {

using kelvra_window::cursor::CursorIcon;
using kelvra_window::cursor::SystemCursorIcon;
namespace cursor_reflect = kelvra_window::cursor::cursor_reflect;

// ---- SystemCursorIcon ----

const TypeInfo& Typed<SystemCursorIcon>::type_info() {
  return kelvra_reflect::unit_enum_type_info<cursor_reflect::SystemCursorIconDesc>();
}
std::optional<SystemCursorIcon> FromReflect<SystemCursorIcon>::from_reflect(PartialReflectRef value) {
  return kelvra_reflect::unit_enum_from_reflect<cursor_reflect::SystemCursorIconDesc>(value);
}
TypeRegistration GetTypeRegistration<SystemCursorIcon>::get_type_registration() {
  return kelvra_reflect::enum_registration<cursor_reflect::SystemCursorIconDesc>();
}
// Unit variants have no fields, so there are no further types to register.
void GetTypeRegistration<SystemCursorIcon>::register_type_dependencies(TypeRegistry&) {}

// ---- CursorIcon ----

const TypeInfo& Typed<CursorIcon>::type_info() { return cursor_reflect::CursorIconOps::type_info(); }
std::optional<CursorIcon> FromReflect<CursorIcon>::from_reflect(PartialReflectRef value) {
  return cursor_reflect::CursorIconOps::from_reflect(value);
}
// The pointer views, conversion, the component record, then the default.
TypeRegistration GetTypeRegistration<CursorIcon>::get_type_registration() {
  // Starts from the bare registration of the type, then attaches the type data one by one; code
  // that looks up a kind of type data finds only what has been inserted.
  TypeRegistration registration = TypeRegistration::of<CursorIcon>();
  registration.insert(ReflectFromPtr::from_type<CursorIcon>());
  registration.insert(ReflectFromReflect::from_type<CursorIcon>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<CursorIcon>());
  registration.insert(ReflectDefault::from_type<CursorIcon>());
  return registration;
}
// Registering CursorIcon brings in SystemCursorIcon, the type its System variant is built around.
// The chain ends there because the function for SystemCursorIcon is empty.
void GetTypeRegistration<CursorIcon>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<SystemCursorIcon>();
}

}  // namespace kelvra_reflect
