#pragma once

// Erased render assets: render assets whose prepared form is one record type shared by several
// source types (every material type prepares into the same material record), module
// kelvra_render::erased_render_asset.
//
// Each frame `extract_erased_render_asset<A>` folds the source type's asset events into the ids to
// extract, the modified ids and the unused ids, and hands a copy of every source asset still
// present to the render world as this frame's `ExtractedAssets<A>`. Erased render assets keep the
// default asset usage: the source stays in the main world, so extraction always copies.
//
// Then `prepare_erased_assets<A>`, in `RenderSystems::PrepareAssets`, retries what waited from
// earlier frames, drops (and unloads) the prepared forms of unused ids and prepares the newly
// extracted ones into `ErasedRenderAssets<A::ErasedAsset>`, the map shared by every source type of
// that record, keyed by untyped id.
//
// An erased render-asset type A gives, as static members:
//
//   using SourceAsset = ...;         the main-world asset type, copyable
//   using ErasedAsset = ...;         the prepared record shared with the other source types
//   using Param = ...;               the render-world system parameters preparation needs
//   static Expected<ErasedAsset, PrepareAssetError<SourceAsset>> prepare_asset(
//       SourceAsset source, AssetId<SourceAsset> id, Param& params);
//   static void unload_asset(AssetId<SourceAsset> id, Param& params);   optional
//
// `unload_asset` runs when an id becomes unused, for types that hold render-world state of their
// own outside the prepared record (a material's bind-group slot). The types are only named by the
// concept, so `Param` and `ErasedAsset` may be incomplete where it is checked.
//
// Erased assets have no byte length: the per-frame write budget of the typed render assets does
// not hold them back.
//
// Extraction order: ids are extracted in the order of their first added or modified event of the
// frame; preparation keeps that order.

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"

namespace kelvra_render::erased_render_asset {

using kelvra_asset::AssetId;
using kelvra_asset::UntypedAssetId;
using render_asset::PrepareAssetError;

// The signature of A's `prepare_asset`, spelled out so that the concept names the prepared record
// and the parameters without completing them.
template <class A>
using PrepareErasedAssetFn =
    platform::base::Expected<typename A::ErasedAsset, PrepareAssetError<typename A::SourceAsset>> (*)(
        typename A::SourceAsset, AssetId<typename A::SourceAsset>, typename A::Param&);

template <class A>
concept ErasedRenderAsset = requires {
  typename A::SourceAsset;
  typename A::ErasedAsset;
  typename A::Param;
}
&&std::copy_constructible<typename A::SourceAsset>&& requires {
  { &A::prepare_asset } -> std::convertible_to<PrepareErasedAssetFn<A>>;
};

template <ErasedRenderAsset A>
using SourceOf = typename A::SourceAsset;
template <ErasedRenderAsset A>
using ErasedOf = typename A::ErasedAsset;

// Render world: what this frame's extraction handed over. `extracted` in extraction order, each a
// copy of the main world's asset; `added` is exactly its ids; `modified` holds the ids reported
// modified and not unused since; `removed` the ids reported unused. Replaced as a whole by every
// extraction.
template <ErasedRenderAsset A>
struct ExtractedAssets {
  std::vector<std::pair<AssetId<SourceOf<A>>, SourceOf<A>>> extracted;
  render_asset::AssetIdSet<SourceOf<A>> removed;
  render_asset::AssetIdSet<SourceOf<A>> modified;
  render_asset::AssetIdSet<SourceOf<A>> added;
};

// Main world: the extraction's reader of the source type's asset events (its cursor sees every
// event once) and its access to the source assets, built from the main world once.
template <ErasedRenderAsset A>
struct CachedExtractErasedRenderAssetSystemState {
  using State = kelvra_ecs::SystemState<kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<SourceOf<A>>>,
                                        kelvra_ecs::ResMut<kelvra_asset::Assets<SourceOf<A>>>>;
  explicit CachedExtractErasedRenderAssetSystemState(kelvra_ecs::World& main_world) : state(main_world) {}

