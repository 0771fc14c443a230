#pragma once

#include <kelvra_asset/id.hpp>

#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/access.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/storage/archetype.hpp>
#include <kelvra_ecs/storage/ids.hpp>
#include <kelvra_ecs/storage/table.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/unsafe_world_cell.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <platform/base/hash.hpp>
#include <string>
#include <string_view>
#include <platform/base/never_destroyed.hpp>

// Which assets of a type changed, and when, and the query filter that picks
// out entities whose handle component points at one of them:
//
//   void refresh(Query<Entity, AssetChanged<MeshHandle>> meshes) { ... }
//
// The change record of A exists only once a query filters on it; from then on
// A's event system keeps it.
namespace kelvra_asset {

// The change record of asset type A, a world resource: the change tick of
// every asset with an `Added` or `Modified` event since the record exists and
// no `Removed` or `Unused` event since, and the newest of those ticks.
template <class A>
struct AssetChanges {
  platform::base::HashMap<AssetId<A>, kelvra_ecs::Tick> change_ticks;
  kelvra_ecs::Tick newest_change_tick;

  // The asset changed at `tick` (the run tick of the system that published it).
  void insert(AssetId<A> id, kelvra_ecs::Tick tick) {
    newest_change_tick = tick;
    change_ticks.insert_or_assign(id, tick);
  }
  // The asset is gone, or no longer used: it has no change to report.
  void remove(AssetId<A> id) { change_ticks.erase(id); }
  // The tick of the asset's latest change, or null.
  [[nodiscard]] const kelvra_ecs::Tick* get(AssetId<A> id) const {
    auto it = change_ticks.find(id);
    return it == change_ticks.end() ? nullptr : &it->second;
  }
};

// A component that refers to one asset through a handle: names the asset type
// as `Asset` and gives the id its handle points at.
//
//   struct MeshHandle {
//     using Asset = Mesh;
//     Handle<Mesh> handle;
//     AssetId<Mesh> as_asset_id() const { return handle; }
//   };
template <class C>
concept AsAssetId = requires(const C& component) {
  typename C::Asset;
  { component.as_asset_id() } -> std::convertible_to<AssetId<typename C::Asset>>;
};

// Query filter: entities whose component C points at an asset that changed
// (was added or modified) since the querying system last ran. Reads C and the
// change record of C's asset type; creates that record when the query is
// built. A removed record makes the filter match nothing and reports an error
// once per run of the querying system.
template <AsAssetId C>
struct AssetChanged {};

namespace asset_changed_detail {

// `full` with the module path of every type name in it removed:
// "a::B<c::D, e::F>" gives "B<D, F>".
[[nodiscard]] std::string strip_module_paths(std::string_view full);

// Reports, at level error, that the change record is missing for a filter
// over the component of short name `component`.
void report_missing_changes(std::string_view component);

// The short name of C: its reflected short type path, or its C++ name
// without namespaces for a type that is not reflected.
template <class C>
[[nodiscard]] std::string_view component_short_name() {
  if constexpr (kelvra_reflect::HasTypePath<C>) {
    return kelvra_reflect::TypePath<C>::short_type_path();
  } else {
    static const platform::base::NeverDestroyed<std::string> name(strip_module_paths(kelvra_ecs::full_type_name<C>()));
    return name.get();
  }
}

// The run of the querying system that last reported a missing record, so
// that a run iterating or looking up entities several times (or in parallel
// batches) reports once. Holds the run tick plus one bit above it; zero
// before the first report.
class ReportedRun {
 public:
  // True for the first call with `this_run` since a call with another tick.
  [[nodiscard]] bool first_report_in(kelvra_ecs::Tick this_run) const noexcept {
    const std::uint64_t key = (std::uint64_t{1} << 32) | this_run.get();
    return std::atomic_ref<std::uint64_t>(run_).exchange(key, std::memory_order_relaxed) != key;
  }

 private:
  alignas(std::atomic_ref<std::uint64_t>::required_alignment) mutable std::uint64_t run_ = 0;
};

}  // namespace asset_changed_detail

}  // namespace kelvra_asset

namespace kelvra_ecs {

template <kelvra_asset::AsAssetId C>
requires ComponentType<C>
struct QueryFilterTraits<kelvra_asset::AssetChanged<C>> {
  using A = typename C::Asset;
  using Changes = kelvra_asset::AssetChanges<A>;

  struct State {
    ComponentId component;
    // The resource id of the change record.
    ComponentId changes;
    kelvra_asset::asset_changed_detail::ReportedRun reported;
  };

  struct Fetch {
    // Set up only while the filter is active.
    query_detail::ComponentCells<const C, false> cells;
    const Changes* changes = nullptr;
    Tick last_run;
    Tick this_run;
    // The age of `last_run` seen from `this_run`, capped at MAX_TICK_AGE.
    std::uint32_t since_run = 0;
    // Whether any asset of A changed since `last_run`; when not, no entity
    // matches and none is looked at.
    bool active = false;
  };

  // The row test is a map lookup. A table walk tests every row of a block
  // that has a match twice; the archetype walk tests each entity once.
  static constexpr bool IS_DENSE = false;
  static constexpr bool IS_ARCHETYPAL = false;

  static State init_state(World& world) {
    const ComponentId changes = world.init_resource<Changes>();
    const ComponentId component = world.register_component<C>();
    return State{component, changes, {}};
  }
  static void update_component_access(const State& state, FilteredAccess& access) {
    access.add_component_read(state.component);
    access.add_resource_read(state.changes);
  }
  template <class Contains>
  static bool matches_component_set(const State& state, const Contains& contains) {
    return contains(state.component);
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& state, Tick last_run, Tick this_run) {
    const std::uint32_t age = this_run.elapsed_since(last_run);
    Fetch fetch{{}, nullptr, last_run, this_run, age < MAX_TICK_AGE ? age : MAX_TICK_AGE, false};
    const std::optional<ValueWithTicks> found = world.get_resource_by_id(state.changes);
    if (!found) {
      if (state.reported.first_report_in(this_run)) {
        kelvra_asset::asset_changed_detail::report_missing_changes(
            kelvra_asset::asset_changed_detail::component_short_name<C>());
      }
      return fetch;
    }
    fetch.changes = static_cast<const Changes*>(found->value);
    fetch.active = fetch.changes->newest_change_tick.is_more_recent(last_run, this_run);
    if (fetch.active) fetch.cells.init(world, state.component);
    return fetch;
  }
  static void set_table(Fetch& fetch, const State& state, Table& table) noexcept {
    if (fetch.active) fetch.cells.set_table(state.component, table);
  }
  static void set_archetype(Fetch& fetch, const State& state, const Archetype&, Table& table) noexcept {
    set_table(fetch, state, table);
  }
  static bool filter_fetch(const Fetch& fetch, Entity entity, std::size_t row) {
    if (!fetch.active) return false;
    const C& component = *fetch.cells.at(entity, row).value;
    const kelvra_asset::AssetId<A> id = component.as_asset_id();
    const Tick* changed = fetch.changes->get(id);
    return changed != nullptr && fetch.since_run > fetch.this_run.elapsed_since(*changed);
  }
};

}  // namespace kelvra_ecs
