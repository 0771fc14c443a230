/*
 * Turns a pipeline key and a mesh's vertex layout into a complete render pipeline descriptor.
 * from_world gathers layouts, the shader handle and device capabilities into a MeshPipeline, so
 * that specialize, which is const, needs no device. During specialization the helpers append to
 * shared lists of shader defs and vertex attributes, which makes order matter: joint attributes
 * must be added before the vertex buffer layout is computed, and the defs must be complete before
 * they are given to the two shader stages. Blend and transparency choices are settled in one place
 * and then read by several later steps.
 */
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <platform/base/panic.hpp>

#include <array>
#include <string>
#include <utility>

namespace kelvra_pbr::render::mesh {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::VertexAttributeDescriptor;
using kelvra_shader::ShaderDefVal;
using Key = MeshPipelineKey;

// Checks the interface here, so a changed specialize signature fails at this line and not deep
// inside a template that uses it.
static_assert(rr::SpecializedMeshPipeline<MeshPipeline>);

namespace {

// Keeps the attribute's own id and name and changes only the shader location it is bound to.
VertexAttributeDescriptor at_location(const MeshVertexAttribute& attribute, std::uint32_t location) {
  return VertexAttributeDescriptor{location, attribute.id, attribute.name};
}

void define(std::vector<ShaderDefVal>& defs, const char* name) { defs.emplace_back(std::string(name)); }

// What the blend field and OIT choose.
struct PassState {
  // Set from string literals, so the pointer stays valid for the whole program.
  const char* label;
  // Empty means no blending: the fragment colour replaces what is in the target.
  std::optional<gpu::BlendState> blend;
  bool depth_write;
  bool alpha_to_coverage;
  // Used only to decide on LOAD_PREPASS_NORMALS. It is false for a material that reads the
  // transmission texture, even though such a pass may write depth.
  bool counts_as_opaque;
};

// Maps the blend field to fixed-function state and adds the matching defs. Blend modes are values
// of one field, not separate bits, so they are compared with == and at most one branch applies.
PassState choose_pass(const Key& key, std::vector<ShaderDefVal>& defs) {
  const Key::Bits blend = key.blend();
  const bool opaque_unless_transmissive = !key.contains(Key::READS_VIEW_TRANSMISSION_TEXTURE);
  // Must come before the plain BLEND_ALPHA test, which would otherwise take these keys. OIT
  // changes alpha blending only: a multiply key with the OIT bit set still gets the multiply pass.
  // Depth writes and blending are both off here.
  if (key.contains(Key::OIT_ENABLED) && blend == Key::BLEND_ALPHA) {
    define(defs, "OIT_ENABLED");
    return {"oit_mesh_pipeline", std::nullopt, false, false, false};
  }
  if (blend == Key::BLEND_PREMULTIPLIED_ALPHA) {
    define(defs, "PREMULTIPLY_ALPHA");
    define(defs, "BLEND_PREMULTIPLIED_ALPHA");
    return {"premultiplied_alpha_mesh_pipeline", gpu::BlendState::premultiplied_alpha_blending(), false, false,
            false};
  }
  if (blend == Key::BLEND_MULTIPLY) {
    define(defs, "PREMULTIPLY_ALPHA");
    define(defs, "BLEND_MULTIPLY");
    // Colour becomes src * dst + dst * (1 - src alpha). With dst 0.8, a source of 0.5 at alpha 1
    // gives 0.4 + 0 = 0.4, while a source of 0 at alpha 0 gives 0 + 0.8 and leaves the target as
    // it was. That second case relies on the source colour being premultiplied.
    const gpu::BlendState multiply{
        {gpu::BlendFactor::Dst, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
        {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
    return {"multiply_mesh_pipeline", multiply, false, false, false};
  }
  if (blend == Key::BLEND_ALPHA) {
    return {"alpha_blend_mesh_pipeline", gpu::BlendState::alpha_blending(), false, false, false};
  }
  // Alpha turns into a sample mask instead of a blend, so depth can be written and the pass may
  // count as opaque.
  if (blend == Key::BLEND_ALPHA_TO_COVERAGE) {
    define(defs, "ALPHA_TO_COVERAGE");
    return {"alpha_to_coverage_mesh_pipeline", std::nullopt, true, true, opaque_unless_transmissive};
  }
  // Opaque, and the blend values that are never produced.
  return {"opaque_mesh_pipeline", std::nullopt, true, false, opaque_unless_transmissive};
}

// Indexed by the key's view projection field, so the order is fixed: 0 nonstandard, 1 perspective,
// 2 orthographic. A larger value adds no def.
constexpr std::array<const char*, 3> VIEW_PROJECTION_DEFS = {
    "VIEW_PROJECTION_NONSTANDARD", "VIEW_PROJECTION_PERSPECTIVE", "VIEW_PROJECTION_ORTHOGRAPHIC"};
// Indexed directly by the transmission quality field, which must stay within 0 to 3; field 2 gives
// 16 taps.
constexpr std::array<std::int32_t, 4> TRANSMISSION_BLUR_TAPS = {4, 8, 16, 32};

}  // namespace

// Reduces the key to the six properties that affect the view bind group; keys that differ only in,
// say, blend mode share a view layout. A multisampled key with a depth prepass gives MULTISAMPLED
// | DEPTH_PREPASS. The result indexes view_layouts, which must be arranged by the same bits.
mesh_view_bindings::MeshViewLayoutIndex view_layout_index(const Key& key) {
  using Index = mesh_view_bindings::MeshViewLayoutIndex;
  std::uint8_t bits = 0;
  if (key.msaa_field() != 0) bits |= Index::MULTISAMPLED;
  if (key.contains(Key::DEPTH_PREPASS)) bits |= Index::DEPTH_PREPASS;
  if (key.contains(Key::NORMAL_PREPASS)) bits |= Index::NORMAL_PREPASS;
  if (key.contains(Key::MOTION_VECTOR_PREPASS)) bits |= Index::MOTION_VECTOR_PREPASS;
  if (key.contains(Key::DEFERRED_PREPASS)) bits |= Index::DEFERRED_PREPASS;
  if (key.contains(Key::OIT_ENABLED)) bits |= Index::OIT_ENABLED;
  return Index{bits};
}

// Uploads a CPU image straight to the GPU and packs the texture, view and sampler with their
// metadata. Failure to create any of the three is fatal.
kelvra_render::texture::gpu_image::GpuImage dummy_gpu_image(
    const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderQueue& queue,
    const rr::texture::DefaultImageSampler& default_sampler, const kelvra_image::Image& image) {
  const gpu::TextureDescriptor& descriptor = image.texture_descriptor;
  rr::Texture texture = or_panic(device.create_texture(descriptor));
  // A null descriptor means the image has no sampler settings of its own, so the default sampler
  // is shared and no new one is made.
  const kelvra_image::image::ImageSamplerDescriptor* own = image.sampler.get_descriptor();
  rr::Sampler sampler =
      own == nullptr ? default_sampler.sampler : rr::or_panic(device.create_sampler(own->as_gpu_sampler_descriptor()));
  // A format with no per-pixel size skips the upload and leaves the texture unwritten. The data
  // check is inside this branch, so missing data is fatal only when there is something to upload.
  if (const auto pixel_size = kelvra_image::image::pixel_size(descriptor.format)) {
    if (!image.data) platform::base::panic("Image was created without data");
    gpu::TexelCopyTextureInfo destination;
    destination.texture = texture.value();
    gpu::TexelCopyBufferLayout layout;
    // Rows are tightly packed: 256 pixels of 4 bytes give 1024. Queue writes do not need the
    // 256-byte row alignment that buffer-to-texture copies do.
    layout.bytes_per_row = descriptor.size.width * *pixel_size;
    queue.value().write_texture(destination, *image.data, layout, descriptor.size);
  }
  // Made before the texture is moved into the result, since the view is created from it.
  rr::TextureView view = or_panic(texture.create_view(gpu::TextureViewDescriptor{}));
  return kelvra_render::texture::gpu_image::GpuImage{std::move(texture),  std::move(view),
                                                      descriptor.format,   std::move(sampler),
                                                      descriptor.size,     descriptor.mip_level_count};
}

MeshPipeline::MeshPipeline(mesh_view_bindings::MeshPipelineViewLayouts view_layouts_,
                           std::shared_ptr<const kelvra_render::texture::gpu_image::GpuImage> dummy_white_gpu_image_,
                           gpu::BindingType clustered_forward_buffer_binding_type_, MeshLayouts mesh_layouts_,
                           kelvra_asset::Handle<kelvra_shader::Shader> shader_,
                           std::optional<std::uint32_t> per_object_buffer_batch_size_, bool binding_arrays_are_usable_,
                           bool clustered_decals_are_usable_, bool skins_use_uniform_buffers_)
    : view_layouts(std::move(view_layouts_)),
      dummy_white_gpu_image(std::move(dummy_white_gpu_image_)),
      clustered_forward_buffer_binding_type(clustered_forward_buffer_binding_type_),
      mesh_layouts(std::move(mesh_layouts_)),
      shader(std::move(shader_)),
      per_object_buffer_batch_size(per_object_buffer_batch_size_),
      binding_arrays_are_usable(binding_arrays_are_usable_),
      clustered_decals_are_usable(clustered_decals_are_usable_),
      skins_use_uniform_buffers(skins_use_uniform_buffers_) {}

// Reads everything from world resources, so these must be inserted first. The capability flags
// come from the same device queries that MeshLayouts uses, which keeps the shader defs in line
// with the layouts they describe.
MeshPipeline MeshPipeline::from_world(kelvra_ecs::World& world) {
  kelvra_asset::Handle<kelvra_shader::Shader> shader =
      world.resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(
          kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, "mesh.wgsl"));
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& adapter = world.resource<kelvra_render::renderer::RenderAdapter>();
  const auto& default_sampler = world.resource<rr::texture::DefaultImageSampler>();
  const auto& queue = world.resource<kelvra_render::renderer::RenderQueue>();
  const auto& view_layouts = world.resource<mesh_view_bindings::MeshPipelineViewLayouts>();

  // The default-built Image goes through the upload check in dummy_gpu_image, so it must carry
  // pixel data if its format has a pixel size.
  return MeshPipeline(
      view_layouts,
      std::make_shared<const kelvra_render::texture::gpu_image::GpuImage>(
          dummy_gpu_image(device, queue, default_sampler, kelvra_image::Image())),
      device.get_supported_read_only_binding_type(mesh_view_bindings::CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT),
      MeshLayouts::create(device, adapter),
      std::move(shader),
      mesh::per_object_buffer_batch_size(device.limits()),
      light_probe::binding_arrays_are_usable(device, adapter),
      decal::clustered::clustered_decals_are_usable(device, adapter),
      skin::skins_use_uniform_buffers(device));
}

// Adds the skinning and morph defs and returns the mesh layout that fits them. Skinning is read
// from the vertex layout, morphing from the key. Deformation takes precedence over lightmaps: a
// mesh both skinned and lightmapped gets a skinned layout. Call it before the vertex buffer layout
// is built, because it may append two attributes at offset and offset + 1.
rr::BindGroupLayout setup_morph_and_skinning_defs(const MeshLayouts& mesh_layouts,
                                                  const kelvra_mesh::MeshVertexBufferLayoutRef& layout,
                                                  std::uint32_t offset, const MeshPipelineKey& key,
                                                  std::vector<ShaderDefVal>& shader_defs,
                                                  std::vector<VertexAttributeDescriptor>& vertex_attributes,
                                                  bool skins_use_uniform_buffers) {
  // Reports a device property, so it is added for unskinned meshes too.
  if (skins_use_uniform_buffers) define(shader_defs, "SKINS_USE_UNIFORM_BUFFERS");
  // Both attributes are required; a mesh with joint indices but no weights is handled as
  // unskinned.
  const bool is_skinned = layout.contains(Mesh::ATTRIBUTE_JOINT_INDEX) && layout.contains(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const bool is_morphed = key.contains(Key::MORPH_TARGETS);
  const bool is_lightmapped = key.contains(Key::LIGHTMAPPED);
  const bool motion_vector_prepass = key.contains(Key::MOTION_VECTOR_PREPASS);
  if (is_skinned) {
    define(shader_defs, "SKINNED");
    vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_JOINT_INDEX, offset));
    vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_JOINT_WEIGHT, offset + 1));
  }
  // Adds no vertex attribute, as the targets come from a texture in the mesh bind group.
  if (is_morphed) define(shader_defs, "MORPH_TARGETS");
  if (is_skinned && is_morphed) {
    return motion_vector_prepass ? mesh_layouts.morphed_skinned_motion : mesh_layouts.morphed_skinned;
  }
  if (is_skinned) return motion_vector_prepass ? mesh_layouts.skinned_motion : mesh_layouts.skinned;
  if (is_morphed) return motion_vector_prepass ? mesh_layouts.morphed_motion : mesh_layouts.morphed;
  // The motion bit changes nothing here: these layouts hold no skin or weights that would need a
  // previous copy.
  return is_lightmapped ? mesh_layouts.lightmapped : mesh_layouts.model_only;
}

