/*
 * Follows a StandardMaterial through the forms it takes on its way to the GPU: a uniform block, a
 * 64-bit key, and a pipeline descriptor edited according to that key. The uniform tests feed a
 * material and a table of prepared images to one function, while the key tests feed the material
 * alone. The specialization tests start from raw key bits instead of a material, so the bit
 * numbers written here tie the two halves together and must change in both places. The last test
 * checks defaults, shader paths and the way copies share texture handles. Device objects come from
 * a null back end.
 */
#include "kelvra_pbr/pbr_material/key.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/pbr_material/uniform.hpp"

#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_shader/shader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelvra_pbr::pbr_material;
namespace flags = kelvra_pbr::pbr_material::standard_material_flags;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::AlphaMode;
using Handle = kelvra_asset::Handle<kelvra_image::Image>;

// Copying with memcpy means the offset need not be aligned for T, but T must be trivially
// copyable. Nothing checks the range, so offset plus the size of T has to stay within SIZE.
template <class T>
T read_at(const std::array<std::uint8_t, StandardMaterialUniform::SIZE>& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Prepared images over the null back end: each handle's image in the given format.
struct Images {
  // Declared before the images made from it, so it is destroyed after them.
  kelvra_pbr::render::device_support::TestRenderDevice gpu =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  PreparedImages prepared;

  // The number becomes the handle's id, so each image in a test needs its own. A handle built from
  // a number that was not passed here has no entry in the table, which is how the tests obtain an
  // unprepared texture.
  Handle add(std::uint64_t uuid_low, gpu::TextureFormat format) {
    const Handle handle(platform::base::Uuid::from_u128(uuid_low));
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1, 1, 1};
    descriptor.format = format;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto texture = or_panic(gpu.device.create_texture(descriptor));
    // The format is stored in the record next to the texture. It is the one property that differs
    // between the images here, and the normal map cases depend on it.
    prepared.insert(handle.id(), kelvra_render::texture::GpuImage{texture, or_panic(texture.create_view({})), format,
                                                                  or_panic(gpu.device.create_sampler({})), {1, 1, 1}, 1});
    return handle;
  }
};

