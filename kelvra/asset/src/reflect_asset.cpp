// What the asset type data share whatever the asset type: the stop of a failed conversion and the
// access to an app's type registry.

#include "kelvra_asset/reflect/reflect_asset.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_asset::reflect::reflect_asset_detail {

void panic_from_reflect_failed(std::string_view operation) {
  platform::base::panic(
      "could not call `FromReflect::from_reflect` in `ReflectAsset::" + std::string(operation) + "`");
}

void with_app_registry(kelvra_app::App& app, void (*register_fn)(kelvra_reflect::TypeRegistry&)) {
  const auto& types = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
  register_fn(*types.write());
}

}  // namespace kelvra_asset::reflect::reflect_asset_detail
