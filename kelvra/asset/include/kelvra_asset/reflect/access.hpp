/*
 * Hands out references to the private fields of the asset ids and handles, so the reflection
 * operations can read and write a value where it lies. Most fields have a const and a mutable
 * overload, chosen by the constness of the argument. Nothing is copied or checked here, so a
 * reference lasts only as long as the id or handle it came from.
 */
#pragma once

#include "kelvra_asset/handle.hpp"
#include "kelvra_asset/id.hpp"

#include <memory>

namespace kelvra_asset {

// The members of the ids and handles, for their reflection, which reads and
// changes them in place. Callers check the variant before reaching into
// an InternalAssetId.
struct ReflectAccess {
  static const AssetIndex& index(const InternalAssetId& id) noexcept { return id.index_; }
  static AssetIndex& index(InternalAssetId& id) noexcept { return id.index_; }
  static const Uuid& uuid(const InternalAssetId& id) noexcept { return id.uuid_; }
  static Uuid& uuid(InternalAssetId& id) noexcept { return id.uuid_; }

  template <class A>
  static const InternalAssetId& id(const AssetId<A>& id) noexcept {
    return id.id_;
  }
  // AssetIdOps passes this reference to typed_id_try_apply, so a write through it changes the
  // caller's own id.
  template <class A>
  static InternalAssetId& id(AssetId<A>& id) noexcept {
    return id.id_;
  }

  static const TypeId& type_id(const UntypedAssetId& id) noexcept { return id.type_id_; }
  static TypeId& type_id(UntypedAssetId& id) noexcept { return id.type_id_; }
  static const InternalAssetId& id(const UntypedAssetId& id) noexcept { return id.id_; }
  static InternalAssetId& id(UntypedAssetId& id) noexcept { return id.id_; }

  // Returned by reference, so looking at the pointer leaves the strong count alone. Null means the
  // Uuid variant: HandleOps::variant_index gives 0 for a set pointer and 1 for null.
  template <class A>
  static const std::shared_ptr<StrongHandle>& strong(const Handle<A>& handle) noexcept {
    return handle.strong_;
  }
  // Setting or clearing this pointer also switches the variant the handle reports.
  template <class A>
  static std::shared_ptr<StrongHandle>& strong(Handle<A>& handle) noexcept {
    return handle.strong_;
  }
  template <class A>
  static const Uuid& uuid(const Handle<A>& handle) noexcept {
    return handle.uuid_;
  }
  // Writing the UUID alone does not make a strong handle a Uuid one; the pointer must be null too.
  template <class A>
  static Uuid& uuid(Handle<A>& handle) noexcept {
    return handle.uuid_;
  }

  static const std::shared_ptr<StrongHandle>& strong(const UntypedHandle& handle) noexcept {
    return handle.strong_;
  }
  static std::shared_ptr<StrongHandle>& strong(UntypedHandle& handle) noexcept { return handle.strong_; }
  static const TypeId& type_id(const UntypedHandle& handle) noexcept { return handle.type_id_; }
  static TypeId& type_id(UntypedHandle& handle) noexcept { return handle.type_id_; }
  static const Uuid& uuid(const UntypedHandle& handle) noexcept { return handle.uuid_; }
  static Uuid& uuid(UntypedHandle& handle) noexcept { return handle.uuid_; }
};

}  // namespace kelvra_asset
