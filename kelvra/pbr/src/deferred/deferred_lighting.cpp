// The deferred lighting pass's id insertion, its layout resource, its pipeline specialisation and
// the per-frame preparation of every view's pipeline.

#include "kelvra_pbr/deferred/deferred_lighting.hpp"

#include "deferred/deferred_lighting.wgsl.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/deferred/copy_lighting_id.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <utility>

namespace kelvra_pbr::deferred {

namespace deferred_lighting_detail {

// Both warnings of the per-frame preparation are logged under this target.
constexpr std::string_view LOG_TARGET = "kelvra_pbr::deferred";
constexpr const char* LAYOUT_LABEL = "deferred_lighting_layout";
constexpr const char* PIPELINE_LABEL = "deferred_lighting_pipeline";

// Why a deferred view gets no lighting pass though its pipeline is made; bits of a set.
constexpr std::uint8_t NO_DEPTH_PREPASS = 1U << 0;
// The reasons have the values 1 and 2, so a view with both holds 3.
constexpr std::uint8_t ID_OUT_OF_RANGE = 1U << 1;

}  // namespace deferred_lighting_detail

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace mesh = render::mesh;
using Key = mesh::MeshPipelineKey;
using kelvra_shader::ShaderDefVal;

std::string_view deferred_lighting_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::deferred_deferred_lighting_wgsl.data()),
          kestry_embedded::deferred_deferred_lighting_wgsl.size()};
}

void insert_deferred_lighting_pass_id_component(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::With<kelvra_core_pipeline::prepass::DeferredPrepass>,
                                                     kelvra_ecs::Without<PbrDeferredLightingDepthId>>>
        cameras) {
  // The filter leaves out cameras that already have an id, so this inserts the default once and
  // never overwrites an id set later.
  for (const kelvra_ecs::Entity entity : cameras.iter()) {
    commands.entity(entity).insert(PbrDeferredLightingDepthId{});
  }
}

rr::BindGroupLayout create_lighting_pass_id_layout(const kelvra_render::renderer::RenderDevice& device) {
  gpu::BindGroupLayoutDescriptor layout;
  layout.label = deferred_lighting_detail::LAYOUT_LABEL;
  // A fixed offset and a size of 4 bytes: the uniform holds just the id, visible to both the
  // vertex and the fragment stage.
  layout.entries.push_back({0, gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT,
                            gpu::BindingType::uniform_buffer(false, std::uint64_t{4}),
                            std::nullopt});
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout));
}