TEST(StandardMaterialUniform, TheDefaultMaterialsBlock) {
  const Images images;
  const StandardMaterialUniform uniform = standard_material_uniform(StandardMaterial{}, images.prepared);
  // An opaque material adds no alpha mode bits and the infinite attenuation distance leaves its
  // flag clear, so fog is the only bit left.
  EXPECT_EQ(uniform.flags, flags::FOG_ENABLED);
  EXPECT_EQ(uniform.alpha_cutoff, 0.5F);
  EXPECT_EQ(uniform.reflectance, (std::array<float, 3>{0.5F, 0.5F, 0.5F}));
  // The angle is stored as its cosine and sine, so no rotation reads as 1 and 0 rather than as two
  // zeros.
  EXPECT_EQ(uniform.anisotropy_rotation, (std::array<float, 2>{1.0F, 0.0F}));
  EXPECT_EQ(uniform.emissive, (std::array<float, 4>{0.0F, 0.0F, 0.0F, 0.0F}));
  EXPECT_EQ(uniform.base_color, (std::array<float, 4>{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(uniform.max_relief_mapping_search_steps, 0U);
  EXPECT_EQ(uniform.max_parallax_layer_count, 16.0F);
  EXPECT_EQ(uniform.ior, 1.5F);
  EXPECT_TRUE(std::isinf(uniform.attenuation_distance));
  // The UV transform is a 3x3 matrix kept as three columns, each padded to four floats. This is
  // the identity.
  EXPECT_EQ(uniform.uv_transform[0], (std::array<float, 4>{1.0F, 0.0F, 0.0F, 0.0F}));
  EXPECT_EQ(uniform.uv_transform[1], (std::array<float, 4>{0.0F, 1.0F, 0.0F, 0.0F}));
  EXPECT_EQ(uniform.uv_transform[2], (std::array<float, 4>{0.0F, 0.0F, 1.0F, 0.0F}));

  // The bytes the shader reads: 192 of them, flags at 160, the pass id at 184, gaps zero.
  const auto bytes = uniform.to_bytes();
  // The numeric value is spelled out because the shader sees only the number. Comparing with the
  // constant again would not notice the constant itself changing.
  EXPECT_EQ(read_at<std::uint32_t>(bytes, 160), 256U);
  EXPECT_EQ(read_at<float>(bytes, 164), 0.5F);
  EXPECT_EQ(read_at<std::uint32_t>(bytes, 184), 1U);
  EXPECT_EQ(read_at<float>(bytes, 96), 0.5F);
  EXPECT_EQ(read_at<float>(bytes, 152), 1.0F);
  // Offsets 60, 76 and 92 are each the fourth word of a 16-byte row (48 + 12, 64 + 12, 80 + 12),
  // and 188 is the last word of the 192-byte block. Zeroed gaps keep the bytes the same for equal
  // materials.
  for (const std::size_t gap : {60U, 76U, 92U, 148U, 188U}) EXPECT_EQ(read_at<std::uint32_t>(bytes, gap), 0U) << gap;
}

TEST(StandardMaterialUniform, FieldsReachTheirSlots) {
  StandardMaterial material;
  // Pure red has the same components in sRGB and in linear light, since 0 and 1 map to themselves,
  // and alpha is not converted. That is why the result can be compared exactly.
  material.base_color = kelvra_color::Srgba{1.0F, 0.0F, 0.0F, 0.25F};
  material.emissive = kelvra_color::LinearRgba{0.1F, 0.2F, 0.3F, 1.0F};
  // Travels in the fourth component of the emissive slot, so the colour's own alpha of 1.0 is
  // dropped and 0.7 appears there.
  material.emissive_exposure_weight = 0.7F;
  // The tint is multiplied by the scalar reflectance for each channel: 0.2 * 0.5 = 0.1, 0.2 * 1 =
  // 0.2 and 0.2 * 0 = 0.
  material.specular_tint = kelvra_color::LinearRgba{0.5F, 1.0F, 0.0F, 1.0F};
  material.reflectance = 0.2F;
  material.anisotropy_rotation = 1.0F;
  // The step count rides inside the method value, and the uniform receives it as a plain number.
  // The default method is not relief mapping and yields 0.
  material.parallax_mapping_method = kelvra_pbr::parallax::ParallaxMappingMethod::Relief{6};
  material.deferred_lighting_pass_id = 200;
  // A translation fills the first two entries of the third column, giving 3, 4, 1 and the padding
  // zero.
  material.uv_transform = vecmath::Affine2::from_translation({3.0F, 4.0F});
  material.double_sided = true;
  material.unlit = true;
  // Fog is on by default, so it has to be turned off for the flags to equal exactly the two set
  // above.
  material.fog_enabled = false;
  const Images images;
  const auto uniform = standard_material_uniform(material, images.prepared);
  EXPECT_EQ(uniform.base_color, (std::array<float, 4>{1.0F, 0.0F, 0.0F, 0.25F}));
  EXPECT_EQ(uniform.emissive, (std::array<float, 4>{0.1F, 0.2F, 0.3F, 0.7F}));
  EXPECT_FLOAT_EQ(uniform.reflectance[0], 0.1F);
  EXPECT_FLOAT_EQ(uniform.reflectance[1], 0.2F);
  EXPECT_EQ(uniform.reflectance[2], 0.0F);
  EXPECT_FLOAT_EQ(uniform.anisotropy_rotation[0], std::cos(1.0F));
  EXPECT_FLOAT_EQ(uniform.anisotropy_rotation[1], std::sin(1.0F));
  EXPECT_EQ(uniform.max_relief_mapping_search_steps, 6U);
  EXPECT_EQ(uniform.deferred_lighting_pass_id, 200U);
  EXPECT_EQ(uniform.uv_transform[2], (std::array<float, 4>{3.0F, 4.0F, 1.0F, 0.0F}));
  EXPECT_EQ(uniform.flags, flags::DOUBLE_SIDED | flags::UNLIT);
}

TEST(StandardMaterialUniform, FlagsFollowTexturesAlphaAndAttenuation) {
  Images images;
  const Handle rg8 = images.add(1, gpu::TextureFormat::Rg8Unorm);
  const Handle rgba8 = images.add(2, gpu::TextureFormat::Rgba8Unorm);
  const Handle unprepared(platform::base::Uuid::from_u128(3));
  // A NaN distance must leave attenuation off, as the infinite default does, while a finite 10
  // turns it on.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    StandardMaterial material;
    std::uint32_t flags;
    float cutoff;
  };
  // Starts each case with fog off, so the expected flags hold only the bits that the edit itself
  // causes.
  const auto with = [](auto edit) {
    StandardMaterial material;
    material.fog_enabled = false;
    edit(material);
    return material;
  };
  // The alpha mode is a number in the top three bits, not a set of independent flags: mask is 1,
  // blend 2, add 4, multiply 5, and alpha to coverage 6, as 3221225472 is 6 << 29. Only mask
  // carries its own cutoff; the other modes keep the default 0.5.
  const std::vector<Case> cases = {
      {"mask 0.3", with([](auto& m) { m.alpha_mode = AlphaMode::mask(0.3F); }), 1U << 29, 0.3F},
      {"alpha to coverage", with([](auto& m) { m.alpha_mode = AlphaMode::AlphaToCoverage{}; }), 3221225472U, 0.5F},
      {"add", with([](auto& m) { m.alpha_mode = AlphaMode::Add{}; }), 4U << 29, 0.5F},
      {"blend", with([](auto& m) { m.alpha_mode = AlphaMode::Blend{}; }), 2U << 29, 0.5F},
      {"multiply", with([](auto& m) { m.alpha_mode = AlphaMode::Multiply{}; }), 5U << 29, 0.5F},
      {"unprepared normal map, flipped",
       with([&](auto& m) {
         // The flip flag needs just a normal map handle, prepared or not; without a handle it
         // stays clear even when the flip is requested. The two-component flag needs the image's
         // format, which an unprepared image cannot supply.
         m.normal_map_texture = unprepared;
         m.flip_normal_map_y = true;
       }),
       flags::FLIP_NORMAL_MAP_Y, 0.5F},
      {"rg8 normal map", with([&](auto& m) { m.normal_map_texture = rg8; }), flags::TWO_COMPONENT_NORMAL_MAP, 0.5F},
      {"rgba8 normal map", with([&](auto& m) { m.normal_map_texture = rgba8; }), 0U, 0.5F},
      {"flip without normal map", with([](auto& m) { m.flip_normal_map_y = true; }), 0U, 0.5F},
      {"attenuation 10", with([](auto& m) { m.attenuation_distance = 10.0F; }), flags::ATTENUATION_ENABLED, 0.5F},
      {"attenuation NaN", with([&](auto& m) { m.attenuation_distance = nan; }), 0U, 0.5F},
      {"textures",
       with([&](auto& m) {
         m.base_color_texture = rgba8;
         m.emissive_texture = rgba8;
         // Not prepared, yet its flag is expected: these texture flags follow the presence of a
         // handle, not the state of the image.
         m.metallic_roughness_texture = unprepared;
         m.occlusion_texture = rgba8;
         m.depth_map = rgba8;
       }),
       flags::BASE_COLOR_TEXTURE | flags::EMISSIVE_TEXTURE | flags::METALLIC_ROUGHNESS_TEXTURE |
           flags::OCCLUSION_TEXTURE | flags::DEPTH_MAP,
       0.5F},
  };
  for (const Case& c : cases) {
    const auto uniform = standard_material_uniform(c.material, images.prepared);
    EXPECT_EQ(uniform.flags, c.flags) << c.name;
    EXPECT_EQ(uniform.alpha_cutoff, c.cutoff) << c.name;
  }
}

TEST(StandardMaterialKey, BitsAndDepthBias) {
  const auto key_of = [](auto edit) {
    StandardMaterial material;
    edit(material);
    return standard_material_key(material).bits;
  };
  // The default key holds only the back-face culling bit. The material's own member must give the
  // same layout as the free function used in the cases below.
  EXPECT_EQ(StandardMaterial{}.bind_group_data().bits, 2U);
  // Converting to 32 unsigned bits first stops a negative bias from sign-extending. For -2 the
  // upper half becomes 0xFFFFFFFE and the lower half stays free for the feature bits.
  const auto high = [](std::int32_t bias) { return std::uint64_t{static_cast<std::uint32_t>(bias)} << 32; };
  struct Case {
    const char* name;
    std::uint64_t bits;
    std::uint64_t expected;
  };
  // The key is computed without any prepared images, so a handle with no image behind it is enough
  // to set the normal map bit.
  const Handle normal(platform::base::Uuid::from_u128(9));
  // The bias is truncated toward zero (2.9 gives 2, -2.9 gives -2), clamped to the 32-bit limits,
  // and NaN becomes 0. A plain C++ cast is undefined for such out-of-range values, so the
  // conversion has to handle them itself. Transmission counts only above zero, as -1 leaves bit 32
  // clear and 0.01 sets it. Relief mapping sets bit 8 for the method even with 0 steps.
  const std::vector<Case> cases = {
      {"bias 2.9", key_of([](auto& m) { m.depth_bias = 2.9F; }), 2 | high(2)},
      {"bias -2.9", key_of([](auto& m) { m.depth_bias = -2.9F; }), 2 | high(-2)},
      {"bias 1e20", key_of([](auto& m) { m.depth_bias = 1e20F; }), 2 | high(2147483647)},
      {"bias -1e20", key_of([](auto& m) { m.depth_bias = -1e20F; }), 2 | high(-2147483647 - 1)},
      {"bias NaN", key_of([](auto& m) { m.depth_bias = std::numeric_limits<float>::quiet_NaN(); }), 2},
      {"no culling", key_of([](auto& m) { m.cull_mode.reset(); }), 0},
      {"front", key_of([](auto& m) { m.cull_mode = gpu::Face::Front; }), 1},
      {"specular -1", key_of([](auto& m) { m.specular_transmission = -1.0F; }), 2},
      {"specular 0.01", key_of([](auto& m) { m.specular_transmission = 0.01F; }), 2 | 32},
      {"relief 0 steps",
       key_of([](auto& m) { m.parallax_mapping_method = kelvra_pbr::parallax::ParallaxMappingMethod::Relief{0}; }),
       2 | 8},
      {"normal map on uv1",
       key_of([&](auto& m) {
         m.normal_map_texture = normal;
         // The UV channel has its own bit: 4 comes from the handle and 65536 from this choice.
         m.normal_map_channel = UvChannel::Uv1;
       }),
       2 | 4 | 65536},
      {"features",
       key_of([](auto& m) {
         m.diffuse_transmission = 0.5F;
         m.clearcoat = 1.0F;
         // NaN is not greater than zero, so the anisotropy bit, 256, is absent from the expected
         // value.
         m.anisotropy_strength = std::numeric_limits<float>::quiet_NaN();
         m.base_color_channel = UvChannel::Uv1;
         m.emissive_channel = UvChannel::Uv1;
         m.metallic_roughness_channel = UvChannel::Uv1;
         m.occlusion_channel = UvChannel::Uv1;
       }),
       2 | 16 | 64 | 512 | 1024 | 2048 | 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bits, c.expected) << c.name;
}

// Runs the type-erased specialize step on a descriptor, with a mesh key of 0 and an empty vertex
// layout, so the differences seen come from the material key. The device member must stay ahead of
// the pipeline member, whose initializer reads it.
class StandardMaterialSpecialize : public ::testing::Test {
 protected:
  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  kelvra_pbr::material::MaterialPipeline pipeline_{kelvra_pbr::render::mesh::MeshPipeline{
      kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter), nullptr,
      gpu_.device.get_supported_read_only_binding_type(3),
      kelvra_pbr::render::mesh::MeshLayouts::create(gpu_.device, gpu_.adapter),
      kelvra_asset::Handle<kelvra_shader::Shader>{}, std::nullopt, false, false, false}};
  kelvra_mesh::MeshVertexBufferLayoutRef layout_{
      std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(kelvra_mesh::MeshVertexBufferLayout{})};

  // The descriptor after the erased specialize function of a material whose key is `bits`.
  rr::RenderPipelineDescriptor specialized(std::uint64_t bits, rr::RenderPipelineDescriptor descriptor) const {
    // The material type appears three times and must agree: in the wrapped key, in the type id and
    // in the template argument below. The erased key carries no static type that the compiler
    // could check.
    const kelvra_pbr::material::ErasedMaterialPipelineKey key{kelvra_pbr::render::mesh::MeshPipelineKey(0),
                                                             kelvra_pbr::material::ErasedMaterialKey(StandardMaterialKey{bits}),
                                                             kelvra_reflect::type_id_of<StandardMaterial>()};
    // Edits the by-value parameter in place, so the caller's descriptor stays as it was and can be
    // specialized again.
    EXPECT_TRUE(kelvra_pbr::material::erased_specialize<StandardMaterial>(pipeline_, descriptor, layout_, key));
    return descriptor;
  }
};

// Requires a fragment stage, as the optional is dereferenced unchecked. Order is kept, so the
// comparisons also pin the order in which definitions are appended.
std::vector<std::string> def_names(const rr::RenderPipelineDescriptor& descriptor) {
  std::vector<std::string> names;
  for (const auto& def : descriptor.fragment->shader_defs) names.push_back(def.name());
  return names;
}

rr::RenderPipelineDescriptor opaque_descriptor() {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = "opaque_mesh_pipeline";
  descriptor.fragment = rr::FragmentState{};
  // Present before specialization, to show that material definitions are appended after existing
  // ones rather than replacing them.
  descriptor.fragment->shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool("EARLIER", true));
  descriptor.depth_stencil = gpu::DepthStencilState{};
  // Nonzero so that a specialization which reset the whole bias, instead of only its constant
  // part, would be noticed.
  descriptor.depth_stencil->bias.slope_scale = 2.0F;
  return descriptor;
}

TEST_F(StandardMaterialSpecialize, DefinitionsCullingLabelAndBias) {
  // With only the back-culling bit, nothing is added to the definitions; just the culling mode and
  // the label prefix change.
  const auto plain = specialized(2, opaque_descriptor());
  EXPECT_EQ(def_names(plain), std::vector<std::string>{"EARLIER"});
  EXPECT_EQ(plain.primitive.cull_mode, std::optional<gpu::Face>(gpu::Face::Back));
  EXPECT_EQ(plain.label, std::optional<std::string>("pbr_opaque_mesh_pipeline"));
  EXPECT_EQ(plain.depth_stencil->bias.constant, 0);
  EXPECT_EQ(plain.vertex.shader_defs.size(), 0U);

  // The upper half is all ones, which reads back as a signed bias of -1. Both culling bits are set
  // as well, a combination no single cull mode produces.
  const auto featured = specialized(4 | 32 | 1 | 2 | (std::uint64_t{0xFFFFFFFF} << 32), opaque_descriptor());
  EXPECT_EQ(def_names(featured),
            (std::vector<std::string>{"EARLIER", "STANDARD_MATERIAL_NORMAL_MAP", "STANDARD_MATERIAL_SPECULAR_TRANSMISSION",
                                      "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION"}));
  EXPECT_EQ(featured.primitive.cull_mode, std::optional<gpu::Face>(gpu::Face::Front));  // front wins
  EXPECT_EQ(featured.depth_stencil->bias.constant, -1);
  EXPECT_EQ(featured.depth_stencil->bias.slope_scale, 2.0F);

  // Either transmission bit also brings in the combined definition; with both 16 and 32 set it
  // still appears once. No culling bit is set here, so the cull mode ends up empty.
  const auto both = specialized(16 | 32 | 8 | 64 | 256 | 512 | 1024 | 2048 | 4096 | 65536, opaque_descriptor());
  EXPECT_EQ(def_names(both),
            (std::vector<std::string>{"EARLIER", "RELIEF_MAPPING", "STANDARD_MATERIAL_DIFFUSE_TRANSMISSION",
                                      "STANDARD_MATERIAL_SPECULAR_TRANSMISSION",
                                      "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION", "STANDARD_MATERIAL_CLEARCOAT",
                                      "STANDARD_MATERIAL_ANISOTROPY", "STANDARD_MATERIAL_BASE_COLOR_UV_B",
                                      "STANDARD_MATERIAL_EMISSIVE_UV_B", "STANDARD_MATERIAL_METALLIC_ROUGHNESS_UV_B",
                                      "STANDARD_MATERIAL_OCCLUSION_UV_B", "STANDARD_MATERIAL_NORMAL_MAP_UV_B"}));
  EXPECT_EQ(both.primitive.cull_mode, std::nullopt);

  // Without a fragment stage, a label or a depth state those stay absent.
  rr::RenderPipelineDescriptor bare;
  // Differs from the key's back-face bit on purpose: the key overwrites whatever culling mode the
  // descriptor came with.
  bare.primitive.cull_mode = gpu::Face::Front;
  // Bit 4 asks for a normal map definition, but there is no fragment stage to hold it, and none is
  // created.
  const auto bare_out = specialized(4 | 2, bare);
  EXPECT_FALSE(bare_out.fragment.has_value());
  EXPECT_FALSE(bare_out.label.has_value());
  EXPECT_FALSE(bare_out.depth_stencil.has_value());
  EXPECT_EQ(bare_out.primitive.cull_mode, std::optional<gpu::Face>(gpu::Face::Back));
  // A second pass prefixes again.
  EXPECT_EQ(specialized(2, plain).label, std::optional<std::string>("pbr_pbr_opaque_mesh_pipeline"));
}

TEST(StandardMaterial, DefaultsShadersAndCopies) {
  const StandardMaterial material;
  EXPECT_EQ(material.base_color.variant_index(), 1U);  // linear, not sRGB
  EXPECT_EQ(material.cull_mode, std::optional<gpu::Face>(gpu::Face::Back));
  EXPECT_EQ(material.opaque_render_method, kelvra_pbr::material::OpaqueRendererMethod::Auto);
  EXPECT_EQ(kelvra_pbr::material::alpha_mode(material), AlphaMode(AlphaMode::Opaque{}));
  StandardMaterial biased;
  biased.depth_bias = 3.5F;
  biased.alpha_mode = AlphaMode::Blend{};
  // Any transmission above zero makes the material sample what was already rendered behind it, so
  // the query below turns true.
  biased.specular_transmission = 0.5F;
  EXPECT_EQ(kelvra_pbr::material::depth_bias(biased), 3.5F);
  EXPECT_EQ(kelvra_pbr::material::alpha_mode(biased), AlphaMode(AlphaMode::Blend{}));
  EXPECT_TRUE(kelvra_pbr::material::reads_view_transmission_texture(biased));
  EXPECT_FALSE(kelvra_pbr::material::reads_view_transmission_texture(material));

  // Only for references that hold a path, since the pointer is dereferenced. The vertex shader is
  // the default kind and is therefore checked by kind instead.
  const auto path_of = [](const kelvra_shader::ShaderRef& ref) { return ref.path()->to_string(); };
  EXPECT_EQ(path_of(kelvra_pbr::material::fragment_shader<StandardMaterial>()), "embedded://kelvra_pbr/render/pbr.wgsl");
  EXPECT_EQ(path_of(kelvra_pbr::material::deferred_fragment_shader<StandardMaterial>()),
            "embedded://kelvra_pbr/render/pbr.wgsl");
  EXPECT_EQ(path_of(kelvra_pbr::material::prepass_fragment_shader<StandardMaterial>()),
            "embedded://kelvra_pbr/render/pbr_prepass.wgsl");
  EXPECT_EQ(kelvra_pbr::material::vertex_shader<StandardMaterial>().kind(), kelvra_shader::ShaderRef::Kind::Default);

  // Copies share strong texture handles: one record, one more reference per copy.
  kelvra_asset::Assets<kelvra_image::Image> images;
  StandardMaterial original;
  original.base_color_texture = images.add(kelvra_image::Image{});
  original.cull_mode.reset();
  // A weak pointer watches the count without raising it, so the 1 below is the material's own
  // handle. The asset store holds no strong reference of its own.
  const std::weak_ptr<kelvra_asset::StrongHandle> record = original.base_color_texture->strong();
  EXPECT_EQ(record.use_count(), 1);
  {
    // Has to be a real copy; a reference would leave the count at 1.
    const StandardMaterial copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.cull_mode, std::nullopt);
    EXPECT_EQ(copy.base_color_texture->strong(), original.base_color_texture->strong());
    EXPECT_EQ(record.use_count(), 2);
  }
  EXPECT_EQ(record.use_count(), 1);
  // Drops the last strong reference, so the record dies although the asset store is still alive.
  original.base_color_texture.reset();
  EXPECT_TRUE(record.expired());
}

}  // namespace
