#pragma once

// Registering the reflection of one asset type's handle and id, for the
// initialisation of an asset type with the app (the generic types have no
// start-up node). Each call does what `TypeRegistry::register_type` does,
// without needing the registry's header: nothing when the type is present,
// else its registration, then its dependencies. The asset type A needs only a
// `kelvra_reflect::TypePath<A>`.

#include "kelvra_asset/reflect/handle.hpp"
#include "kelvra_asset/reflect/id.hpp"

namespace kelvra_asset {

// Registers `Handle<A>` (pointer views, conversion, the default), and with it
// the shared pointer to `StrongHandle` and the UUID.
template <class A>
void register_handle_reflection(kelvra_reflect::TypeRegistry& registry) {
  using Get = kelvra_reflect::GetTypeRegistration<Handle<A>>;
  asset_id_reflect::register_prepared(registry, kelvra_reflect::type_id_of<Handle<A>>(),
                                      &Get::get_type_registration, &Get::register_type_dependencies);
}

// Registers `AssetId<A>` (pointer views, conversion, the default), and with it
// `AssetIndex` (and `u32`) and the UUID.
template <class A>
void register_asset_id_reflection(kelvra_reflect::TypeRegistry& registry) {
  using Get = kelvra_reflect::GetTypeRegistration<AssetId<A>>;
  asset_id_reflect::register_prepared(registry, kelvra_reflect::type_id_of<AssetId<A>>(),
                                      &Get::get_type_registration, &Get::register_type_dependencies);
}

}  // namespace kelvra_asset
