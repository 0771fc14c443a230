/*
 * Turns each pair of view and fog volume into one uniform record on the GPU, and gives each view a
 * list saying where its records lie. The system at the end first inverts the volumes' transforms,
 * then counts the records, opens a single writer and fills it view by view. The helpers above it
 * are pure functions on matrices and colours, which the record builder combines. A volume's local
 * space is a unit cube centred on the origin, from -0.5 to 0.5 on each axis, and the helpers
 * depend on that convention.
 */
#include "kelvra_pbr/volumetric_fog/uniforms.hpp"

#include "kelvra_pbr/volumetric_fog/render.hpp"

#include <kelvra_color/color.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace kelvra_pbr::volumetric_fog {

namespace fog_uniforms_detail {

// Alpha is dropped here; the record carries only the three linear channels.
vecmath::Vec3 linear_rgb(const kelvra_color::Color& color) noexcept {
  const kelvra_color::LinearRgba linear = color.to_linear();
  return vecmath::Vec3{linear.red, linear.green, linear.blue};
}

}  // namespace fog_uniforms_detail

// The transform must be invertible: a volume scaled to zero on an axis has no usable inverse, and
// every matrix in the record is derived from this one.
vecmath::Affine3A fog_volume_local_from_world(const kelvra_transform::GlobalTransform& transform) noexcept {
  return transform.affine().inverse();
}

// The bounds are inclusive, so a camera exactly on a face, at 0.5, counts as inside.
bool camera_inside_fog_volume(vecmath::Vec3 camera_local) noexcept {
  return std::abs(camera_local.x) <= 0.5F && std::abs(camera_local.y) <= 0.5F &&
         std::abs(camera_local.z) <= 0.5F;
}

// Sends a local point (x, y, z) to clip (near x, near y, near, near), which divides to (x, y, 1):
// the near plane under reverse z. With near 0.1, the point (1, -1, 0) becomes (0.1, -0.1, 0.1,
// 0.1) and lands at (1, -1, 1). The projection's w column must hold a non-zero z, or w would be
// zero.
vecmath::Mat4 near_plane_clip_from_local(const vecmath::Mat4& clip_from_view) noexcept {
  const float near = clip_from_view.w_axis.z;
  return vecmath::Mat4::from_cols({near, 0.0F, 0.0F, 0.0F}, {0.0F, near, 0.0F, 0.0F},
                                  {0.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, near, near});
}

// Adding half after the local transform moves the cube from -0.5..0.5 to the 0..1 range of texture
// coordinates: the volume's centre maps to 0.5 on each axis and its lowest corner to 0.
vecmath::Mat4 fog_volume_uvw_from_world(const vecmath::Affine3A& local_from_world) noexcept {
  const vecmath::Vec3 offset = vecmath::Vec3(local_from_world.translation) + vecmath::Vec3::splat(0.5F);
  return vecmath::Mat4::from_cols({vecmath::Vec3(local_from_world.matrix3.x_axis), 0.0F},
                                  {vecmath::Vec3(local_from_world.matrix3.y_axis), 0.0F},
                                  {vecmath::Vec3(local_from_world.matrix3.z_axis), 0.0F}, {offset, 1.0F});
}

// Gives the planes of up to three back faces in view space as (normal, d), with dot(normal, p) + d
// = 0 on the face. For an unrotated unit volume centred at z = -5, only the +z normal faces the
// viewer; the opposite face is centred at z = -5.5, so the one plane is (0, 0, 1, 5.5) and the
// other two entries stay zero.
std::array<vecmath::Vec4, 3> fog_volume_far_planes(const vecmath::Affine3A& view_from_local) noexcept {
  static constexpr std::array<vecmath::Vec3, 6> LOCAL_NORMALS{
      vecmath::Vec3{1.0F, 0.0F, 0.0F},  vecmath::Vec3{-1.0F, 0.0F, 0.0F}, vecmath::Vec3{0.0F, 1.0F, 0.0F},
      vecmath::Vec3{0.0F, -1.0F, 0.0F}, vecmath::Vec3{0.0F, 0.0F, 1.0F},  vecmath::Vec3{0.0F, 0.0F, -1.0F}};
  std::array<vecmath::Vec4, 3> planes{};
  std::size_t filled = 0;
  for (const vecmath::Vec3& normal : LOCAL_NORMALS) {
    // View space looks along -z, so a positive z points toward the viewer. A normal collapsed to
    // zero fails the test below and is skipped.
    const vecmath::Vec3 facing = view_from_local.transform_vector3(normal).normalize_or_zero();
    // This face points back toward the viewer, so the opposite one is a back face; a linear map
    // turns at most one face of each opposite pair that way.
    if (!(facing.z > 0.0F) || filled == planes.size()) continue;
    const vecmath::Vec3 opposite_centre = view_from_local.transform_point3(normal * -0.5F);
    planes[filled++] = vecmath::Vec4{facing, -opposite_centre.dot(facing)};
  }
  return planes;
}

