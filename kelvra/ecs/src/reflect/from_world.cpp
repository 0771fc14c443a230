#include "kelvra_ecs/reflect/from_world.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>

namespace kelvra_ecs::reflect {

namespace {

// Applies `value` to a freshly built one, stopping as a failed apply does.
void apply_to_built(kelvra_reflect::ReflectBox& built, kelvra_reflect::PartialReflectRef value) {
  const kelvra_reflect::ApplyResult applied = built.as_mut().as_partial().try_apply(value);
  if (!applied) {
    platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " +
                          kelvra_reflect::debug_string(applied.error()));
  }
}

// A type id as an assertion shows it: both halves in hexadecimal.
std::string type_id_text(kelvra_reflect::TypeId id) { return fmt::format("TypeId({:#018x}{:016x})", id.high, id.low); }

}  // namespace

void panic_unexpected_failure() { platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE)); }

void ReflectMapEntities::panic_absent() { platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE)); }

kelvra_reflect::ReflectBox from_reflect_with_fallback_erased(kelvra_reflect::PartialReflectRef value, World& world,
                                                            const kelvra_reflect::TypeRegistry& registry,
                                                            kelvra_reflect::TypeId type, std::string_view name) {
  std::optional<kelvra_reflect::ReflectBox> built;
  std::string_view label;
  if (const auto* from_reflect = registry.get_type_data<kelvra_reflect::ReflectFromReflect>(type)) {
    built = from_reflect->from_reflect(value);
    label = "FromReflect";
  }
  if (!built) {
    if (const auto* make_default = registry.get_type_data<kelvra_reflect::ReflectDefault>(type)) {
      built.emplace(make_default->create_default());
      apply_to_built(*built, value);
      label = "Default";
    } else if (const auto* from_world = registry.get_type_data<ReflectFromWorld>(type)) {
      built.emplace(from_world->from_world(world));
      apply_to_built(*built, value);
      label = "FromWorld";
    } else {
      platform::base::panic(fmt::format(
          "Couldn't create an instance of `{}` using the reflected `FromReflect`, `Default` or `FromWorld` traits. "
          "Are you perhaps missing a `#[reflect(Default)]` or `#[reflect(FromWorld)]`?",
          name));
    }
  }
  const kelvra_reflect::TypeId made = built->as_ref().type_id();
  if (made != type) {
    platform::base::panic(fmt::format(
        "assertion `left == right` failed: The registration for the reflected `{}` trait for the type `{}` produced "
        "a value of a different type\n  left: {}\n right: {}",
        label, name, type_id_text(made), type_id_text(type)));
  }
  return std::move(*built);
}

}  // namespace kelvra_ecs::reflect
