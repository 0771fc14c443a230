// The per-(view, fog volume) records of the volumetric fog pass: the record's layout, the math of
// one record (inside or outside, back-face planes, colours) and `prepare_volumetric_fog_uniforms`
// writing them view by view into the dynamic uniform buffer on the null back end.

#include "kelvra_pbr/volumetric_fog/uniforms.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/render.hpp"

#include "render/render_device_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace kelvra_pbr::volumetric_fog::uniforms_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_light::FogVolume;
using kelvra_light::VolumetricFog;
using kelvra_transform::GlobalTransform;
using vecmath::Vec3;
using vecmath::Vec4;

template <class T>
T read(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T out{};
  if (bytes.size() < offset + sizeof(T)) {
    ADD_FAILURE() << "the bytes end before " << offset + sizeof(T);
    return out;
  }
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return out;
}

// A view at `eye` looking at `target`, with the reverse-z perspective cameras use (near 0.1).
kelvra_render::view::ExtractedView view_looking_at(Vec3 eye, Vec3 target) {
  kelvra_render::view::ExtractedView view;
  view.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 1.5F, 0.1F);
  view.world_from_view =
      GlobalTransform(vecmath::Affine3A::look_at_rh(vecmath::Vec3A(eye), vecmath::Vec3A(target),
                                                    vecmath::Vec3A(0.0F, 1.0F, 0.0F))
                          .inverse());
  return view;
}

GlobalTransform placed(Vec3 scale, Vec3 translation) {
  kelvra_transform::Transform transform = kelvra_transform::Transform::from_translation(translation);
  transform.scale = scale;
  return GlobalTransform::from(transform);
}

FogVolumeRecord record_of(const kelvra_render::view::ExtractedView& view, const GlobalTransform& transform,
                          const FogVolume& volume = {}, const VolumetricFog& fog = {}) {
  return volumetric_fog_record(view, fog, volume, fog_volume_local_from_world(transform));
}

std::array<float, 4> lanes(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// How many of the three plane entries are filled.
std::size_t filled_planes(const std::array<Vec4, 3>& planes) {
  std::size_t count = 0;
  for (const Vec4& plane : planes) count += plane != Vec4::ZERO ? 1 : 0;
  return count;
}

TEST(VolumetricFogRecord, LaysOutTwoHundredEightyEightBytesAtTheShadersOffsets) {
  namespace bl = platform::buffer_layout;
  ASSERT_EQ((bl::min_size<bl::AddressSpace::Uniform, VolumetricFogUniform>()), VOLUMETRIC_FOG_UNIFORM_SIZE);

  // Every field a value of its own, read back at the offset the shader reads it from.
  VolumetricFogUniform uniform;
  uniform.clip_from_local =
      vecmath::Mat4::from_cols({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  uniform.uvw_from_world =
      vecmath::Mat4::from_cols({21, 22, 23, 24}, {25, 26, 27, 28}, {29, 30, 31, 32}, {33, 34, 35, 36});
  uniform.far_planes = {Vec4{41, 42, 43, 44}, Vec4{45, 46, 47, 48}, Vec4{49, 50, 51, 52}};
  uniform.fog_color = {61, 62, 63};
  uniform.light_tint = {64, 65, 66};
  uniform.ambient_color = {67, 68, 69};
  uniform.ambient_intensity = 70;
  uniform.step_count = 71;
  uniform.bounding_radius = 72;
  uniform.absorption = 73;
  uniform.scattering = 74;
  uniform.density_factor = 75;
  uniform.density_texture_offset = {76, 77, 78};
  uniform.scattering_asymmetry = 79;
  uniform.light_intensity = 80;
  uniform.jitter_strength = 81;
  std::vector<std::uint8_t> bytes(VOLUMETRIC_FOG_UNIFORM_SIZE, 0);
  bl::write<bl::AddressSpace::Uniform>(uniform, bytes.data());

  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(read<float>(bytes, 4 * i), static_cast<float>(1 + i)) << "clip_from_local " << i;
    EXPECT_EQ(read<float>(bytes, 64 + 4 * i), static_cast<float>(21 + i)) << "uvw_from_world " << i;
  }
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_EQ(read<float>(bytes, 128 + 4 * i), static_cast<float>(41 + i)) << "far_planes " << i;
  struct Field {
    std::size_t offset;
    float value;
  };
  for (const Field& f : {Field{176, 61}, Field{180, 62}, Field{184, 63}, Field{192, 64}, Field{196, 65},
                         Field{200, 66}, Field{208, 67}, Field{212, 68}, Field{216, 69}, Field{220, 70},
                         Field{228, 72}, Field{232, 73}, Field{236, 74}, Field{240, 75}, Field{256, 76},
                         Field{260, 77}, Field{264, 78}, Field{268, 79}, Field{272, 80}, Field{276, 81}})
    EXPECT_EQ(read<float>(bytes, f.offset), f.value) << "offset " << f.offset;
  EXPECT_EQ(read<std::uint32_t>(bytes, 224), 71U);
}

TEST(VolumetricFogRecord, ACameraOnTheBoxsFaceIsInsideAndDrawsTheNearPlane) {
  // The box spans x 9..11 (scale 2 about x = 10); local x is (world x - 10) / 2.
  const GlobalTransform transform = placed({2.0F, 2.0F, 2.0F}, {10.0F, 0.0F, 0.0F});
  const kelvra_render::view::ExtractedView on_face = view_looking_at({11.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
  const FogVolumeRecord inside = record_of(on_face, transform);
  EXPECT_FALSE(inside.exterior);
  const float near = on_face.clip_from_view.w_axis.z;
  EXPECT_FLOAT_EQ(near, 0.1F);
  EXPECT_EQ(inside.uniform.clip_from_local,
            vecmath::Mat4::from_cols({near, 0, 0, 0}, {0, near, 0, 0}, {0, 0, 0, 0}, {0, 0, near, near}));
  // Any hull vertex lands at its own x, y on the near plane.
  const Vec4 clip = inside.uniform.clip_from_local * Vec4{0.25F, -0.75F, 0.4F, 1.0F};
  EXPECT_FLOAT_EQ(clip.x / clip.w, 0.25F);
  EXPECT_FLOAT_EQ(clip.y / clip.w, -0.75F);
  EXPECT_FLOAT_EQ(clip.z / clip.w, 1.0F);

  // Just past the face the camera is outside: the cube goes through the view's projection.
  const kelvra_render::view::ExtractedView past = view_looking_at({11.01F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F});
  const FogVolumeRecord outside = record_of(past, transform);
  EXPECT_TRUE(outside.exterior);
  const Vec4 corner_clip = outside.uniform.clip_from_local * Vec4{0.5F, 0.5F, 0.5F, 1.0F};
  const Vec4 expected = past.clip_from_view *
                        (past.world_from_view.affine().inverse().to_mat4() * Vec4{11.0F, 1.0F, 1.0F, 1.0F});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(lanes(corner_clip)[i], lanes(expected)[i], 1e-5F) << i;
}

TEST(VolumetricFogRecord, BackFacePlanesPointIntoTheBox) {
  struct Case {
    const char* name;
    Vec3 eye;
    std::size_t planes;
  };
  // The box spans 1..3 on each axis (scale 2 about (2, 2, 2)).
  const GlobalTransform transform = placed({2.0F, 2.0F, 2.0F}, {2.0F, 2.0F, 2.0F});
  const Vec3 centre{2.0F, 2.0F, 2.0F};
  for (const Case& c : {Case{"straight in front, on the box's -z side", {2.0F, 2.0F, -6.0F}, 1},
                        Case{"from a corner", {-4.0F, -4.0F, -4.0F}, 3}}) {
    SCOPED_TRACE(c.name);
    const kelvra_render::view::ExtractedView view = view_looking_at(c.eye, centre);
    const FogVolumeRecord record = record_of(view, transform);
    EXPECT_TRUE(record.exterior);
    EXPECT_EQ(filled_planes(record.uniform.far_planes), c.planes);

    const vecmath::Affine3A view_from_world = view.world_from_view.affine().inverse();
    const auto plane_at = [&](const Vec4& plane, Vec3 world) {
      return plane.truncate().dot(view_from_world.transform_point3(world)) + plane.w;
    };
    // The corner farthest from the camera lies on every back face; the centre is a half size
    // (1 world unit) inside each of them.
    const Vec3 far_corner{3.0F, 3.0F, 3.0F};
    for (std::size_t i = 0; i < c.planes; ++i) {
      const Vec4& plane = record.uniform.far_planes[i];
      EXPECT_NEAR(plane.truncate().length(), 1.0F, 1e-5F);
      EXPECT_NEAR(plane_at(plane, far_corner), 0.0F, 1e-4F) << i;
      EXPECT_NEAR(plane_at(plane, centre), 1.0F, 1e-4F) << i;
    }
  }

  // From straight in front the one plane is the +z face's, facing back toward the camera.
  const kelvra_render::view::ExtractedView front = view_looking_at({2.0F, 2.0F, -6.0F}, centre);
  const Vec4 back = record_of(front, transform).uniform.far_planes[0];
  EXPECT_NEAR(back.x, 0.0F, 1e-6F);
  EXPECT_NEAR(back.y, 0.0F, 1e-6F);
  EXPECT_NEAR(back.z, 1.0F, 1e-6F);
  // The camera is 9 units in front of it.
  EXPECT_NEAR(back.w, 9.0F, 1e-4F);
}

TEST(VolumetricFogRecord, AZeroScaleFillsNoPlane) {
  const kelvra_render::view::ExtractedView view = view_looking_at({0.0F, 0.0F, 5.0F}, {0.0F, 0.0F, 0.0F});
  const FogVolumeRecord record = record_of(view, placed({0.0F, 1.0F, 1.0F}, Vec3::ZERO));
  EXPECT_EQ(record.uniform.far_planes, (std::array<Vec4, 3>{}));
}

TEST(VolumetricFogRecord, CarriesTheSettingsColoursLinear) {
  FogVolume volume;
  volume.fog_color = kelvra_color::Srgba{0.5F, 0.5F, 0.5F, 0.25F};
  volume.light_tint = kelvra_color::Srgba{1.0F, 1.0F, 1.0F, 1.0F};
  volume.density_factor = 0.7F;
  volume.density_texture_offset = {0.1F, 0.2F, 0.3F};
  volume.absorption = 0.4F;
  volume.scattering = 0.6F;
  volume.scattering_asymmetry = -0.2F;
  volume.light_intensity = 3.0F;
  VolumetricFog fog;
  fog.ambient_color = kelvra_color::LinearRgba{0.1F, 0.2F, 0.3F, 1.0F};
  fog.ambient_intensity = 0.05F;
  fog.jitter = 0.5F;
  fog.step_count = 17;
  // Scale (2, 4, 4): half diagonal (1, 2, 2), length 3, at any rotation of the view.
  const FogVolumeRecord record = record_of(view_looking_at({9.0F, 5.0F, 7.0F}, Vec3::ZERO),
                                           placed({2.0F, 4.0F, 4.0F}, Vec3::ZERO), volume, fog);
  const VolumetricFogUniform& u = record.uniform;
  EXPECT_NEAR(u.fog_color.x, 0.2140411F, 1e-6F);
  EXPECT_NEAR(u.fog_color.y, 0.2140411F, 1e-6F);
  EXPECT_NEAR(u.fog_color.z, 0.2140411F, 1e-6F);
  EXPECT_EQ(u.light_tint, Vec3(1.0F, 1.0F, 1.0F));
  EXPECT_NEAR(u.ambient_color.x, 0.1F, 1e-6F);
  EXPECT_NEAR(u.ambient_color.y, 0.2F, 1e-6F);
  EXPECT_NEAR(u.ambient_color.z, 0.3F, 1e-6F);
  EXPECT_NEAR(u.bounding_radius, 3.0F, 1e-5F);
  EXPECT_EQ(u.ambient_intensity, 0.05F);
  EXPECT_EQ(u.step_count, 17U);
  EXPECT_EQ(u.jitter_strength, 0.5F);
  EXPECT_EQ(u.density_factor, 0.7F);
  EXPECT_EQ(u.density_texture_offset, Vec3(0.1F, 0.2F, 0.3F));
  EXPECT_EQ(u.absorption, 0.4F);
  EXPECT_EQ(u.scattering, 0.6F);
  EXPECT_EQ(u.scattering_asymmetry, -0.2F);
  EXPECT_EQ(u.light_intensity, 3.0F);

  // The box's corners map to the texture's 0 and 1 on each axis.
  const GlobalTransform offset_box = placed({2.0F, 4.0F, 8.0F}, {1.0F, 1.0F, 1.0F});
  const vecmath::Mat4 uvw =
      record_of(view_looking_at({9.0F, 5.0F, 7.0F}, Vec3::ZERO), offset_box).uniform.uvw_from_world;
  const Vec4 low = uvw * Vec4{0.0F, -1.0F, -3.0F, 1.0F};
  const Vec4 high = uvw * Vec4{2.0F, 3.0F, 5.0F, 1.0F};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(lanes(low)[i], 0.0F, 1e-6F) << i;
    EXPECT_NEAR(lanes(high)[i], 1.0F, 1e-6F) << i;
  }
  EXPECT_EQ(low.w, 1.0F);
}

// Fog views and fog volumes in a render world on a null device of a chosen uniform offset
// alignment, and `prepare_volumetric_fog_uniforms` run against them with its commands applied.
struct FogUniformWorld {
  explicit FogUniformWorld(std::uint32_t alignment) {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = alignment;
    gpu_.emplace(kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits));
    world.insert_resource(gpu_->device);
    world.insert_resource(gpu_->queue);
    VolumetricFogUniformBuffer buffer;
    // So that the test can read the records back.
    buffer.buffer.add_usages(gpu::BufferUsages::COPY_SRC);
    world.insert_resource(std::move(buffer));
    (void)prepare.initialize(world);
  }

  Entity view(Vec3 eye, std::uint32_t step_count) {
    VolumetricFog fog;
    fog.step_count = step_count;
    return world.spawn(std::tuple{view_looking_at(eye, Vec3::ZERO), fog}).id();
  }
  Entity volume(float density_factor, Vec3 translation) {
    FogVolume settings;
    settings.density_factor = density_factor;
    return world
        .spawn(std::tuple{settings, GlobalTransform::from_xyz(translation.x, translation.y, translation.z)})
        .id();
  }
  const ViewVolumetricFog* list(Entity view_entity) {
    return world.entity(view_entity).get<ViewVolumetricFog>();
  }
  const std::optional<kelvra_render::render_resource::Buffer>& gpu_buffer() {
    return world.resource<VolumetricFogUniformBuffer>().buffer.buffer();
  }
  std::vector<std::uint8_t> contents() {
    return platform::testing::read_buffer(gpu_->device.gpu_device(), gpu_->queue.value(), gpu_buffer()->value());
  }
  void frame() { ASSERT_TRUE(prepare.run(world)); }

  std::optional<kelvra_pbr::render::device_support::TestRenderDevice> gpu_;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&prepare_volumetric_fog_uniforms>()) prepare =
      kelvra_ecs::into_system<&prepare_volumetric_fog_uniforms>();
};

TEST(VolumetricFogUniforms, WritesEveryPairViewByViewAtTheDevicesStride) {
  struct Case {
    std::uint32_t alignment;
    std::uint32_t stride;
  };
  for (const Case& c : {Case{32, 288}, Case{64, 320}, Case{256, 512}}) {
    SCOPED_TRACE(c.alignment);
    kelvra_asset::Assets<kelvra_image::Image> images;
    FogUniformWorld w(c.alignment);
    // The views and the volumes each share one archetype, so query order is spawn order. The
    // camera of the second view is inside the first volume.
    const std::array<Entity, 2> views{w.view({0.0F, 0.0F, 10.0F}, 11), w.view({0.25F, 0.0F, 0.0F}, 22)};
    (void)w.volume(0.5F, Vec3::ZERO);
    const Entity textured = w.volume(1.5F, {5.0F, 0.0F, 0.0F});
    (void)w.volume(2.5F, {-5.0F, 0.0F, 0.0F});
    const auto image = images.add(kelvra_image::Image{});
    w.world.entity_mut(textured).get_mut<FogVolume>()->density_texture = image;
    w.frame();

    ASSERT_TRUE(w.gpu_buffer().has_value());
    EXPECT_EQ(w.gpu_buffer()->value().size(), 6U * c.stride);
    const std::vector<std::uint8_t> bytes = w.contents();
    for (std::size_t v = 0; v < views.size(); ++v) {
      const ViewVolumetricFog* found = w.list(views[v]);
      ASSERT_NE(found, nullptr) << v;
      ASSERT_EQ(found->volumes.size(), 3U);
      for (std::size_t i = 0; i < 3; ++i) {
        const ViewFogVolume& entry = found->volumes[i];
        EXPECT_EQ(entry.uniform_buffer_offset, (3 * v + i) * c.stride) << v << " " << i;
        EXPECT_EQ(read<std::uint32_t>(bytes, entry.uniform_buffer_offset + 224), 11U * (v + 1))
            << v << " " << i;
        EXPECT_EQ(read<float>(bytes, entry.uniform_buffer_offset + 240), 0.5F + static_cast<float>(i))
            << v << i;
        EXPECT_EQ(entry.density_texture.has_value(), i == 1);
        EXPECT_EQ(entry.exterior, !(v == 1 && i == 0)) << v << " " << i;
      }
    }
    EXPECT_EQ(w.list(views[0])->volumes[1].density_texture, std::optional(image.id()));
  }
}

class VolumetricFogUniformLists : public ::testing::Test, protected FogUniformWorld {
 protected:
  VolumetricFogUniformLists() : FogUniformWorld(256) {}
};

TEST_F(VolumetricFogUniformLists, ComeWithTheBufferWhichNeverShrinks) {
  // Views without volumes and no buffer yet: nothing to write, no list.
  const Entity lonely = view({0.0F, 0.0F, 10.0F}, 8);
  frame();
  EXPECT_FALSE(gpu_buffer().has_value());
  EXPECT_EQ(list(lonely), nullptr);

  const Entity second = view({3.0F, 0.0F, 10.0F}, 8);
  const Entity a = volume(1.0F, Vec3::ZERO);
  const Entity b = volume(1.0F, {2.0F, 0.0F, 0.0F});
  frame();
  ASSERT_TRUE(gpu_buffer().has_value());
  EXPECT_EQ(gpu_buffer()->value().size(), 4U * 512);
  EXPECT_EQ(list(second)->volumes.size(), 2U);

  // Fewer records reuse the buffer.
  ASSERT_TRUE(world.despawn(second));
  ASSERT_TRUE(world.despawn(b));
  frame();
  EXPECT_EQ(gpu_buffer()->value().size(), 4U * 512);
  ASSERT_NE(list(lonely), nullptr);
  ASSERT_EQ(list(lonely)->volumes.size(), 1U);
  EXPECT_EQ(list(lonely)->volumes[0].uniform_buffer_offset, 0U);

  // Once the buffer exists a view without volumes gets an empty list, replacing the last one.
  ASSERT_TRUE(world.despawn(a));
  frame();
  ASSERT_NE(list(lonely), nullptr);
  EXPECT_TRUE(list(lonely)->volumes.empty());
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog::uniforms_test
