// The standard material's bind group on the null back end: the layout form a device gets, the
// bindless descriptor, the bindings with their fallbacks, the errors for images that are not
// prepared or cannot be sampled as filterable float, and both forms bound under the material
// shader library's declarations and drawn.

#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/pbr_material/uniform.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "../material_bind_groups/material_bind_groups_support.hpp"
#include "../render/compose_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/bindless.hpp>
#include <kelvra_render/render_resource/bindless_descriptor.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <kelvra_render/shader_assets.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace standard_material_bind_group_test {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace support = kelvra_pbr::material_bind_groups::test_support;
using kelvra_pbr::pbr_material::PreparedImages;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::StandardMaterialBindGroupParam;
using kelvra_pbr::pbr_material::StandardMaterialUniform;
using kelvra_pbr::pbr_material::Texture;
using kelvra_pbr::render::device_support::TestRenderDevice;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
using Result = platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError>;

// Visibility the tests expect on the entries that carry the material's uniform: binding 0 of the
// per-material form and binding 10 of the bindless form. The texture and sampler entries of the
// per-material form are expected on the vertex and fragment stages alone.
constexpr gpu::ShaderStages ALL_STAGES = gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE;

// A full-preset device without the features in `without` and with the two per-stage limits given.
TestRenderDevice device_with(gpu::FeaturesNative without_native, gpu::FeaturesWebGpu without_webgpu,
                             std::uint32_t storage_buffers, std::uint32_t samplers) {
  // Starts from the complete feature set and limits of the preset and takes away what a case
  // names, so a case differs from a fully capable device in just those points. An empty mask `{}`
  // clears no bit.
  const gpu::Features all = gpu::null::preset_features(gpu::null::Preset::Full);
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_storage_buffers_per_shader_stage = storage_buffers;
  limits.max_samplers_per_shader_stage = samplers;
  return kelvra_pbr::render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::Features(all.native & ~without_native, all.webgpu & ~without_webgpu), limits);
}

// The two devices differ by a single sampler per stage, 768 against 767, with features and storage
// buffers equal. That one step decides between the bindless and the per-material form, so a
// difference between results on them comes from the form and not from some other capability.
TestRenderDevice bindless_device() { return device_with({}, {}, 8, 768); }
TestRenderDevice non_bindless_device() { return device_with({}, {}, 8, 767); }

// A device, its prepared images and fallbacks, and the material's parameters over them.
struct Scene {
  // Has to stay the first member: `fallbacks` is built from it by its default initializer, and
  // members are initialised in declaration order. Declared below `fallbacks`, it would be handed
  // to `make_fallbacks` before it is constructed.
  TestRenderDevice gpu;
  PreparedImages images;
  support::Fallbacks fallbacks = support::make_fallbacks(gpu);
  kelvra_ecs::Tick tick{};
  // Counts up with each handle, so the handles of one scene have distinct ids (1, 2, 3 and so on)
  // and one prepared image cannot replace another in `images`.
  std::uint64_t next_uuid = 1;

  explicit Scene(TestRenderDevice device) : gpu(std::move(device)) {}

