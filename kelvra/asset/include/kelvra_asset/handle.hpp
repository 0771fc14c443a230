#pragma once

#include <kelvra_asset/id.hpp>

#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_asset {

class AssetPath;
class AssetMetaDyn;

// Edits an asset's settings before every load of it (the first and each
// reload); kept on the handle so that a reload repeats it. Empty for none.
// Called from load tasks on any thread.
using MetaTransformFn = std::function<void(AssetMetaDyn&)>;

// Sent when the last strong handle of an asset goes away, on its asset type's
// drop channel (so without the type id).
struct DropEvent {
  InternalAssetId id;
  bool server_managed = false;

  friend bool operator==(const DropEvent&, const DropEvent&) = default;
};

namespace handle_detail {
struct DropChannel;
}  // namespace handle_detail

// The sending end of an asset type's drop channel. Sending never blocks.
class DropNotifier {
 public:
  // Queues `event`; answers false, dropping it, once every receiving end is gone.
  bool send(const DropEvent& event) const;

 private:
  friend class AssetHandleProvider;
  explicit DropNotifier(std::shared_ptr<handle_detail::DropChannel> channel) : channel_(std::move(channel)) {}

  std::shared_ptr<handle_detail::DropChannel> channel_;
};

// A receiving end of an asset type's drop channel; copies read the same events.
class DropQueue {
 public:
  DropQueue(const DropQueue& other);
  DropQueue& operator=(const DropQueue& other);
  // Moves never throw, so the provider and the storage that hold a queue can
  // be world resources; a moved-from queue counts as no receiving end.
  DropQueue(DropQueue&& other) noexcept = default;
  DropQueue& operator=(DropQueue&& other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~DropQueue();

  // The oldest event not yet taken by any receiving end, or nothing.
  [[nodiscard]] std::optional<DropEvent> try_recv() const;

 private:
  friend class AssetHandleProvider;
  explicit DropQueue(std::shared_ptr<handle_detail::DropChannel> channel);

  std::shared_ptr<handle_detail::DropChannel> channel_;
};

// The record that all copies of one strong handle share. When the last strong
// reference goes, on whatever thread, it sends one `DropEvent` and then drops
// the path, the meta transform and the drop notifier, in that order. Made by
// an `AssetHandleProvider`.
class StrongHandle {
 public:
  StrongHandle(UntypedAssetId id, bool server_managed, std::shared_ptr<const AssetPath> path,
               MetaTransformFn meta_transform, DropNotifier drop_notifier) noexcept
      : id_(id),
        server_managed_(server_managed),
        drop_notifier_(std::move(drop_notifier)),
        meta_transform_(std::move(meta_transform)),
        path_(std::move(path)) {}
  StrongHandle(const StrongHandle&) = delete;
  StrongHandle& operator=(const StrongHandle&) = delete;
  ~StrongHandle();

  [[nodiscard]] const UntypedAssetId& id() const noexcept { return id_; }
  // True when the asset server made the handle and keeps a record of the asset.
  [[nodiscard]] bool server_managed() const noexcept { return server_managed_; }
  // The path the asset was requested under; null for none.
  [[nodiscard]] const std::shared_ptr<const AssetPath>& path() const noexcept { return path_; }
  // Empty for none.
  [[nodiscard]] const MetaTransformFn& meta_transform() const noexcept { return meta_transform_; }
  [[nodiscard]] const DropNotifier& drop_notifier() const noexcept { return drop_notifier_; }

 private:
  UntypedAssetId id_;
  bool server_managed_;
  // Members go in reverse order: the path first, the notifier last.
  DropNotifier drop_notifier_;
  MetaTransformFn meta_transform_;
  std::shared_ptr<const AssetPath> path_;
};

namespace handle_detail {

// "StrongHandle<" + short name + ">{ id: " + internal id debug + ", path: " + path + " }".
[[nodiscard]] std::string strong_debug_text(std::string_view short_type_name, const StrongHandle& handle);
// "UuidHandle<" + short name + ">(" + UUID + ")".
[[nodiscard]] std::string uuid_debug_text(std::string_view short_type_name, const Uuid& uuid);

}  // namespace handle_detail

class UntypedHandle;

// How game code refers to an asset of type A: `Strong` (a shared strong
// record that keeps the asset alive) or `Uuid` (the asset stored under a fixed
// UUID; keeps nothing alive). Handles compare, order and hash by their ids,
// whatever their variants. A default handle is the `Uuid` handle of the
// default asset UUID.
template <class A>
class Handle {
 public:
  Handle() noexcept : uuid_(DEFAULT_ASSET_UUID) {}
  // The `Strong` variant; the record must be one of A's (made by A's provider).
  explicit Handle(std::shared_ptr<StrongHandle> strong) noexcept : strong_(std::move(strong)) {}
  // The `Uuid` variant.
  explicit Handle(Uuid uuid) noexcept : uuid_(uuid) {}

  [[nodiscard]] bool is_strong() const noexcept { return strong_ != nullptr; }
  [[nodiscard]] bool is_uuid() const noexcept { return strong_ == nullptr; }
  // The shared record of a `Strong` handle; null for a `Uuid` handle.
  [[nodiscard]] const std::shared_ptr<StrongHandle>& strong() const noexcept { return strong_; }

  [[nodiscard]] AssetId<A> id() const noexcept {
    return strong_ ? AssetId<A>(strong_->id().internal()) : AssetId<A>(uuid_);
  }
  operator AssetId<A>() const noexcept { return id(); }  // NOLINT: a handle yields its id anywhere
  // The path the asset was requested under; null for none (always for `Uuid`).
  [[nodiscard]] const AssetPath* path() const noexcept { return strong_ ? strong_->path().get() : nullptr; }

