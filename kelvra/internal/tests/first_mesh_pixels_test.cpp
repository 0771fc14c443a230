// The first pixels of meshes drawn through the material system: a material type of the test's own
// (the vertex colour times a uniform tint) is added with its plugin beside the renderer's,
// and an orthographic camera looking down -z renders into an image on the software Vulkan driver.
// One world unit is one pixel: the 64 x 64 image shows x from -32 to 32 left to right and y from 32
// to -32 top to bottom.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/orthographic.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/lightmap.hpp>
#include <kelvra_pbr/material.hpp>
#include <kelvra_pbr/material/plugin.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/render/mesh.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/concat.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "milestone_support.hpp"

namespace kelvra_internal::first_mesh_pixels_test {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

// The colour of the material is the vertex colour times `tint`; alpha-masked materials discard
// below alpha 0.5.
struct TintMaterial {
  std::array<float, 4> tint{1.0F, 1.0F, 1.0F, 1.0F};
  kelvra_render::AlphaMode alpha_mode{kelvra_render::AlphaMode::Opaque{}};

  // The fragment shader, loaded by the test before the first frame.
  static inline kelvra_asset::Handle<kelvra_shader::Shader> fragment;
  static kelvra_shader::ShaderRef fragment_shader() { return fragment; }

  [[nodiscard]] std::uint32_t bind_group_data() const { return 0; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const kelvra_render::renderer::RenderDevice&, bool) {
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&, bool) const {
    std::vector<std::uint8_t> bytes(sizeof tint);
    std::memcpy(bytes.data(), tint.data(), sizeof tint);
    rr::UnpreparedBindGroup group;
    group.bindings.push_back({0, rr::OwnedData{std::move(bytes)}});
    return group;
  }
};

inline constexpr kelvra_reflect::NamedPath TINT_PATH =
    KELVRA_NAMED_PATH("kelvra_internal::first_mesh_pixels_test", "TintMaterial");

}  // namespace kelvra_internal::first_mesh_pixels_test

template <>
struct kelvra_reflect::TypePath<kelvra_internal::first_mesh_pixels_test::TintMaterial>
    : kelvra_reflect::NamedTypePath<kelvra_internal::first_mesh_pixels_test::TINT_PATH> {};

namespace kelvra_internal::first_mesh_pixels_test {

namespace ms = milestone_support;
using kelvra_mesh::Mesh;
using Vec4 = std::array<float, 4>;
using Point = std::array<float, 2>;

constexpr std::uint32_t SIZE = 64;

constexpr const char* TINT_FRAGMENT = R"(
#import kelvra_pbr::forward_io::VertexOutput

@group(#{MATERIAL_BIND_GROUP}) @binding(0) var<uniform> tint: vec4<f32>;

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    let colour = in.color * tint;
#ifdef MAY_DISCARD
    if colour.a < 0.5 {
        discard;
    }
#endif
    return colour;
}
)";

// The source file the embedded shaders count as registered from (embedded paths are made relative to
// a module's "src" folder).
constexpr const char* EMBEDDED_FROM = "kelvra/internal/src/first_mesh_pixels.cpp";

// An app that draws meshes of `TintMaterial` with the CPU building the instance data.
kelvra_app::App mesh_app() {
  return ms::vulkan_app([](kelvra_app::App& app) {
    app.add_plugins(kelvra_pbr::material::MaterialPlugin<TintMaterial>(false, false));
    TintMaterial::fragment = kelvra_render::embed_and_load_shader(app, "kelvra_internal", "tint.wgsl", TINT_FRAGMENT, EMBEDDED_FROM);
  });
}

