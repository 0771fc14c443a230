// The reflection of `ButtonInput<GamepadButton>`: the generated struct operations over its three
// sets, with a default.

#include "kelvra_input/reflect/button_input.hpp"

#include "kelvra_input/reflect/gamepad.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>

#include <array>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_input::button_input {

// Makes the gamepad button store usable through reflection as a struct of three sets: pressed,
// just pressed and just released. The member pointers feed the struct declaration, which yields
// the operations used by the table and by the conversion from reflected values. The type
// information repeats the fields by hand, and the registration adds the abilities other code can
// look up at run time, among them those of a resource.
template <>
struct ButtonInputFields<gamepad::GamepadButton> {
  using Store = button_input_reflect::GamepadButtonStore;
  // The declaration below refers to the members through these constants, so a renamed member has
  // to be changed only here.
  static constexpr auto PRESSED = &Store::pressed_;
  static constexpr auto JUST_PRESSED = &Store::just_pressed_;
  static constexpr auto JUST_RELEASED = &Store::just_released_;
};

// Found by the declaration machinery of the .cpp alone; other sources see the linked
// specialisations of the header.
KELVRA_REFLECT_STRUCT(button_input_reflect::GamepadButtonStore, INHERIT_PATH, Traits::Default,
                      field("pressed", ButtonInputFields<gamepad::GamepadButton>::PRESSED),
                      field("just_pressed", ButtonInputFields<gamepad::GamepadButton>::JUST_PRESSED),
                      field("just_released", ButtonInputFields<gamepad::GamepadButton>::JUST_RELEASED))

namespace button_input_reflect {

// Names the generic type without its parameter; Path adds the button type as the argument.
inline constexpr kelvra_reflect::NamedPath BUTTON_INPUT_PATH =
    KELVRA_NAMED_PATH("kelvra_input::button_input", "ButtonInput");
using Path = kelvra_reflect::GenericTypePath<GamepadButtonStore, BUTTON_INPUT_PATH, gamepad::GamepadButton>;
using Ops = kelvra_reflect::StructOps<GamepadButtonStore>;

// Constant initialisation makes the table ready before any dynamic start-up code, in whatever
// order the sources are initialised.
constinit const kelvra_reflect::ReflectTable BUTTON_INPUT_TABLE = kelvra_reflect::make_reflect_table<Ops>();

const kelvra_reflect::TypeInfo& button_input_type_info() {
  // The lambda runs once, on the first call, under the thread-safe initialisation of local
  // statics. The result is never destroyed, so references to it remain usable during exit.
  static const platform::base::NeverDestroyed<kelvra_reflect::TypeInfo> INFO([] {
    using Set = GamepadButtonStore::Set;
    // Names and order repeat the struct declaration above. Change both together, or the type
    // information would describe other fields than the operations reach.
    const std::array fields{kelvra_reflect::NamedField::of<Set>("pressed"),
                            kelvra_reflect::NamedField::of<Set>("just_pressed"),
                            kelvra_reflect::NamedField::of<Set>("just_released")};
    // The parameter is recorded under the name "T", so that tools reading the type information can
    // tell the argument from the generic type.
    return kelvra_reflect::TypeInfo(
        kelvra_reflect::StructInfo::of<GamepadButtonStore>(fields).with_generics(kelvra_reflect::Generics{
            kelvra_reflect::GenericInfo{kelvra_reflect::TypeParamInfo::of<gamepad::GamepadButton>("T")}}));
  }());
  return INFO.get();
}

std::optional<GamepadButtonStore> button_input_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::StructRef> from = kelvra_reflect::as_struct(value);
  // Only struct-like values are accepted; a list or a plain number, for instance, yields an empty
  // result.
  if (!from) return std::nullopt;
  // The operations ask for a field by index and the lambda turns it into a name: index 1 looks up
  // "just_pressed" in the source, wherever that field stands there.
  return Ops::from_fields([&](kelvra_reflect::usize i) { return from->field(Ops::NAMES[i]); });
}

kelvra_reflect::TypeRegistration button_input_registration() {
  // Each insert below adds one ability that can be found from the type's registration alone,
  // without knowing the C++ type.
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<GamepadButtonStore>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<GamepadButtonStore>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<GamepadButtonStore>());
  // Belongs with Traits::Default in the declaration: the type can be created with no source value.
  registration.insert(kelvra_reflect::ReflectDefault::from_type<GamepadButtonStore>());
  // Lets code that holds only the registration work with the store as a resource of the world.
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<GamepadButtonStore>());
  return registration;
}

void register_button_input_dependencies(kelvra_reflect::TypeRegistry& registry) {
  // The three fields share one set type, so a single registration covers them.
  registry.register_type<GamepadButtonStore::Set>();
}

}  // namespace button_input_reflect

}  // namespace kelvra_input::button_input

namespace kelvra_reflect {

using kelvra_input::button_input::button_input_reflect::GamepadButtonStore;
using ButtonInputPath = kelvra_input::button_input::button_input_reflect::Path;

// The five path functions forward to one generic path, so the full path, the short path and their
// parts cannot drift apart.
std::string_view TypePath<GamepadButtonStore>::type_path() { return ButtonInputPath::type_path(); }
std::string_view TypePath<GamepadButtonStore>::short_type_path() {
  return ButtonInputPath::short_type_path();
}
OptionalText TypePath<GamepadButtonStore>::type_ident() { return ButtonInputPath::type_ident(); }
OptionalText TypePath<GamepadButtonStore>::crate_name() { return ButtonInputPath::crate_name(); }
OptionalText TypePath<GamepadButtonStore>::module_path() { return ButtonInputPath::module_path(); }

}  // namespace kelvra_reflect