  // The same handle without its type, sharing the record.
  [[nodiscard]] UntypedHandle untyped() const&;
  [[nodiscard]] UntypedHandle untyped() &&;

  friend bool operator==(const Handle& a, const Handle& b) noexcept { return a.id() == b.id(); }
  friend std::strong_ordering operator<=>(const Handle& a, const Handle& b) noexcept {
    return a.id() <=> b.id();
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return id().fixed_hash(); }

  // "StrongHandle<Mesh>{ id: Index(AssetIndex { generation: 0, index: 2 }), path: None }"
  // or "UuidHandle<Mesh>(<hyphenated UUID>)", with A's short type path.
  [[nodiscard]] std::string debug_string() const {
    const std::string_view name = kelvra_reflect::TypePath<A>::short_type_path();
    return strong_ ? handle_detail::strong_debug_text(name, *strong_)
                   : handle_detail::uuid_debug_text(name, uuid_);
  }

 private:
  friend struct ReflectAccess;

  std::shared_ptr<StrongHandle> strong_;
  Uuid uuid_;
};

// A handle whose asset type is known at run time only: `Strong` (the record
// carries the type) or `Uuid` with the type id and the UUID.
class UntypedHandle {
 public:
  explicit UntypedHandle(std::shared_ptr<StrongHandle> strong) noexcept : strong_(std::move(strong)) {}
  UntypedHandle(TypeId type_id, Uuid uuid) noexcept : type_id_(type_id), uuid_(uuid) {}

  [[nodiscard]] bool is_strong() const noexcept { return strong_ != nullptr; }
  [[nodiscard]] bool is_uuid() const noexcept { return strong_ == nullptr; }
  [[nodiscard]] const std::shared_ptr<StrongHandle>& strong() const noexcept { return strong_; }

  [[nodiscard]] UntypedAssetId id() const noexcept {
    return strong_ ? strong_->id() : UntypedAssetId(type_id_, InternalAssetId(uuid_));
  }
  [[nodiscard]] TypeId type_id() const noexcept { return strong_ ? strong_->id().type_id() : type_id_; }
  [[nodiscard]] const AssetPath* path() const noexcept { return strong_ ? strong_->path().get() : nullptr; }

  // The same handle as one of A's, sharing the record; stops the program when
  // it belongs to another type (with the message of `UntypedAssetId::typed`).
  template <class A>
  [[nodiscard]] Handle<A> typed() const& {
    return UntypedHandle(*this).typed<A>();
  }
  template <class A>
  [[nodiscard]] Handle<A> typed() && {
    const AssetId<A> id = this->id().template typed<A>();
    if (strong_) return Handle<A>(std::move(strong_));
    return Handle<A>(*id.as_uuid());
  }

  friend bool operator==(const UntypedHandle& a, const UntypedHandle& b) noexcept { return a.id() == b.id(); }
  friend std::strong_ordering operator<=>(const UntypedHandle& a, const UntypedHandle& b) noexcept {
    return a.id() <=> b.id();
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return id().fixed_hash(); }

 private:
  friend struct ReflectAccess;

  std::shared_ptr<StrongHandle> strong_;
  TypeId type_id_;
  Uuid uuid_;
};

template <class A>
UntypedHandle Handle<A>::untyped() const& {
  return Handle(*this).untyped();
}

template <class A>
UntypedHandle Handle<A>::untyped() && {
  if (strong_) return UntypedHandle(std::move(strong_));
  return UntypedHandle(kelvra_reflect::type_id_of<A>(), uuid_);
}

// Makes the strong handles of one asset type. It owns the type's drop channel
// (both ends) and shares the type's index allocator with the type's storage;
// copies share the allocator and both channel ends.
class AssetHandleProvider {
 public:
  // A new drop channel, the shared allocator and the asset type's id.
  AssetHandleProvider(TypeId type_id, std::shared_ptr<AssetIndexAllocator> allocator);

  // A new record for `id` (reserves nothing), held by this one strong reference.
  [[nodiscard]] std::shared_ptr<StrongHandle> get_handle(InternalAssetId id, bool server_managed,
                                                         std::shared_ptr<const AssetPath> path = nullptr,
                                                         MetaTransformFn meta_transform = {}) const;
  // Reserves an index from the allocator and makes a record for it.
  [[nodiscard]] std::shared_ptr<StrongHandle> reserve_handle_internal(
      bool server_managed, std::shared_ptr<const AssetPath> path = nullptr,
      MetaTransformFn meta_transform = {}) const;

  [[nodiscard]] const DropNotifier& drop_notifier() const noexcept { return drop_notifier_; }
  // Read by the asset type's drop-tracking system.
  [[nodiscard]] const DropQueue& drop_queue() const noexcept { return drop_queue_; }
  [[nodiscard]] const std::shared_ptr<AssetIndexAllocator>& allocator() const noexcept { return allocator_; }
  [[nodiscard]] TypeId type_id() const noexcept { return type_id_; }

 private:
  AssetHandleProvider(std::shared_ptr<handle_detail::DropChannel> channel, TypeId type_id,
                      std::shared_ptr<AssetIndexAllocator> allocator);

  DropNotifier drop_notifier_;
  DropQueue drop_queue_;
  std::shared_ptr<AssetIndexAllocator> allocator_;
  TypeId type_id_;
};

}  // namespace kelvra_asset
