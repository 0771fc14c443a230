#pragma once

// Type data through which code that knows an asset type only by its registration reaches the
// world's storage of that type, and converts handles of it.
//
// - `ReflectAsset` (in the registration of an asset type A): the type ids of `Handle<A>` and of
//   `Assets<A>`, and seven operations on the world's `Assets<A>`: lookup for reading, lookup for
//   writing through an unchecked world cell (marks the storage changed and records `Modified` when
//   the asset exists), `add` and `insert` of a value built with A's `FromReflect`, `len`, `ids` and
//   `remove`. Every operation stops the program when the world holds no `Assets<A>`, and `add` and
//   `insert` when the value does not convert. An untyped id of another asset type stops the program
//   with the message of `UntypedAssetId::typed`; `insert` under a stale index stops it with the
//   storage's own message.
// - `ReflectHandle` (in the registration of `Handle<A>`): A's type id, a reflected `Handle<A>` as an
//   `UntypedHandle` (none for any other value), and an `UntypedHandle` as an owned reflected
//   `Handle<A>` of the same variant and content, whatever asset type it names.
// - `register_asset_reflect<A>(app)` registers A and `Handle<A>` in the app's type registry and
//   puts both records into their registrations.
//
// Only the plugins that register an asset type include this header; the typed parts are one-line
// lambdas over the storage, and what does not depend on A is compiled once in the library.

#include "kelvra_asset/assets.hpp"
#include "kelvra_asset/handle.hpp"
#include "kelvra_asset/id.hpp"
#include "kelvra_asset/reflect/access.hpp"
#include "kelvra_asset/reflect/handle.hpp"

#include <kelvra_ecs/world/unsafe_world_cell.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_asset::reflect {

namespace reflect_asset_detail {

// Which operation failed to build the asset: "add" or "set".
[[noreturn]] void panic_from_reflect_failed(std::string_view operation);

// Runs `register_fn` on the app's type registry under its write lock; stops the program when the
// app has no type registry.
void with_app_registry(kelvra_app::App& app, void (*register_fn)(kelvra_reflect::TypeRegistry&));

template <class A>
A build_asset(kelvra_reflect::PartialReflectRef value, std::string_view operation) {
  std::optional<A> built = kelvra_reflect::FromReflect<A>::from_reflect(value);
  if (!built) panic_from_reflect_failed(operation);
  return std::move(*built);
}

// The asset type of a handle type.
template <class H>
struct HandleAsset;
template <class A>
struct HandleAsset<Handle<A>> {
  using Type = A;
};

}  // namespace reflect_asset_detail

// The asset-storage operations of one asset type; copyable, owns nothing.
struct ReflectAsset {
  kelvra_reflect::TypeId handle_type_id_value;
  kelvra_reflect::TypeId assets_resource_type_id_value;
  std::optional<kelvra_reflect::ReflectRef> (*get_fn)(const kelvra_ecs::World&, UntypedAssetId);
  std::optional<kelvra_reflect::ReflectMut> (*get_unchecked_mut_fn)(kelvra_ecs::UnsafeWorldCell,
                                                                    UntypedAssetId);
  UntypedHandle (*add_fn)(kelvra_ecs::World&, kelvra_reflect::PartialReflectRef);
  void (*insert_fn)(kelvra_ecs::World&, UntypedAssetId, kelvra_reflect::PartialReflectRef);
  kelvra_reflect::usize (*len_fn)(const kelvra_ecs::World&);
  std::vector<UntypedAssetId> (*ids_fn)(const kelvra_ecs::World&);
  std::optional<kelvra_reflect::ReflectBox> (*remove_fn)(kelvra_ecs::World&, UntypedAssetId);

  // The type id of `Handle<A>`.
  [[nodiscard]] kelvra_reflect::TypeId handle_type_id() const noexcept { return handle_type_id_value; }
  // The type id of the storage resource `Assets<A>`.
  [[nodiscard]] kelvra_reflect::TypeId assets_resource_type_id() const noexcept {
    return assets_resource_type_id_value;
  }
  // The asset stored under `id`, or none.
  [[nodiscard]] std::optional<kelvra_reflect::ReflectRef> get(const kelvra_ecs::World& world,
                                                              UntypedAssetId id) const {
    return get_fn(world, id);
  }
  // The asset under `id` for writing; records `Modified` when it exists. The caller holds exclusive
  // access to the storage.
  [[nodiscard]] std::optional<kelvra_reflect::ReflectMut> get_unchecked_mut(kelvra_ecs::UnsafeWorldCell world,
                                                                            UntypedAssetId id) const {
    return get_unchecked_mut_fn(world, id);
  }
  // Stores an asset built from `value` under a new index and answers its strong handle.
  UntypedHandle add(kelvra_ecs::World& world, kelvra_reflect::PartialReflectRef value) const {
    return add_fn(world, value);
  }
  // Stores an asset built from `value` under `id` (`Added`, or `Modified` when one was there).
  void insert(kelvra_ecs::World& world, UntypedAssetId id, kelvra_reflect::PartialReflectRef value) const {
    insert_fn(world, id, value);
  }
  // The number of stored assets.
  [[nodiscard]] kelvra_reflect::usize len(const kelvra_ecs::World& world) const { return len_fn(world); }
  // The ids of the stored assets: index ids in slot order, then UUID ids.
  [[nodiscard]] std::vector<UntypedAssetId> ids(const kelvra_ecs::World& world) const {
    return ids_fn(world);
  }
  // Takes the asset under `id` out (`Removed`) and answers it as an owned value.
  std::optional<kelvra_reflect::ReflectBox> remove(kelvra_ecs::World& world, UntypedAssetId id) const {
    return remove_fn(world, id);
  }