  // A handle whose image is prepared in `format`, with a texture, view and sampler of its own.
  ImageHandle prepared(gpu::TextureFormat format) {
    // Takes a new id from `unprepared()` and then files a GPU image under it, so the two kinds of
    // handle differ only in whether `images` has an entry for them. The texture, view and sampler
    // are created anew on each call, which lets a test tell by object id which image ended up at a
    // binding.
    const ImageHandle handle = unprepared();
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1, 1, 1};
    descriptor.format = format;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto texture = or_panic(gpu.device.create_texture(descriptor));
    images.insert(handle.id(), kelvra_render::texture::GpuImage{texture, or_panic(texture.create_view({})), format,
                                                                or_panic(gpu.device.create_sampler({})), {1, 1, 1}, 1});
    return handle;
  }
  // A handle whose image is not among the prepared images.
  ImageHandle unprepared() { return ImageHandle(platform::base::Uuid::from_u128(next_uuid++)); }

  // Wraps the scene's own images and fallback image as resources by hand, so no world or schedule
  // is needed to call the material. The tuple has to keep the order prepared images, then fallback
  // image.
  StandardMaterialBindGroupParam param() {
    return StandardMaterialBindGroupParam(StandardMaterialBindGroupParam::Params(
        std::tuple{kelvra_ecs::Res<PreparedImages>(images, tick, tick, kelvra_ecs::Tick{}, kelvra_ecs::Tick{}),
                   kelvra_ecs::Res<kelvra_render::texture::FallbackImage>(fallbacks.image, tick, tick,
                                                                          kelvra_ecs::Tick{}, kelvra_ecs::Tick{})}));
  }

  // Runs the material's binding step alone: it returns the list of resources or an error, and no
  // bind group is created on the device. The layout is asked for without the force flag and the
  // last argument is false, so both follow the form that the scene's device selects.
  Result bind(const StandardMaterial& material) {
    const rr::BindGroupLayout layout = rr::bind_group_layout<StandardMaterial>(gpu.device);
    StandardMaterialBindGroupParam p = param();
    return material.unprepared_bind_group(layout, gpu.device, p, false);
  }
};

// Gives null when the binding holds another kind of resource, so callers assert on the pointer
// before they compare ids. The pointer refers into `group` and is valid only while that group
// lives. `i` is a position in the vector, which the tests separately check to equal the binding
// index.
const rr::TextureView* view_at(const rr::UnpreparedBindGroup& group, std::size_t i) {
  return std::get_if<rr::TextureView>(&group.bindings[i].resource.value());
}
const rr::Sampler* sampler_at(const rr::UnpreparedBindGroup& group, std::size_t i) {
  return std::get_if<rr::Sampler>(&group.bindings[i].resource.value());
}

// Computes the expected bytes with the material's own uniform conversion and the same prepared
// images. A comparison with these bytes therefore checks that the binding step passes on the right
// material and images; the conversion's values are not checked here.
std::vector<std::uint8_t> uniform_bytes(const StandardMaterial& material, const PreparedImages& images) {
  const auto bytes = kelvra_pbr::pbr_material::standard_material_uniform(material, images).to_bytes();
  return {bytes.begin(), bytes.end()};
}

// The six texture fields in binding order.
constexpr std::array<Texture StandardMaterial::*, 6> TEXTURES = {
    &StandardMaterial::base_color_texture,        &StandardMaterial::emissive_texture,
    &StandardMaterial::metallic_roughness_texture, &StandardMaterial::occlusion_texture,
    &StandardMaterial::normal_map_texture,        &StandardMaterial::depth_map};

// ---- Layouts ---------------------------------------------------------------------------------

