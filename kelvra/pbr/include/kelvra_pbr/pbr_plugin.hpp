#pragma once

#include <kelvra_app/plugin.hpp>

#include <cstdint>

namespace kelvra_pbr {

// The root plugin of the physically based 3D renderer, holding its switches.
// A default-constructed value has the three switches on and no debug bits.
//
// Stand-in: it holds the settings only, and its build adds nothing. No
// standard material, shader library, sub-plugins, light or cluster systems
// exist, and the switches are read by nothing.
struct PbrPlugin : kelvra_app::PluginBase<PbrPlugin> {
  // The prepass switch of the standard material.
  bool standard_prepass = true;
  // Whether the deferred lighting pass is added.
  bool deferred_lighting_pass = true;
  // Whether meshes are built on the GPU.
  bool gpu_mesh_building = true;
  // Renderer debug bit flags, handed on unchanged to the mesh and material
  // plugins; a plain byte until the renderer's debug-bit set exists.
  std::uint8_t debug_bits = 0;

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr
