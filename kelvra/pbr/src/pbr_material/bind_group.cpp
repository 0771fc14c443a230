/*
 * Describes the standard material's GPU bindings in two forms: one group per material, or
 * bindless, with arrays reached through an index table. The device's features and limits decide
 * which layout is used, and a separate descriptor maps the material's resources onto the bindless
 * arrays. Building a group resolves six textures, packs the uniform and returns owned resources in
 * binding order. Layouts, descriptor and group all rely on one numbering, the uniform first and
 * then view and sampler pairs, so a change to it must reach all of them.
 */
#include "kelvra_pbr/pbr_material/bind_group.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kelvra_render/render_resource/bindless.hpp>
#include <kelvra_render/render_resource/bindless_descriptor.hpp>
#include <kelvra_render/texture/texture_binding.hpp>
#include <platform/gpu/bits.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/types.hpp>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_pbr::pbr_material {

namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace bindings = standard_material_bindings;

// The same size goes into both layouts and the bindless descriptor, and it is also the length of
// the bytes that to_bytes produces, so the four cannot drift apart.
constexpr std::uint64_t UNIFORM_SIZE = StandardMaterialUniform::SIZE;
constexpr gpu::ShaderStages ALL_STAGES = gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT |
                                         gpu::ShaderStages::COMPUTE;

using kelvra_render::texture::device_sample_type;
using kelvra_render::texture::sample_type_text;

// The one sample type the texture bindings accept, as the list the error shows.
constexpr const char* ACCEPTED_SAMPLE_TYPES = "[Float { filterable: true }]";

// One texture's view (at `view_binding`) and sampler (the binding after it).
struct TexturePair {
  std::uint32_t view_binding = 0;
  rr::TextureView view;
  rr::Sampler sampler;
};

using TextureResult = platform::base::Expected<TexturePair, rr::AsBindGroupError>;

// An unset handle takes the 2D fallback image, so an absent texture still fills both of its
// bindings. A set handle must find a prepared image and then pass the checks on sample type,
// dimension and sample count, in that order; the first one that fails is the error returned.
TextureResult texture_pair(const Texture& texture, std::uint32_t view_binding, const gpu::Features& features,
                           StandardMaterialBindGroupParam& param) {
  const std::uint32_t sampler_binding = view_binding + 1;
  if (!texture) {
    const kelvra_render::texture::GpuImage& fallback = param.fallback_image().d2;
    return TexturePair{view_binding, fallback.texture_view, fallback.sampler};
  }
  const kelvra_render::texture::GpuImage* image = param.images().get(texture->id());
  if (image == nullptr) return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::NotGenerated{}});
  const std::optional<gpu::TextureSampleType> type = device_sample_type(image->texture_format, features);
  // An empty optional also differs from Float, so a format with no sample type ends here too and
  // is reported as "None". The error names the sampler's binding, not the view's: for a view at 3
  // it says 4.
  if (type != gpu::TextureSampleType::Float) {
    return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::SamplerTypeMismatch{
        sampler_binding, type ? sample_type_text(*type) : "None", ACCEPTED_SAMPLE_TYPES}});
  }
  // The bindings take single-sampled 2D views only; a 1D, array, cube, 3D or multisampled view
  // would make the group invalid.
  const gpu::TextureViewDimension dimension = image->texture_view.value().dimension();
  if (dimension != gpu::TextureViewDimension::D2) {
    return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::TextureViewDimensionMismatch{
        view_binding, texture->id().to_string(), gpu::view_dimension_name(dimension), "D2"}});
  }
  // A view of a multisampled 2D texture still has dimension D2, so the check above lets it through
  // and the count must be read from the texture. Four samples are reported as "D2 of 4 samples".
  if (const std::uint32_t samples = image->texture.value().descriptor().sample_count; samples != 1) {
    return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::TextureViewDimensionMismatch{
        view_binding, texture->id().to_string(), "D2 of " + std::to_string(samples) + " samples",
        "single-sampled D2"}});
  }
  return TexturePair{view_binding, image->texture_view, image->sampler};
}

std::vector<gpu::BindGroupLayoutEntry> per_material_entries() {
  std::vector<gpu::BindGroupLayoutEntry> entries;
  entries.reserve(bindings::COUNT);
  entries.push_back({bindings::UNIFORM, ALL_STAGES, gpu::BindingType::uniform_buffer(false, UNIFORM_SIZE), std::nullopt});
  // Views take the odd bindings and samplers the even ones after them: 1 and 2, 3 and 4, and so
  // on. texture_pair derives the sampler's binding in the same way.
  for (std::uint32_t view = 1; view < bindings::COUNT; view += 2) {
    entries.push_back({view, gpu::ShaderStages::VERTEX_FRAGMENT,
                       gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false),
                       std::nullopt});
    entries.push_back({view + 1, gpu::ShaderStages::VERTEX_FRAGMENT,
                       gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt});
  }
  return entries;
}

// Takes the common bindless entries, sized by the default slab limit, and adds the one this
// material needs itself: the storage buffer that holds the uniforms. bindless_slab_resource_limit
// returns that same default, and the two have to stay equal.
std::vector<gpu::BindGroupLayoutEntry> bindless_entries() {
  std::vector<gpu::BindGroupLayoutEntry> entries = rr::create_bindless_bind_group_layout_entries(
      bindings::BINDLESS_INDEX_TABLE_LENGTH, rr::BindlessSlabLimit::Default().resolve(), 0);
  entries.push_back({bindings::BINDLESS_UNIFORM_ARRAY, ALL_STAGES,
                     gpu::BindingType::storage_buffer(true, false, UNIFORM_SIZE), std::nullopt});
  return entries;
}

