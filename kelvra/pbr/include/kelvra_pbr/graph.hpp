#pragma once

// The render-graph labels of the renderer's own passes, module `kelvra_pbr::graph`.
//
// `NodePbr` names the twelve nodes the renderer adds to the `Core3d` sub-graph: the early and late
// shadow passes, ambient occlusion, deferred lighting, volumetric fog, the early and late mesh
// preprocessing, screen-space reflections and the four indirect-parameter passes. Each plugin that
// owns one of these nodes adds it under its label and chains it between the core 3D nodes.

#include <kelvra_ecs/label/label.hpp>

#include <cstdint>
#include <string_view>

namespace kelvra_pbr::graph {

struct NodePbr : kelvra_ecs::RenderLabelEnumBase<NodePbr> {
  enum Variant : std::uint8_t {
    EarlyShadowPass,
    LateShadowPass,
    ScreenSpaceAmbientOcclusion,
    DeferredLightingPass,
    VolumetricFog,
    EarlyGpuPreprocess,
    LateGpuPreprocess,
    ScreenSpaceReflections,
    EarlyPrepassBuildIndirectParameters,
    LatePrepassBuildIndirectParameters,
    MainBuildIndirectParameters,
    ClearIndirectParametersMetadata,
  };
  static constexpr std::string_view NAMES[] = {
      "EarlyShadowPass",
      "LateShadowPass",
      "ScreenSpaceAmbientOcclusion",
      "DeferredLightingPass",
      "VolumetricFog",
      "EarlyGpuPreprocess",
      "LateGpuPreprocess",
      "ScreenSpaceReflections",
      "EarlyPrepassBuildIndirectParameters",
      "LatePrepassBuildIndirectParameters",
      "MainBuildIndirectParameters",
      "ClearIndirectParametersMetadata",
  };
  using EnumLabelBase::EnumLabelBase;
};

}  // namespace kelvra_pbr::graph
