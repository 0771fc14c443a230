/*
 * Creates an application type registry that already holds the derived types.
 */
#include "kelvra_ecs/reflect/app_type_registry.hpp"

namespace kelvra_ecs::reflect {

AppTypeRegistry AppTypeRegistry::new_with_derived_types() {
  AppTypeRegistry app_registry{kelvra_reflect::TypeRegistryArc(kelvra_reflect::TypeRegistry())};
  {
    // The block ends the write access before the registry is returned.
    const auto registry = app_registry.write();
    registry->register_derived_types();
  }
  return app_registry;
}

}  // namespace kelvra_ecs::reflect
