#pragma once

// The six render-graph nodes of GPU mesh preprocessing in `Core3d`, each under its `NodePbr` label:
// - `ClearIndirectParametersMetadataNode`: zeroes every phase's per-draw GPU metadata;
// - `EarlyGpuPreprocessNode` ("early_mesh_preprocessing"): for the graph's view and its shadow
//   views, expands and culls the instances of every phase (direct, frustum culling or the early
//   occlusion pass);
// - `LateGpuPreprocessNode` ("late_mesh_preprocessing"): for every occlusion-culled view with a
//   depth prepass, the late pass over the instances the early one queued, sized on the GPU;
// - `EarlyPrepassBuildIndirectParametersNode`, `LatePrepassBuildIndirectParametersNode`,
//   `MainBuildIndirectParametersNode`: reset the batch sets and build the indirect draws of each
//   phase for the early prepass, the late prepass and the main passes.
// Views with `SkipGpuPreprocess` are left alone. A pipeline without an id yet warns each time it is
// met; one still compiling is skipped silently; every node returns success.

#include "kelvra_pbr/render/gpu_preprocess.hpp"

#include <kelvra_render/render_graph/node.hpp>

#include <memory>
#include <string_view>

namespace kelvra_pbr::render::gpu_preprocess {

inline constexpr std::string_view LOG_TARGET = "kelvra_pbr::render::gpu_preprocess";

class ClearIndirectParametersMetadataNode final
    : public kelvra_render::render_graph::NodeBase<ClearIndirectParametersMetadataNode> {
 public:
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;
};

class EarlyGpuPreprocessNode final : public kelvra_render::render_graph::NodeBase<EarlyGpuPreprocessNode> {
 public:
  explicit EarlyGpuPreprocessNode(kelvra_ecs::World& world);
  EarlyGpuPreprocessNode(EarlyGpuPreprocessNode&&) noexcept;
  EarlyGpuPreprocessNode& operator=(EarlyGpuPreprocessNode&&) noexcept;
  ~EarlyGpuPreprocessNode() override;
  [[nodiscard]] static EarlyGpuPreprocessNode from_world(kelvra_ecs::World& world) {
    return EarlyGpuPreprocessNode(world);
  }

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

 private:
  struct States;
  std::unique_ptr<States> states_;
};

class LateGpuPreprocessNode final : public kelvra_render::render_graph::NodeBase<LateGpuPreprocessNode> {
 public:
  explicit LateGpuPreprocessNode(kelvra_ecs::World& world);
  LateGpuPreprocessNode(LateGpuPreprocessNode&&) noexcept;
  LateGpuPreprocessNode& operator=(LateGpuPreprocessNode&&) noexcept;
  ~LateGpuPreprocessNode() override;
  [[nodiscard]] static LateGpuPreprocessNode from_world(kelvra_ecs::World& world) {
    return LateGpuPreprocessNode(world);
  }

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

 private:
  struct States;
  std::unique_ptr<States> states_;
};

class EarlyPrepassBuildIndirectParametersNode final
    : public kelvra_render::render_graph::NodeBase<EarlyPrepassBuildIndirectParametersNode> {
 public:
  explicit EarlyPrepassBuildIndirectParametersNode(kelvra_ecs::World& world);
  EarlyPrepassBuildIndirectParametersNode(EarlyPrepassBuildIndirectParametersNode&&) noexcept;
  EarlyPrepassBuildIndirectParametersNode& operator=(EarlyPrepassBuildIndirectParametersNode&&) noexcept;
  ~EarlyPrepassBuildIndirectParametersNode() override;
  [[nodiscard]] static EarlyPrepassBuildIndirectParametersNode from_world(kelvra_ecs::World& world) {
    return EarlyPrepassBuildIndirectParametersNode(world);
  }

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

 private:
  struct States;
  std::unique_ptr<States> states_;
};

class LatePrepassBuildIndirectParametersNode final
    : public kelvra_render::render_graph::NodeBase<LatePrepassBuildIndirectParametersNode> {
 public:
  explicit LatePrepassBuildIndirectParametersNode(kelvra_ecs::World& world);
  LatePrepassBuildIndirectParametersNode(LatePrepassBuildIndirectParametersNode&&) noexcept;
  LatePrepassBuildIndirectParametersNode& operator=(LatePrepassBuildIndirectParametersNode&&) noexcept;
  ~LatePrepassBuildIndirectParametersNode() override;
  [[nodiscard]] static LatePrepassBuildIndirectParametersNode from_world(kelvra_ecs::World& world) {
    return LatePrepassBuildIndirectParametersNode(world);
  }

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

 private:
  struct States;
  std::unique_ptr<States> states_;
};

class MainBuildIndirectParametersNode final
    : public kelvra_render::render_graph::NodeBase<MainBuildIndirectParametersNode> {
 public:
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;
};

// The shared body of the three build nodes: with `BuildIndirectParametersBindGroups` present, one
// compute pass labelled `label` that, per phase item type, resets the batch sets and builds the
// indexed, then the non-indexed draws with the pipelines of `phase`.
void run_build_indirect_parameters_node(kelvra_render::renderer::RenderContext& render,
                                        const kelvra_ecs::World& world, const PreprocessPhasePipelines& phase,
                                        std::string_view label);

}  // namespace kelvra_pbr::render::gpu_preprocess
