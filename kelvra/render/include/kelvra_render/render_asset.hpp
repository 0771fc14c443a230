#pragma once

// Render assets: the render-world forms of main-world assets (a GPU image of an `Image`, a render
// mesh of a `Mesh`), module kelvra_render::render_asset.
//
// Each frame `extract_render_asset<A>` folds the source type's asset events into changed and
// unused ids and hands every changed asset whose usage includes the render world to the render
// world (moved when only the render world uses it, else copied) as `ExtractedAssets<A>`. Then
// `prepare_assets<A>`, in `RenderSystems::PrepareAssets`, retries what waited from earlier frames,
// drops the prepared forms of unused assets and prepares the newly extracted ones into
// `RenderAssets<A>`, within the optional byte budget of `RenderAssetBytesPerFrame`.
//
// A render-asset type A gives, as static members:
//
//   using SourceAsset = ...;        the main-world asset type, copyable
//   using Param = StaticParams<...>; the render-world parameters preparation needs
//   static kelvra_asset::RenderAssetUsages asset_usage(const SourceAsset&);
//   static std::optional<std::size_t> byte_len(const SourceAsset&);    optional: none when absent
//   static platform::base::Expected<A, PrepareAssetError<SourceAsset>> prepare_asset(
//       SourceAsset source, kelvra_asset::AssetId<SourceAsset> id, Param& params, const A* previous);
//
// `previous` is the prepared form held for the same id (or just taken out of `RenderAssets<A>`
// when the asset was extracted again), for implementations that reuse or copy from it.
//
// Extraction order: ids leave the changed set in the order of their first added or modified event
// of the frame, so the budget holds back the assets changed last.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/as_bind_group_error.hpp"
#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"
#include "platform/base/index_map.hpp"

namespace kelvra_render::render_asset {

using kelvra_asset::AssetId;
using kelvra_asset::RenderAssetUsages;

// ---- Parameter groups --------------------------------------------------------------------------

// System parameters fetched together as one parameter: each member claims its access as if it were
// a parameter of the system itself.
template <kelvra_ecs::SystemParam... P>
class StaticParams {
 public:
  explicit StaticParams(std::tuple<P...> items) noexcept : items_(std::move(items)) {}

  template <std::size_t I>
  [[nodiscard]] auto& get() noexcept {
    return std::get<I>(items_);
  }

 private:
  std::tuple<P...> items_;
};

}  // namespace kelvra_render::render_asset

namespace kelvra_ecs {

template <SystemParam... P>
struct SystemParamTraits<kelvra_render::render_asset::StaticParams<P...>> : SystemParamDefaults {
  static constexpr bool READ_ONLY = (SystemParamTraits<P>::READ_ONLY && ...);
  using State = std::tuple<SystemParamState<P>...>;

  [[nodiscard]] static State init_state(World& world) {
    return State{SystemParamTraits<P>::init_state(world)...};
  }
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World& world) {
    each(state,
         [&]<class T>(auto& member) { SystemParamTraits<T>::init_access(member, meta, access, world); });
  }
  [[nodiscard]] static ValidationResult validate_param(State& state, const SystemMetadata& meta,
                                                       UnsafeWorldCell world) {
    ValidationResult result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((result = SystemParamTraits<P>::validate_param(std::get<I>(state), meta, world),
              result.has_value()) &&
             ...);
    }
    (std::index_sequence_for<P...>{});
    return result;
  }
  [[nodiscard]] static kelvra_render::render_asset::StaticParams<P...> get_param(State& state,
                                                                                 const SystemMetadata& meta,
                                                                                 UnsafeWorldCell world,
                                                                                 Tick this_run) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      // Braces fetch the members in declaration order.
      return kelvra_render::render_asset::StaticParams<P...>(
          std::tuple<P...>{SystemParamTraits<P>::get_param(std::get<I>(state), meta, world, this_run)...});
    }
    (std::index_sequence_for<P...>{});
  }
  static void apply(State& state, const SystemMetadata& meta, World& world) {
    each(state, [&]<class T>(auto& member) { SystemParamTraits<T>::apply(member, meta, world); });
  }
  static void queue(State& state, const SystemMetadata& meta, DeferredWorld world) {
    each(state, [&]<class T>(auto& member) { SystemParamTraits<T>::queue(member, meta, world); });
  }

 private:
  template <class F>
  static void each(State& state, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (f.template operator()<P>(std::get<I>(state)), ...); }
    (std::index_sequence_for<P...>{});
  }
};

}  // namespace kelvra_ecs

