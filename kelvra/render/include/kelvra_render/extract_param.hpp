#pragma once

// `Extract<P>`: the system parameter through which a system of the render world reads the main
// world while it is lent as `MainWorld`.
//
//   void extract_time(Commands commands, Extract<Res<Time>> time) {
//     commands.insert_resource(*time);                  // a copy of the main world's Time
//   }
//   void extract_lights(Commands commands, Extract<Query<std::tuple<Entity, const Light&>>> lights) {
//     for (auto [entity, light] : lights->iter()) ...
//   }
//   void extract_settings(Extract<std::optional<Res<Settings>>> settings) {
//     if (settings) use(settings->get());
//   }
//
// The system runs under the render world's ticks; P is fetched from the main world under ticks of
// its own, kept per parameter, so change detection inside P spans from this parameter's previous
// fetch to now in main-world time. P must only read: the main world is shared by every extract
// system running at the same time.

#include "kelvra_render/main_world.hpp"

#include <kelvra_ecs/system/param_set.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>

#include <platform/base/expected.hpp>

#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_render {

namespace extract_param_detail {

template <class P>
inline constexpr bool IS_PARAM_SET = false;
template <class... P>
inline constexpr bool IS_PARAM_SET<kelvra_ecs::ParamSet<P...>> = true;
template <class P>
inline constexpr bool IS_RANGE = requires(P& item) {
  item.begin();
  item.end();
};

// The lent main world, taken for modification: building an inner state registers P's types in
// it. Aborts with the world's missing-resource message when the render world has no `MainWorld`.
[[nodiscard]] kelvra_ecs::World& main_world_for_init(kelvra_ecs::World& render_world);
[[nodiscard]] kelvra_ecs::ComponentId register_main_world(kelvra_ecs::World& render_world);
// Adds the main-world access of one Extract parameter of the system to the render world's
// `MainWorldReads`.
void record_main_world_reads(kelvra_ecs::World& render_world, const kelvra_ecs::SystemMetadata& meta,
                             const kelvra_ecs::FilteredAccessSet& main_world_access);
// One shared read of `MainWorld`; aborts when the system already writes it.
void claim_main_world_read(kelvra_ecs::ComponentId id, const kelvra_ecs::SystemMetadata& meta,
                           kelvra_ecs::FilteredAccessSet& access);
// The lent main world, or the validation failure "`MainWorld` resource does not exist".
[[nodiscard]] platform::base::Expected<kelvra_ecs::UnsafeWorldCell, kelvra_ecs::SystemParamValidationError>
find_main_world(kelvra_ecs::ComponentId id, kelvra_ecs::UnsafeWorldCell render_world);
// The lent main world; aborts with the "Resource requested by" message when it is gone.
[[nodiscard]] kelvra_ecs::UnsafeWorldCell fetch_main_world(kelvra_ecs::ComponentId id,
                                                           kelvra_ecs::UnsafeWorldCell render_world,
                                                           const kelvra_ecs::SystemMetadata& meta);
// The lent main world, null when the render world holds none: the check every extract parameter
// makes twice a run, inline; the two above give the failures.
[[nodiscard]] inline kelvra_ecs::World* lent_main_world(kelvra_ecs::ComponentId id,
                                                        kelvra_ecs::UnsafeWorldCell render_world) noexcept {
  kelvra_ecs::ResourceData<true>* data = kelvra_ecs::system_param_detail::present_resource(id, render_world);
  return data != nullptr ? &static_cast<const MainWorld*>(data->get_data())->get() : nullptr;
}

}  // namespace extract_param_detail

// What the extract systems read in the main world. A system's access set in the render world holds
// only a read of `MainWorld`; the reads behind it, claimed by each Extract parameter's inner
// parameter against the main world, are kept here as the parameter's state is built: one entry a
// parameter, with the type of its system (`SystemBase::type_id`) and main-world component and
// resource ids.
struct MainWorldReads {
  struct Entry {
    kelvra_ecs::TypeId system;
    kelvra_ecs::FilteredAccessSet access;
  };
  std::vector<Entry> entries;
};

// What may go inside Extract: a parameter that only reads (no ResMut, no query with a Mut term,
// no Commands or other writer), and not a ParamSet, which read-only parameters never need: take
// one Extract per parameter.
template <class P>
concept ExtractableParam = kelvra_ecs::ReadOnlySystemParam<P> && !extract_param_detail::IS_PARAM_SET<P>;

// P's item as fetched from the main world; use it as that item. `get()` is the item itself;
// `*extract` and `extract->` act as on the item where it has those operators (a resource: its
// value; an optional resource: the view) and reach the item itself where it has none (a query:
// `extract->iter()`); a range item is iterated directly, and an item that tests as a bool (an
// optional resource) does so here too.
template <ExtractableParam P>
class Extract {
 public:
  using Item = P;

