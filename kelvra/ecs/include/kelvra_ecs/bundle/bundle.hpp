#pragma once

#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/storage/blob_vec.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/component/required_components.hpp"
#include "kelvra_ecs/storage/storages.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/type_name.hpp"

#include <platform/base/hash.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Bundles: statically known groups of components inserted or removed
// together, their per-world descriptions, and the moves of one entity between
// archetypes that inserting or removing a bundle makes.
//
// A bundle is a component type or a std::tuple of bundles; nested tuples
// flatten in declaration order. `bundle(a, b)` makes the tuple.
namespace kelvra_ecs {

class World;
class Observers;

// What an insert does with components the entity already has.
enum class InsertPolicy : std::uint8_t {
  ReplaceExisting = 0,  // overwrite them
  KeepExisting = 1,     // keep them and drop the new values
};
using InsertMode = InsertPolicy;

// Triggered (through a queued command) when a structural change creates an
// archetype.
struct ArchetypeCreated {
  ArchetypeId id;
};

class World;

namespace bundle_detail {

// The queued command's body. Nothing can observe the event before its key
// is registered, so until then the command does nothing and allocates
// nothing: a structural change that made an archetype leaves no step in the
// world's own queue that can fail.
void trigger_archetype_created(World& world, ArchetypeId id);

template <class T>
struct IsTuple : std::false_type {};
template <class... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type {};

}  // namespace bundle_detail

// A type that can be stored as a component.
template <class T>
concept ComponentType = std::is_object_v<T> && !std::is_const_v<T> && !std::is_volatile_v<T> &&
                        !std::is_array_v<T> && !bundle_detail::IsTuple<T>::value &&
                        std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>;

namespace bundle_detail {

template <class T>
struct IsBundle : std::bool_constant<ComponentType<T>> {};
template <class... Ts>
struct IsBundle<std::tuple<Ts...>> : std::bool_constant<(IsBundle<Ts>::value && ...)> {};

// Whether bundle B holds a component of type T, at any depth.
template <class T, class B>
struct Holds : std::is_same<T, B> {};
template <class T, class... Ts>
struct Holds<T, std::tuple<Ts...>> : std::bool_constant<(Holds<T, Ts>::value || ...)> {};

// The first component of type T in `bundle`, which holds one.
template <class T, class B>
T* find_held(B& bundle) noexcept {
  if constexpr (std::is_same_v<T, B>) {
    return &bundle;
  } else if constexpr (IsTuple<B>::value) {
    T* found = nullptr;
    std::apply([&](auto&... members) { ((found = found != nullptr ? found : find_held<T>(members)), ...); }, bundle);
    return found;
  } else {
    return nullptr;
  }
}

}  // namespace bundle_detail

// A component type, or a tuple of bundles.
template <class B>
concept Bundle = bundle_detail::IsBundle<std::remove_cvref_t<B>>::value;

// The tuple bundle of the given values, in order.
template <class... Ts>
  requires(Bundle<Ts> && ...)
[[nodiscard]] std::tuple<std::decay_t<Ts>...> bundle(Ts&&... values) {
  return std::tuple<std::decay_t<Ts>...>(std::forward<Ts>(values)...);
}

class BundleInfo;

// Receives the values of one bundle, one explicit component at a time in the
// bundle's order, and places each in the entity's storage, as the slots of
// the edge's insert say.
class ComponentWriter {
 public:
  ComponentWriter(SparseSets& sparse_sets, std::span<const ComponentWriteSlot> slots, Entity entity, TableRow row,
                  Tick change_tick, InsertPolicy policy) noexcept
      : sparse_sets_(sparse_sets),
        slots_(slots),
        entity_(entity),
        row_(row),
        change_tick_(change_tick),
        policy_(policy) {}

