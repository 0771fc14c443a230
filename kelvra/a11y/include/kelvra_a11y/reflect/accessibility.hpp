#pragma once

// Reflection of the accessibility types.
//
// - The shared flag (`SharedFlag`): an opaque value, "kelvra_platform::sync::Arc<core::sync::atomic::
//   AtomicBool>" (short path "Arc<AtomicBool>", ident "Arc", module "kelvra_platform::sync"). A copy,
//   a clone, a conversion and an apply all make a second handle to the same boolean; it cannot be
//   compared or hashed, and its debug text is "Reflect(" + its path + ")".
// - `AccessibilityRequested` ("kelvra_a11y::AccessibilityRequested"): a tuple struct of the flag.
//   Equality gives no answer against a tuple struct of one field and false otherwise; no hash. Built
//   from any tuple struct: a new false flag unless field 0 is a flag, whose handle it then shares.
// - `ManageAccessibilityUpdates` ("kelvra_a11y::ManageAccessibilityUpdates"): a tuple struct of a
//   bool, compared by fields, no hash; built from any tuple struct, true unless field 0 is a bool.
// - `AccessibilitySystems` ("kelvra_a11y::AccessibilitySystems"): an enum of the unit variant
//   Update, compared and hashed as an enum, debug text "Update". Building one from an enum of
//   another variant name gives nothing.
// - Registrations: the pointer views and the conversion; the two resources add their default and
//   the resource function table. The three have start-up nodes; the flag enters as a dependency.

#include "kelvra_a11y/accessibility.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_a11y {

KELVRA_REFLECT_OPAQUE(SharedFlag,
                      (FixedPath{"kelvra_platform::sync::Arc<core::sync::atomic::AtomicBool>",
                                 "Arc<AtomicBool>", "Arc", "kelvra_platform", "kelvra_platform::sync"}),
                      Traits::Clone)

KELVRA_REFLECT_TUPLE_STRUCT(AccessibilityRequested,
                            KELVRA_NAMED_PATH("kelvra_a11y", "AccessibilityRequested"), Traits::Default,
                            field(&AccessibilityRequested::flag))

KELVRA_REFLECT_TUPLE_STRUCT(ManageAccessibilityUpdates,
                            KELVRA_NAMED_PATH("kelvra_a11y", "ManageAccessibilityUpdates"), Traits::Default,
                            field(&ManageAccessibilityUpdates::value))

namespace accessibility_reflect {

inline constexpr kelvra_reflect::NamedPath ACCESSIBILITY_SYSTEMS_PATH =
    KELVRA_NAMED_PATH("kelvra_a11y", "AccessibilitySystems");

extern const kelvra_reflect::ReflectTable ACCESSIBILITY_SYSTEMS_TABLE;
const kelvra_reflect::TypeInfo& accessibility_systems_type_info();
std::optional<AccessibilitySystems> accessibility_systems_from_reflect(
    kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration accessibility_systems_registration();

}  // namespace accessibility_reflect

}  // namespace kelvra_a11y

template <>
struct kelvra_reflect::TypePath<kelvra_a11y::AccessibilitySystems>
    : NamedTypePath<kelvra_a11y::accessibility_reflect::ACCESSIBILITY_SYSTEMS_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_a11y::AccessibilitySystems> {
  static const TypeInfo& type_info() {
    return kelvra_a11y::accessibility_reflect::accessibility_systems_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_a11y::AccessibilitySystems> {
  static constexpr const ReflectTable* get() {
    return &kelvra_a11y::accessibility_reflect::ACCESSIBILITY_SYSTEMS_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_a11y::AccessibilitySystems> {
  static std::optional<kelvra_a11y::AccessibilitySystems> from_reflect(PartialReflectRef value) {
    return kelvra_a11y::accessibility_reflect::accessibility_systems_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_a11y::AccessibilitySystems> {
  static TypeRegistration get_type_registration() {
    return kelvra_a11y::accessibility_reflect::accessibility_systems_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};

// The two resources: their declared type data, then the resource function table.
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_a11y::AccessibilityRequested>
    : kelvra_reflect::DeclaredRegistration<kelvra_a11y::AccessibilityRequested> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_a11y::ManageAccessibilityUpdates>
    : kelvra_reflect::DeclaredRegistration<kelvra_a11y::ManageAccessibilityUpdates> {
  static TypeRegistration get_type_registration();
};
