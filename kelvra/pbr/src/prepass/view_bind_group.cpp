/*
 * Builds the bind groups through which prepass draws read view data, and picks one for a view
 * along with its dynamic offsets. The init system stores an empty group and leaves the two view
 * groups unset; the prepare system fills them once their buffers have bindings. All views share
 * these groups and differ only in their offsets.
 */
#include "kelvra_pbr/prepass/view_bind_group.hpp"

#include "kelvra_pbr/prepass/pipeline.hpp"

#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>

#include <utility>
#include <vector>

namespace kelvra_pbr::prepass {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

namespace {

rr::BindGroup prepass_view_group(const kelvra_render::renderer::RenderDevice& device, const char* label,
                                 const rr::BindGroupLayout& layout, std::vector<gpu::BindGroupEntry> entries) {
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = label;
  descriptor.layout = layout.value;
  descriptor.entries = std::move(entries);
  return rr::BindGroup(device.gpu_device().create_bind_group(descriptor));
}

}  // namespace

// The offset count has to fit the chosen group: view offset 256 and previous offset 512 give
// offsets {256, 512} with count 2, while without motion vectors only 256 is used, with count 1.
// The group pointer is null until the prepare system has made that group, and it points into this
// object, so it must not outlive it.
PrepassViewGroupBinding PrepassViewBindGroup::view_group(
    bool motion_vector_prepass, std::uint32_t view_uniform_offset,
    const kelvra_core_pipeline::prepass::PreviousViewUniformOffset* previous_view_offset) const noexcept {
  PrepassViewGroupBinding binding;
  binding.offsets[0] = view_uniform_offset;
  if (motion_vector_prepass && previous_view_offset != nullptr) {
    binding.group = motion_vectors ? &*motion_vectors : nullptr;
    binding.offsets[1] = previous_view_offset->offset;
    binding.offset_count = 2;
  } else {
    binding.group = no_motion_vectors ? &*no_motion_vectors : nullptr;
    binding.offset_count = 1;
  }
  return binding;
}

void init_prepass_view_bind_group(kelvra_ecs::Commands commands,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                  kelvra_ecs::Res<PrepassPipeline> pipeline) {
  rr::BindGroup empty = prepass_view_group(*device, "prepass_view_empty_bind_group", pipeline->empty_layout, {});
  commands.insert_resource(PrepassViewBindGroup{std::nullopt, std::nullopt, std::move(empty)});
}

void prepare_prepass_view_bind_group(
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device, kelvra_ecs::Res<PrepassPipeline> pipeline,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_render::globals::GlobalsBuffer> globals_buffer,
    kelvra_ecs::Res<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> visibility_ranges,
    kelvra_ecs::ResMut<PrepassViewBindGroup> view_bind_groups) {
  // The view binding is a window of one record, so that a dynamic offset reaches every view.
  auto view = view_uniforms->uniforms.binding();
  auto globals = globals_buffer->buffer.binding();
  auto ranges = visibility_ranges->buffer.binding();
  // Leaves the groups of an earlier run in place if one of these buffers has no binding.
  if (!view || !globals || !ranges) return;

  // The bindings are copied here because the motion vector group needs them again and moves them
  // when its turn comes.
  view_bind_groups->no_motion_vectors = prepass_view_group(
      *device, "prepass_view_no_motion_vectors_bind_group", pipeline->view_layout_no_motion_vectors,
      {{prepass_view_binding::VIEW, *view},
       {prepass_view_binding::GLOBALS, *globals},
       {prepass_view_binding::VISIBILITY_RANGES, *ranges}});

  auto previous_view = previous_view_uniforms->uniforms.binding();
  // Without previous-view data only the motion vector group is left as it was; the plain one is
  // already updated.
  if (!previous_view) return;
  view_bind_groups->motion_vectors = prepass_view_group(
      *device, "prepass_view_motion_vectors_bind_group", pipeline->view_layout_motion_vectors,
      {{prepass_view_binding::VIEW, std::move(*view)},
       {prepass_view_binding::GLOBALS, std::move(*globals)},
       {prepass_view_binding::PREVIOUS_VIEW, std::move(*previous_view)},
       {prepass_view_binding::VISIBILITY_RANGES, std::move(*ranges)}});
}

}  // namespace kelvra_pbr::prepass
