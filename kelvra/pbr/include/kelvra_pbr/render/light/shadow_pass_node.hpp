#pragma once

// The shadow pass nodes of the 3D graph, module kelvra_pbr::render::light: `EarlyShadowPassNode`
// (under `NodePbr::EarlyShadowPass`) and `LateShadowPassNode` (under `NodePbr::LateShadowPass`),
// both ahead of the camera's main passes. Run for a camera view, each walks the view's shadow views
// (`ViewLightEntities`) in list order and, for each one with a shadow phase, queues a command-buffer
// task that records one depth-only pass into the view's shadow-map layer and draws the phase. The
// early node records every such shadow view, the late node only those with `OcclusionCulling`.
//
// Whether a pass clears its layer or loads it is settled when the node runs, in graph and list
// order: the first pass of the frame on a layer clears it to the attachment's clear value, every
// later one (the late pass of the same view among them) loads what is there. A shadow view whose
// phase was dropped records nothing, so its layer keeps what its first user drew. A failing draw
// is logged at error level and the pass still ends; the nodes never fail.

#include "kelvra_pbr/render/light/shadow_views.hpp"

#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/base/expected.hpp>

#include <string_view>
#include <tuple>

namespace kelvra_pbr::render::light {

// The log target of the shadow passes' draw errors.
inline constexpr std::string_view SHADOW_PASS_LOG_TARGET = "kelvra_pbr::render::light";
// The label of every shadow pass's command encoder (and so of its command buffer).
inline constexpr const char* SHADOW_PASS_ENCODER_LABEL = "shadow_pass_command_encoder";

// What both shadow pass nodes share: the cached queries of camera views and shadow views, and the
// run that queues the passes.
class ShadowPassNode {
 public:
  // A camera view's shadow views.
  using MainViewQuery = std::tuple<const ViewLightEntities&>;
  // A shadow view's pass and view, and whether it culls by occlusion in two passes.
  using LightViewQuery =
      std::tuple<const ShadowView&, const kelvra_render::view::ExtractedView&,
                 kelvra_ecs::Has<kelvra_render::experimental::occlusion_culling::OcclusionCulling>>;

  // Builds both query states from `world` (registering their components as needed); the node may
  // only run against that world.
  explicit ShadowPassNode(kelvra_ecs::World& world);
  [[nodiscard]] static ShadowPassNode from_world(kelvra_ecs::World& world) { return ShadowPassNode(world); }

  // Matches the archetypes `world` created since the last update.
  void update(kelvra_ecs::World& world);

  // Queues the passes of the graph's view entity (a camera view): of every shadow view with a
  // phase, or with `late` only of those with `OcclusionCulling`. Skips silently a world without
  // shadow phases, a view without `ViewLightEntities`, shadow views lacking their components and
  // shadow views without a phase (an empty phase still gets its pass). Always succeeds.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world, bool late) const;

 private:
  // Lookups only read the states; they are mutable because a query is built over a non-const state.
  mutable kelvra_ecs::QueryState<MainViewQuery> main_view_query_;
  mutable kelvra_ecs::QueryState<LightViewQuery> light_view_query_;
};

// The first shadow pass of every shadow view of the camera: clears each layer on its frame's first
// use and draws the view's shadow phase.
class EarlyShadowPassNode final : public kelvra_render::render_graph::NodeBase<EarlyShadowPassNode> {
 public:
  explicit EarlyShadowPassNode(kelvra_ecs::World& world) : node_(world) {}
  [[nodiscard]] static EarlyShadowPassNode from_world(kelvra_ecs::World& world) {
    return EarlyShadowPassNode(world);
  }

  [[nodiscard]] const ShadowPassNode& node() const noexcept { return node_; }

  void update(kelvra_ecs::World& world) override { node_.update(world); }
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override {
    return node_.run(graph, render, world, false);
  }

 private:
  ShadowPassNode node_;
};

// The second shadow pass, of the shadow views with `OcclusionCulling` only: loads the early pass's
// depth and draws the phase again.
class LateShadowPassNode final : public kelvra_render::render_graph::NodeBase<LateShadowPassNode> {
 public:
  explicit LateShadowPassNode(kelvra_ecs::World& world) : node_(world) {}
  [[nodiscard]] static LateShadowPassNode from_world(kelvra_ecs::World& world) {
    return LateShadowPassNode(world);
  }

  [[nodiscard]] const ShadowPassNode& node() const noexcept { return node_; }

  void update(kelvra_ecs::World& world) override { node_.update(world); }
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override {
    return node_.run(graph, render, world, true);
  }

 private:
  ShadowPassNode node_;
};

}  // namespace kelvra_pbr::render::light