TEST(StandardMaterialBindGroup, LayoutFormFollowsTheDeviceAndTheForceFlag) {
  using N = gpu::FeaturesNative;
  // One device and the layout it should get. `force_no_bindless` is an input to the layout calls,
  // whereas `bindless` is the expected outcome.
  struct Case {
    const char* name;
    N without = N{};
    std::uint32_t storage_buffers = 8;
    std::uint32_t samplers = 768;
    bool force_no_bindless = false;
    bool bindless = false;
  };
  // The rows walk the edges of the choice one condition at a time: 768 samplers pass and 767 do
  // not, one storage buffer passes and none does not, and removing one of the three native
  // features is enough to fall back. The last row has a fully capable device, so there the force
  // flag alone brings about the per-material form.
  const Case cases[] = {
      {"768 samplers", {}, 8, 768, false, true},
      {"4096 samplers", {}, 8, 4096, false, true},
      {"767 samplers", {}, 8, 767, false, false},
      {"one storage buffer", {}, 1, 768, false, true},
      {"no storage buffer", {}, 0, 768, false, false},
      {"no texture binding arrays", N::TEXTURE_BINDING_ARRAY, 8, 768, false, false},
      {"no buffer binding arrays", N::BUFFER_BINDING_ARRAY, 8, 768, false, false},
      {"binding arrays without non-uniform indexing",
       N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING, 8, 768, false, false},
      {"forced to one group per material", {}, 8, 768, true, false},
  };

  // The shared bindless entries, built with 31 and 0, the same numbers that the descriptor test
  // below expects for the end and the binding of the index table.
  std::vector<gpu::BindGroupLayoutEntry> bindless = rr::create_bindless_bind_group_layout_entries(31, 64, 0);
  // The material's own addition comes last because the comparison below is between whole vectors,
  // order included. Binding 10 and the size of 192 bytes are those of the buffer in the bindless
  // descriptor; a change to the uniform's size has to reach both places.
  bindless.push_back({10, ALL_STAGES, gpu::BindingType::storage_buffer(true, false, 192), std::nullopt});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestRenderDevice made = device_with(c.without, {}, c.storage_buffers, c.samplers);
    // Confirms that the device reports the limit the row asked for. If device creation adjusted
    // it, the 767 and 768 rows would no longer sit on either side of the boundary.
    ASSERT_EQ(made.device.limits().max_samplers_per_shader_stage, c.samplers);
    // Support is a property of the device and knows nothing of the force flag. In the forced row
    // `c.bindless` is false, yet the device still qualifies, so the expected value is `false ||
    // true`, which is true.
    EXPECT_EQ(StandardMaterial::bindless_supported(made.device), c.bindless || c.force_no_bindless);
    const auto entries = StandardMaterial::layout_entries(made.device, c.force_no_bindless);
    if (c.bindless) {
      EXPECT_EQ(entries, bindless);
    } else {
      // One uniform and six texture and sampler pairs: 1 + 6 * 2 = 13. This is an assertion and
      // not an expectation because the loops below index up to 12.
      ASSERT_EQ(entries.size(), 13U);
      for (std::uint32_t i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].binding, i);
        EXPECT_EQ(entries[i].count, std::nullopt);
      }
      EXPECT_EQ(entries[0].visibility, ALL_STAGES);
      EXPECT_EQ(entries[0].ty, gpu::BindingType::uniform_buffer(false, 192));
      // Steps through the pairs: `i` takes 1, 3, 5, 7, 9 and 11 for the textures, and `i + 1`
      // takes 2 to 12 for their samplers.
      for (std::uint32_t i = 1; i < 13; i += 2) {
        EXPECT_EQ(entries[i].visibility, gpu::ShaderStages::VERTEX_FRAGMENT);
        EXPECT_EQ(entries[i].ty,
                  gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false));
        EXPECT_EQ(entries[i + 1].visibility, gpu::ShaderStages::VERTEX_FRAGMENT);
        EXPECT_EQ(entries[i + 1].ty, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
      }
    }
    // Opened before the layout is created and closed right after it, so a validation error found
    // in the scope belongs to this layout.
    made.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    const rr::BindGroupLayout layout = rr::bind_group_layout<StandardMaterial>(made.device, c.force_no_bindless);
    const auto error = made.device.gpu_device().pop_error_scope();
    // The bindless form holds two storage buffers (the index table and the uniforms), so a device
    // that allows only one passes the test but cannot create that layout.
    if (!(c.bindless && c.storage_buffers < 2)) {
      EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    }
    // The label is the same for both forms, so it is checked outside the branch.
    EXPECT_EQ(layout.value.label(), "StandardMaterial");
  }
}

TEST(StandardMaterialBindGroup, BindlessDescriptorPlacesTheUniformAndSixTexturePairs) {
  using T = rr::BindlessResourceType;
  // Slot 0 is the uniform and slots 1 to 12 alternate texture and sampler, the same numbering as
  // the bindings of the per-material form. That agreement is what lets one list of 13 resources
  // serve both forms.
  const rr::BindlessDescriptor descriptor = StandardMaterial::bindless_descriptor();
  EXPECT_EQ(descriptor.resources,
            (std::vector<T>{T::DataBuffer, T::Texture2d, T::SamplerFiltering, T::Texture2d, T::SamplerFiltering,
                            T::Texture2d, T::SamplerFiltering, T::Texture2d, T::SamplerFiltering, T::Texture2d,
                            T::SamplerFiltering, T::Texture2d, T::SamplerFiltering}));
  // Ties slot 0 of the resource list to the buffer at binding 10, with 192 bytes for each element.
  // The index table below it starts at slot 0, ends at 31 and sits at binding 0.
  EXPECT_EQ(descriptor.buffers, (std::vector<rr::BindlessBufferDescriptor>{{10, rr::BindlessIndex{0}, 192}}));
  EXPECT_EQ(descriptor.index_tables,
            (std::vector<rr::BindlessIndexTableDescriptor>{{rr::BindlessIndex{0}, rr::BindlessIndex{31}, 0}}));
  // The descriptor is a function of the type alone, so a second call has to give an equal value.
  EXPECT_EQ(StandardMaterial::bindless_descriptor(), descriptor);
  EXPECT_EQ(rr::bindless_slab_resource_limit<StandardMaterial>(), rr::BindlessSlabLimit::Default());
}