// A camera at z = 10 looking down -z onto the image, without MSAA or tonemapping, cleared to black.
void spawn_camera(kelvra_app::App& app, kelvra_asset::Handle<kelvra_image::image::Image> image) {
  (void)app.world()
      .spawn(std::tuple{kelvra_camera::components::Camera3d{},
                        ms::image_camera(std::move(image), kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}),
                        kelvra_camera::projection::Projection(kelvra_camera::projection::Projection::Orthographic{
                            kelvra_camera::projection::OrthographicProjection::default_3d()}),
                        kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
                        kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off),
                        kelvra_transform::Transform::from_xyz(0.0F, 0.0F, 10.0F)})
      .id();
}

using ms::cube;
using ms::square;

template <class T>
kelvra_asset::Handle<T> add(kelvra_app::App& app, T value) {
  return app.world().resource_mut<kelvra_asset::Assets<T>>().add(std::move(value));
}

kelvra_ecs::Entity spawn_mesh(kelvra_app::App& app, Mesh mesh, TintMaterial material, kelvra_transform::Transform at) {
  auto mesh_handle = add(app, std::move(mesh));
  auto material_handle = add(app, std::move(material));
  return app.world()
      .spawn(std::tuple{kelvra_mesh::Mesh3d{std::move(mesh_handle)},
                        kelvra_pbr::mesh_material::MeshMaterial3d<TintMaterial>{std::move(material_handle)}, at})
      .id();
}

// The image's RGBA texels once three readbacks in a row show the same picture that is not all
// clear.
ms::Picture rendered(kelvra_app::App& app, kelvra_asset::Handle<kelvra_image::image::Image> image) {
  std::vector<std::uint8_t> last;
  const ms::ReadbackResult read = ms::read_back_until(
      app, image, 4,
      [&](const std::vector<std::uint8_t>& texels) {
        const bool steady = texels == last;
        last = texels;
        bool drawn = false;
        for (std::size_t i = 0; i < texels.size() && !drawn; i += 4) drawn = texels[i] | texels[i + 1] | texels[i + 2];
        return steady && drawn;
      },
      2);
  EXPECT_TRUE(read.accepted) << read.readbacks << " readbacks in " << read.frames << " frames, none steady";
  return ms::Picture{SIZE, SIZE, read.texels.value_or(std::vector<std::uint8_t>(SIZE * SIZE * 4))};
}

// The pixel whose centre is nearest the world point (x, y).
platform::gui::testing::Rgb pixel_at(const ms::Picture& picture, float x, float y) {
  return picture.at(static_cast<std::uint32_t>(std::floor(x + SIZE / 2.0F)),
                    static_cast<std::uint32_t>(std::floor(SIZE / 2.0F - y)));
}

platform::gui::testing::Rgb srgb(double r, double g, double b) {
  return {ms::srgb_byte(r), ms::srgb_byte(g), ms::srgb_byte(b)};
}

std::string text(platform::gui::testing::Rgb c) {
  return platform::base::concat("(", std::to_string(c.r), ", ", std::to_string(c.g), ", ", std::to_string(c.b), ")");
}

void expect_colour(const ms::Picture& picture, float x, float y, platform::gui::testing::Rgb want,
                   const std::string& what) {
  const auto got = pixel_at(picture, x, y);
  EXPECT_LE(ms::worst_difference(got, want), 1) << what << " at (" << x << ", " << y << "): " << text(got)
                                                 << ", expected " << text(want);
}

