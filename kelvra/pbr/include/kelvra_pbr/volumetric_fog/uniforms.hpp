#pragma once

// The math of one (view, fog volume) record, module kelvra_pbr::volumetric_fog: what
// `prepare_volumetric_fog_uniforms` (kelvra_pbr/volumetric_fog/render.hpp) writes for each pair,
// in plain functions of the view's matrices and the volume.
//
// A fog volume is the cube from -0.5 to 0.5 on each axis of its local space, placed by its
// `GlobalTransform`. Matrices are column-major and named target_from_source; view space looks
// along -z and perspective depth is reversed (1 at the near plane).

#include "kelvra_pbr/volumetric_fog.hpp"

#include <kelvra_light/volumetric.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>

namespace kelvra_pbr::volumetric_fog {

// The inverse of a volume's world transform: the 3x3 inverse through cross products and one
// reciprocal of the determinant, then the translation moved back. A singular transform (a zero
// scale) gives non-finite elements; nothing checks for it.
[[nodiscard]] vecmath::Affine3A fog_volume_local_from_world(
    const kelvra_transform::GlobalTransform& transform) noexcept;

// Whether a camera at `camera_local` (the volume's local space) is inside the box: every
// coordinate's absolute value at most 0.5, so 0.5 itself is inside and a NaN outside.
[[nodiscard]] bool camera_inside_fog_volume(vecmath::Vec3 camera_local) noexcept;

// The hull transform of a camera inside a volume: every vertex (x, y, z) lands at normalised
// device coordinates (x, y) at depth 1, the near plane of `clip_from_view` (the third component of
// its fourth column).
[[nodiscard]] vecmath::Mat4 near_plane_clip_from_local(const vecmath::Mat4& clip_from_view) noexcept;

// World space to the box's texture coordinates: the local box maps to 0..1 on each axis.
[[nodiscard]] vecmath::Mat4 fog_volume_uvw_from_world(const vecmath::Affine3A& local_from_world) noexcept;

// The view-space planes of the box's back faces, up to three, filled in the order of the local
// normals +x, -x, +y, -y, +z, -z whose faces point back toward the viewer; each plane's normal
// points into the box. Unfilled entries and faces whose normal cannot be normalised stay zero.
[[nodiscard]] std::array<vecmath::Vec4, 3> fog_volume_far_planes(
    const vecmath::Affine3A& view_from_local) noexcept;

// One pair's record and whether the camera is outside the box (the pass then draws the cube).
struct FogVolumeRecord {
  VolumetricFogUniform uniform;
  bool exterior = false;
};

// The record of `volume` as `view` (with its `fog` settings) sees it; `local_from_world` is
// `fog_volume_local_from_world` of the volume's transform, computed once for all views.
[[nodiscard]] FogVolumeRecord volumetric_fog_record(const kelvra_render::view::ExtractedView& view,
                                                    const kelvra_light::VolumetricFog& fog,
                                                    const kelvra_light::FogVolume& volume,
                                                    const vecmath::Affine3A& local_from_world) noexcept;

}  // namespace kelvra_pbr::volumetric_fog