// The position in the resource list is the binding number used without bindless, so the list
// repeats the order of per_material_entries: data buffer, then texture and filtering sampler in
// turn.
rr::BindlessDescriptor make_bindless_descriptor() {
  rr::BindlessDescriptor descriptor;
  descriptor.resources.reserve(bindings::COUNT);
  descriptor.resources.push_back(rr::BindlessResourceType::DataBuffer);
  for (std::uint32_t view = 1; view < bindings::COUNT; view += 2) {
    descriptor.resources.push_back(rr::BindlessResourceType::Texture2d);
    descriptor.resources.push_back(rr::BindlessResourceType::SamplerFiltering);
  }
  // Ties the uniform's bindless index to the storage buffer's binding, with the byte size of one
  // material's element.
  descriptor.buffers.push_back(
      {bindings::BINDLESS_UNIFORM_ARRAY, rr::BindlessIndex{bindings::UNIFORM}, UNIFORM_SIZE});
  descriptor.index_tables.push_back(
      {rr::BindlessIndex{0}, rr::BindlessIndex{bindings::BINDLESS_INDEX_TABLE_LENGTH}, 0});
  return descriptor;
}

}  // namespace

rr::BindlessSlabLimit StandardMaterial::bindless_slab_resource_limit() noexcept {
  return rr::BindlessSlabLimit::Default();
}

// The bindless shaders index the arrays with each fragment's own material slot, which takes
// non-uniform indexing besides the arrays themselves.
bool StandardMaterial::bindless_supported(const kelvra_render::renderer::RenderDevice& device) {
  const gpu::Limits& limits = device.limits();
  // All three features and both limits are needed together; if one is missing, layout_entries
  // falls back to one group per material.
  return device.features().contains(gpu::Features(
             gpu::FeaturesNative::TEXTURE_BINDING_ARRAY | gpu::FeaturesNative::BUFFER_BINDING_ARRAY |
             gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING)) &&
         limits.max_storage_buffers_per_shader_stage >= 1 &&
         limits.max_samplers_per_shader_stage >= bindings::BINDLESS_MIN_SAMPLERS_PER_STAGE;
}

std::vector<gpu::BindGroupLayoutEntry> StandardMaterial::layout_entries(
    const kelvra_render::renderer::RenderDevice& device, bool force_no_bindless) {
  if (!force_no_bindless && bindless_supported(device)) return bindless_entries();
  return per_material_entries();
}

rr::BindlessDescriptor StandardMaterial::bindless_descriptor() {
  // Built on the first call and kept for the life of the process; callers receive their own copy,
  // so changing it does not affect others.
  static const platform::base::NeverDestroyed<rr::BindlessDescriptor> descriptor(make_bindless_descriptor());
  return descriptor.get();
}

// Produces the same list for both forms, which is why the layout and the bindless switch are
// ignored. The group owns its views, samplers and uniform bytes, and nothing is returned in part:
// one failing texture discards the pairs gathered so far.
platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> StandardMaterial::unprepared_bind_group(
    const rr::BindGroupLayout& /*layout*/, const kelvra_render::renderer::RenderDevice& device,
    StandardMaterialBindGroupParam& param, bool /*force_no_bindless*/) const {
  // From the last pair to the first: the first texture in this order that fails decides the error.
  const std::array<std::pair<const Texture*, std::uint32_t>, 6> textures = {{
      {&depth_map, bindings::DEPTH_MAP},
      {&occlusion_texture, bindings::OCCLUSION_TEXTURE},
      {&normal_map_texture, bindings::NORMAL_MAP_TEXTURE},
      {&metallic_roughness_texture, bindings::METALLIC_ROUGHNESS_TEXTURE},
      {&emissive_texture, bindings::EMISSIVE_TEXTURE},
      {&base_color_texture, bindings::BASE_COLOR_TEXTURE},
  }};
  const gpu::Features features = device.features();
  // By pair, base colour first.
  std::array<std::optional<TexturePair>, 6> pairs;
  for (const auto& [texture, view_binding] : textures) {
    TextureResult pair = texture_pair(*texture, view_binding, features, param);
    if (!pair) return platform::base::Unexpected(std::move(pair).error());
    // Turns the odd view binding into a slot from 0 to 5: binding 1 gives 0, 3 gives 1 and 11
    // gives 5. The lookup order above can therefore differ from the output order.
    pairs[(view_binding - 1) / 2] = std::move(*pair);
  }

  // Runs after the texture loop, so a normal map that is set is known to have a prepared image
  // when the uniform looks up its format.
  const auto bytes = standard_material_uniform(*this, param.images()).to_bytes();
  rr::UnpreparedBindGroup group;
  group.bindings.reserve(bindings::COUNT);
  group.bindings.push_back({bindings::UNIFORM, rr::OwnedData{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
  // Each optional is read without a test, which holds because the six textures have distinct view
  // bindings and so fill all six slots.
  for (std::optional<TexturePair>& pair : pairs) {
    group.bindings.push_back(
        {pair->view_binding, rr::OwnedBindingResource(std::move(pair->view), gpu::TextureViewDimension::D2)});
    group.bindings.push_back({pair->view_binding + 1, rr::OwnedBindingResource(std::move(pair->sampler),
                                                                               gpu::SamplerBindingType::Filtering)});
  }
  return group;
}

}  // namespace kelvra_pbr::pbr_material