  explicit Extract(P item) noexcept(std::is_nothrow_move_constructible_v<P>) : item_(std::move(item)) {}

  [[nodiscard]] P& get() noexcept { return item_; }
  [[nodiscard]] const P& get() const noexcept { return item_; }
  [[nodiscard]] P into_inner() && noexcept(std::is_nothrow_move_constructible_v<P>) {
    return std::move(item_);
  }

  [[nodiscard]] decltype(auto) operator*() {
    if constexpr (requires { *item_; }) {
      return *item_;
    } else {
      return (item_);
    }
  }
  [[nodiscard]] decltype(auto) operator*() const {
    if constexpr (requires { *item_; }) {
      return *item_;
    } else {
      return (item_);
    }
  }
  [[nodiscard]] decltype(auto) operator->() {
    if constexpr (requires { item_.operator->(); }) {
      return (item_);
    } else {
      return &item_;
    }
  }
  [[nodiscard]] decltype(auto) operator->() const {
    if constexpr (requires { item_.operator->(); }) {
      return (item_);
    } else {
      return &item_;
    }
  }

  explicit operator bool() const requires(std::is_constructible_v<bool, const P&>) {
    return static_cast<bool>(item_);
  }

  [[nodiscard]] auto begin() requires(extract_param_detail::IS_RANGE<P>) { return item_.begin(); }
  [[nodiscard]] auto end() requires(extract_param_detail::IS_RANGE<P>) { return item_.end(); }

 private:
  P item_;
};

// The state of one Extract parameter: P's state over the main world with its own last-run tick
// and the main world's identity, and the id of `MainWorld` in the render world.
template <ExtractableParam P>
struct ExtractState {
  kelvra_ecs::SystemState<P> inner_state;
  kelvra_ecs::ComponentId main_world_resource_id;
};

}  // namespace kelvra_render

namespace kelvra_ecs {

// Declares only a shared read of `MainWorld` in the render world: P's own claims concern the main
// world, which every extract system only reads, so any number of them may run at once. Queues no
// work.
template <kelvra_render::ExtractableParam P>
struct SystemParamTraits<kelvra_render::Extract<P>> : SystemParamDefaults {
  using State = kelvra_render::ExtractState<P>;

  // Builds P's state over the lent main world (registering P's types there and checking P's claims
  // against one another), starting one maximum change age behind the main world's change tick.
  [[nodiscard]] static State init_state(World& render_world) {
    // Braces evaluate left to right: the inner state is built before `MainWorld` is registered.
    return State{SystemState<P>(kelvra_render::extract_param_detail::main_world_for_init(render_world)),
                 kelvra_render::extract_param_detail::register_main_world(render_world)};
  }
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World& render_world) {
    kelvra_render::extract_param_detail::claim_main_world_read(state.main_world_resource_id, meta, access);
    kelvra_render::extract_param_detail::record_main_world_reads(render_world, meta, state.inner_state.access());
  }
  // Fails while no main world is lent, then asks P against the main world.
  [[nodiscard]] static ValidationResult validate_param(State& state, const SystemMetadata&,
                                                       UnsafeWorldCell render_world) {
    kelvra_ecs::World* lent =
        kelvra_render::extract_param_detail::lent_main_world(state.main_world_resource_id, render_world);
    if (lent == nullptr) [[unlikely]] {
      auto main_world =
          kelvra_render::extract_param_detail::find_main_world(state.main_world_resource_id, render_world);
      return platform::base::Unexpected(std::move(main_world).error());
    }
    return state.inner_state.validate_param_unsafe(UnsafeWorldCell(*lent));
  }
  // Checks the lent world is the one P's state was built from, takes a main-world tick of its own
  // (an atomic addition, as other extract systems fetch at the same time), brings P's state up to
  // date with the main world's archetypes and fetches P; that tick becomes its last run.
  [[nodiscard]] static kelvra_render::Extract<P> get_param(State& state, const SystemMetadata& meta,
                                                           UnsafeWorldCell render_world, Tick) {
    kelvra_ecs::World* lent =
        kelvra_render::extract_param_detail::lent_main_world(state.main_world_resource_id, render_world);
    const UnsafeWorldCell main_world =
        lent != nullptr ? UnsafeWorldCell(*lent)
                        : kelvra_render::extract_param_detail::fetch_main_world(state.main_world_resource_id,
                                                                                render_world, meta);
    return kelvra_render::Extract<P>(std::get<0>(state.inner_state.get_unsafe(main_world)));
  }
};

}  // namespace kelvra_ecs