// ---- Bindings --------------------------------------------------------------------------------

TEST(StandardMaterialBindGroup, MaterialWithoutTexturesBindsTheFallbacksAndItsUniform) {
  // The binding step yields the same 13 resources at the same indices on both kinds of device. The
  // forms differ in the layout and in how the allocator later places the resources, not in what
  // the material hands over.
  for (const bool bindless : {false, true}) {
    SCOPED_TRACE(bindless ? "bindless device" : "per-material device");
    Scene scene(bindless ? bindless_device() : non_bindless_device());
    StandardMaterial material;
    material.base_color = kelvra_color::LinearRgba{0.25F, 0.5F, 0.75F, 1.0F};
    const Result result = scene.bind(material);
    // The text after `<<` is evaluated only when the assertion fails, so `error()` is not called
    // on a result that holds a value.
    ASSERT_TRUE(result.has_value()) << result.error().display();
    const rr::UnpreparedBindGroup& group = *result;
    ASSERT_EQ(group.bindings.size(), 13U);
    for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(group.bindings[i].index, i);

    // The uniform travels as plain bytes and not as a buffer object, so nothing has been uploaded
    // at this point. A binding of another kind gives null here and stops the test before the bytes
    // are read.
    const auto* data = std::get_if<rr::OwnedData>(&group.bindings[0].resource.value());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes.size(), 192U);
    EXPECT_EQ(data->bytes, uniform_bytes(material, scene.images));
    // An absent texture takes both its view and its sampler from the two-dimensional fallback.
    // Comparing ids shows that it is this very image, where an equal description would not.
    const kelvra_render::texture::GpuImage& fallback = scene.fallbacks.image.d2;
    for (std::size_t i = 1; i < 13; i += 2) {
      SCOPED_TRACE(i);
      ASSERT_NE(view_at(group, i), nullptr);
      EXPECT_EQ(view_at(group, i)->id(), fallback.texture_view.id());
      EXPECT_EQ(group.bindings[i].resource.texture_view_dimension(), gpu::TextureViewDimension::D2);
      ASSERT_NE(sampler_at(group, i + 1), nullptr);
      EXPECT_EQ(sampler_at(group, i + 1)->id(), fallback.sampler.id());
      EXPECT_EQ(group.bindings[i + 1].resource.sampler_binding_type(), gpu::SamplerBindingType::Filtering);
    }
  }
}

