#pragma once

// Reflection of the gamepad controls, connection, streams, change records and rumble types, all in
// the module "kelvra_input::gamepad" (type path: the module, "::" and the type name; short path and
// ident: the type name). The settings and the two components are in
// kelvra_input/reflect/gamepad_settings.hpp.
//
// - The seven enums `GamepadButton` (19 unit variants, then `Other` of one u8), `GamepadAxis` (6,
//   then `Other`), `GamepadInput` (`Axis`, `Button`, each of one field), `GamepadConnection`
//   (`Connected` with `name`, `vendor_id`, `product_id`; `Disconnected`), `RawGamepadEvent` and
//   `GamepadEvent` (`Connection`, `Button`, `Axis` around their records) and `GamepadRumbleRequest`
//   (`Add` with `duration`, `intensity`, `gamepad`; `Stop` with `gamepad`).
//   - Equality: the value's own, only against a concrete value of the same type (a dynamic enum
//     describing an equal value is unequal); the rumble request alone compares field by field by
//     name, so its dynamic form equals it.
//   - Hash: the controls hash the type, then their own hash (variant index, then the code or the
//     wrapped control); the other four the generic enum hash, absent as soon as a field has none.
//   - Debug text: the value's own; the rumble request's is the generic enum form.
//   - `try_apply`: a source of the current variant's name applies its fields in place; another
//     known name builds that variant from the source's fields (by name for a struct variant, at
//     ".0" for a tuple variant) in declaration order, each converted by its type's `from_reflect`,
//     and stores it only when all convert (missing: MissingEnumField; not converting:
//     MismatchedTypes, from the field's path to the field type's); an unknown name is
//     UnknownVariant. An input's wrapped control whose variant name the control lacks is a
//     mismatch, not a stop.
//   - `from_reflect`: nothing for a value that is no enum or a variant whose fields do not all
//     convert, or a variant name the enum lacks.
// - The records `GamepadConnectionEvent`, `RawGamepadButtonChangedEvent`,
//   `RawGamepadAxisChangedEvent`, `GamepadButtonStateChangedEvent`, `GamepadButtonChangedEvent`,
//   `GamepadAxisChangedEvent` and `GamepadRumbleIntensity`: their own equality (concrete values
//   only), debug text and copy; no hash; built only from a struct holding every field in a form
//   that converts.
// - Registrations: the pointer views, then conversion; then the distinct field types in declaration
//   order. Each type has a start-up registration node.

#include "kelvra_input/gamepad/events.hpp"
#include "kelvra_input/gamepad/types.hpp"
#include "kelvra_input/reflect/button_state.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_input::gamepad::gamepad_reflect {

#define KELVRA_INPUT_GAMEPAD_ENUM_DECLS(TYPE, UPPER, LOWER) \
  inline constexpr kelvra_reflect::NamedPath UPPER##_PATH = \
      KELVRA_NAMED_PATH("kelvra_input::gamepad", #TYPE);    \
  extern const kelvra_reflect::ReflectTable UPPER##_TABLE;  \
  const kelvra_reflect::TypeInfo& LOWER##_type_info();      \
  std::optional<TYPE> LOWER##_from_reflect(kelvra_reflect::PartialReflectRef value);

KELVRA_INPUT_GAMEPAD_ENUM_DECLS(GamepadButton, GAMEPAD_BUTTON, gamepad_button)
KELVRA_INPUT_GAMEPAD_ENUM_DECLS(GamepadAxis, GAMEPAD_AXIS, gamepad_axis)
KELVRA_INPUT_GAMEPAD_ENUM_DECLS(GamepadInput, GAMEPAD_INPUT, gamepad_input)
KELVRA_INPUT_GAMEPAD_ENUM_DECLS(GamepadConnection, GAMEPAD_CONNECTION, gamepad_connection)
KELVRA_INPUT_GAMEPAD_ENUM_DECLS(RawGamepadEvent, RAW_GAMEPAD_EVENT, raw_gamepad_event)
KELVRA_INPUT_GAMEPAD_ENUM_DECLS(GamepadEvent, GAMEPAD_EVENT, gamepad_event)
KELVRA_INPUT_GAMEPAD_ENUM_DECLS(GamepadRumbleRequest, GAMEPAD_RUMBLE_REQUEST, gamepad_rumble_request)

#undef KELVRA_INPUT_GAMEPAD_ENUM_DECLS

}  // namespace kelvra_input::gamepad::gamepad_reflect

#define KELVRA_INPUT_GAMEPAD_ENUM_LINK(TYPE, UPPER, LOWER)                                    \
  template <>                                                                                 \
  struct kelvra_reflect::TypePath<kelvra_input::gamepad::TYPE>                                \
      : NamedTypePath<kelvra_input::gamepad::gamepad_reflect::UPPER##_PATH> {};               \
  template <>                                                                                 \
  struct kelvra_reflect::Typed<kelvra_input::gamepad::TYPE> {                                 \
    static const TypeInfo& type_info() {                                                      \
      return kelvra_input::gamepad::gamepad_reflect::LOWER##_type_info();                     \
    }                                                                                         \
  };                                                                                          \
  template <>                                                                                 \
  struct kelvra_reflect::ReflectTableOf<kelvra_input::gamepad::TYPE> {                        \
    static constexpr const ReflectTable* get() {                                              \
      return &kelvra_input::gamepad::gamepad_reflect::UPPER##_TABLE;                          \
    }                                                                                         \
  };                                                                                          \
  template <>                                                                                 \
  struct kelvra_reflect::FromReflect<kelvra_input::gamepad::TYPE> {                           \
    static std::optional<kelvra_input::gamepad::TYPE> from_reflect(PartialReflectRef value) { \
      return kelvra_input::gamepad::gamepad_reflect::LOWER##_from_reflect(value);             \
    }                                                                                         \
  };                                                                                          \
  template <>                                                                                 \
  struct kelvra_reflect::GetTypeRegistration<kelvra_input::gamepad::TYPE> {                   \
    static TypeRegistration get_type_registration();                                          \
    static void register_type_dependencies(TypeRegistry& registry);                           \
  };