FogVolumeRecord volumetric_fog_record(const kelvra_render::view::ExtractedView& view,
                                      const kelvra_light::VolumetricFog& fog,
                                      const kelvra_light::FogVolume& volume,
                                      const vecmath::Affine3A& local_from_world) noexcept {
  // The camera sits at the origin of view space, so the translation of this matrix is its position
  // in the volume's local space.
  const vecmath::Affine3A local_from_view = local_from_world * view.world_from_view.affine();
  const bool inside = camera_inside_fog_volume(vecmath::Vec3(local_from_view.translation));
  const vecmath::Affine3A view_from_local = local_from_view.inverse();

  FogVolumeRecord record;
  VolumetricFogUniform& uniform = record.uniform;
  // With the camera inside, the cube's front faces lie behind it, so the hull is flattened onto
  // the near plane instead; from outside, the cube is projected as usual.
  uniform.clip_from_local = inside ? near_plane_clip_from_local(view.clip_from_view)
                                   : view.clip_from_view * view_from_local.to_mat4();
  uniform.uvw_from_world = fog_volume_uvw_from_world(local_from_world);
  uniform.far_planes = fog_volume_far_planes(view_from_local);
  uniform.fog_color = fog_uniforms_detail::linear_rgb(volume.fog_color);
  uniform.light_tint = fog_uniforms_detail::linear_rgb(volume.light_tint);
  uniform.ambient_color = fog_uniforms_detail::linear_rgb(fog.ambient_color);
  uniform.ambient_intensity = fog.ambient_intensity;
  uniform.step_count = fog.step_count;
  // Length of the cube's half diagonal in view space, translation ignored. Under an unscaled
  // camera, a volume scaled by (2, 4, 4) gives (1, 2, 2) before rotation, so a radius of 3.
  uniform.bounding_radius = view_from_local.transform_vector3(vecmath::Vec3::splat(0.5F)).length();
  uniform.absorption = volume.absorption;
  uniform.scattering = volume.scattering;
  uniform.density_factor = volume.density_factor;
  uniform.density_texture_offset = volume.density_texture_offset;
  uniform.scattering_asymmetry = volume.scattering_asymmetry;
  uniform.light_intensity = volume.light_intensity;
  uniform.jitter_strength = fog.jitter;
  // Comes from the same test that chose clip_from_local, so the flag and the matrix agree.
  record.exterior = !inside;
  return record;
}

void prepare_volumetric_fog_uniforms(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<VolumetricFogUniformBuffer> uniform_buffer,
    VolumetricFogViewsQuery views, RenderFogVolumesQuery fog_volumes,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue,
    kelvra_ecs::Local<std::vector<vecmath::Affine3A>> local_from_world_transforms) {
  // Each volume's inverse once for all views, into a list that keeps its storage between frames.
  std::vector<vecmath::Affine3A>& local_from_world = *local_from_world_transforms;
  local_from_world.clear();
  for (auto [entity, volume, transform] : fog_volumes.iter()) {
    (void)entity;
    (void)volume;
    // Stored in query order, which the record loop relies on to find each volume's inverse by
    // index.
    local_from_world.push_back(fog_volume_local_from_world(transform));
  }

  std::uint64_t view_count = 0;
  for (auto item : views.iter()) {
    (void)item;
    ++view_count;
  }

  // One writer for every record of the frame. With no record to write, an existing buffer still
  // gives each view its (empty) list; before there is one, no view gets a list.
  auto& buffer = uniform_buffer->buffer;
  // One record per pair: two views and three volumes need six.
  const std::uint64_t record_count = view_count * local_from_world.size();
  auto writer = buffer.get_writer(record_count, *render_device, *render_queue);
  // Past this line the writer can be empty only when there are no records, and then the inner loop
  // never reaches the write.
  if (!writer && (record_count != 0 || !buffer.buffer() || buffer.buffer()->value().size() == 0)) return;

  for (auto [view_entity, view, fog] : views.iter()) {
    ViewVolumetricFog list;
    list.volumes.reserve(local_from_world.size());
    std::size_t index = 0;
    for (auto [volume_entity, volume, transform] : fog_volumes.iter()) {
      (void)volume_entity;
      (void)transform;
      if (index == local_from_world.size()) break;
      // The index advances in step with the volume query, pairing each volume with the inverse
      // computed for it above.
      const FogVolumeRecord record = volumetric_fog_record(view, fog, volume, local_from_world[index++]);
      // The returned offset is kept in the list, as it is the only link from a view's volume to
      // its record in the shared buffer.
      const std::uint32_t offset = writer->write(record.uniform);
      list.volumes.push_back(
          ViewFogVolume{volume.density_texture ? std::optional(volume.density_texture->id()) : std::nullopt,
                        offset, record.exterior});
    }
    commands.entity(view_entity).insert(std::move(list));
  }
}

}  // namespace kelvra_pbr::volumetric_fog