TEST(StandardMaterialBindGroup, PreparedTexturesBindTheirOwnImagesAtTheirPair) {
  Scene scene(non_bindless_device());
  StandardMaterial material;
  // A two-channel normal map shows in the uniform's flags: the uniform reads the prepared images.
  for (Texture StandardMaterial::*field : TEXTURES) {
    // Two channels for the normal map and four for the others. The choice matters to the flag
    // check below: the two-component flag depends on the format of the prepared image, which the
    // material itself does not hold.
    material.*field = scene.prepared(field == &StandardMaterial::normal_map_texture ? gpu::TextureFormat::Rg8Unorm
                                                                                    : gpu::TextureFormat::Rgba8Unorm);
  }
  const Result result = scene.bind(material);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  ASSERT_EQ(result->bindings.size(), 13U);

  const auto bytes = uniform_bytes(material, scene.images);
  const auto* data = std::get_if<rr::OwnedData>(&result->bindings[0].resource.value());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->bytes, bytes);
  // Makes sure that the flag is really set in the expected bytes. Without this check the byte
  // comparison above could pass with the flag missing on both sides.
  EXPECT_NE(kelvra_pbr::pbr_material::standard_material_uniform(material, scene.images).flags &
                kelvra_pbr::pbr_material::standard_material_flags::TWO_COMPONENT_NORMAL_MAP,
            0U);
  for (std::size_t pair = 0; pair < TEXTURES.size(); ++pair) {
    SCOPED_TRACE(pair);
    // Pair 0 has its view at 1 and its sampler at 2, pair 5 has them at 11 and 12.
    const std::size_t view = 1 + 2 * pair;
    // Looks the image up by the id in the material's own handle, so a view bound at a neighbouring
    // pair shows as a different id. The six images are separate objects, which makes a swap
    // visible.
    const kelvra_render::texture::GpuImage* image = scene.images.get((material.*TEXTURES[pair])->id());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(result->bindings[view].index, view);
    ASSERT_NE(view_at(*result, view), nullptr);
    EXPECT_EQ(view_at(*result, view)->id(), image->texture_view.id());
    ASSERT_NE(sampler_at(*result, view + 1), nullptr);
    EXPECT_EQ(sampler_at(*result, view + 1)->id(), image->sampler.id());
  }
}

