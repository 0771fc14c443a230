#pragma once

#include <kelvra_reflect/type/type_id.hpp>

#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/hash.hpp>
#include <platform/base/uuid.hpp>
#include <string>
#include <string_view>

namespace kelvra_reflect {
template <class T>
struct TypePath;
}  // namespace kelvra_reflect

namespace kelvra_asset {

using kelvra_reflect::TypeId;
using platform::base::Uuid;

// Reaches the members of the ids and handles for their run-time reflection
// (kelvra_asset/reflect/), which works on them in place.
struct ReflectAccess;

// The UUID that default-constructed typed ids and handles name.
inline constexpr Uuid DEFAULT_ASSET_UUID = Uuid::from_u128(
    (static_cast<platform::base::UuidBits>(0x97128bb12588480bull) << 64) | 0xbdc687b4adbec477ull);

// A slot of an asset type's dense storage and how many times the slot was
// handed out again after being freed (0 for its first use). Ordered by
// generation, then index.
struct AssetIndex {
  std::uint32_t generation = 0;
  std::uint32_t index = 0;

  friend constexpr bool operator==(const AssetIndex&, const AssetIndex&) = default;
  friend constexpr auto operator<=>(const AssetIndex&, const AssetIndex&) = default;

  // "AssetIndex { generation: 1, index: 5 }"
  [[nodiscard]] std::string debug_string() const;
};

// The id of an asset without its type: a slot index with its generation, or a
// fixed UUID. Index ids sort before UUID ids; indices compare as AssetIndex,
// UUIDs byte by byte.
class InternalAssetId {
 public:
  constexpr InternalAssetId(AssetIndex index) noexcept
      : index_(index), is_uuid_(false) {}                                         // NOLINT: a variant
  constexpr InternalAssetId(Uuid uuid) noexcept : uuid_(uuid), is_uuid_(true) {}  // NOLINT: a variant

  [[nodiscard]] constexpr bool is_index() const noexcept { return !is_uuid_; }
  [[nodiscard]] constexpr bool is_uuid() const noexcept { return is_uuid_; }
  // The index, or null for a UUID id.
  [[nodiscard]] constexpr const AssetIndex* as_index() const noexcept { return is_uuid_ ? nullptr : &index_; }
  // The UUID, or null for an index id.
  [[nodiscard]] constexpr const Uuid* as_uuid() const noexcept { return is_uuid_ ? &uuid_ : nullptr; }

  friend constexpr bool operator==(const InternalAssetId& a, const InternalAssetId& b) noexcept {
    if (a.is_uuid_ != b.is_uuid_) return false;
    return a.is_uuid_ ? a.uuid_ == b.uuid_ : a.index_ == b.index_;
  }
  friend constexpr std::strong_ordering operator<=>(const InternalAssetId& a,
                                                    const InternalAssetId& b) noexcept {
    if (a.is_uuid_ != b.is_uuid_)
      return a.is_uuid_ ? std::strong_ordering::greater : std::strong_ordering::less;
    return a.is_uuid_ ? a.uuid_.bytes <=> b.uuid_.bytes : a.index_ <=> b.index_;
  }

  // Fixed hash of the variant and its value. Inline: asset maps hash ids on every lookup.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    using platform::base::hash_combine;
    if (!is_uuid_) {
      return hash_combine(platform::base::hash_u64(0),
                          (static_cast<std::uint64_t>(index_.generation) << 32) | index_.index);
    }
    const platform::base::UuidBits bits = uuid_.as_u128();
    const std::uint64_t state = hash_combine(platform::base::hash_u64(1), static_cast<std::uint64_t>(bits >> 64));
    return hash_combine(state, static_cast<std::uint64_t>(bits));
  }
  // "Index(AssetIndex { generation: 0, index: 2 })" or "Uuid(<hyphenated UUID>)".
  [[nodiscard]] std::string debug_string() const;

 private:
  union {
    AssetIndex index_;
    Uuid uuid_;
  };
  bool is_uuid_;

  friend struct ReflectAccess;
};

class UntypedAssetId;

namespace id_detail {

// Fixed hash of an id of the asset type `type_id`: the internal id, then the type id.
[[nodiscard]] inline std::uint64_t hash_with_type(const InternalAssetId& id, TypeId type_id) noexcept {
  using platform::base::hash_combine;
  return hash_combine(hash_combine(id.fixed_hash(), type_id.high), type_id.low);
}
// "AssetId<path>{ index: 3, generation: 1}" or "AssetId<path>{uuid: <hyphenated UUID>}".
[[nodiscard]] std::string typed_id_text(std::string_view type_path, const InternalAssetId& id);
[[noreturn]] void panic_type_mismatch(std::string_view target_type_path);

}  // namespace id_detail

// The id of an asset of type A: an index into A's dense storage, or a fixed
// UUID. A default id names the default asset UUID.
template <class A>
class AssetId {
 public:
  constexpr AssetId() noexcept : id_(DEFAULT_ASSET_UUID) {}
  constexpr explicit AssetId(AssetIndex index) noexcept : id_(index) {}
  constexpr explicit AssetId(Uuid uuid) noexcept : id_(uuid) {}
  constexpr explicit AssetId(InternalAssetId id) noexcept : id_(id) {}

