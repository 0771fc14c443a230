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
// An erased render-asset type A gives, as members:
//
//   using SourceAsset = ...;   the main-world asset type, copyable
//   using ErasedAsset = ...;   the prepared record shared with the other source types
//
// The preparation step names what it needs on top of these where it lands.
//
// Extraction order: ids are extracted in the order of their first added or modified event of the
// frame.

#include <concepts>
#include <utility>
#include <vector>

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_asset.hpp"

namespace kelvra_render::erased_render_asset {

using kelvra_asset::AssetId;

template <class A>
concept ErasedRenderAsset = requires {
  typename A::SourceAsset;
  typename A::ErasedAsset;
}
&&std::copy_constructible<typename A::SourceAsset>;

template <ErasedRenderAsset A>
using SourceOf = typename A::SourceAsset;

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

}  // namespace kelvra_render::erased_render_asset