  // Relocates the next component's value out of `src`: written when the
  // entity lacked the component or the policy replaces, destroyed otherwise.
  void write(void* src);
  // The same for a value of type T, which is moved out of `value`. A
  // byte-copied value bound for a table column the entity lacked is copied
  // straight into the row with its size fixed.
  template <class T>
  void write_value(T& value) {
    if constexpr (std::is_trivially_copyable_v<T> && Layout::of<T>().size != 0) {
      assert(index_ < slots_.size() && "a bundle handed over more values than it has components");
      const ComponentWriteSlot& slot = slots_[index_];
      if (slot.column != nullptr && slot.status == ComponentStatus::Added) [[likely]] {
        ++index_;
        slot.column->initialize_copy_as(row_, value, change_tick_);
        return;
      }
    }
    // A copy goes to the untyped write, so that `value` itself never has its
    // address taken and may stay in registers on the way in.
    pass_by_relocation(std::move(value), [&](void* src) { write(src); });
  }
  [[nodiscard]] std::size_t written() const noexcept { return index_; }

 private:
  SparseSets& sparse_sets_;
  std::span<const ComponentWriteSlot> slots_;
  Entity entity_;
  TableRow row_;
  Tick change_tick_;
  InsertPolicy policy_;
  std::size_t index_ = 0;
};

// Yields the stored values of a bundle's explicit components of one entity,
// in the bundle's order, for moving them out.
class ComponentReader {
 public:
  ComponentReader(Table& table, SparseSets& sparse_sets, const BundleInfo& info, Entity entity,
                  TableRow row) noexcept
      : table_(table), sparse_sets_(sparse_sets), info_(info), entity_(entity), row_(row) {}

  // The next component's value; it stays owned by the storage.
  [[nodiscard]] void* next();

 private:
  Table& table_;
  SparseSets& sparse_sets_;
  const BundleInfo& info_;
  Entity entity_;
  TableRow row_;
  std::size_t index_ = 0;
};

namespace bundle_detail {

template <class B>
void component_ids(ComponentsRegistrator& registrator, std::vector<ComponentId>& out) {
  if constexpr (IsTuple<B>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (component_ids<std::tuple_element_t<I, B>>(registrator, out), ...);
    }(std::make_index_sequence<std::tuple_size_v<B>>{});
  } else {
    out.push_back(registrator.register_component_checked<B>());
  }
}

template <class B, class F>
void get_component_ids(const Components& components, F& report) {
  if constexpr (IsTuple<B>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (get_component_ids<std::tuple_element_t<I, B>>(components, report), ...);
    }(std::make_index_sequence<std::tuple_size_v<B>>{});
  } else {
    report(components.component_id<B>());
  }
}

template <class B>
void hand_over(B& value, ComponentWriter& writer) {
  if constexpr (IsTuple<B>::value) {
    std::apply([&](auto&... members) { (hand_over(members, writer), ...); }, value);
  } else {
    writer.write_value(value);
  }
}

template <class B>
B take(ComponentReader& reader) {
  if constexpr (IsTuple<B>::value) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      // Braced initialisation evaluates its elements in order.
      return B{take<std::tuple_element_t<I, B>>(reader)...};
    }(std::make_index_sequence<std::tuple_size_v<B>>{});
  } else {
    return B(std::move(*static_cast<B*>(reader.next())));
  }
}

template <class B>
void component_ids_thunk(ComponentsRegistrator& registrator, std::vector<ComponentId>& out) {
  component_ids<B>(registrator, out);
}

template <class B>
void hand_over_thunk(void* value, ComponentWriter& writer) {
  hand_over(*static_cast<B*>(value), writer);
}

}  // namespace bundle_detail

// For each component of bundle B in order, `report` receives its id when the
// type is registered or queued, else nothing. Never registers.
template <Bundle B, class F>
void bundle_get_component_ids(const Components& components, F&& report) {
  bundle_detail::get_component_ids<std::remove_cvref_t<B>>(components, report);
}

// What the world needs of a bundle type, with the type erased.
struct BundleType {
  TypeId type;
  // The type's full name, computed only when a message needs it.
  std::string_view (*name)() noexcept;
  // Registers each component in order (with its hooks and requirements) and
  // appends its id.
  void (*component_ids)(ComponentsRegistrator& registrator, std::vector<ComponentId>& out);