TEST(StandardMaterialBindGroup, TheFirstFailingTextureFromTheLastPairDecidesTheError) {
  using F = gpu::TextureFormat;
  // Per texture in binding order: absent, not prepared, or prepared in a format.
  struct Absent {};
  // Gives the field a handle with no entry among the prepared images. `Absent` in contrast leaves
  // the field empty, which binds the fallback and is no error.
  struct Unprepared {};
  using State = std::variant<Absent, Unprepared, F>;
  // With `retry` set, the error must be the one that asks for another attempt, and the other two
  // fields are not read. Otherwise `binding` is the index of the sampler and not of the texture:
  // pair 3, occlusion, gives 2 + 2 * 3 = 8.
  struct Expected {
    bool retry = false;
    std::uint32_t binding = 0;
    const char* found = "";
  };
  // The rows with two failing textures pin down which one is reported. They show the depth map
  // before occlusion, occlusion before the normal map, the normal map before metallic-roughness,
  // and emissive before base colour. Occlusion and the normal map thus come in the opposite order
  // to what counting the bindings down would give. It matters because one error leads to another
  // attempt and the other does not.
  struct Case {
    const char* name;
    std::array<State, 6> textures;  // base colour, emissive, metallic-roughness, occlusion, normal map, depth map
    bool float32_filterable = true;
    Expected expected;
  };
  const Absent a;
  const Unprepared u;
  const Case cases[] = {
      {"normal and depth maps unprepared", {a, a, a, a, u, u}, true, {true}},
      {"depth map unprepared before a depth-format occlusion texture", {a, a, a, F::Depth32Float, a, u}, true, {true}},
      {"occlusion in a depth format before an unprepared base colour",
       {u, a, a, F::Depth32Float, a, a}, true, {false, 8, "Depth"}},
      {"occlusion before the normal map", {a, a, a, F::R8Uint, u, a}, true, {false, 8, "Uint"}},
      {"normal map before metallic-roughness", {a, a, F::R8Sint, a, u, a}, true, {true}},
      {"a prepared depth map passes on to the unprepared base colour", {u, a, a, a, a, F::Rgba8UnormSrgb}, true, {true}},
      {"emissive in r32float without filterable float32",
       {F::Depth32Float, F::R32Float, a, a, a, a}, false, {false, 4, "Float { filterable: false }"}},
      {"a combined depth-stencil format has no sample type", {F::Depth24PlusStencil8, a, a, a, a, a}, true,
       {false, 2, "None"}},
      {"signed integers", {a, a, a, a, a, F::R16Sint}, true, {false, 12, "Sint"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 767 samplers select the per-material form. The filtering feature is removed only for the row
    // that needs it, since R32Float is refused only where the device cannot filter it.
    Scene scene(device_with({}, c.float32_filterable ? gpu::FeaturesWebGpu{} : gpu::FeaturesWebGpu::FLOAT32_FILTERABLE,
                            8, 767));
    StandardMaterial material;
    // Fills the fields by position, so the columns of a row must follow the order of `TEXTURES`. A
    // field whose state is `Absent` matches neither condition and stays empty.
    for (std::size_t i = 0; i < TEXTURES.size(); ++i) {
      if (std::holds_alternative<Unprepared>(c.textures[i])) material.*TEXTURES[i] = scene.unprepared();
      if (const F* format = std::get_if<F>(&c.textures[i])) material.*TEXTURES[i] = scene.prepared(*format);
    }
    const Result result = scene.bind(material);
    ASSERT_FALSE(result.has_value());
    const rr::AsBindGroupError& error = result.error();
    // An image that is not prepared may still arrive, so the material reports that the group was
    // not generated instead of a mismatch. There is no binding index to compare in that case.
    if (c.expected.retry) {
      EXPECT_TRUE(std::holds_alternative<rr::AsBindGroupError::NotGenerated>(error.value)) << error.display();
      continue;
    }
    const auto* mismatch = std::get_if<rr::AsBindGroupError::SamplerTypeMismatch>(&error.value);
    ASSERT_NE(mismatch, nullptr) << error.display();
    EXPECT_EQ(mismatch->binding_index, c.expected.binding);
    EXPECT_EQ(mismatch->provided, c.expected.found);
    EXPECT_EQ(mismatch->required, "[Float { filterable: true }]");
  }

  // The same material as in the third row, now for the complete message. A user sees this wording
  // in the log, so both the index and the texts in backquotes are fixed here.
  Scene scene(non_bindless_device());
  StandardMaterial material;
  material.occlusion_texture = scene.prepared(F::Depth32Float);
  material.base_color_texture = scene.unprepared();
  EXPECT_EQ(scene.bind(material).error().display(),
            "At binding index 8, the provided image sampler `Depth` does not match the required sampler type(s) "
            "`[Float { filterable: true }]`.");
}

TEST(StandardMaterialBindGroup, Float32TexturesPassWhereTheDeviceFiltersThem) {
  // The counterpart of the emissive row above: a format of 32-bit floats is accepted once the
  // device keeps its filtering feature, so the refusal depends on the device as well as on the
  // format.
  Scene scene(device_with({}, {}, 8, 767));
  StandardMaterial material;
  material.base_color_texture = scene.prepared(gpu::TextureFormat::R32Float);
  const Result result = scene.bind(material);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(view_at(*result, 1)->id(), scene.images.get(material.base_color_texture->id())->texture_view.id());
}

// ---- Both forms under the shader library ---------------------------------------------------------

// Reads the material and samples all six textures through the library's declarations of the group.
constexpr const char* MATERIAL_SHADER = R"(
#import kelvra_pbr::pbr_bindings
#ifdef BINDLESS
#import kelvra_render::bindless::{bindless_samplers_filtering, bindless_textures_2d}
#endif

@vertex
fn vertex(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    let uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    return vec4<f32>(uv * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let uv = position.xy;
#ifdef BINDLESS
    let i = pbr_bindings::material_indices[0];
    var color = pbr_bindings::material_array[i.material].base_color;
    color += textureSample(bindless_textures_2d[i.base_color_texture], bindless_samplers_filtering[i.base_color_sampler], uv);
    color += textureSample(bindless_textures_2d[i.emissive_texture], bindless_samplers_filtering[i.emissive_sampler], uv);
    color += textureSample(bindless_textures_2d[i.metallic_roughness_texture], bindless_samplers_filtering[i.metallic_roughness_sampler], uv);
    color += textureSample(bindless_textures_2d[i.occlusion_texture], bindless_samplers_filtering[i.occlusion_sampler], uv);
    color += textureSample(bindless_textures_2d[i.normal_map_texture], bindless_samplers_filtering[i.normal_map_sampler], uv);
    color += textureSample(bindless_textures_2d[i.depth_map_texture], bindless_samplers_filtering[i.depth_map_sampler], uv);
#else
    var color = pbr_bindings::material.base_color;
    color += textureSample(pbr_bindings::base_color_texture, pbr_bindings::base_color_sampler, uv);
    color += textureSample(pbr_bindings::emissive_texture, pbr_bindings::emissive_sampler, uv);
    color += textureSample(pbr_bindings::metallic_roughness_texture, pbr_bindings::metallic_roughness_sampler, uv);
    color += textureSample(pbr_bindings::occlusion_texture, pbr_bindings::occlusion_sampler, uv);
    color += textureSample(pbr_bindings::normal_map_texture, pbr_bindings::normal_map_sampler, uv);
    color += textureSample(pbr_bindings::depth_map_texture, pbr_bindings::depth_map_sampler, uv);
#endif
    return color;
}
)";

// Composes the shader above with the library sources it imports, for one form at a time. From the
// core libraries it picks out `bindless.wgsl` by file name, so renaming that file would leave the
// bindless import without a source.
std::optional<platform::shader::ir::Module> material_shader(bool bindless) {
  namespace st = kelvra_pbr::render::shader_testing;
  std::vector<st::Library> libraries;
  for (const auto& library : kelvra_render::core_shader_libraries()) {
    if (library.file_name == "bindless.wgsl") libraries.push_back({library.source, "bindless.wgsl"});
  }
  libraries.push_back({kelvra_pbr::render::pbr_types_shader_source(), "pbr_types.wgsl"});
  libraries.push_back({kelvra_pbr::render::pbr_bindings_shader_source(), "pbr_bindings.wgsl"});
  shadeloom::compose::ShaderDefs defs;
  // The group number used in the library's declarations. It has to agree with the fourth place in
  // the pipeline layout and with the `set_bind_group(3, ...)` call in the draw test below.
  defs.insert_or_assign("MATERIAL_BIND_GROUP", shadeloom::compose::ShaderDefValue::UInt(3));
  // The shader asks with `#ifdef`, which looks at whether the name is defined. The per-material
  // form therefore leaves the name out instead of defining it as false.
  if (bindless) defs.insert_or_assign("BINDLESS", shadeloom::compose::ShaderDefValue::Bool(true));
  return st::compose_checked(libraries, MATERIAL_SHADER, defs, bindless ? "bindless_material" : "material");
}

TEST(StandardMaterialBindGroup, BothFormsFitTheShaderLibraryAndDraw) {
  for (const bool bindless : {false, true}) {
    SCOPED_TRACE(bindless ? "bindless" : "one group per material");
    Scene scene(bindless ? bindless_device() : non_bindless_device());
    const gpu::Device& device = scene.gpu.device.gpu_device();
    auto module = material_shader(bindless);
    ASSERT_TRUE(module.has_value());

    // Stays open from the first layout to the submission, so a validation error in the layouts,
    // bind groups, pipeline or pass is caught by the one check at the end.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    const rr::BindGroupLayout layout = rr::bind_group_layout<StandardMaterial>(scene.gpu.device);
    auto allocator = kelvra_pbr::material_bind_groups::material_bind_group_allocator<StandardMaterial>(scene.gpu.device);
    ASSERT_EQ(allocator.is_bindless(), bindless);
    // One material with textures, one without.
    StandardMaterial textured;
    // Two fields get images of their own and the other four use the fallback, so one group mixes
    // both kinds of resource. The second material below has no textures at all.
    textured.normal_map_texture = scene.prepared(gpu::TextureFormat::Rgba8Unorm);
    textured.base_color_texture = scene.prepared(gpu::TextureFormat::Rgba8UnormSrgb);
    StandardMaterialBindGroupParam param = scene.param();
    std::vector<kelvra_pbr::material_bind_groups::MaterialBindingId> ids;
    for (const StandardMaterial& material : {textured, StandardMaterial{}}) {
      auto unprepared = material.unprepared_bind_group(layout, scene.gpu.device, param, false);
      ASSERT_TRUE(unprepared.has_value()) << unprepared.error().display();
      // `ids` keeps the order of the materials, and the resources are moved into the allocator, so
      // `unprepared` is used up here.
      ids.push_back(allocator.allocate_unprepared(std::move(*unprepared), layout));
    }
    // Runs after both allocations, so a slab shared by the two materials is prepared with both in
    // it, and before the pass, which needs the bind groups that `get` leads to.
    allocator.prepare_bind_groups(scene.gpu.device, scene.fallbacks.resources, scene.fallbacks.image);
    allocator.write_buffers(scene.gpu.device, scene.gpu.queue);

    // The module is moved into shared ownership and must not be read afterwards. This is why each
    // pass of the loop composes its own.
    const gpu::ShaderModule shader = device.create_shader_module(
        {"material", gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(std::move(*module)))});
    const gpu::BindGroupLayout empty_layout = device.create_bind_group_layout({"empty", {}});
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "material";
    // The position in this list is the group number: three empty layouts fill 0 to 2, which puts
    // the material at 3.
    descriptor.layout =
        device.create_pipeline_layout({"material", {empty_layout, empty_layout, empty_layout, layout.value}, {}});
    descriptor.vertex.module = shader;
    descriptor.vertex.entry_point = "vertex";
    descriptor.fragment = gpu::FragmentState{
        shader, "fragment", {}, {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
    const gpu::RenderPipeline pipeline = device.create_render_pipeline(descriptor);
    const gpu::BindGroup empty = device.create_bind_group({"empty", empty_layout, {}});

    gpu::TextureDescriptor target;
    target.size = {4, 4, 1};
    // Must equal the format of the pipeline's colour target, otherwise the pipeline does not fit
    // the pass.
    target.format = gpu::TextureFormat::Rgba8Unorm;
    target.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    gpu::RenderPassDescriptor pass_descriptor;
    pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        device.create_texture(target).create_view({}), std::nullopt,
        {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 0}), gpu::StoreOp::Store}});
    // Started just before the encoder is made, so the draws counted below come from this pass.
    gpu::null::start_trace(device);
    const gpu::CommandEncoder encoder = device.create_command_encoder();
    {
      gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
      pass.set_pipeline(pipeline);
      // The pipeline layout names groups 0 to 2, so they need a compatible group before a draw
      // even though the shader reads nothing from them.
      for (std::uint32_t g = 0; g < 3; ++g) pass.set_bind_group(g, empty, {});
      for (const auto& id : ids) {
        const auto slab = allocator.get(id.group);
        ASSERT_TRUE(slab.has_value());
        ASSERT_NE(slab->bind_group(), nullptr);
        pass.set_bind_group(3, slab->bind_group()->value(), {});
        // Three vertices without a vertex buffer. The shader turns indices 0, 1 and 2 into the
        // points (-1, -1), (3, -1) and (-1, 3), one triangle that covers the whole target.
        pass.draw(0, 3);
      }
      pass.end();
    }
    scene.gpu.queue.value().submit(encoder.finish());
    // Closed after the submission, so errors raised while encoding is finished or submitted are
    // included.
    const auto error = device.pop_error_scope();
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    std::size_t draws = 0;
    for (const std::string& line : gpu::null::take_trace(device))
      if (line.find("draw vertices 0..3") != std::string::npos) ++draws;
    // One draw per material. This guards against a pass that is free of errors because it recorded
    // nothing.
    EXPECT_EQ(draws, 2U);
    // The bindless allocator puts both materials into one slab; otherwise each has its own group.
    EXPECT_EQ(ids[0].group == ids[1].group, bindless);
  }
}

// ---- As a material type ------------------------------------------------------------------------

TEST(StandardMaterialBindGroup, TheMaterialPluginTakesTheStandardMaterial) {
  // The task pools and assets come first, then the shader assets, then the material plugins that
  // build on them. The test stops at registration: no frame is run, so it shows that the type
  // meets the plugin's compile-time demands and that its asset store exists.
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  app.add_plugins(kelvra_pbr::material::MaterialsPlugin(), kelvra_pbr::material::MaterialPlugin<StandardMaterial>());
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<StandardMaterial>>());
  EXPECT_EQ(rr::bind_group_label<StandardMaterial>(), std::optional<std::string>("StandardMaterial"));
}

}  // namespace standard_material_bind_group_test