// Three cubes of edge 16, seen face on, by the material's three phases: an opaque one (yellow
// vertices tinted by half green), an alpha-masked one whose vertex alpha runs from 0 on the left to
// 1 on the right (its left half is discarded), and a blended one of alpha 0.5 partly in front of
// the opaque one.
TEST(FirstMeshPixels, OpaqueMaskedAndBlendedMaterialsDrawTheirPhases) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = mesh_app();
  const auto image = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  spawn_camera(app, image);

  const Vec4 white{1.0F, 1.0F, 1.0F, 1.0F};
  const auto one = [](Vec4 colour) { return [colour](float) { return colour; }; };
  (void)spawn_mesh(app, cube(16, one({1.0F, 1.0F, 0.0F, 1.0F})), TintMaterial{{1.0F, 0.5F, 1.0F, 1.0F}},
                   kelvra_transform::Transform::from_xyz(-14, 10, 0));
  (void)spawn_mesh(app, cube(16, [](float x) { return Vec4{1.0F, 1.0F, 1.0F, x > 0 ? 1.0F : 0.0F}; }),
                   TintMaterial{{0.0F, 0.0F, 1.0F, 1.0F}, kelvra_render::AlphaMode::mask(0.5F)},
                   kelvra_transform::Transform::from_xyz(14, 10, 0));
  // In front of the opaque cube: its front face at z = 9, the opaque one's at z = 8.
  (void)spawn_mesh(app, cube(16, one(white)), TintMaterial{{0.0F, 0.0F, 1.0F, 0.5F}, kelvra_render::AlphaMode::Blend{}},
                   kelvra_transform::Transform::from_xyz(-10, 0, 1));

  const ms::Picture picture = rendered(app, image);
  // The opaque face: yellow vertices times the tint's half green.
  expect_colour(picture, -18, 14, srgb(1.0, 0.5, 0.0), "opaque");
  expect_colour(picture, 9, 10, srgb(0.0, 0.0, 0.0), "masked left half");
  expect_colour(picture, 19, 10, srgb(0.0, 0.0, 1.0), "masked right half");
  // Blue at alpha 0.5 over the opaque face and over the black clear.
  expect_colour(picture, -12, 5, srgb(0.5, 0.25, 0.5), "blend over opaque");
  expect_colour(picture, -4, -4, srgb(0.0, 0.0, 0.5), "blend over clear");
  ms::expect_golden(picture, "first_mesh_pixels_phases");
}

// Whether the pixel centre (x + 0.5, y + 0.5) of the image lies inside the axis-aligned box around
// `corners` (world units).
bool covers(const std::vector<vecmath::Vec3>& corners, std::uint32_t x, std::uint32_t y) {
  const float wx = static_cast<float>(x) + 0.5F - SIZE / 2.0F;
  const float wy = SIZE / 2.0F - (static_cast<float>(y) + 0.5F);
  float low_x = corners[0].x, high_x = corners[0].x, low_y = corners[0].y, high_y = corners[0].y;
  for (const vecmath::Vec3& c : corners) {
    low_x = std::min(low_x, c.x);
    high_x = std::max(high_x, c.x);
    low_y = std::min(low_y, c.y);
    high_y = std::max(high_y, c.y);
  }
  return wx > low_x && wx < high_x && wy > low_y && wy < high_y;
}