namespace kelvra_render::render_asset {

// ---- The interface -----------------------------------------------------------------------------

// Why `prepare_asset` made nothing: `RetryNextFrame` gives the source back, to be tried again next
// frame; `AsBindGroupError` gives the asset up; `Refused` gives it up because the device cannot
// hold what it asks for (a texture or buffer past the device's limits), with the warning that
// names it. A given-up asset is tried again when a later change extracts it anew; until then its
// users find no prepared form for it, as for one not prepared yet.
template <class S>
struct PrepareAssetError {
  struct RetryNextFrame {
    S source;
  };
  struct Refused {
    std::string warning;
  };
  std::variant<RetryNextFrame, render_resource::AsBindGroupError, Refused> value;

  [[nodiscard]] static PrepareAssetError retry_next_frame(S source) {
    return PrepareAssetError{RetryNextFrame{std::move(source)}};
  }
  [[nodiscard]] static PrepareAssetError as_bind_group_error(render_resource::AsBindGroupError error) {
    return PrepareAssetError{std::move(error)};
  }
  [[nodiscard]] static PrepareAssetError refused(std::string warning) {
    return PrepareAssetError{Refused{std::move(warning)}};
  }
};

template <class A>
concept RenderAsset = requires {
  typename A::SourceAsset;
  typename A::Param;
}
&&std::copy_constructible<typename A::SourceAsset>&& requires(const typename A::SourceAsset& source,
                                                              typename A::SourceAsset value,
                                                              AssetId<typename A::SourceAsset> id,
                                                              typename A::Param& params, const A* previous) {
  { A::asset_usage(source) } -> std::same_as<RenderAssetUsages>;
  {
    A::prepare_asset(std::move(value), id, params, previous)
    } -> std::same_as<platform::base::Expected<A, PrepareAssetError<typename A::SourceAsset>>>;
};

template <RenderAsset A>
using SourceOf = typename A::SourceAsset;

// The bytes preparing `source` writes to the GPU; none (not budgeted) when A does not say.
template <RenderAsset A>
[[nodiscard]] std::optional<std::size_t> byte_len_of(const SourceOf<A>& source) {
  if constexpr (requires { A::byte_len(source); }) {
    return A::byte_len(source);
  } else {
    return std::nullopt;
  }
}

// ---- Resources ---------------------------------------------------------------------------------

template <class S>
using AssetIdSet = platform::base::IndexSet<AssetId<S>>;

// Prepared forms by key: the map behind `RenderAssets` and the erased render assets' shared map.
template <class K, class V>
class PreparedAssetMap {
 public:
  using Id = K;

  [[nodiscard]] const V* get(const K& id) const {
    auto it = assets_.find(id);
    return it == assets_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] V* get_mut(const K& id) {
    auto it = assets_.find(id);
    return it == assets_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] bool contains(const K& id) const { return assets_.contains(id); }
  // Stores `value` for `id`; an earlier value is dropped.
  void insert(const K& id, V value) { assets_.insert_or_assign(id, std::move(value)); }
  // Takes the value for `id` out.
  std::optional<V> remove(const K& id) {
    auto it = assets_.find(id);
    if (it == assets_.end()) return std::nullopt;
    std::optional<V> out(std::move(it->second));
    assets_.erase(it);
    return out;
  }
  [[nodiscard]] std::size_t size() const noexcept { return assets_.size(); }
  [[nodiscard]] bool empty() const noexcept { return assets_.empty(); }
  // Unordered: for lookups and whole-map work whose order nobody sees.
  [[nodiscard]] auto begin() const { return assets_.begin(); }
  [[nodiscard]] auto end() const { return assets_.end(); }

