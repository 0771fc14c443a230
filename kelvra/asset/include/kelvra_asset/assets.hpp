#pragma once

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_asset {

// What happened to one asset of type A. Recorded by the storage in the order
// things happen and published once per frame as messages; only
// `LoadedWithDependencies` is written by the asset server directly.
enum class AssetEventKind : std::uint8_t {
  // A value was stored under an id that held none.
  Added,
  // A stored value was replaced, or handed out for mutation.
  Modified,
  // A stored value was taken out.
  Removed,
  // The last strong handle of the id was dropped and the storage accepted the drop.
  Unused,
  // The asset and all of its dependencies finished loading.
  LoadedWithDependencies,
};

template <class A>
struct AssetEvent {
  AssetEventKind kind = AssetEventKind::Added;
  AssetId<A> id;

  friend constexpr bool operator==(const AssetEvent&, const AssetEvent&) = default;
};

// Why a value was refused under an index: `Occupied` when the slot is live
// under another generation, `Removed` when it is free and its reuse not yet
// announced.
struct InvalidGenerationError {
  enum class Kind : std::uint8_t { Occupied, Removed };

  Kind kind = Kind::Removed;
  AssetIndex index;
  // The slot's generation; `Occupied` only.
  std::uint32_t current_generation = 0;

  static constexpr InvalidGenerationError occupied(AssetIndex index, std::uint32_t current_generation) {
    return {Kind::Occupied, index, current_generation};
  }
  static constexpr InvalidGenerationError removed(AssetIndex index) { return {Kind::Removed, index, 0}; }

  friend constexpr bool operator==(const InvalidGenerationError&, const InvalidGenerationError&) = default;

  // "Occupied { index: AssetIndex { .. }, current_generation: 2 }" or "Removed { index: AssetIndex { .. } }".
  [[nodiscard]] std::string debug_string() const;
};

// One slot of the dense storage: removed (no generation, no value), or live
// with its generation and a value or none.
enum class EntryState : std::uint8_t { Removed, Empty, Present };

struct EntryHeader {
  std::uint32_t generation = 0;
  EntryState state = EntryState::Empty;
};

template <class A>
struct Entry {
  EntryHeader header;
  alignas(A) unsigned char storage[sizeof(A)];

  [[nodiscard]] A& value() noexcept { return *std::launder(reinterpret_cast<A*>(storage)); }
  [[nodiscard]] const A& value() const noexcept { return *std::launder(reinterpret_cast<const A*>(storage)); }
};

namespace assets_detail {

// The slot array of a dense storage without its value type: entries of one
// size side by side, headers first, values placed and moved through `Ops`.
// Everything but the value itself is here.
class DenseStorageCore {
 public:
  struct Ops {
    std::size_t stride;
    std::size_t align;
    // Moves the value of entry `from` into entry `to` and destroys it in `from`.
    void (*relocate)(void* to, void* from) noexcept;
    void (*destroy)(void* entry) noexcept;
  };

  DenseStorageCore(const Ops& ops, std::shared_ptr<AssetIndexAllocator> allocator) noexcept
      : ops_(&ops), allocator_(std::move(allocator)) {}
  DenseStorageCore(DenseStorageCore&& other) noexcept;
  DenseStorageCore& operator=(DenseStorageCore&& other) noexcept;
  ~DenseStorageCore();

  // The slot update: grows the array to the allocator's next index with empty
  // slots of generation 0, then resets every slot whose reuse was announced.
  void flush() {
    if (len_ != allocator_->next_index() || taken_ != allocator_->announced_count()) flush_slow();
  }

  [[nodiscard]] std::uint32_t len() const noexcept { return len_; }
  [[nodiscard]] std::uint32_t present_count() const noexcept { return present_count_; }
  // The first entry; the typed front end steps through them by its own size.
  [[nodiscard]] std::byte* data() const noexcept { return data_; }
  [[nodiscard]] const std::shared_ptr<AssetIndexAllocator>& allocator() const noexcept { return allocator_; }

  [[nodiscard]] EntryHeader* at(std::uint32_t slot) const noexcept {
    return reinterpret_cast<EntryHeader*>(data_ + static_cast<std::size_t>(slot) * ops_->stride);
  }
  // Stops the program for a write at a slot beyond the array (after a flush).
  void check_write(std::uint32_t slot) const {
    if (slot >= len_) panic_out_of_range(slot);
  }

  void count_stored() noexcept { ++present_count_; }
  void count_taken() noexcept { --present_count_; }

  // Releases `index` after its last strong handle went: when its slot is live
  // under that generation, destroys the value (answering whether there was
  // one), marks the slot removed and recycles the index.
  bool release(AssetIndex index);

 private:
  void flush_slow();
  void grow(std::uint32_t len);
  void destroy_all() noexcept;
  [[noreturn]] void panic_out_of_range(std::uint32_t slot) const;

  const Ops* ops_;
  std::byte* data_ = nullptr;
  std::uint32_t len_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t present_count_ = 0;
  // Announcements taken from the allocator so far.
  std::uint64_t taken_ = 0;
  std::shared_ptr<AssetIndexAllocator> allocator_;
};

template <class A>
inline constexpr DenseStorageCore::Ops DENSE_OPS{
    sizeof(Entry<A>),
    alignof(Entry<A>),
    [](void* to, void* from) noexcept {
      A& value = static_cast<Entry<A>*>(from)->value();
      ::new (static_cast<void*>(static_cast<Entry<A>*>(to)->storage)) A(std::move(value));
      value.~A();
    },
    [](void* entry) noexcept { static_cast<Entry<A>*>(entry)->value().~A(); },
};

[[noreturn]] void panic_add_failed(const InvalidGenerationError& error);

// Hasher of the UUID map.
struct UuidHash {
  std::size_t operator()(const Uuid& uuid) const noexcept;
};

}  // namespace assets_detail

// The assets of type A stored under index ids: a generation-checked slot
// array addressed by `AssetIndex`, kept in step with A's allocator.
template <class A>
class DenseAssetStorage {
  static_assert(std::is_nothrow_move_constructible_v<A>, "asset values must move without throwing");

 public:
  explicit DenseAssetStorage(std::shared_ptr<AssetIndexAllocator> allocator) noexcept
      : core_(assets_detail::DENSE_OPS<A>, std::move(allocator)) {}

  void flush() { core_.flush(); }
  // The length of the slot array (as far as the last slot update saw).
  [[nodiscard]] std::uint32_t slot_count() const noexcept { return core_.len(); }
  [[nodiscard]] std::uint32_t present_count() const noexcept { return core_.present_count(); }
  [[nodiscard]] const std::shared_ptr<AssetIndexAllocator>& allocator() const noexcept {
    return core_.allocator();
  }
  // The slot's header, or null beyond the array.
  [[nodiscard]] const EntryHeader* entry(std::uint32_t slot) const noexcept {
    return slot < core_.len() ? &entry_at(slot).header : nullptr;
  }

  // Stores `value` under `index`; answers whether a value was replaced.
  platform::base::Expected<bool, InvalidGenerationError> insert(AssetIndex index, A value) {
    core_.flush();
    core_.check_write(index.index);
    Entry<A>& entry = entry_at(index.index);
    if (entry.header.state == EntryState::Removed) {
      return platform::base::Unexpected(InvalidGenerationError::removed(index));
    }
    if (entry.header.generation != index.generation) {
      return platform::base::Unexpected(InvalidGenerationError::occupied(index, entry.header.generation));
    }
    const bool replaced = entry.header.state == EntryState::Present;
    if (replaced) {
      entry.value().~A();
    } else {
      core_.count_stored();
    }
    ::new (static_cast<void*>(entry.storage)) A(std::move(value));
    entry.header.state = EntryState::Present;
    return replaced;
  }

  [[nodiscard]] const A* get(AssetIndex index) const noexcept { return find(index); }
  [[nodiscard]] A* get_mut(AssetIndex index) noexcept { return find(index); }

  // Takes the value out; the slot stays live under its generation, so the
  // index stays reserved.
  std::optional<A> remove(AssetIndex index) {
    core_.flush();
    core_.check_write(index.index);
    Entry<A>& entry = entry_at(index.index);
    std::optional<A> out;
    if (entry.header.state == EntryState::Present && entry.header.generation == index.generation) {
      out.emplace(std::move(entry.value()));
      entry.value().~A();
      entry.header.state = EntryState::Empty;
      core_.count_taken();
    }
    return out;
  }

  // The release of `index` after its last strong handle was dropped: answers
  // whether a value was destroyed.
  bool release(AssetIndex index) {
    core_.flush();
    return core_.release(index);
  }

  // Calls `f(AssetIndex)` for each slot holding a value, in slot order.
  template <class F>
  void for_each_present(F&& f) const {
    for (std::uint32_t slot = 0; slot < core_.len(); ++slot) {
      const EntryHeader& header = entry_at(slot).header;
      if (header.state == EntryState::Present) f(AssetIndex{header.generation, slot});
    }
  }

 private:
  [[nodiscard]] Entry<A>& entry_at(std::uint32_t slot) const noexcept {
    return reinterpret_cast<Entry<A>*>(core_.data())[slot];
  }
  // The value stored under `index`, or null.
  [[nodiscard]] A* find(AssetIndex index) const noexcept {
    if (index.index >= core_.len()) return nullptr;
    Entry<A>& entry = entry_at(index.index);
    if (entry.header.state != EntryState::Present || entry.header.generation != index.generation)
      return nullptr;
    return &entry.value();
  }

  assets_detail::DenseStorageCore core_;
};

// The world resource holding every live asset of type A: values under index
// ids in the dense storage, values under UUID ids in a map. Every change is
// recorded as a pending `AssetEvent`, oldest first. The storage owns A's
// handle provider, which shares its allocator.
template <class A>
class Assets {
 public:
  Assets() : Assets(std::make_shared<AssetIndexAllocator>()) {}

  // Stores `value` under `id`: `Added` when the id held none, else `Modified`
  // (the old value is destroyed). A stale index fails and destroys `value`.
  platform::base::Expected<void, InvalidGenerationError> insert(AssetId<A> id, A value) {
    if (const Uuid* uuid = id.as_uuid()) {
      insert_with_uuid(*uuid, std::move(value));
      return {};
    }
    auto stored = insert_with_index(*id.as_index(), std::move(value));
    if (!stored) return platform::base::Unexpected(stored.error());
    return {};
  }

  // Stores `value` under `index`; answers whether a value was replaced.
  platform::base::Expected<bool, InvalidGenerationError> insert_with_index(AssetIndex index, A value) {
    auto stored = dense_storage_.insert(index, std::move(value));
    if (stored) record(*stored ? AssetEventKind::Modified : AssetEventKind::Added, AssetId<A>(index));
    return stored;
  }

  // Stores `value` under a newly reserved index and answers its strong handle.
  Handle<A> add(A value) {
    const AssetIndex index = dense_storage_.allocator()->reserve();
    auto stored = insert_with_index(index, std::move(value));
    if (!stored) assets_detail::panic_add_failed(stored.error());
    return Handle<A>(handle_provider_.get_handle(InternalAssetId(index), false));
  }

  [[nodiscard]] const A* get(AssetId<A> id) const {
    if (const Uuid* uuid = id.as_uuid()) {
      auto it = uuid_map_.find(*uuid);
      return it == uuid_map_.end() ? nullptr : &it->second;
    }
    return dense_storage_.get(*id.as_index());
  }

  // The value for mutation; records `Modified` when found.
  [[nodiscard]] A* get_mut(AssetId<A> id) {
    A* value = nullptr;
    if (const Uuid* uuid = id.as_uuid()) {
      auto it = uuid_map_.find(*uuid);
      if (it != uuid_map_.end()) value = &it->second;
    } else {
      value = dense_storage_.get_mut(*id.as_index());
    }
    if (value) record(AssetEventKind::Modified, id);
    return value;
  }

  // Takes the value out (recording `Removed`); an index id stays reserved.
  std::optional<A> remove(AssetId<A> id) {
    std::optional<A> out = id.is_uuid() ? take_uuid(*id.as_uuid()) : dense_storage_.remove(*id.as_index());
    if (out) record(AssetEventKind::Removed, id);
    return out;
  }

  // Number of stored values.
  [[nodiscard]] std::size_t len() const noexcept { return dense_storage_.present_count() + uuid_map_.size(); }

  // Every id holding a value: the dense slots in slot order, then the UUIDs
  // in the map's order.
  [[nodiscard]] std::vector<AssetId<A>> ids() const {
    std::vector<AssetId<A>> out;
    out.reserve(len());
    dense_storage_.for_each_present([&](AssetIndex index) { out.emplace_back(index); });
    for (const auto& entry : uuid_map_) out.emplace_back(entry.first);
    return out;
  }

  // The release of a dropped id, by the type's drop-tracking system. A
  // duplicate-handle count above 0 for the id absorbs the drop (the count
  // goes down by one, nothing else happens); a count of 0 is forgotten and
  // the release goes on. It removes the value and recycles the index when the
  // slot still has the id's generation, and records `Unused`, then `Removed`
  // when a value was removed.
  void release_dropped(AssetId<A> id) {
    if (auto duplicate = duplicate_handles_.find(id); duplicate != duplicate_handles_.end()) {
      if (duplicate->second > 0) {
        --duplicate->second;
        return;
      }
      duplicate_handles_.erase(duplicate);
    }
    bool removed = false;
    if (const Uuid* uuid = id.as_uuid()) {
      removed = take_uuid(*uuid).has_value();
    } else {
      removed = dense_storage_.release(*id.as_index());
    }
    record(AssetEventKind::Unused, id);
    if (removed) record(AssetEventKind::Removed, id);
  }

  // Counts one more strong-handle record made for `id` beside the one it
  // already has: each record sends its own drop, and the count lets the drop
  // of all but the last pass without releasing the asset. Stays at 65535.
  void add_duplicate_handle(AssetId<A> id) {
    std::uint16_t& count = duplicate_handles_[id];
    if (count < UINT16_MAX) ++count;
  }
  // The drops of `id` still to be absorbed; none when the id has no count.
  [[nodiscard]] std::optional<std::uint16_t> duplicate_handle_count(AssetId<A> id) const {
    auto it = duplicate_handles_.find(id);
    if (it == duplicate_handles_.end()) return std::nullopt;
    return it->second;
  }

  // The pending events, oldest first.
  [[nodiscard]] const std::vector<AssetEvent<A>>& pending_events() const noexcept { return pending_events_; }
  [[nodiscard]] bool has_pending_events() const noexcept { return !pending_events_.empty(); }
  // Takes every pending event, in recording order, leaving none.
  [[nodiscard]] std::vector<AssetEvent<A>> take_pending_events() noexcept {
    return std::exchange(pending_events_, {});
  }
  // Hands every pending event to `f`, oldest first, and empties the list,
  // which keeps its capacity for the next frame.
  template <class F>
  void drain_pending_events(F&& f) {
    for (const AssetEvent<A>& event : pending_events_) f(event);
    pending_events_.clear();
  }

  [[nodiscard]] const AssetHandleProvider& handle_provider() const noexcept { return handle_provider_; }
  [[nodiscard]] const DenseAssetStorage<A>& dense_storage() const noexcept { return dense_storage_; }

 private:
  explicit Assets(std::shared_ptr<AssetIndexAllocator> allocator)
      : handle_provider_(kelvra_reflect::type_id_of<A>(), allocator), dense_storage_(std::move(allocator)) {}

  void insert_with_uuid(const Uuid& uuid, A value) {
    auto [it, inserted] = uuid_map_.try_emplace(uuid, std::move(value));
    if (!inserted) {
      it->second.~A();
      ::new (static_cast<void*>(&it->second)) A(std::move(value));
    }
    record(inserted ? AssetEventKind::Added : AssetEventKind::Modified, AssetId<A>(uuid));
  }

  std::optional<A> take_uuid(const Uuid& uuid) {
    auto it = uuid_map_.find(uuid);
    if (it == uuid_map_.end()) return std::nullopt;
    std::optional<A> out(std::move(it->second));
    uuid_map_.erase(it);
    return out;
  }

  void record(AssetEventKind kind, AssetId<A> id) { pending_events_.push_back(AssetEvent<A>{kind, id}); }

  AssetHandleProvider handle_provider_;
  DenseAssetStorage<A> dense_storage_;
  platform::base::HashMap<Uuid, A, assets_detail::UuidHash> uuid_map_;
  std::vector<AssetEvent<A>> pending_events_;
  platform::base::HashMap<AssetId<A>, std::uint16_t> duplicate_handles_;
};

}  // namespace kelvra_asset
