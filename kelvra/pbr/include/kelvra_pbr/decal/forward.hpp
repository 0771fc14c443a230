#pragma once

// Forward decals, module kelvra_pbr::decal::forward.
//
// A forward decal is a mesh drawn with the standard material plus `ForwardDecalMaterialExt`
// (`ForwardDecalMaterial` below). In the main pass its fragments move onto the surface the depth
// prepass recorded behind them: the texture coordinates shift along the view direction, the
// shading position moves to the recorded surface, and the alpha fades out with the distance to
// that surface, measured along the decal's normal. Lighting and textures stay the standard
// material's. A view without a depth prepass cannot draw decals: the decal library reads the
// prepass depth, which the shader library has only when that prepass is on, so the pipeline's
// shader does not compose for such a view.
//
// - `ForwardDecal`: a field-less marker, reflected; nothing reacts to it. Entities get the shared
//   quad through `ForwardDecalMesh` and a decal material as `MeshMaterial3d<ForwardDecalMaterial>`.
// - `ForwardDecalMaterialExt`: the extension. It always blends (so every decal material is drawn in
//   the transparent phase, never in a prepass), has no bindless form and no shaders of its own, and
//   has no key data. Binding 200 of the material bind group holds `inv_depth_fade_factor`.
// - `ForwardDecalPlugin`: embeds and loads "forward_decal.wgsl" (import path
//   `kelvra_pbr::decal::forward`, embedded at "kelvra_pbr/decal/forward_decal.wgsl"), adds the decal
//   quad to `Assets<Mesh>` and keeps it in `ForwardDecalMesh`, and adds the material plugin of
//   `ForwardDecalMaterial` with its prepass and its shadows off.
//
// The extension's members are defined in src/decal/forward.cpp; what instantiates the decal
// material's machinery includes kelvra_pbr/extended_material.hpp and pbr_material/bind_group.hpp.

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_shader/shader.hpp>

#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra_mesh {
class Mesh;
class MeshVertexBufferLayoutRef;
}  // namespace kelvra_mesh
namespace kelvra_render::render_resource {
struct AsBindGroupError;
struct BindGroupLayout;
struct NoBindGroupParam;
struct RenderPipelineDescriptor;
struct SpecializedMeshPipelineError;
struct UnpreparedBindGroup;
}  // namespace kelvra_render::render_resource
namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer
namespace kelvra_pbr::pbr_material {
struct StandardMaterial;
}  // namespace kelvra_pbr::pbr_material
namespace kelvra_pbr::extended_material {
struct MaterialExtensionPipeline;
template <class K>
struct MaterialExtensionKey;
template <class B, class E>
struct ExtendedMaterial;
}  // namespace kelvra_pbr::extended_material

namespace kelvra_pbr::decal::forward {

// The module path the shader library is embedded under, and its file name.
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::decal::forward";
inline constexpr std::string_view SHADER_FILE_NAME = "forward_decal.wgsl";

// The material binding of `inv_depth_fade_factor`.
inline constexpr std::uint32_t DEPTH_FADE_BINDING = 200;
// The smallest fade distance the uniform is made from.
inline constexpr float MIN_DEPTH_FADE_FACTOR = 0.001F;

// The marker of an entity drawn as a decal over the surfaces behind it. It carries no data.
struct ForwardDecal {
  friend constexpr bool operator==(const ForwardDecal&, const ForwardDecal&) = default;
};

// The extension's key data: none, so a decal material's key hashes as its base's.
struct ForwardDecalKey {
  friend constexpr bool operator==(ForwardDecalKey, ForwardDecalKey) = default;
  [[nodiscard]] static constexpr std::uint64_t fixed_hash() noexcept { return 0; }
};

// The decal part of a decal material. There is no default fade distance: a decal states its own.
struct ForwardDecalMaterialExt {
  // View-space distance from the recorded surface, along the decal's normal, over which the decal
  // fades from fully opaque (touching the surface) to transparent.
  float depth_fade_factor;