// The result depends only on the key, the vertex layout and the stored members. The one error
// returned comes from the vertex buffer layout.
platform::base::Expected<rr::RenderPipelineDescriptor, rr::SpecializedMeshPipelineError> MeshPipeline::specialize(
    const MeshPipelineKey& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const {
  std::vector<ShaderDefVal> shader_defs;
  shader_defs.reserve(40);
  define(shader_defs, "MESH_PIPELINE");
  define(shader_defs, "VERTEX_OUTPUT_INSTANCE_INDEX");
  std::vector<VertexAttributeDescriptor> vertex_attributes;
  vertex_attributes.reserve(8);

  // A vertex attribute that is used only if the mesh has it, with one or two defs; nullptr marks
  // an unused second place.
  struct Optional {
    const MeshVertexAttribute& attribute;
    std::array<const char*, 2> defs;
  };
  // Either UV set adds VERTEX_UVS, and the A or B def tells which one. A mesh with just UV_1 gets
  // VERTEX_UVS and VERTEX_UVS_B.
  for (const Optional& attribute : {Optional{Mesh::ATTRIBUTE_POSITION, {"VERTEX_POSITIONS", nullptr}},
                                    Optional{Mesh::ATTRIBUTE_NORMAL, {"VERTEX_NORMALS", nullptr}},
                                    Optional{Mesh::ATTRIBUTE_UV_0, {"VERTEX_UVS", "VERTEX_UVS_A"}},
                                    Optional{Mesh::ATTRIBUTE_UV_1, {"VERTEX_UVS", "VERTEX_UVS_B"}},
                                    Optional{Mesh::ATTRIBUTE_TANGENT, {"VERTEX_TANGENTS", nullptr}},
                                    Optional{Mesh::ATTRIBUTE_COLOR, {"VERTEX_COLORS", nullptr}}}) {
    if (!layout.contains(attribute.attribute)) continue;
    for (const char* def : attribute.defs) {
      if (def != nullptr) define(shader_defs, def);
    }
    // The attribute id doubles as the shader location, so the ids of these six must equal the
    // locations the shader declares. Joint attributes take their locations from
    // MESH_PIPELINE_JOINT_LOCATION and must not overlap them.
    vertex_attributes.push_back(
        at_location(attribute.attribute, static_cast<std::uint32_t>(attribute.attribute.id.value)));
  }

  const mesh_view_bindings::MeshPipelineViewLayout& view_layout = view_layouts[view_layout_index(key)];
  // Position in this vector is the bind group index: 0 is the main view layout, 1 the view's
  // binding arrays, and the mesh layout pushed below becomes 2.
  std::vector<rr::BindGroupLayout> bind_group_layouts{view_layout.main_layout, view_layout.binding_array_layout};

  if (key.msaa_field() != 0) define(shader_defs, "MULTISAMPLED");

  bind_group_layouts.push_back(setup_morph_and_skinning_defs(mesh_layouts, layout, MESH_PIPELINE_JOINT_LOCATION, key,
                                                             shader_defs, vertex_attributes,
                                                             skins_use_uniform_buffers));

  if (key.contains(Key::SCREEN_SPACE_AMBIENT_OCCLUSION)) define(shader_defs, "SCREEN_SPACE_AMBIENT_OCCLUSION");

  // Runs after the last push to vertex_attributes; an attribute added later would be absent from
  // the buffer layout. On failure the error is passed on and no descriptor is built.
  auto vertex_buffer_layout = layout.get_layout(vertex_attributes);
  if (!vertex_buffer_layout) {
    return platform::base::Unexpected(rr::SpecializedMeshPipelineError{std::move(vertex_buffer_layout).error()});
  }

  // Computed once; its fields later set the label, blending, depth writes and alpha to coverage.
  const PassState pass = choose_pass(key, shader_defs);

  if (key.contains(Key::NORMAL_PREPASS)) define(shader_defs, "NORMAL_PREPASS");
  if (key.contains(Key::DEPTH_PREPASS)) define(shader_defs, "DEPTH_PREPASS");
  if (key.contains(Key::MOTION_VECTOR_PREPASS)) define(shader_defs, "MOTION_VECTOR_PREPASS");
  if (key.contains(Key::HAS_PREVIOUS_SKIN)) define(shader_defs, "HAS_PREVIOUS_SKIN");
  if (key.contains(Key::HAS_PREVIOUS_MORPH)) define(shader_defs, "HAS_PREVIOUS_MORPH");
  if (key.contains(Key::DEFERRED_PREPASS)) define(shader_defs, "DEFERRED_PREPASS");
  // Normals from the prepass can be loaded only from a single-sampled texture of an opaque pass.
  if (key.contains(Key::NORMAL_PREPASS) && key.msaa_field() == 0 && pass.counts_as_opaque) {
    define(shader_defs, "LOAD_PREPASS_NORMALS");
  }

  if (key.view_projection_field() < VIEW_PROJECTION_DEFS.size()) {
    define(shader_defs, VIEW_PROJECTION_DEFS[key.view_projection_field()]);
  }

  // The lookup table's binding numbers are handed over as values, so the shader does not repeat
  // them. Dithering is nested here, so DEBAND_DITHER has no effect unless tonemapping happens in
  // this shader.
  if (key.contains(Key::TONEMAP_IN_SHADER)) {
    define(shader_defs, "TONEMAP_IN_SHADER");
    shader_defs.push_back(ShaderDefVal::UInt("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", TONEMAPPING_LUT_TEXTURE_BINDING));
    shader_defs.push_back(ShaderDefVal::UInt("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", TONEMAPPING_LUT_SAMPLER_BINDING));
    // Indexed directly, so the table needs an entry for each value the field can hold.
    define(shader_defs, TONEMAP_METHOD_DEFS[key.tonemap_method_field()]);
    if (key.contains(Key::DEBAND_DITHER)) define(shader_defs, "DEBAND_DITHER");
  }

  if (key.contains(Key::MAY_DISCARD)) define(shader_defs, "MAY_DISCARD");
  if (key.contains(Key::ENVIRONMENT_MAP)) define(shader_defs, "ENVIRONMENT_MAP");
  if (key.contains(Key::IRRADIANCE_VOLUME)) define(shader_defs, "IRRADIANCE_VOLUME");
  if (key.contains(Key::LIGHTMAPPED)) define(shader_defs, "LIGHTMAP");
  if (key.contains(Key::LIGHTMAP_BICUBIC_SAMPLING)) define(shader_defs, "LIGHTMAP_BICUBIC_SAMPLING");
  if (key.contains(Key::TEMPORAL_JITTER)) define(shader_defs, "TEMPORAL_JITTER");

  // A value past the end of the table selects no filter def.
  if (key.shadow_filter_method_field() < SHADOW_FILTER_METHOD_DEFS.size()) {
    define(shader_defs, SHADOW_FILTER_METHOD_DEFS[key.shadow_filter_method_field()]);
  }

  // Added for every key, with a number instead of a plain flag: field 1 gives 8 taps.
  shader_defs.push_back(ShaderDefVal::Int("SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS",
                                          TRANSMISSION_BLUR_TAPS[key.screen_space_specular_transmission_field()]));

  if (key.contains(Key::VISIBILITY_RANGE_DITHER)) define(shader_defs, "VISIBILITY_RANGE_DITHER");
  if (key.contains(Key::DISTANCE_FOG)) define(shader_defs, "DISTANCE_FOG");

  // Must match how the layouts were built: the lightmapped layout declares arrays under the same
  // condition, and the shader has to declare its bindings the same way.
  if (binding_arrays_are_usable) {
    define(shader_defs, "MULTIPLE_LIGHT_PROBES_IN_ARRAY");
    define(shader_defs, "MULTIPLE_LIGHTMAPS_IN_ARRAY");
  }
  define(shader_defs, "IRRADIANCE_VOLUMES_ARE_USABLE");
  if (clustered_decals_are_usable) define(shader_defs, "CLUSTERED_DECALS_ARE_USABLE");

  // With no value the def is left out entirely, so the shader can test for its presence as well as
  // read the size.
  if (per_object_buffer_batch_size) {
    shader_defs.push_back(
        ShaderDefVal::UInt(std::string(PER_OBJECT_BUFFER_BATCH_SIZE_DEF), *per_object_buffer_batch_size));
  }

  rr::RenderPipelineDescriptor descriptor;
  descriptor.vertex.shader = shader;
  // Copied here and moved into the fragment stage below. Moving at this point would leave the
  // fragment stage without defs, and the two stages must agree on the data passed between them.
  descriptor.vertex.shader_defs = shader_defs;
  descriptor.vertex.buffers.push_back(std::move(*vertex_buffer_layout));
  rr::FragmentState fragment;
  fragment.shader = shader;
  fragment.shader_defs = std::move(shader_defs);
  // The format has to equal that of the colour attachment the pass draws into, which is why HDR is
  // part of the key.
  fragment.targets.emplace_back(gpu::ColorTargetState{
      key.contains(Key::HDR) ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8UnormSrgb, pass.blend,
      gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.layout = std::move(bind_group_layouts);

  descriptor.primitive.topology = key.primitive_topology();
  descriptor.primitive.strip_index_format = std::nullopt;
  descriptor.primitive.front_face = gpu::FrontFace::Ccw;
  descriptor.primitive.cull_mode = gpu::Face::Back;
  descriptor.primitive.unclipped_depth = false;
  descriptor.primitive.polygon_mode = gpu::PolygonMode::Fill;
  descriptor.primitive.conservative = false;

  // Depth is tested in all passes, but blended ones do not write it, so they are hidden by nearer
  // opaque surfaces without hiding what is drawn after them. Equal depth passes, which lets a
  // surface draw over the depth its own prepass wrote.
  gpu::DepthStencilState depth_stencil;
  depth_stencil.format = gpu::TextureFormat::Depth32Float;
  depth_stencil.depth_write_enabled = pass.depth_write;
  // Reversed depth: nearer is greater.
  depth_stencil.depth_compare = gpu::CompareFunction::GreaterEqual;
  descriptor.depth_stencil = depth_stencil;

  // The sample count must match the attachments of the pass, and the mask leaves every sample
  // enabled.
  descriptor.multisample.count = key.msaa_samples();
  descriptor.multisample.mask = ~0ULL;
  descriptor.multisample.alpha_to_coverage_enabled = pass.alpha_to_coverage;
  descriptor.label = std::string(pass.label);
  return descriptor;
}

}  // namespace kelvra_pbr::render::mesh