// Builds the pipeline for one key. The key drives the shader defines, the view layout and the
// colour format together, so the shader and its bindings fit each other. What the key leaves out
// cannot vary between views.
rr::RenderPipelineDescriptor DeferredLightingLayout::specialize(Key key) const {
  namespace detail = deferred_lighting_detail;
  std::vector<ShaderDefVal> defs;
  defs.emplace_back("DEFERRED_LIGHTING_PIPELINE");
  if (key.contains(Key::TONEMAP_IN_SHADER)) {
    defs.emplace_back("TONEMAP_IN_SHADER");
    // The binding numbers are passed as defines, so the shader and the mesh view layout take them
    // from the same constants.
    defs.push_back(ShaderDefVal::UInt("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", mesh::TONEMAPPING_LUT_TEXTURE_BINDING));
    defs.push_back(ShaderDefVal::UInt("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", mesh::TONEMAPPING_LUT_SAMPLER_BINDING));
    defs.emplace_back(mesh::TONEMAP_METHOD_DEFS[key.tonemap_method_field()]);
    // Dithering counts only together with tonemapping in the shader. A view without a tonemapping
    // component may carry the bit, yet its shader gets no define.
    if (key.contains(Key::DEBAND_DITHER)) defs.emplace_back("DEBAND_DITHER");
  }
  const std::pair<Key::Bits, const char*> flagged[] = {
      {Key::SCREEN_SPACE_AMBIENT_OCCLUSION, "SCREEN_SPACE_AMBIENT_OCCLUSION"},
      {Key::ENVIRONMENT_MAP, "ENVIRONMENT_MAP"},
      {Key::IRRADIANCE_VOLUME, "IRRADIANCE_VOLUME"},
      {Key::NORMAL_PREPASS, "NORMAL_PREPASS"},
      {Key::DEPTH_PREPASS, "DEPTH_PREPASS"},
      {Key::MOTION_VECTOR_PREPASS, "MOTION_VECTOR_PREPASS"},
      {Key::SCREEN_SPACE_REFLECTIONS, "SCREEN_SPACE_REFLECTIONS"},
      {Key::HAS_PREVIOUS_SKIN, "HAS_PREVIOUS_SKIN"},
      {Key::HAS_PREVIOUS_MORPH, "HAS_PREVIOUS_MORPH"},
      {Key::DISTANCE_FOG, "DISTANCE_FOG"},
  };
  // Each of these bits maps to one define of its own; bits that pack a number, such as the shadow
  // filter, are handled apart.
  for (const auto& [bit, name] : flagged) {
    if (key.contains(bit)) defs.emplace_back(name);
  }
  // Set without looking at the key, since pipelines are requested only for views with a deferred
  // prepass.
  defs.emplace_back("DEFERRED_PREPASS");
  // A field value past the end of the table adds no define, so the shader is compiled without a
  // filter method.
  if (key.shadow_filter_method_field() < mesh::SHADOW_FILTER_METHOD_DEFS.size()) {
    defs.emplace_back(mesh::SHADOW_FILTER_METHOD_DEFS[key.shadow_filter_method_field()]);
  }
  // These defines follow from what the device supports and not from the view, so they are the same
  // for all keys.
  if (mesh_pipeline.binding_arrays_are_usable) {
    defs.emplace_back("MULTIPLE_LIGHT_PROBES_IN_ARRAY");
    defs.emplace_back("MULTIPLE_LIGHTMAPS_IN_ARRAY");
  }
  // The mesh pipeline defines this for every pipeline; without it the view bindings lack the
  // irradiance volumes and `irradiance_volume_light` is missing when IRRADIANCE_VOLUME is set.
  defs.emplace_back("IRRADIANCE_VOLUMES_ARE_USABLE");

  // The same key picks the layout, because the bindings of a view depend on its prepasses and
  // similar options.
  const render::mesh_view_bindings::MeshPipelineViewLayout& view_layout =
      mesh_pipeline.view_layouts[render::mesh::view_layout_index(key)];

  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = detail::PIPELINE_LABEL;
  // The position in this list is the bind group number: 0 for the view, 1 for its binding arrays,
  // 2 for the lighting pass id.
  descriptor.layout = {view_layout.main_layout, view_layout.binding_array_layout, lighting_pass_id_layout};
  descriptor.vertex.shader = shader;
  // The vertex stage takes a copy; the fragment stage moves the list away further down, so this
  // has to come first.
  descriptor.vertex.shader_defs = defs;
  descriptor.vertex.entry_point = std::nullopt;
  descriptor.primitive = gpu::PrimitiveState{};
  gpu::DepthStencilState depth;
  depth.format = kelvra_core_pipeline::deferred::copy_lighting_id::DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT;
  // The stored depth stands for a lighting pass id. With Equal, only pixels that carry the id
  // being drawn are shaded, and without depth writes the ids stay intact for further draws.
  depth.depth_write_enabled = false;
  depth.depth_compare = gpu::CompareFunction::Equal;
  // Stencil faces compare Always and keep; masks 0; no bias: the defaults.
  descriptor.depth_stencil = depth;
  // One sample per pixel, all sample bits set, no alpha to coverage.
  descriptor.multisample = gpu::MultisampleState{1, ~0ULL, false};

  rr::FragmentState fragment;
  fragment.shader = shader;
  fragment.shader_defs = std::move(defs);
  fragment.entry_point = std::nullopt;
  // The target format has to match the view's colour texture, which is why HDR is part of the key.
  // No blend state is set, so the shaded colour replaces what was there.
  fragment.targets.push_back(gpu::ColorTargetState{
      key.contains(Key::HDR) ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt,
      gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  return descriptor;
}

void init_deferred_lighting_layout(kelvra_ecs::Commands commands,
                                   kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                   kelvra_ecs::Res<render::mesh::MeshPipeline> mesh_pipeline,
                                   kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  // The handle goes into the layout resource, from which specialize puts it into both stages.
  auto shader = asset_server->load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, SHADER_FILE));
  // The mesh pipeline has to exist before this system runs, as its view layouts become part of the
  // resource.
  commands.insert_resource(
      DeferredLightingLayout{*mesh_pipeline, create_lighting_pass_id_layout(*render_device), std::move(shader)});
}

