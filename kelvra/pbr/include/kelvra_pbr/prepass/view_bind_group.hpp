#pragma once

// The prepass view bind groups, module kelvra_pbr::prepass.
//
// One pair of view groups serves every view of a frame: the views differ only in the dynamic
// offsets bound with them. Every prepass, G-buffer and shadow-caster draw binds one of them at
// group 0 and the empty group at group 1.
//
// - `PrepassViewBindGroup`: the render-world resource holding the three groups.
// - `init_prepass_view_bind_group` (render start-up, after `init_prepass_pipeline`): makes the
//   empty group and inserts the resource with both view groups absent.
// - `prepare_prepass_view_bind_group` (`RenderSystems::PrepareBindGroups`): rebuilds the view groups
//   over this frame's buffers.

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvra_core_pipeline::prepass {
struct PreviousViewUniforms;
struct PreviousViewUniformOffset;
}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_render::globals {
struct GlobalsBuffer;
}  // namespace kelvra_render::globals

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::view {
struct ViewUniforms;
}  // namespace kelvra_render::view

namespace kelvra_render::view::visibility::range {
struct RenderVisibilityRanges;
}  // namespace kelvra_render::view::visibility::range

namespace kelvra_pbr::prepass {

struct PrepassPipeline;

// Group 0 of one view's prepass draws: the group and its dynamic offsets, in binding order.
struct PrepassViewGroupBinding {
  // Absent when the resource does not hold the group the view needs (drawing it is then fatal).
  const kelvra_render::render_resource::BindGroup* group = nullptr;
  std::array<std::uint32_t, 2> offsets{};
  std::uint32_t offset_count = 0;

  [[nodiscard]] std::span<const std::uint32_t> dynamic_offsets() const noexcept {
    return std::span<const std::uint32_t>(offsets.data(), offset_count);
  }
};

// Render-world resource.
struct PrepassViewBindGroup {
  // "prepass_view_motion_vectors_bind_group": bindings 0, 1, 2 and 14. Absent until the first frame
  // with a previous-view buffer.
  std::optional<kelvra_render::render_resource::BindGroup> motion_vectors;
  // "prepass_view_no_motion_vectors_bind_group": bindings 0, 1 and 14. Absent until the first frame
  // with view uniforms, globals and visibility ranges.
  std::optional<kelvra_render::render_resource::BindGroup> no_motion_vectors;
  // "prepass_view_empty_bind_group", without entries.
  kelvra_render::render_resource::BindGroup empty_bind_group;

  // Group 0 of a view: the motion-vector group with the offsets (view, previous view) for a view
  // that has the motion-vector prepass marker and a previous-view offset; the no-motion-vector
  // group with the view offset alone for every other view.
  [[nodiscard]] PrepassViewGroupBinding view_group(
      bool motion_vector_prepass, std::uint32_t view_uniform_offset,
      const kelvra_core_pipeline::prepass::PreviousViewUniformOffset* previous_view_offset) const noexcept;
};

void init_prepass_view_bind_group(kelvra_ecs::Commands commands,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                  kelvra_ecs::Res<PrepassPipeline> pipeline);

// Does nothing (and keeps last frame's groups) while the view uniforms, the globals or the
// visibility ranges have no buffer; keeps last frame's motion-vector group while the previous-view
// uniforms have none.
void prepare_prepass_view_bind_group(
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device, kelvra_ecs::Res<PrepassPipeline> pipeline,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_render::globals::GlobalsBuffer> globals_buffer,
    kelvra_ecs::Res<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> visibility_ranges,
    kelvra_ecs::ResMut<PrepassViewBindGroup> view_bind_groups);

}  // namespace kelvra_pbr::prepass
