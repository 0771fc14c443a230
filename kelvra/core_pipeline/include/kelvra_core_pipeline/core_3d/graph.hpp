#pragma once

// The render-graph vocabulary of the core 3D pipeline, module `kelvra_core_pipeline::core_3d::graph`:
// the sub-graph label `Core3d` that 3D cameras run, and `Node3d`, the labels of its nodes in the
// order its passes run. Other subsystems put their nodes under these labels, or chain nodes of
// their own between two of them. Many labels have no node yet; they only name a place in the chain.

#include <cstdint>
#include <string_view>

#include <kelvra_ecs/label/label.hpp>

namespace kelvra_core_pipeline::core_3d::graph {

struct Core3d : kelvra_ecs::RenderSubGraphBase<Core3d> {
  static constexpr std::string_view NAME = "Core3d";
};

struct Node3d : kelvra_ecs::RenderLabelEnumBase<Node3d> {
  enum Variant : std::uint8_t {
    MsaaWriteback,
    EarlyPrepass,
    EarlyDownsampleDepth,
    LatePrepass,
    EarlyDeferredPrepass,
    LateDeferredPrepass,
    CopyDeferredLightingId,
    EndPrepasses,
    StartMainPass,
    MainOpaquePass,
    MainTransmissivePass,
    MainTransparentPass,
    EndMainPass,
    Wireframe,
    StartMainPassPostProcessing,
    LateDownsampleDepth,
    MotionBlur,
    Taa,
    DlssSuperResolution,
    DlssRayReconstruction,
    Bloom,
    AutoExposure,
    DepthOfField,
    PostProcessing,
    Tonemapping,
    Fxaa,
    Smaa,
    Upscaling,
    ContrastAdaptiveSharpening,
    EndMainPassPostProcessing,
  };
  static constexpr std::string_view NAMES[] = {
      "MsaaWriteback",
      "EarlyPrepass",
      "EarlyDownsampleDepth",
      "LatePrepass",
      "EarlyDeferredPrepass",
      "LateDeferredPrepass",
      "CopyDeferredLightingId",
      "EndPrepasses",
      "StartMainPass",
      "MainOpaquePass",
      "MainTransmissivePass",
      "MainTransparentPass",
      "EndMainPass",
      "Wireframe",
      "StartMainPassPostProcessing",
      "LateDownsampleDepth",
      "MotionBlur",
      "Taa",
      "DlssSuperResolution",
      "DlssRayReconstruction",
      "Bloom",
      "AutoExposure",
      "DepthOfField",
      "PostProcessing",
      "Tonemapping",
      "Fxaa",
      "Smaa",
      "Upscaling",
      "ContrastAdaptiveSharpening",
      "EndMainPassPostProcessing",
  };
  using EnumLabelBase::EnumLabelBase;
};

}  // namespace kelvra_core_pipeline::core_3d::graph