// Packs the facts of a view into a key. Equal facts give equal keys, so views that are set up
// alike share one pipeline.
Key deferred_lighting_key(const DeferredLightingViewFacts& view) {
  Key key = Key::from_hdr(view.hdr);
  if (view.depth_prepass) key |= Key::DEPTH_PREPASS;
  if (view.normal_prepass) key |= Key::NORMAL_PREPASS;
  if (view.motion_vector_prepass) key |= Key::MOTION_VECTOR_PREPASS;
  key |= Key::DEFERRED_PREPASS;
  // An HDR view gets neither tonemapping nor dithering bits, so changing those settings on it asks
  // for no new pipeline.
  if (!view.hdr) {
    if (view.tonemapping != nullptr) {
      key |= Key::TONEMAP_IN_SHADER;
      // The variant's index is the method number. It is masked before the shift, so it cannot
      // spill into neighbouring bits, and specialize reads it back to pick the define from the
      // method table.
      key |= (static_cast<Key::Bits>(view.tonemapping->index()) & Key::TONEMAP_METHOD_MASK_BITS)
             << Key::TONEMAP_METHOD_SHIFT_BITS;
    }
    if (view.deband_dither != nullptr &&
        view.deband_dither->value == kelvra_core_pipeline::tonemapping::DebandDither::Enabled) {
      key |= Key::DEBAND_DITHER;
    }
  }
  if (view.ssao) key |= Key::SCREEN_SPACE_AMBIENT_OCCLUSION;
  if (view.ssr) key |= Key::SCREEN_SPACE_REFLECTIONS;
  if (view.distance_fog) key |= Key::DISTANCE_FOG;
  if (view.environment_maps) key |= Key::ENVIRONMENT_MAP;
  if (view.irradiance_volumes) key |= Key::IRRADIANCE_VOLUME;
  // A view that names no shadow filter is treated as Gaussian, so both cases lead to the same key.
  const Key::Bits filter = view.shadow_filter_method == nullptr
                               ? Key::Bits{kelvra_light::ShadowFilteringMethod::Gaussian}
                               : Key::Bits{view.shadow_filter_method->value};
  key |= (filter & Key::SHADOW_FILTER_METHOD_MASK_BITS) << Key::SHADOW_FILTER_METHOD_SHIFT_BITS;
  return key;
}

void prepare_deferred_lighting_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<DeferredLightingLayout>> pipelines,
    kelvra_ecs::Res<DeferredLightingLayout> layout, DeferredLightingViews views,
    kelvra_ecs::Local<UnshadedDeferredViews> unshaded) {
  namespace detail = deferred_lighting_detail;
  // Gathers the reasons found in this run, while `unshaded` still holds those of the run before.
  UnshadedDeferredViews now;
  for (auto [entity, view, tonemapping, deband_dither, shadow_filter_method, ssao, ssr, distance_fog, normal_prepass,
             depth_prepass, motion_vector_prepass, deferred_prepass, environment_maps, irradiance_volumes, skip,
             depth_id] : views.iter()) {
    // Taking the component away keeps a pipeline from an earlier frame from being used. The view
    // is not noted in `now`, so its warnings start afresh if it comes back.
    if (!deferred_prepass || skip) {
      commands.entity(entity).remove<DeferredLightingPipeline>();
      continue;
    }
    const Key key = deferred_lighting_key(DeferredLightingViewFacts{
        view.hdr, tonemapping, deband_dither, shadow_filter_method, ssao, ssr, distance_fog, normal_prepass,
        depth_prepass, motion_vector_prepass, environment_maps, irradiance_volumes});
    // Specialising by key returns the pipeline already made for that key if there is one, so
    // asking in every frame is cheap. The component is inserted even if a reason below applies.
    commands.entity(entity).insert(DeferredLightingPipeline{pipelines->specialize(*pipeline_cache, *layout, key)});

    std::uint8_t reasons = 0;
    if (!depth_prepass) reasons |= detail::NO_DEPTH_PREPASS;
    // A view without an id component is not out of range; the highest id itself is still allowed.
    if (depth_id != nullptr && depth_id->depth_id > MAX_DEPTH_ID) reasons |= detail::ID_OUT_OF_RANGE;
    if (reasons == 0) continue;
    now.reasons.emplace(entity, reasons);
    const auto before = unshaded->reasons.find(entity);
    // Only reasons that are new since the last run are logged. If a view had 1 and now has 3, only
    // the id warning appears; if it stays at 3, nothing is logged.
    const std::uint8_t known = before == unshaded->reasons.end() ? 0 : before->second;
    if ((reasons & detail::NO_DEPTH_PREPASS) != 0 && (known & detail::NO_DEPTH_PREPASS) == 0) {
      platform::log::warn(detail::LOG_TARGET,
                          "The deferred view {} has no DepthPrepass, so its surfaces cannot be placed; it gets no "
                          "deferred lighting pass. Add DepthPrepass to the camera.",
                          entity);
    }
    // This bit is set only when `depth_id` is not null, so the message can read through the
    // pointer.
    if ((reasons & detail::ID_OUT_OF_RANGE) != 0 && (known & detail::ID_OUT_OF_RANGE) == 0) {
      platform::log::warn(detail::LOG_TARGET,
                          "The deferred view {} has the lighting-pass id {}, above the highest id {} a pixel can "
                          "carry; it gets no deferred lighting pass.",
                          entity, depth_id->depth_id, MAX_DEPTH_ID);
    }
  }
  // Replacing the whole set drops views that are gone or mended, so a reason that returns later is
  // logged again.
  unshaded.get() = std::move(now);
}

}  // namespace kelvra_pbr::deferred
