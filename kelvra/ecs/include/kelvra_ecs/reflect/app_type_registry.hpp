#pragma once

#include <kelvra_reflect/type/type_registry.hpp>

// The application's shared type registry, kept as a resource of the main
// world. Included only where types are looked up or registered: the
// application shell includes it from its source file, not its header.
namespace kelvra_ecs::reflect {

// Resource: a handle to one registry behind one reader-writer lock. Copies
// of the resource share the registry (and see each other's registrations);
// the registry is freed with the last copy.
struct AppTypeRegistry {
  kelvra_reflect::TypeRegistryArc registry;

  // A registry with the built-in types and every type on the start-up
  // registration list, with the types each of them registers in turn.
  [[nodiscard]] static AppTypeRegistry new_with_derived_types();

  [[nodiscard]] kelvra_reflect::TypeRegistryArc::ReadGuard read() const { return registry.read(); }
  [[nodiscard]] kelvra_reflect::TypeRegistryArc::WriteGuard write() const { return registry.write(); }
};

}  // namespace kelvra_ecs::reflect