  State state;
};

// Hands copies of A's added and modified source assets to the render world as this frame's
// `ExtractedAssets<A>`, with the ids that became unused. A removed event alone hands nothing over:
// the render world lets an asset go only once it is unused. An id whose asset is gone from the
// main world by now is skipped. Needs `CachedExtractErasedRenderAssetSystemState<A>` in the main
// world.
template <ErasedRenderAsset A>
void extract_erased_render_asset(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<MainWorld> main_world) {
  using S = SourceOf<A>;
  kelvra_ecs::World& world = main_world.get_mut().get();
  world.resource_scope<CachedExtractErasedRenderAssetSystemState<A>>(
      [&](kelvra_ecs::World& main, CachedExtractErasedRenderAssetSystemState<A>& cached) {
        auto [events, assets] = cached.state.get(main);
        render_asset::AssetIdSet<S> needs_extracting;
        ExtractedAssets<A> out;
        render_asset::fold_asset_events<S>(events.read(), needs_extracting, out.modified, out.removed);
        // Read access only: the main world's assets keep their change ticks.
        const kelvra_asset::Assets<S>& sources = assets.get();
        out.extracted.reserve(needs_extracting.size());
        for (const AssetId<S>& id : needs_extracting) {
          const S* asset = sources.get(id);
          if (asset == nullptr) continue;
          out.extracted.emplace_back(id, *asset);
          out.added.insert(id);
        }
        commands.insert_resource(std::move(out));
      });
}

// ---- Preparation -------------------------------------------------------------------------------

// Render world: the prepared records of every source type that prepares into P, by untyped id.
template <class P>
class ErasedRenderAssets : public render_asset::PreparedAssetMap<UntypedAssetId, P> {};

// Render world: A's source assets whose preparation asked for another try, in the order they were
// put back.
template <ErasedRenderAsset A>
struct PrepareNextFrameAssets {
  std::vector<std::pair<AssetId<SourceOf<A>>, SourceOf<A>>> assets;
};

namespace detail {

// Prepares `source` and stores, keeps waiting or gives up the result.
template <ErasedRenderAsset A>
void prepare_erased_one(AssetId<SourceOf<A>> id, SourceOf<A> source, typename A::Param& params,
                        ErasedRenderAssets<ErasedOf<A>>& render_assets, PrepareNextFrameAssets<A>& waiting) {
  using Error = PrepareAssetError<SourceOf<A>>;
  auto prepared = A::prepare_asset(std::move(source), id, params);
  if (prepared) {
    render_assets.insert(id.untyped(), std::move(*prepared));
    return;
  }
  if (auto* retry = std::get_if<typename Error::RetryNextFrame>(&prepared.error().value)) {
    waiting.assets.emplace_back(id, std::move(retry->source));
  } else if (auto* refused = std::get_if<typename Error::Refused>(&prepared.error().value)) {
    render_asset::detail::report_refused(refused->warning);
  } else {
    render_asset::detail::report_bind_group_failure(
        kelvra_ecs::full_type_name<A>(), std::get<render_resource::AsBindGroupError>(prepared.error().value));
  }
}

}  // namespace detail

// Retries the waiting assets (unless this frame brought a newer copy or made them unused), drops
// and unloads the unused ones, then prepares the newly extracted ones. A new copy takes the old
// prepared record out first, so an asset that now waits or fails has none.
template <ErasedRenderAsset A>
void prepare_erased_assets(kelvra_ecs::ResMut<ExtractedAssets<A>> extracted_assets,
                           kelvra_ecs::ResMut<ErasedRenderAssets<ErasedOf<A>>> render_assets,
                           kelvra_ecs::ResMut<PrepareNextFrameAssets<A>> prepare_next_frame,
                           typename A::Param params) {
  using S = SourceOf<A>;
  ExtractedAssets<A>& extracted = extracted_assets.get_mut();
  PrepareNextFrameAssets<A>& waiting = prepare_next_frame.get_mut();

  std::vector<std::pair<AssetId<S>, S>> queued = std::exchange(waiting.assets, {});
  for (auto& [id, source] : queued) {
    if (extracted.removed.contains(id) || extracted.added.contains(id)) continue;
    detail::prepare_erased_one<A>(id, std::move(source), params, render_assets.get_mut(), waiting);
  }

  for (const AssetId<S>& id : extracted.removed) {
    render_assets.get_mut().remove(id.untyped());
    if constexpr (requires { A::unload_asset(id, params); }) A::unload_asset(id, params);
  }
  extracted.removed.clear();

  for (auto& [id, source] : extracted.extracted) {
    render_assets.get_mut().remove(id.untyped());
    detail::prepare_erased_one<A>(id, std::move(source), params, render_assets.get_mut(), waiting);
  }
  extracted.extracted.clear();
}


// Orders `config` after A's prepare system and adds it to `Render`.
template <ErasedRenderAsset A>
void register_after(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config) {
  render_app.add_systems(Render{},
                         std::move(config).after(kelvra_ecs::system_type_set<&prepare_erased_assets<A>>()));
}

// Installs erased render asset A: the cached extraction state in the main world and, with a render
// sub-app, A's extracted and waiting lists, its extraction (in `AssetExtractionSystems`) and its
// prepare system (in `RenderSystems::PrepareAssets`, ordered by AFTER). The shared
// `ErasedRenderAssets` of A's record is created at finish. Resources already present stay.
template <ErasedRenderAsset A, class AFTER = void>
struct ErasedRenderAssetPlugin : kelvra_app::PluginBase<ErasedRenderAssetPlugin<A, AFTER>> {
  [[nodiscard]] std::string name() const override {
    return render_asset::detail::plugin_name_of<A, AFTER>("kelvra_render::erased_render_asset::ErasedRenderAssetPlugin");
  }

  void build(kelvra_app::App& app) override {
    kelvra_ecs::World& main = app.world();
    main.register_resource<CachedExtractErasedRenderAssetSystemState<A>>();
    if (!main.contains_resource<CachedExtractErasedRenderAssetSystemState<A>>())
      main.insert_resource(CachedExtractErasedRenderAssetSystemState<A>(main));

    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    kelvra_ecs::World& render = render_app->world();
    render.init_resource<ExtractedAssets<A>>();
    render.init_resource<PrepareNextFrameAssets<A>>();
    render_app->add_systems(ExtractSchedule{},
                            kelvra_ecs::into_configs(kelvra_ecs::into_system<&extract_erased_render_asset<A>>())
                                .in_set(AssetExtractionSystems{}));
    ErasedRenderAssetDependency<AFTER>::register_system(
        *render_app, kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_erased_assets<A>>())
                         .in_set(RenderSystems(RenderSystems::PrepareAssets)));
  }

  void finish(kelvra_app::App& app) override {
    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    render_app->world().init_resource<ErasedRenderAssets<ErasedOf<A>>>();
  }
};

}  // namespace kelvra_render::erased_render_asset