  explicit constexpr ForwardDecalMaterialExt(float fade) noexcept : depth_fade_factor(fade) {}

  // 1 / max(depth_fade_factor, 0.001); a NaN factor takes the floor too.
  [[nodiscard]] float inv_depth_fade_factor() const noexcept;

  // ---- the material extension
  [[nodiscard]] static constexpr ForwardDecalKey bind_group_data() noexcept { return {}; }
  [[nodiscard]] static kelvra_render::AlphaMode alpha_mode() noexcept {
    return kelvra_render::AlphaMode(kelvra_render::AlphaMode::Blend{});
  }
  // The fade reads the depth prepass: a view without one draws no forward decals.
  [[nodiscard]] static constexpr bool needs_depth_prepass() noexcept { return true; }
  // After the standard material's: the depth test always passes (depth writing stays as it was),
  // "FORWARD_DECAL" is defined in the vertex stage and, when there is one, the fragment stage, and
  // a label gains the prefix "forward_decal_". Neither key nor layout is read; always succeeds.
  static platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError> specialize(
      const extended_material::MaterialExtensionPipeline& pipeline,
      kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
      const kelvra_mesh::MeshVertexBufferLayoutRef& layout, extended_material::MaterialExtensionKey<ForwardDecalKey> key);

  // ---- the bind-group source: one 4-byte uniform at binding 200, visible to the vertex, fragment
  // and compute stages, in either form.
  [[nodiscard]] static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice& device, bool force_no_bindless);
  // An unlabelled uniform-only buffer holding `inv_depth_fade_factor`.
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::UnpreparedBindGroup,
                                         kelvra_render::render_resource::AsBindGroupError>
  unprepared_bind_group(const kelvra_render::render_resource::BindGroupLayout& layout,
                        const kelvra_render::renderer::RenderDevice& device,
                        kelvra_render::render_resource::NoBindGroupParam& param, bool force_no_bindless) const;

  friend constexpr bool operator==(const ForwardDecalMaterialExt&, const ForwardDecalMaterialExt&) = default;
};

using ForwardDecalMaterial = extended_material::ExtendedMaterial<pbr_material::StandardMaterial, ForwardDecalMaterialExt>;

// The decal quad: 1 x 1 in the XZ plane, centred on the origin, facing +Y, with positions,
// normals, texture coordinates, indices and tangents.
[[nodiscard]] kelvra_mesh::Mesh forward_decal_quad();

// The decal shader library's source.
[[nodiscard]] std::string_view forward_decal_shader_source() noexcept;

// Main-world resource: the shared decal quad, kept for the application's life.
struct ForwardDecalMesh {
  kelvra_asset::Handle<kelvra_mesh::Mesh> handle;
};

// Main-world resource: the strong handle of the decal shader library, never released.
struct ForwardDecalShaderLibrary {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

// Sets forward decals up, all in `build`, in this order: the library is embedded and loaded, the
// quad is added and `ForwardDecalMesh` inserted (replacing an earlier one), and the material plugin
// of `ForwardDecalMaterial` is added with prepass and shadows off. Needs the embedded asset
// registry, the asset server and `Assets<Mesh>`.
struct ForwardDecalPlugin : kelvra_app::PluginBase<ForwardDecalPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr::decal::forward

namespace kelvra_pbr::decal::forward::forward_decal_reflect {
inline constexpr kelvra_reflect::NamedPath FORWARD_DECAL_MATERIAL_EXT_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::decal::forward", "ForwardDecalMaterialExt");
}  // namespace kelvra_pbr::decal::forward::forward_decal_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::decal::forward::ForwardDecalMaterialExt>
    : kelvra_reflect::NamedTypePath<kelvra_pbr::decal::forward::forward_decal_reflect::FORWARD_DECAL_MATERIAL_EXT_PATH> {};
