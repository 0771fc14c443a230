#pragma once

// The render-graph vocabulary of the core 2D pipeline, module `kelvra_core_pipeline::core_2d::graph`:
// the sub-graph label `Core2d` that 2D cameras run, and `Node2d`, the labels of its nodes in the
// order its passes run.

#include <cstdint>
#include <string_view>

#include <kelvra_ecs/label/label.hpp>

namespace kelvra_core_pipeline::core_2d::graph {

struct Core2d : kelvra_ecs::RenderSubGraphBase<Core2d> {
  static constexpr std::string_view NAME = "Core2d";
};

struct Node2d : kelvra_ecs::RenderLabelEnumBase<Node2d> {
  enum Variant : std::uint8_t {
    MsaaWriteback,
    StartMainPass,
    MainOpaquePass,
    MainTransparentPass,
    EndMainPass,
    Wireframe,
    StartMainPassPostProcessing,
    Bloom,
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
      "StartMainPass",
      "MainOpaquePass",
      "MainTransparentPass",
      "EndMainPass",
      "Wireframe",
      "StartMainPassPostProcessing",
      "Bloom",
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

}  // namespace kelvra_core_pipeline::core_2d::graph