  [[nodiscard]] constexpr bool is_index() const noexcept { return id_.is_index(); }
  [[nodiscard]] constexpr bool is_uuid() const noexcept { return id_.is_uuid(); }
  [[nodiscard]] constexpr const AssetIndex* as_index() const noexcept { return id_.as_index(); }
  [[nodiscard]] constexpr const Uuid* as_uuid() const noexcept { return id_.as_uuid(); }
  [[nodiscard]] constexpr InternalAssetId internal() const noexcept { return id_; }
  // The same id with A's type id.
  [[nodiscard]] constexpr UntypedAssetId untyped() const noexcept;

  friend constexpr bool operator==(const AssetId& a, const AssetId& b) noexcept { return a.id_ == b.id_; }
  friend constexpr std::strong_ordering operator<=>(const AssetId& a, const AssetId& b) noexcept {
    return a.id_ <=> b.id_;
  }

  // Hashes like the untyped id of the same asset.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return id_detail::hash_with_type(id_, kelvra_reflect::type_id_of<A>());
  }
  // Display and debug text alike: "AssetId<" + A's full type path + ">{ index: 3,
  // generation: 1}", or ">{uuid: " + the UUID + "}".
  [[nodiscard]] std::string to_string() const {
    return id_detail::typed_id_text(kelvra_reflect::TypePath<A>::type_path(), id_);
  }

 private:
  friend struct ReflectAccess;

  InternalAssetId id_;
};

// The id of an asset whose type is known at run time only.
class UntypedAssetId {
 public:
  constexpr UntypedAssetId(TypeId type_id, InternalAssetId id) noexcept : type_id_(type_id), id_(id) {}

  [[nodiscard]] constexpr TypeId type_id() const noexcept { return type_id_; }
  [[nodiscard]] constexpr InternalAssetId internal() const noexcept { return id_; }
  [[nodiscard]] constexpr bool is_index() const noexcept { return id_.is_index(); }
  [[nodiscard]] constexpr bool is_uuid() const noexcept { return id_.is_uuid(); }
  [[nodiscard]] constexpr const AssetIndex* as_index() const noexcept { return id_.as_index(); }
  [[nodiscard]] constexpr const Uuid* as_uuid() const noexcept { return id_.as_uuid(); }

  // The id as one of A's; stops the program when it belongs to another type.
  template <class A>
  [[nodiscard]] AssetId<A> typed() const {
    if (type_id_ != kelvra_reflect::type_id_of<A>()) {
      id_detail::panic_type_mismatch(kelvra_reflect::TypePath<A>::type_path());
    }
    return AssetId<A>(id_);
  }
  // The id as one of A's, for callers that know the type matches.
  template <class A>
  [[nodiscard]] constexpr AssetId<A> typed_unchecked() const noexcept {
    return AssetId<A>(id_);
  }

  friend constexpr bool operator==(const UntypedAssetId& a, const UntypedAssetId& b) noexcept {
    return a.type_id_ == b.type_id_ && a.id_ == b.id_;
  }
  // By type id (high half, then low half), then as the typed ids.
  friend constexpr std::strong_ordering operator<=>(const UntypedAssetId& a,
                                                    const UntypedAssetId& b) noexcept {
    if (auto c = a.type_id_.high <=> b.type_id_.high; c != 0) return c;
    if (auto c = a.type_id_.low <=> b.type_id_.low; c != 0) return c;
    return a.id_ <=> b.id_;
  }

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return id_detail::hash_with_type(id_, type_id_); }
  // "UntypedAssetId { type_id: TypeId(0x...), index: 3, generation: 1 }" or
  // "UntypedAssetId { type_id: TypeId(0x...), uuid: <hyphenated UUID> }".
  [[nodiscard]] std::string to_string() const;

 private:
  friend struct ReflectAccess;

  TypeId type_id_;
  InternalAssetId id_;
};

template <class A>
constexpr UntypedAssetId AssetId<A>::untyped() const noexcept {
  return UntypedAssetId(kelvra_reflect::type_id_of<A>(), id_);
}

// Hands out the indices of one asset type's dense storage, from any thread
// and without a lock. Freed indices come back first-freed first-reused, each
// with its generation plus one; reused indices are announced to the storage,
// which learns of fresh ones from `next_index`. Shared by the type's storage
// and its handle providers.
class AssetIndexAllocator {
 public:
  AssetIndexAllocator();
  AssetIndexAllocator(const AssetIndexAllocator&) = delete;
  AssetIndexAllocator& operator=(const AssetIndexAllocator&) = delete;
  ~AssetIndexAllocator();

  // A recycled index with its generation plus one (wrapping), announced; else
  // the next fresh index, with generation 0.
  [[nodiscard]] AssetIndex reserve();
  // Queues `index` for reuse. The caller guarantees that nothing uses it any more.
  void recycle(AssetIndex index);

  // The storage's side. The next never-used slot number.
  [[nodiscard]] std::uint32_t next_index() const noexcept {
    return next_index_.load(std::memory_order_relaxed);
  }
  // How many reuses were announced so far; the storage compares it with the
  // number it took to skip an empty announcement queue without touching it.
  [[nodiscard]] std::uint64_t announced_count() const noexcept {
    return announced_.load(std::memory_order_acquire);
  }
  // The oldest announced reuse not yet taken, or nothing.
  [[nodiscard]] std::optional<AssetIndex> take_announcement();

 private:
  struct Queues;

  std::atomic<std::uint32_t> next_index_{0};
  std::atomic<std::uint64_t> announced_{0};
  std::unique_ptr<Queues> queues_;
};

}  // namespace kelvra_asset