  template <Bundle B>
  [[nodiscard]] static BundleType of() noexcept {
    using V = std::remove_cvref_t<B>;
    return BundleType{type_id<V>(), &full_type_name<V>, &bundle_detail::component_ids_thunk<V>};
  }
};

// A bundle value being handed over to storage; each component is moved out
// of it exactly once.
struct BundleValues {
  void* bundle;
  void (*hand_over)(void* bundle, ComponentWriter& writer);

  template <Bundle B>
  [[nodiscard]] static BundleValues of(B& value) noexcept {
    return BundleValues{&value, &bundle_detail::hand_over_thunk<B>};
  }
};

// Called by a removal after its hooks and observers ran and before the
// values leave storage.
struct BeforeRemoveMove {
  void* context = nullptr;
  void (*call)(void* context, ComponentReader& reader) = nullptr;
};

// The description of one bundle type in one world: its explicit components
// in the bundle's order, then the required components it brings that it
// does not list itself, with their constructors.
class BundleInfo {
 public:
  // Panics with "Bundle {} has duplicate components: {:?}" when an id repeats.
  // Prepares the storage of every component.
  BundleInfo(std::string_view bundle_type_name, Storages& storages, const Components& components,
             std::vector<ComponentId> component_ids, BundleId id);

  [[nodiscard]] BundleId id() const noexcept { return id_; }
  // Explicit components, then required ones.
  [[nodiscard]] std::span<const ComponentId> contributed_components() const noexcept { return ids_; }
  [[nodiscard]] std::size_t explicit_components_len() const noexcept { return explicit_len_; }
  [[nodiscard]] std::span<const ComponentId> explicit_components() const noexcept {
    return std::span<const ComponentId>(ids_).first(explicit_len_);
  }
  [[nodiscard]] std::span<const ComponentId> required_components() const noexcept {
    return std::span<const ComponentId>(ids_).subspan(explicit_len_);
  }
  [[nodiscard]] std::span<const RequiredComponentConstructor> required_component_constructors() const noexcept {
    return required_;
  }
  [[nodiscard]] std::span<const StorageType> explicit_storage_types() const noexcept { return storage_types_; }

  // The archetype that inserting this bundle into `source` leads to, and
  // whether it was created; cached in `source`'s edges.
  std::pair<ArchetypeId, bool> insert_bundle_into_archetype(Archetypes& archetypes, Storages& storages,
                                                            const Components& components,
                                                            const Observers& observers,
                                                            ArchetypeId source) const;
  // The archetype that removing this bundle from `source` leads to, and
  // whether it was created. With `intersection` only the components `source`
  // has are removed; without it a missing component makes the removal
  // impossible (absent). Cached in `source`'s edges.
  std::pair<std::optional<ArchetypeId>, bool> remove_bundle_from_archetype(Archetypes& archetypes,
                                                                           Storages& storages,
                                                                           const Components& components,
                                                                           const Observers& observers,
                                                                           ArchetypeId source,
                                                                           bool intersection) const;

 private:
  BundleId id_;
  std::vector<ComponentId> ids_;
  std::vector<StorageType> storage_types_;
  std::vector<RequiredComponentConstructor> required_;
  std::size_t explicit_len_ = 0;
};

// The bundle descriptions of a world, by bundle type and by component list.
class Bundles {
 public:
  [[nodiscard]] std::size_t len() const noexcept { return infos_.size(); }
  [[nodiscard]] const BundleInfo* get(BundleId id) const noexcept {
    return id.index() < infos_.size() ? &infos_[id.index()] : nullptr;
  }
  [[nodiscard]] const BundleInfo& operator[](BundleId id) const {
    if (id.index() >= infos_.size()) [[unlikely]]
      index_out_of_bounds(id);
    return infos_[id.index()];
  }
  [[nodiscard]] std::optional<BundleId> get_id(TypeId type) const noexcept {
    return type.value < bundle_ids_.size() ? bundle_ids_[type.value] : std::nullopt;
  }
  // The same without copying the id out: for the lookup of every insert.
  [[nodiscard]] const BundleId* find_id(TypeId type) const noexcept {
    return type.value < bundle_ids_.size() && bundle_ids_[type.value] ? &*bundle_ids_[type.value] : nullptr;
  }

