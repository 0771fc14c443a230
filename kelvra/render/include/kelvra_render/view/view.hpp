#pragma once

// The render world's views, module kelvra_render::view.
//
// - `ExtractedView`: one point of view in the render world (a camera, or another view such as a
//   shadow view). Camera extraction writes one on the render entity of every active camera each
//   frame; other subsystems make views of their own. Every entity with one gets a `ViewUniform`
//   each frame (kelvra_render/view/view_uniforms.hpp).
// - `RetainedViewEntity`: the identity of a view that stays the same from frame to frame, the key
//   of per-view data that outlives a frame.
// - `Rangefinder3d`: the view-space depth of world positions, for sorting a view's items.
// - `ViewUniformOffset`: where the view's uniform lies in this frame's `ViewUniforms` buffer.
// - `NoIndirectDrawing`: the view is drawn without indirect draw parameters.
// - `ViewPlugin`: the shader library "view.wgsl" (`kelvra_render::view`), the extraction of `Hdr`,
//   `Msaa` and `OcclusionCulling`, the render side of visibility ranges and the view uniforms.
//
// The components are plain copyable values; none of them is reflected.

#include <cstdint>
#include <optional>

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/view/retained_view_entity.hpp"
#include "kelvra_render/view/color_grading.hpp"

namespace kelvra_render::view {

// The third row of a view's view-from-world matrix: the view-space z of a world position, negative
// in front of the view, is dot(row.xyz, p) + row.w.
struct Rangefinder3d {
  vecmath::Vec4 view_from_world_row{};

  [[nodiscard]] float distance(const vecmath::Vec3& world_position) const noexcept {
    return view_from_world_row.x * world_position.x + view_from_world_row.y * world_position.y +
           view_from_world_row.z * world_position.z + view_from_world_row.w;
  }
};

// Render-world component: one view.
struct ExtractedView {
  // View space to clip space: infinite reverse-z perspective or orthographic for cameras.
  vecmath::Mat4 clip_from_view{};
  // A fixed view-projection that replaces the computed one in the uniform, unless the view has a
  // temporal jitter; camera views leave it empty.
  std::optional<vecmath::Mat4> clip_from_world{};
  kelvra_transform::GlobalTransform world_from_view{};
  // Drawn into floating-point main textures.
  bool hdr = false;
  // Physical pixels of the view's render target: x, y of the origin, then width and height.
  vecmath::UVec4 viewport{0, 0, 0, 0};
  ColorGrading color_grading{};
  RetainedViewEntity retained_view_entity{};

  // The view-space depth of world positions: the third row of the inverse of `world_from_view`.
  [[nodiscard]] Rangefinder3d rangefinder3d() const noexcept;
};

// Render-world component: the byte offset of the view's `ViewUniform` in this frame's
// `ViewUniforms` buffer, the dynamic offset to bind it with. Meaningless after the frame.
struct ViewUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewUniformOffset, ViewUniformOffset) noexcept = default;
};

// Render-world marker: the view is drawn without indirect draw parameters. Camera extraction sets
// or removes it every frame.
struct NoIndirectDrawing {
  friend constexpr bool operator==(NoIndirectDrawing, NoIndirectDrawing) noexcept = default;
};

// Embeds "view.wgsl" at "kelvra_render/view/view.wgsl" and loads it as a `Shader` for good (the
// asset plugin must come first: a missing `EmbeddedAssetRegistry` stops the program); adds the
// extraction of `Hdr`, `Msaa` and `OcclusionCulling` and `RenderVisibilityRangePlugin`. With a
// render sub-app it adds `prepare_view_uniforms` to `Render` in `RenderSystems::PrepareResources`,
// and its finish step makes `ViewUniforms` in the render world unless present (after the render
// plugin's finish has put the render device there).
struct ViewPlugin : kelvra_app::PluginBase<ViewPlugin> {
  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::view

namespace kelvra_render {
using view::ExtractedView;
using view::NoIndirectDrawing;
using view::RetainedViewEntity;
using view::ViewPlugin;
using view::ViewUniformOffset;
}  // namespace kelvra_render