 private:
  platform::base::HashMap<K, V> assets_;
};

// Render world: the prepared forms, by the source asset's id.
template <RenderAsset A>
class RenderAssets : public PreparedAssetMap<AssetId<SourceOf<A>>, A> {};

// Render world: what this frame's extraction handed over. `extracted` in extraction order;
// `added` is exactly its ids; `modified` holds the ids reported modified and not unused since;
// `removed` the ids reported unused. Replaced as a whole by every extraction.
template <RenderAsset A>
struct ExtractedAssets {
  std::vector<std::pair<AssetId<SourceOf<A>>, SourceOf<A>>> extracted;
  AssetIdSet<SourceOf<A>> removed;
  AssetIdSet<SourceOf<A>> modified;
  AssetIdSet<SourceOf<A>> added;
};

// Render world: the source assets waiting for a later frame (budget or retry), in the order they
// were put back.
template <RenderAsset A>
struct PrepareNextFrameAssets {
  std::vector<std::pair<AssetId<SourceOf<A>>, SourceOf<A>>> assets;
};

// Main world: the extraction's reader of A's asset events (its cursor sees every event once) and
// its access to A's asset storage, built from the main world once.
template <RenderAsset A>
struct CachedExtractRenderAssetSystemState {
  using State = kelvra_ecs::SystemState<kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<SourceOf<A>>>,
                                        kelvra_ecs::ResMut<kelvra_asset::Assets<SourceOf<A>>>>;
  explicit CachedExtractRenderAssetSystemState(kelvra_ecs::World& main_world) : state(main_world) {}

  State state;
};

// Main world: the budget of bytes written to the GPU per frame by budgeted preparations; none is
// unlimited (the default).
struct RenderAssetBytesPerFrame {
  std::optional<std::size_t> max_bytes;

  [[nodiscard]] static RenderAssetBytesPerFrame limited(std::size_t max_bytes) noexcept {
    return RenderAssetBytesPerFrame{max_bytes};
  }
};

// Render world: the frame's copy of the budget and the budgeted bytes written so far. The count is
// shared by every render-asset type and added to with relaxed atomics, so prepare systems running
// at once may each pass the check before either adds: the budget is exact within one system.
class RenderAssetBytesPerFrameLimiter {
 public:
  RenderAssetBytesPerFrameLimiter() = default;
  RenderAssetBytesPerFrameLimiter(const RenderAssetBytesPerFrameLimiter& other) noexcept
      : max_bytes(other.max_bytes), bytes_written_(other.bytes_written()) {}
  RenderAssetBytesPerFrameLimiter& operator=(const RenderAssetBytesPerFrameLimiter& other) noexcept {
    max_bytes = other.max_bytes;
    bytes_written_.store(other.bytes_written(), std::memory_order_relaxed);
    return *this;
  }

  std::optional<std::size_t> max_bytes;

  [[nodiscard]] std::size_t bytes_written() const noexcept {
    return bytes_written_.load(std::memory_order_relaxed);
  }
  // Whether a limit is set and the bytes written reached it.
  [[nodiscard]] bool exhausted() const noexcept { return max_bytes && bytes_written() >= *max_bytes; }
  // Counts `bytes` written, when a limit is set.
  void write_bytes(std::size_t bytes) const noexcept {
    if (max_bytes && bytes != 0) bytes_written_.fetch_add(bytes, std::memory_order_relaxed);
  }
  // Back to 0 for the next frame, when a limit is set.
  void reset() noexcept {
    if (max_bytes) bytes_written_.store(0, std::memory_order_relaxed);
  }

