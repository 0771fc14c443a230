#pragma once

// Reflection of the key values of module kelvra_input::keyboard: `NativeKeyCode`, `KeyCode`,
// `NativeKey` and `Key`, under "kelvra_input::keyboard::<name>".
//
// - Enums in declaration order; each payload variant is a tuple variant of one unnamed field
//   (`KeyCode::Unidentified`: NativeKeyCode; `Key::Character`: the small string, `Unidentified`:
//   NativeKey, `Dead`: the optional char; the native codes: u32 or u16, `NativeKey::Web`: the small
//   string). A payload field's type information is built only when asked.
// - Equal by reflection only to a concrete value of the same type that is equal; hashed by the
//   type's identity and the value's hash input; debug text and clone are the value's own.
// - `try_apply` and `from_reflect` go by the source's variant name. The same name applies the
//   source's tuple fields in place; another name rebuilds the value (a payload from the source's
//   field 0 through the payload type's `from_reflect`) or fails with MissingEnumField (".0"),
//   MismatchedTypes (to the payload type's path) or UnknownVariant; the value is unchanged on
//   failure. `from_reflect` gives none for a name that is no variant.
// - Registration: ReflectFromPtr, then ReflectFromReflect; dependencies: KeyCode: NativeKeyCode;
//   NativeKeyCode: u32, u16; Key: the small string, NativeKey, the optional char; NativeKey: u32,
//   u16, the small string. Each type has a start-up registration node.

#include "kelvra_input/keyboard/key.hpp"
#include "kelvra_input/keyboard/key_code.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_input::keyboard_reflect {

inline constexpr kelvra_reflect::NamedPath NATIVE_KEY_CODE_PATH =
    KELVRA_NAMED_PATH("kelvra_input::keyboard", "NativeKeyCode");
inline constexpr kelvra_reflect::NamedPath KEY_CODE_PATH =
    KELVRA_NAMED_PATH("kelvra_input::keyboard", "KeyCode");
inline constexpr kelvra_reflect::NamedPath NATIVE_KEY_PATH =
    KELVRA_NAMED_PATH("kelvra_input::keyboard", "NativeKey");
inline constexpr kelvra_reflect::NamedPath KEY_PATH = KELVRA_NAMED_PATH("kelvra_input::keyboard", "Key");

extern const kelvra_reflect::ReflectTable NATIVE_KEY_CODE_TABLE;
extern const kelvra_reflect::ReflectTable KEY_CODE_TABLE;
extern const kelvra_reflect::ReflectTable NATIVE_KEY_TABLE;
extern const kelvra_reflect::ReflectTable KEY_TABLE;

const kelvra_reflect::TypeInfo& native_key_code_type_info();
const kelvra_reflect::TypeInfo& key_code_type_info();
const kelvra_reflect::TypeInfo& native_key_type_info();
const kelvra_reflect::TypeInfo& key_type_info();

std::optional<keyboard::NativeKeyCode> native_key_code_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<keyboard::KeyCode> key_code_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<keyboard::NativeKey> native_key_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<keyboard::Key> key_from_reflect(kelvra_reflect::PartialReflectRef value);

kelvra_reflect::TypeRegistration native_key_code_registration();
kelvra_reflect::TypeRegistration key_code_registration();
kelvra_reflect::TypeRegistration native_key_registration();
kelvra_reflect::TypeRegistration key_registration();

void register_native_key_code_dependencies(kelvra_reflect::TypeRegistry& registry);
void register_key_code_dependencies(kelvra_reflect::TypeRegistry& registry);
void register_native_key_dependencies(kelvra_reflect::TypeRegistry& registry);
void register_key_dependencies(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_input::keyboard_reflect

#define KELVRA_INPUT_KEYBOARD_KEY_LINK(TYPE, PREFIX, PATH, TABLE)                                       \
  template <>                                                                                           \
  struct kelvra_reflect::TypePath<kelvra_input::keyboard::TYPE>                                         \
      : NamedTypePath<kelvra_input::keyboard_reflect::PATH> {};                                         \
  template <>                                                                                           \
  struct kelvra_reflect::Typed<kelvra_input::keyboard::TYPE> {                                          \
    static const TypeInfo& type_info() { return kelvra_input::keyboard_reflect::PREFIX##_type_info(); } \
  };                                                                                                    \
  template <>                                                                                           \
  struct kelvra_reflect::ReflectTableOf<kelvra_input::keyboard::TYPE> {                                 \
    static constexpr const ReflectTable* get() { return &kelvra_input::keyboard_reflect::TABLE; }       \
  };                                                                                                    \
  template <>                                                                                           \
  struct kelvra_reflect::FromReflect<kelvra_input::keyboard::TYPE> {                                    \
    static std::optional<kelvra_input::keyboard::TYPE> from_reflect(PartialReflectRef value) {          \
      return kelvra_input::keyboard_reflect::PREFIX##_from_reflect(value);                              \
    }                                                                                                   \
  };                                                                                                    \
  template <>                                                                                           \
  struct kelvra_reflect::GetTypeRegistration<kelvra_input::keyboard::TYPE> {                            \
    static TypeRegistration get_type_registration() {                                                   \
      return kelvra_input::keyboard_reflect::PREFIX##_registration();                                   \
    }                                                                                                   \
    static void register_type_dependencies(TypeRegistry& registry) {                                    \
      kelvra_input::keyboard_reflect::register_##PREFIX##_dependencies(registry);                       \
    }                                                                                                   \
  };

KELVRA_INPUT_KEYBOARD_KEY_LINK(NativeKeyCode, native_key_code, NATIVE_KEY_CODE_PATH, NATIVE_KEY_CODE_TABLE)
KELVRA_INPUT_KEYBOARD_KEY_LINK(KeyCode, key_code, KEY_CODE_PATH, KEY_CODE_TABLE)
KELVRA_INPUT_KEYBOARD_KEY_LINK(NativeKey, native_key, NATIVE_KEY_PATH, NATIVE_KEY_TABLE)
KELVRA_INPUT_KEYBOARD_KEY_LINK(Key, key, KEY_PATH, KEY_TABLE)

#undef KELVRA_INPUT_KEYBOARD_KEY_LINK