  // The bundle id of `type`, describing it on first use.
  BundleId register_info(const BundleType& type, ComponentsRegistrator& registrator, Storages& storages);
  // The bundle id of exactly these components (no required components), made
  // on first use.
  BundleId init_dynamic_info(Storages& storages, const Components& components,
                             std::span<const ComponentId> component_ids);

 private:
  struct IdListHash {
    std::size_t operator()(const std::vector<ComponentId>& ids) const noexcept;
  };
  [[noreturn]] void index_out_of_bounds(BundleId id) const;

  std::vector<BundleInfo> infos_;
  std::vector<std::optional<BundleId>> bundle_ids_;
  platform::base::HashMap<std::vector<ComponentId>, BundleId, IdListHash> dynamic_bundle_ids_;
};

// One prepared insert of one bundle into entities of one source archetype.
// Nothing else may change the world's archetypes or tables between making it
// and its inserts.
class BundleInserter {
 public:
  // Finds (or creates) the target archetype; a created one queues one
  // ArchetypeCreated trigger on the world's command queue.
  BundleInserter(World& world, ArchetypeId source, BundleId bundle, Tick change_tick);
  // The same along `edge`, the source's cached insert edge for the bundle.
  BundleInserter(World& world, ArchetypeId source, BundleId bundle, const ArchetypeAfterBundleInsert& edge,
                 Tick change_tick) noexcept
      : world_(&world), source_(source), target_(edge.archetype_id), bundle_(bundle), edge_(&edge),
        change_tick_(change_tick) {}

  // Inserts the bundle into `entity` at `placement`, running the replace,
  // add and insert dispatch around the move; returns the new placement.
  EntityPlacement insert(Entity entity, EntityPlacement placement, BundleValues values, InsertPolicy policy,
                         RelationshipHookMode mode);
  // Makes the room that inserting into `entity` takes (a row of the target
  // table, an entry of the target archetype, a value in each sparse set the
  // bundle adds), so that the move and the writes of a later insert along
  // this edge allocate nothing while that room lasts.
  void make_room(Entity entity);

  [[nodiscard]] ArchetypeId source() const noexcept { return source_; }
  [[nodiscard]] ArchetypeId target() const noexcept { return target_; }

 private:
  World* world_;
  ArchetypeId source_;
  ArchetypeId target_;
  BundleId bundle_;
  // The source's cached edge for the bundle; archetypes do not change while
  // the inserter lives, so it stays put.
  const ArchetypeAfterBundleInsert* edge_ = nullptr;
  Tick change_tick_;
};

// One prepared removal of one bundle from entities of one source archetype.
class BundleRemover {
 public:
  // Absent when the removal changes nothing (or, with `require_all`, when the
  // source lacks a component of the bundle). A created target archetype
  // queues one ArchetypeCreated trigger.
  [[nodiscard]] static std::optional<BundleRemover> new_with_id(World& world, ArchetypeId source,
                                                                BundleId bundle, bool require_all = false);
  // The remover along `removal`, the source's cached removal of the bundle.
  BundleRemover(World& world, ArchetypeId source, const ArchetypeAfterBundleRemove& removal, BundleId bundle) noexcept
      : world_(&world), source_(source), bundle_(bundle), removal_(&removal) {}

  // Removes the bundle's components from `entity`: Replace and Remove
  // dispatch, removed-component messages, then the move. `before_move` runs
  // after the dispatch, while the values are still in place.
  EntityPlacement remove(Entity entity, EntityPlacement placement, BeforeRemoveMove before_move = {});

  void set_relationship_hook_mode(RelationshipHookMode mode) noexcept { mode_ = mode; }
  [[nodiscard]] ArchetypeId target() const noexcept { return removal_->archetype_id; }

 private:
  World* world_;
  ArchetypeId source_;
  BundleId bundle_;
  // The source's cached removal; archetypes do not change while the remover
  // lives, so it stays put.
  const ArchetypeAfterBundleRemove* removal_;
  RelationshipHookMode mode_ = RelationshipHookMode::Run;
};

}  // namespace kelvra_ecs