 private:
  mutable std::atomic<std::size_t> bytes_written_{0};
};

// ---- Labels and dependencies -------------------------------------------------------------------

// The set of every render-asset extraction system.
struct AssetExtractionSystems : kelvra_ecs::SystemSetBase<AssetExtractionSystems> {
  static constexpr std::string_view NAME = "AssetExtractionSystems";
};

// What a render asset's prepare system is ordered after, as it is added to `Render`:
// `RenderAssetDependency<void>` adds it unordered; a type D with a static `register_system`
// (sub-app, configs) decides itself; any other render-asset type D orders it after D's prepare
// system (`register_after<D>`).
template <class D>
struct RenderAssetDependency {
  static void register_system(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config);
};

template <>
struct RenderAssetDependency<void> {
  static void register_system(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config);
};

namespace detail {

// "{type} Bind group construction failed: {error}" at error level.
void report_bind_group_failure(std::string_view type_path, const render_resource::AsBindGroupError& error);
// "{type} write budget exhausted with {remaining} assets remaining (wrote {wrote})" at debug level.
void report_budget_exhausted(std::string_view type_path, std::size_t remaining, std::size_t wrote);
// The warning of an asset the device refused.
void report_refused(std::string_view warning);
// A render-asset plugin's name: its full type path `plugin_path<asset, dependency>`, without an
// empty dependency.
[[nodiscard]] std::string plugin_name(std::string_view plugin_path, std::string_view asset_type_path,
                                      std::string_view dependency_type_path);
template <class A, class AFTER>
[[nodiscard]] std::string plugin_name_of(std::string_view plugin_path) {
  if constexpr (std::is_void_v<AFTER>) {
    return plugin_name(plugin_path, kelvra_ecs::full_type_name<A>(), {});
  } else {
    return plugin_name(plugin_path, kelvra_ecs::full_type_name<A>(), kelvra_ecs::full_type_name<AFTER>());
  }
}

}  // namespace detail

// ---- Systems -----------------------------------------------------------------------------------

// Folds one frame's asset events of S: added and modified ids are to be extracted (modified ones
// also listed as modified), an unused id leaves both and is listed as removed; a plain removal and
// a finished load change nothing. Ids keep the order of their first event.
template <class S, class Events>
void fold_asset_events(Events&& events, AssetIdSet<S>& needs_extracting, AssetIdSet<S>& modified,
                       AssetIdSet<S>& removed) {
  for (const kelvra_asset::AssetEvent<S>& event : events) {
    switch (event.kind) {
      case kelvra_asset::AssetEventKind::Added:
        needs_extracting.insert(event.id);
        break;
      case kelvra_asset::AssetEventKind::Modified:
        needs_extracting.insert(event.id);
        modified.insert(event.id);
        break;
      case kelvra_asset::AssetEventKind::Unused:
        needs_extracting.shift_remove(event.id);
        modified.shift_remove(event.id);
        removed.insert(event.id);
        break;
      case kelvra_asset::AssetEventKind::Removed:
      case kelvra_asset::AssetEventKind::LoadedWithDependencies:
        break;
    }
  }
}

// Hands A's changed source assets to the render world as this frame's `ExtractedAssets<A>`.
template <RenderAsset A>
void extract_render_asset(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<MainWorld> main_world) {
  using S = SourceOf<A>;
  kelvra_ecs::World& world = main_world.get_mut().get();
  world.resource_scope<CachedExtractRenderAssetSystemState<A>>(
      [&](kelvra_ecs::World& main, CachedExtractRenderAssetSystemState<A>& cached) {
        auto [events, assets] = cached.state.get(main);
        AssetIdSet<S> needs_extracting;
        ExtractedAssets<A> out;
        fold_asset_events<S>(events.read(), needs_extracting, out.modified, out.removed);
        out.extracted.reserve(needs_extracting.size());
        for (const AssetId<S>& id : needs_extracting) {
          const S* asset = assets.get().get(id);
          if (asset == nullptr) continue;
          const RenderAssetUsages usage = A::asset_usage(*asset);
          if (!usage.contains(RenderAssetUsages::RENDER_WORLD)) continue;
          if (usage == RenderAssetUsages::RENDER_WORLD) {
            std::optional<S> moved = assets.get_mut().remove(id);
            if (!moved) continue;
            out.extracted.emplace_back(id, std::move(*moved));
          } else {
            out.extracted.emplace_back(id, *asset);
          }
          out.added.insert(id);
        }
        commands.insert_resource(std::move(out));
      });
}

namespace detail {

// Prepares `source` and stores, keeps waiting or gives up the result; answers whether it was stored.
template <RenderAsset A>
bool prepare_one(AssetId<SourceOf<A>> id, SourceOf<A> source, std::optional<std::size_t> size,
                 typename A::Param& params, const A* previous, RenderAssets<A>& render_assets,
                 PrepareNextFrameAssets<A>& waiting, const RenderAssetBytesPerFrameLimiter& limiter) {
  auto prepared = A::prepare_asset(std::move(source), id, params, previous);
  if (prepared) {
    render_assets.insert(id, std::move(*prepared));
    limiter.write_bytes(size.value_or(0));
    return true;
  }
  if (auto* retry =
          std::get_if<typename PrepareAssetError<SourceOf<A>>::RetryNextFrame>(&prepared.error().value)) {
    waiting.assets.emplace_back(id, std::move(retry->source));
  } else if (auto* refused =
                 std::get_if<typename PrepareAssetError<SourceOf<A>>::Refused>(&prepared.error().value)) {
    report_refused(refused->warning);
  } else {
    report_bind_group_failure(kelvra_ecs::full_type_name<A>(),
                              std::get<render_resource::AsBindGroupError>(prepared.error().value));
  }
  return false;
}

}  // namespace detail

// Retries the waiting assets, drops the unused ones' prepared forms, then prepares the newly
// extracted ones, within the byte budget.
template <RenderAsset A>
void prepare_assets(kelvra_ecs::ResMut<ExtractedAssets<A>> extracted_assets,
                    kelvra_ecs::ResMut<RenderAssets<A>> render_assets,
                    kelvra_ecs::ResMut<PrepareNextFrameAssets<A>> prepare_next_frame,
                    typename A::Param params, kelvra_ecs::Res<RenderAssetBytesPerFrameLimiter> limiter) {
  using S = SourceOf<A>;
  ExtractedAssets<A>& extracted = extracted_assets.get_mut();
  PrepareNextFrameAssets<A>& waiting = prepare_next_frame.get_mut();
  const RenderAssetBytesPerFrameLimiter& budget = limiter.get();
  std::size_t wrote = 0;

  std::vector<std::pair<AssetId<S>, S>> queued = std::exchange(waiting.assets, {});
  for (auto& [id, source] : queued) {
    if (extracted.removed.contains(id) || extracted.added.contains(id)) continue;
    const std::optional<std::size_t> size = byte_len_of<A>(source);
    if (size && budget.exhausted()) {
      waiting.assets.emplace_back(id, std::move(source));
      continue;
    }
    const A* previous = render_assets.get().get(id);
    // The previous form stays stored: a successful preparation replaces it.
    if (detail::prepare_one<A>(id, std::move(source), size, params, previous,
                               render_assets.bypass_change_detection(), waiting, budget)) {
      (void)render_assets.get_mut();
      ++wrote;
    }
  }

  for (const AssetId<S>& id : extracted.removed) {
    render_assets.get_mut().remove(id);
  }
  extracted.removed.clear();

  for (auto& [id, source] : extracted.extracted) {
    std::optional<A> previous = render_assets.get_mut().remove(id);
    const std::optional<std::size_t> size = byte_len_of<A>(source);
    if (size && budget.exhausted()) {
      waiting.assets.emplace_back(id, std::move(source));
      continue;
    }
    if (detail::prepare_one<A>(id, std::move(source), size, params, previous ? &*previous : nullptr,
                               render_assets.get_mut(), waiting, budget))
      ++wrote;
  }
  extracted.extracted.clear();

  if (budget.exhausted() && !waiting.assets.empty())
    detail::report_budget_exhausted(kelvra_ecs::full_type_name<A>(), waiting.assets.size(), wrote);
}

// The render plugin's installation of the budget: `RenderAssetBytesPerFrame` in the main world
// and, with a render sub-app, the limiter, `extract_render_asset_bytes_per_frame` in
// `ExtractSchedule` (copies the main world's limit every frame) and
// `reset_render_asset_bytes_per_frame` in `RenderSystems::Cleanup` (starts the count at 0 again).
// Resources already present stay.
void install_render_asset_budget(kelvra_app::App& app);

// Orders `config` after A's prepare system and adds it to `Render`.
template <RenderAsset A>
void register_after(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config) {
  render_app.add_systems(Render{},
                         std::move(config).after(kelvra_ecs::system_type_set<&prepare_assets<A>>()));
}

template <class D>
void RenderAssetDependency<D>::register_system(kelvra_app::SubApp& render_app,
                                               kelvra_ecs::SystemConfigs config) {
  if constexpr (requires { D::register_system(render_app, std::move(config)); }) {
    D::register_system(render_app, std::move(config));
  } else {
    register_after<D>(render_app, std::move(config));
  }
}

// ---- The plugin --------------------------------------------------------------------------------

// Installs render asset A: the cached extraction state in the main world and, with a render
// sub-app, A's resources, its extraction and its prepare system (ordered by AFTER).
template <RenderAsset A, class AFTER = void>
struct RenderAssetPlugin : kelvra_app::PluginBase<RenderAssetPlugin<A, AFTER>> {
  [[nodiscard]] std::string name() const override {
    return detail::plugin_name_of<A, AFTER>("kelvra_render::render_asset::RenderAssetPlugin");
  }

