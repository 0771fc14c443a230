// The reflection of `Axis<GamepadInput>`: the generated struct operations over its one field.

#include "kelvra_input/reflect/axis.hpp"

#include "kelvra_input/reflect/gamepad.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>

#include <array>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_input::axis {

// Makes the gamepad axis store usable through reflection as a struct with the single field
// "axis_data". The member pointer here feeds the struct declaration, from which the operations,
// the table and the conversion from reflected values are generated. The type information,
// registration and path functions then describe the same type to the registry, so the field name
// must agree wherever it is spelled.
template <>
struct AxisFields<gamepad::GamepadInput> {
  static constexpr auto AXIS_DATA = &axis_reflect::GamepadAxisStore::axis_data_;
};

// Found by the declaration machinery of the .cpp alone; other sources see the linked
// specialisations of the header.
KELVRA_REFLECT_STRUCT(axis_reflect::GamepadAxisStore, INHERIT_PATH, Traits::None,
                      field("axis_data", AxisFields<gamepad::GamepadInput>::AXIS_DATA))

namespace axis_reflect {

// The path is given as text and completed with the type parameter, so it does not follow a rename
// of the namespace or the class by itself.
inline constexpr kelvra_reflect::NamedPath AXIS_PATH = KELVRA_NAMED_PATH("kelvra_input::axis", "Axis");
using Path = kelvra_reflect::GenericTypePath<GamepadAxisStore, AXIS_PATH, gamepad::GamepadInput>;
using Ops = kelvra_reflect::StructOps<GamepadAxisStore>;

// Built at compile time, so start-up code in other sources can use the table before dynamic
// initialisation has run.
constinit const kelvra_reflect::ReflectTable AXIS_TABLE = kelvra_reflect::make_reflect_table<Ops>();

const kelvra_reflect::TypeInfo& axis_type_info() {
  // Built on the first call, which the language makes thread-safe, and never destroyed, so the
  // returned reference stays valid even while exit handlers run.
  static const platform::base::NeverDestroyed<kelvra_reflect::TypeInfo> INFO([] {
    // This name is written by hand and must match the one in the struct declaration above.
    const std::array fields{kelvra_reflect::NamedField::of<GamepadAxisStore::Map>("axis_data")};
    return kelvra_reflect::TypeInfo(
        kelvra_reflect::StructInfo::of<GamepadAxisStore>(fields).with_generics(kelvra_reflect::Generics{
            kelvra_reflect::GenericInfo{kelvra_reflect::TypeParamInfo::of<gamepad::GamepadInput>("T")}}));
  }());
  return INFO.get();
}

std::optional<GamepadAxisStore> axis_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::StructRef> from = kelvra_reflect::as_struct(value);
  // A value that is not a struct cannot be converted and gives an empty result.
  if (!from) return std::nullopt;
  // Fields are fetched by name rather than by position, so the source may be another struct type
  // that lists them in a different order.
  return Ops::from_fields([&](kelvra_reflect::usize i) { return from->field(Ops::NAMES[i]); });
}

// Starts from the basic registration and adds access through a raw pointer and construction from a
// reflected value. No default is registered, in line with Traits::None above.
kelvra_reflect::TypeRegistration axis_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<GamepadAxisStore>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<GamepadAxisStore>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<GamepadAxisStore>());
  return registration;
}

// Registers the map type of the field, so that the registry also knows what the store contains.
void register_axis_dependencies(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<GamepadAxisStore::Map>();
}

}  // namespace axis_reflect

}  // namespace kelvra_input::axis

namespace kelvra_reflect {

using kelvra_input::axis::axis_reflect::GamepadAxisStore;
using AxisPath = kelvra_input::axis::axis_reflect::Path;

// The path functions only forward to the generic path, which keeps the five answers consistent
// with one another.
std::string_view TypePath<GamepadAxisStore>::type_path() { return AxisPath::type_path(); }
std::string_view TypePath<GamepadAxisStore>::short_type_path() { return AxisPath::short_type_path(); }
OptionalText TypePath<GamepadAxisStore>::type_ident() { return AxisPath::type_ident(); }
OptionalText TypePath<GamepadAxisStore>::crate_name() { return AxisPath::crate_name(); }
OptionalText TypePath<GamepadAxisStore>::module_path() { return AxisPath::module_path(); }

}  // namespace kelvra_reflect