KELVRA_INPUT_GAMEPAD_ENUM_LINK(GamepadButton, GAMEPAD_BUTTON, gamepad_button)
KELVRA_INPUT_GAMEPAD_ENUM_LINK(GamepadAxis, GAMEPAD_AXIS, gamepad_axis)
KELVRA_INPUT_GAMEPAD_ENUM_LINK(GamepadInput, GAMEPAD_INPUT, gamepad_input)
KELVRA_INPUT_GAMEPAD_ENUM_LINK(GamepadConnection, GAMEPAD_CONNECTION, gamepad_connection)
KELVRA_INPUT_GAMEPAD_ENUM_LINK(RawGamepadEvent, RAW_GAMEPAD_EVENT, raw_gamepad_event)
KELVRA_INPUT_GAMEPAD_ENUM_LINK(GamepadEvent, GAMEPAD_EVENT, gamepad_event)
KELVRA_INPUT_GAMEPAD_ENUM_LINK(GamepadRumbleRequest, GAMEPAD_RUMBLE_REQUEST, gamepad_rumble_request)

#undef KELVRA_INPUT_GAMEPAD_ENUM_LINK

namespace kelvra_input::gamepad {

inline constexpr kelvra_reflect::Traits GAMEPAD_RECORD_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_STRUCT(GamepadConnectionEvent,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "GamepadConnectionEvent"),
                      GAMEPAD_RECORD_TRAITS, field("gamepad", &GamepadConnectionEvent::gamepad),
                      field("connection", &GamepadConnectionEvent::connection))
KELVRA_REFLECT_STRUCT(RawGamepadButtonChangedEvent,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "RawGamepadButtonChangedEvent"),
                      GAMEPAD_RECORD_TRAITS, field("gamepad", &RawGamepadButtonChangedEvent::gamepad),
                      field("button", &RawGamepadButtonChangedEvent::button),
                      field("value", &RawGamepadButtonChangedEvent::value))
KELVRA_REFLECT_STRUCT(RawGamepadAxisChangedEvent,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "RawGamepadAxisChangedEvent"),
                      GAMEPAD_RECORD_TRAITS, field("gamepad", &RawGamepadAxisChangedEvent::gamepad),
                      field("axis", &RawGamepadAxisChangedEvent::axis),
                      field("value", &RawGamepadAxisChangedEvent::value))
KELVRA_REFLECT_STRUCT(GamepadButtonStateChangedEvent,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "GamepadButtonStateChangedEvent"),
                      GAMEPAD_RECORD_TRAITS, field("entity", &GamepadButtonStateChangedEvent::entity),
                      field("button", &GamepadButtonStateChangedEvent::button),
                      field("state", &GamepadButtonStateChangedEvent::state))
KELVRA_REFLECT_STRUCT(GamepadButtonChangedEvent,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "GamepadButtonChangedEvent"),
                      GAMEPAD_RECORD_TRAITS, field("entity", &GamepadButtonChangedEvent::entity),
                      field("button", &GamepadButtonChangedEvent::button),
                      field("state", &GamepadButtonChangedEvent::state),
                      field("value", &GamepadButtonChangedEvent::value))
KELVRA_REFLECT_STRUCT(GamepadAxisChangedEvent,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "GamepadAxisChangedEvent"),
                      GAMEPAD_RECORD_TRAITS, field("entity", &GamepadAxisChangedEvent::entity),
                      field("axis", &GamepadAxisChangedEvent::axis),
                      field("value", &GamepadAxisChangedEvent::value))
KELVRA_REFLECT_STRUCT(GamepadRumbleIntensity,
                      KELVRA_NAMED_PATH("kelvra_input::gamepad", "GamepadRumbleIntensity"),
                      GAMEPAD_RECORD_TRAITS, field("strong_motor", &GamepadRumbleIntensity::strong_motor),
                      field("weak_motor", &GamepadRumbleIntensity::weak_motor))

}  // namespace kelvra_input::gamepad

// The records' registrations are the declared ones, compiled once in gamepad_reflect.cpp.
#define KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(TYPE)                      \
  template <>                                                               \
  struct kelvra_reflect::GetTypeRegistration<kelvra_input::gamepad::TYPE> { \
    static TypeRegistration get_type_registration();                        \
    static void register_type_dependencies(TypeRegistry& registry);         \
  };

KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(GamepadConnectionEvent)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(RawGamepadButtonChangedEvent)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(RawGamepadAxisChangedEvent)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(GamepadButtonStateChangedEvent)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(GamepadButtonChangedEvent)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(GamepadAxisChangedEvent)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(GamepadRumbleIntensity)