  void build(kelvra_app::App& app) override {
    kelvra_ecs::World& main = app.world();
    main.register_resource<CachedExtractRenderAssetSystemState<A>>();
    if (!main.contains_resource<CachedExtractRenderAssetSystemState<A>>())
      main.insert_resource(CachedExtractRenderAssetSystemState<A>(main));

    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    kelvra_ecs::World& render = render_app->world();
    render.init_resource<ExtractedAssets<A>>();
    render.init_resource<RenderAssets<A>>();
    render.init_resource<PrepareNextFrameAssets<A>>();
    render_app->add_systems(ExtractSchedule{},
                            kelvra_ecs::into_configs(kelvra_ecs::into_system<&extract_render_asset<A>>())
                                .in_set(AssetExtractionSystems{}));
    RenderAssetDependency<AFTER>::register_system(
        *render_app, kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_assets<A>>())
                         .in_set(RenderSystems(RenderSystems::PrepareAssets)));
  }
};

}  // namespace kelvra_render::render_asset

// The type-erased twin used by materials: its extraction set and its empty dependency.
namespace kelvra_render::erased_render_asset {

// The set of every erased render-asset extraction system; a label of its own, though it prints
// like the render-asset one.
struct AssetExtractionSystems : kelvra_ecs::SystemSetBase<AssetExtractionSystems> {
  static constexpr std::string_view NAME = "AssetExtractionSystems";
};

template <class D>
struct ErasedRenderAssetDependency {
  static void register_system(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config) {
    D::register_system(render_app, std::move(config));
  }
};

template <>
struct ErasedRenderAssetDependency<void> {
  static void register_system(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config);
};

}  // namespace kelvra_render::erased_render_asset

namespace kelvra_render {
using render_asset::ExtractedAssets;
using render_asset::PrepareAssetError;
using render_asset::PrepareNextFrameAssets;
using render_asset::RenderAssetBytesPerFrame;
using render_asset::RenderAssetBytesPerFrameLimiter;
using render_asset::RenderAssetPlugin;
using render_asset::RenderAssets;
}  // namespace kelvra_render