  template <class A>
  requires kelvra_reflect::Reflected<A>
  static ReflectAsset from_type() {
    return ReflectAsset{
        kelvra_reflect::type_id_of<Handle<A>>(),
        kelvra_reflect::type_id_of<Assets<A>>(),
        [](const kelvra_ecs::World& world, UntypedAssetId id) -> std::optional<kelvra_reflect::ReflectRef> {
          const A* asset = world.resource<Assets<A>>().get(id.typed<A>());
          if (asset == nullptr) return std::nullopt;
          return kelvra_reflect::as_reflect(*asset);
        },
        [](kelvra_ecs::UnsafeWorldCell world,
           UntypedAssetId id) -> std::optional<kelvra_reflect::ReflectMut> {
          A* asset = world.world_mut().resource_mut<Assets<A>>().get_mut(id.typed<A>());
          if (asset == nullptr) return std::nullopt;
          return kelvra_reflect::as_reflect_mut(*asset);
        },
        [](kelvra_ecs::World& world, kelvra_reflect::PartialReflectRef value) {
          A asset = reflect_asset_detail::build_asset<A>(value, "add");
          return world.resource_mut<Assets<A>>().add(std::move(asset)).untyped();
        },
        [](kelvra_ecs::World& world, UntypedAssetId id, kelvra_reflect::PartialReflectRef value) {
          A asset = reflect_asset_detail::build_asset<A>(value, "set");
          auto stored = world.resource_mut<Assets<A>>().insert(id.typed<A>(), std::move(asset));
          if (!stored) assets_detail::panic_add_failed(stored.error());
        },
        [](const kelvra_ecs::World& world) -> kelvra_reflect::usize {
          return world.resource<Assets<A>>().len();
        },
        [](const kelvra_ecs::World& world) {
          std::vector<UntypedAssetId> out;
          for (const AssetId<A>& id : world.resource<Assets<A>>().ids()) out.push_back(id.untyped());
          return out;
        },
        [](kelvra_ecs::World& world, UntypedAssetId id) -> std::optional<kelvra_reflect::ReflectBox> {
          std::optional<A> removed = world.resource_mut<Assets<A>>().remove(id.typed<A>());
          if (!removed) return std::nullopt;
          return kelvra_reflect::reflect_box(std::move(*removed));
        },
    };
  }
};

// The conversions between one asset type's handles and untyped handles; copyable, owns nothing.
struct ReflectHandle {
  kelvra_reflect::TypeId asset_type_id_value;
  std::optional<UntypedHandle> (*downcast_handle_untyped_fn)(kelvra_reflect::PartialReflectRef);
  kelvra_reflect::ReflectBox (*typed_fn)(UntypedHandle);

  // The type id of the asset type A.
  [[nodiscard]] kelvra_reflect::TypeId asset_type_id() const noexcept { return asset_type_id_value; }
  // A concrete `Handle<A>` as an untyped handle (a strong one shares its record); none for any
  // other value.
  [[nodiscard]] std::optional<UntypedHandle> downcast_handle_untyped(
      kelvra_reflect::PartialReflectRef value) const {
    return downcast_handle_untyped_fn(value);
  }
  // `handle` as an owned `Handle<A>` of the same variant and content; its asset type is not checked.
  [[nodiscard]] kelvra_reflect::ReflectBox typed(UntypedHandle handle) const {
    return typed_fn(std::move(handle));
  }

  // Made for the handle type `H` = `Handle<A>`.
  template <class H>
  static ReflectHandle from_type() {
    using A = typename reflect_asset_detail::HandleAsset<H>::Type;
    return ReflectHandle{
        kelvra_reflect::type_id_of<A>(),
        [](kelvra_reflect::PartialReflectRef value) -> std::optional<UntypedHandle> {
          std::optional<kelvra_reflect::ReflectRef> reflect = value.try_as_reflect();
          if (!reflect) return std::nullopt;
          const Handle<A>* handle = reflect->as_any().template downcast<Handle<A>>();
          if (handle == nullptr) return std::nullopt;
          return handle->untyped();
        },
        [](UntypedHandle handle) {
          std::shared_ptr<StrongHandle>& strong = ReflectAccess::strong(handle);
          if (strong) return kelvra_reflect::reflect_box(Handle<A>(std::move(strong)));
          return kelvra_reflect::reflect_box(Handle<A>(ReflectAccess::uuid(handle)));
        },
    };
  }
};

// Registers A and `Handle<A>` (with their dependencies) in the app's type registry, then puts a
// `ReflectAsset` into A's registration and a `ReflectHandle` into the handle's, replacing records
// of those kinds already there. Stops the program when the app has no type registry.
template <class A>
void register_asset_reflect(kelvra_app::App& app) {
  reflect_asset_detail::with_app_registry(app, [](kelvra_reflect::TypeRegistry& registry) {
    registry.register_type<A>();
    registry.register_type<Handle<A>>();
    registry.register_type_data<A, ReflectAsset>();
    registry.register_type_data<Handle<A>, ReflectHandle>();
  });
}

}  // namespace kelvra_asset::reflect

namespace kelvra_asset {
using reflect::ReflectAsset;
using reflect::ReflectHandle;
using reflect::register_asset_reflect;
}  // namespace kelvra_asset