// A skinned quad and a morphed quad, their vertices moved on the GPU, cover exactly the pixels
// the same vertices moved on the CPU do. The skinned quad, 20 wide and 6 high, follows its one
// joint turned 90 degrees about z (it stands upright at x = -14); the morphed square of side 8 at
// x = 14 has one target that moves its right edge 8 to the right, at weight 0.5.
TEST(FirstMeshPixels, SkinnedAndMorphedQuadsCoverTheirCpuMovedVertices) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = mesh_app();
  const auto image = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  spawn_camera(app, image);
  const Vec4 green{0.0F, 1.0F, 0.0F, 1.0F};
  const Vec4 red{1.0F, 0.0F, 0.0F, 1.0F};

  // Every vertex follows joint 0 alone; its inverse bind pose is the identity.
  Mesh skinned = square(20, 6, green);
  const std::vector<std::array<std::uint16_t, 4>> joints(4, {0, 0, 0, 0});
  const std::vector<std::array<float, 4>> weights(4, {1.0F, 0.0F, 0.0F, 0.0F});
  skinned.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, kelvra_mesh::VertexAttributeValues::Uint16x4(joints));
  skinned.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, std::span<const std::array<float, 4>>(weights));
  const kelvra_transform::Transform joint_at{vecmath::Vec3{-14.0F, 0.0F, 0.0F},
                                             vecmath::Quat::from_rotation_z(std::numbers::pi_v<float> / 2),
                                             vecmath::Vec3{1.0F, 1.0F, 1.0F}};
  const kelvra_ecs::Entity joint = app.world().spawn(std::tuple{joint_at}).id();
  const auto bindposes = add(app, kelvra_mesh::SkinnedMeshInverseBindposes({vecmath::Mat4::IDENTITY}));
  const kelvra_ecs::Entity skinned_entity =
      spawn_mesh(app, skinned, TintMaterial{}, kelvra_transform::Transform::from_xyz(0, 0, 0));
  app.world().entity_mut(skinned_entity).insert(kelvra_mesh::SkinnedMesh{bindposes, {joint}});

  // The right-hand vertices (1 and 2) move by +8 in x in the one target.
  Mesh morphed = square(8, 8, red);
  std::vector<kelvra_mesh::MorphAttributes> target(4);
  target[1].position = target[2].position = vecmath::Vec3{8.0F, 0.0F, 0.0F};
  const std::vector<std::vector<kelvra_mesh::MorphAttributes>> targets{target};
  auto target_image = kelvra_mesh::MorphTargetImage::make_from(targets, 4, kelvra_asset::RenderAssetUsages());
  ASSERT_TRUE(target_image.has_value());
  morphed.set_morph_targets(add(app, std::move(target_image->image)));
  const kelvra_transform::Transform morphed_at = kelvra_transform::Transform::from_xyz(14, 0, 0);
  const kelvra_ecs::Entity morphed_entity = spawn_mesh(app, morphed, TintMaterial{}, morphed_at);
  auto morph_weights = kelvra_mesh::MeshMorphWeights::make({0.5F});
  ASSERT_TRUE(morph_weights.has_value());
  app.world().entity_mut(morphed_entity).insert(std::move(*morph_weights));

  // The same vertices moved on the CPU: skinned by the joint's matrix, morphed by half the target
  // and then placed by the entity's transform.
  std::vector<vecmath::Vec3> skinned_corners, morphed_corners;
  const vecmath::Mat4 joint_matrix =
      vecmath::Mat4::from_scale_rotation_translation(joint_at.scale, joint_at.rotation, joint_at.translation);
  for (const Point& p : {Point{-10, -3}, Point{10, -3}, Point{10, 3}, Point{-10, 3}})
    skinned_corners.push_back(joint_matrix.transform_point3(vecmath::Vec3{p[0], p[1], 0.0F}));
  const std::array<Point, 4> square_corners{Point{-4, -4}, Point{4, -4}, Point{4, 4}, Point{-4, 4}};
  for (std::size_t i = 0; i < 4; ++i) {
    const vecmath::Vec3 moved{square_corners[i][0] + 0.5F * target[i].position.x, square_corners[i][1], 0.0F};
    morphed_corners.push_back(moved + morphed_at.translation);
  }

  const ms::Picture picture = rendered(app, image);
  const platform::gui::testing::Rgb black{0, 0, 0}, green_rgb{0, 255, 0}, red_rgb{255, 0, 0};
  std::size_t wrong = 0;
  std::string where;
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      const auto want = covers(skinned_corners, x, y) ? green_rgb : covers(morphed_corners, x, y) ? red_rgb : black;
      if (ms::worst_difference(picture.at(x, y), want) <= 1) continue;
      if (wrong++ < 6) where += " (" + std::to_string(x) + ", " + std::to_string(y) + "): " + text(picture.at(x, y));
    }
  }
  EXPECT_EQ(wrong, 0U) << "pixels not as the CPU-moved vertices cover them:" << where;
  ms::expect_golden(picture, "first_mesh_pixels_skin_morph");
}

}  // namespace kelvra_internal::first_mesh_pixels_test
