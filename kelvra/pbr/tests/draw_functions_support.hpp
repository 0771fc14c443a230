#pragma once

// The draw-function registries the core 3D plugin makes in the render world, for test apps that
// add the material or prepass plugins without it.

#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/phase_items.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_phase/draw.hpp>

namespace kelvra_pbr::draw_functions_support {

// The registries of the four main 3D phases and of the four prepass and deferred phases.
inline void insert_3d_draw_functions(kelvra_ecs::World& render_world) {
  using kelvra_render::render_phase::DrawFunctions;
  namespace core_3d = kelvra_core_pipeline::core_3d;
  render_world.insert_resource(DrawFunctions<core_3d::Opaque3d>{});
  render_world.insert_resource(DrawFunctions<core_3d::AlphaMask3d>{});
  render_world.insert_resource(DrawFunctions<core_3d::Transmissive3d>{});
  render_world.insert_resource(DrawFunctions<core_3d::Transparent3d>{});
  render_world.insert_resource(DrawFunctions<kelvra_core_pipeline::prepass::Opaque3dPrepass>{});
  render_world.insert_resource(DrawFunctions<kelvra_core_pipeline::prepass::AlphaMask3dPrepass>{});
  render_world.insert_resource(DrawFunctions<kelvra_core_pipeline::deferred::Opaque3dDeferred>{});
  render_world.insert_resource(DrawFunctions<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>{});
}

}  // namespace kelvra_pbr::draw_functions_support
