#pragma once

// Extended materials, module kelvra_pbr::extended_material.
//
// `ExtendedMaterial<B, E>` is a material made of a complete base material B and a material
// extension E. It is a material, a bind-group source and an asset type of its own, so the generic
// material machinery (plugin, allocator, preparation, specialization) takes it unchanged. It holds
// `base` then `extension` and nothing else.
//
// - Bind group: the base's entries with the non-bindless form forced, then the extension's; of two
//   entries with one binding number the first stays. The bindings are the base's, then the
//   extension's. A number that both sides use is logged as an error (once per pair type, naming the
//   number and both types) and the extension's resource at that number is left out of the bindings
//   too, so that bind group and layout agree. The first side to refuse decides the error: a base
//   refusal is returned before the extension is asked, an extension refusal after the base's
//   resources are released. The pair is never bindless, has no label and no slab limit; neither
//   side's `as_bind_group` is called (a side that asks for it makes the pair refuse the same way).
// - Material answers: each of the six shader slots is the extension's when it names one, else the
//   base's; the alpha mode is the extension's when it gives one, else the base's; renderer method,
//   depth bias and the view transmission texture always come from the base. `specialize` runs the
//   base's first; the extension's runs on the same descriptor only when the base's succeeds.
// - Key: `MaterialExtensionBindGroupData` {base key, extension key}; with an empty extension key it
//   compares and hashes exactly as the base key (only its type differs).
// - System parameters: the pair of each side's own; a pair whose sides read none reads none.
//
// A `MaterialExtension` is a bind-group source of its own (layout entries, unprepared bind group,
// key data) and may state, by static members found by name:
//
//   static ShaderRef vertex_shader();             and fragment_shader, prepass_vertex_shader,
//                                                 prepass_fragment_shader, deferred_vertex_shader,
//                                                 deferred_fragment_shader: the Default marker
//                                                 (the base's shader holds)
//   static std::optional<AlphaMode> alpha_mode(); none (the base's alpha mode holds)
//   static Expected<void, SpecializedMeshPipelineError> specialize(
//       const MaterialExtensionPipeline&, RenderPipelineDescriptor&, const MeshVertexBufferLayoutRef&,
//       MaterialExtensionKey<Key>);               success without change
//
// Reflection: the type path "kelvra_pbr::extended_material::ExtendedMaterial<B, E>" (below) and
// nothing else; its handle is reflected by the asset registration of the material plugin.

#include "kelvra_pbr/material/keys.hpp"
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_shader/shader.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/gpu/descriptors.hpp>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_pbr::extended_material {

// What an extension's `specialize` receives besides the descriptor: a copy of the mesh pipeline
// that the material pipeline carries, made for each call.
struct MaterialExtensionPipeline {
  kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline;
};

// The key an extension's `specialize` receives: the mesh key and the extension's own key data.
template <class K>
struct MaterialExtensionKey {
  kelvra_pbr::render::mesh::MeshPipelineKey mesh_key;
  K bind_group_data;

  friend bool operator==(const MaterialExtensionKey&, const MaterialExtensionKey&) = default;
};

// The key of an extended material. An empty extension key takes no room and adds nothing to the
// hash, so the key hashes to the base key's own hash.
template <class BK, class EK>
struct MaterialExtensionBindGroupData {
  BK base;
  [[no_unique_address]] EK extension;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    const auto base_hash = static_cast<std::uint64_t>(platform::base::FixedHash<BK>{}(base));
    if constexpr (std::is_empty_v<EK>) {
      return base_hash;
    } else {
      return platform::base::hash_combine(base_hash,
                                          static_cast<std::uint64_t>(platform::base::FixedHash<EK>{}(extension)));
    }
  }

  friend bool operator==(const MaterialExtensionBindGroupData&, const MaterialExtensionBindGroupData&) = default;
};

template <class E>
concept MaterialExtension =
    std::copyable<E> && kelvra_render::render_resource::AsBindGroup<E> &&
    material::MaterialKeyType<std::remove_cvref_t<decltype(std::declval<const E&>().bind_group_data())>>;

template <class E>
using ExtensionKey = std::remove_cvref_t<decltype(std::declval<const E&>().bind_group_data())>;

// ---- the extension's operations, with their defaults --------------------------------------------

#define KELVRA_PBR_EXTENSION_SHADER(NAME)                        \
  template <class E>                                             \
  [[nodiscard]] kelvra_shader::ShaderRef extension_##NAME() {    \
    if constexpr (requires { E::NAME(); }) {                     \
      return kelvra_shader::ShaderRef(E::NAME());                \
    } else {                                                     \
      return kelvra_shader::ShaderRef();                         \
    }                                                            \
  }
KELVRA_PBR_EXTENSION_SHADER(vertex_shader)
KELVRA_PBR_EXTENSION_SHADER(fragment_shader)
KELVRA_PBR_EXTENSION_SHADER(prepass_vertex_shader)
KELVRA_PBR_EXTENSION_SHADER(prepass_fragment_shader)
KELVRA_PBR_EXTENSION_SHADER(deferred_vertex_shader)
KELVRA_PBR_EXTENSION_SHADER(deferred_fragment_shader)
#undef KELVRA_PBR_EXTENSION_SHADER

template <class E>
[[nodiscard]] std::optional<kelvra_render::AlphaMode> extension_alpha_mode() {
  if constexpr (requires { E::alpha_mode(); }) {
    return std::optional<kelvra_render::AlphaMode>(E::alpha_mode());
  } else {
    return std::nullopt;
  }
}

template <class E>
[[nodiscard]] platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError>
extension_specialize(const MaterialExtensionPipeline& pipeline,
                     kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
                     const kelvra_mesh::MeshVertexBufferLayoutRef& layout, MaterialExtensionKey<ExtensionKey<E>> key) {
  if constexpr (requires { E::specialize(pipeline, descriptor, layout, std::move(key)); }) {
    return E::specialize(pipeline, descriptor, layout, std::move(key));
  } else {
    return {};
  }
}

// ---- the type-erased core -----------------------------------------------------------------------

namespace extended_material_detail {

// Who the layout entries of one pair type come from (their names are worked out only for a
// message), and whether a collision of theirs was logged.
struct LayoutSides {
  std::string_view (*base_name)();
  std::string_view (*extension_name)();
  std::atomic<bool>* collision_logged;
};

// The base's entries, then the extension's; the first entry of each binding number stays. Numbers
// used by both sides are logged as errors the first time a merge of this pair finds them.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> merge_layout_entries(
    std::vector<platform::gpu::BindGroupLayoutEntry> base, std::vector<platform::gpu::BindGroupLayoutEntry> extension,
    const LayoutSides& sides);

// Appends the extension's bindings to the base's in their order, leaving out (and releasing) those
// whose number the base's bindings hold already.
void append_extension_bindings(std::vector<kelvra_render::render_resource::UnpreparedBinding>& base,
                               std::vector<kelvra_render::render_resource::UnpreparedBinding> extension);

template <class T>
inline constexpr bool READS_NO_PARAM =
    std::is_same_v<kelvra_render::render_resource::BindGroupParam<T>, kelvra_render::render_resource::NoBindGroupParam>;

// One side's parameters inside the pair's: its own, or a local empty value for a side that reads none.
template <class T>
using SideParam = std::conditional_t<READS_NO_PARAM<T>, kelvra_ecs::Local<kelvra_render::render_resource::NoBindGroupParam>,
                                     kelvra_render::render_resource::BindGroupParam<T>>;

template <class B, class E>
using PairParam = std::conditional_t<READS_NO_PARAM<B> && READS_NO_PARAM<E>,
                                     kelvra_render::render_resource::NoBindGroupParam,
                                     kelvra_render::render_asset::StaticParams<SideParam<B>, SideParam<E>>>;

template <class T>
kelvra_render::render_resource::BindGroupParam<T>& side_param(SideParam<T>& param) {
  if constexpr (READS_NO_PARAM<T>) {
    return *param;
  } else {
    return param;
  }
}

}  // namespace extended_material_detail

// ---- the extended material ----------------------------------------------------------------------

template <class B, class E>
struct ExtendedMaterial {
  static_assert(material::Material<B>, "the base of an extended material is a material");
  static_assert(kelvra_render::render_resource::AsBindGroup<B>, "the base of an extended material builds a bind group");
  static_assert(MaterialExtension<E>, "the extension of an extended material is a material extension");

  using BaseKey = material::MaterialKey<B>;
  using Key = MaterialExtensionBindGroupData<BaseKey, ExtensionKey<E>>;
  using Param = extended_material_detail::PairParam<B, E>;

  B base;
  E extension;

  // ---- the material interface
  [[nodiscard]] Key bind_group_data() const { return Key{base.bind_group_data(), extension.bind_group_data()}; }

  // Each slot on its own: the extension's shader unless it is the Default marker.
#define KELVRA_PBR_EXTENDED_SHADER(NAME)                                                 \
  [[nodiscard]] static kelvra_shader::ShaderRef NAME() {                                 \
    kelvra_shader::ShaderRef own = extension_##NAME<E>();                                \
    if (own.kind() != kelvra_shader::ShaderRef::Kind::Default) return own;               \
    return material::NAME<B>();                                                          \
  }
  KELVRA_PBR_EXTENDED_SHADER(vertex_shader)
  KELVRA_PBR_EXTENDED_SHADER(fragment_shader)
  KELVRA_PBR_EXTENDED_SHADER(prepass_vertex_shader)
  KELVRA_PBR_EXTENDED_SHADER(prepass_fragment_shader)
  KELVRA_PBR_EXTENDED_SHADER(deferred_vertex_shader)
  KELVRA_PBR_EXTENDED_SHADER(deferred_fragment_shader)
#undef KELVRA_PBR_EXTENDED_SHADER

  [[nodiscard]] kelvra_render::AlphaMode alpha_mode() const {
    if (std::optional<kelvra_render::AlphaMode> own = extension_alpha_mode<E>()) return *own;
    return material::alpha_mode(base);
  }
  [[nodiscard]] material::OpaqueRendererMethod opaque_render_method() const {
    return material::opaque_render_method(base);
  }
  [[nodiscard]] float depth_bias() const { return material::depth_bias(base); }
  [[nodiscard]] bool reads_view_transmission_texture() const { return material::reads_view_transmission_texture(base); }
  // Either side's shaders may read the depth prepass.
  [[nodiscard]] static constexpr bool needs_depth_prepass() {
    return material::needs_depth_prepass<B>() || material::needs_depth_prepass<E>();
  }

  // The base's `specialize`, then, when it succeeded, the extension's on the same descriptor.
  static platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError> specialize(
      const material::MaterialPipeline& pipeline, kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
      const kelvra_mesh::MeshVertexBufferLayoutRef& layout, material::TypedMaterialPipelineKey<Key> key) {
    auto based = material::specialize<B>(pipeline, descriptor, layout,
                                         material::TypedMaterialPipelineKey<BaseKey>{
                                             key.mesh_key, std::move(key.material_key.base)});
    if (!based) return based;
    const MaterialExtensionPipeline record{pipeline.mesh_pipeline};
    return extension_specialize<E>(record, descriptor, layout,
                                   MaterialExtensionKey<ExtensionKey<E>>{key.mesh_key,
                                                                         std::move(key.material_key.extension)});
  }

  // ---- the bind-group source (never bindless, so both sides give their non-bindless forms)
  [[nodiscard]] static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice& device, bool /*force_no_bindless*/) {
    static std::atomic<bool> collision_logged{false};
    return extended_material_detail::merge_layout_entries(
        std::vector<platform::gpu::BindGroupLayoutEntry>(B::layout_entries(device, true)),
        std::vector<platform::gpu::BindGroupLayoutEntry>(E::layout_entries(device, true)),
        extended_material_detail::LayoutSides{&kelvra_ecs::full_type_name<B>, &kelvra_ecs::full_type_name<E>,
                                              &collision_logged});
  }

  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::UnpreparedBindGroup,
                                         kelvra_render::render_resource::AsBindGroupError>
  unprepared_bind_group(const kelvra_render::render_resource::BindGroupLayout& layout,
                        const kelvra_render::renderer::RenderDevice& device, Param& param,
                        bool /*force_no_bindless*/) const {
    namespace detail = extended_material_detail;
    [[maybe_unused]] kelvra_render::render_resource::NoBindGroupParam none;
    auto& base_param = [&]() -> kelvra_render::render_resource::BindGroupParam<B>& {
      if constexpr (std::is_same_v<Param, kelvra_render::render_resource::NoBindGroupParam>) {
        return none;
      } else {
        return detail::side_param<B>(param.template get<0>());
      }
    }();
    auto& extension_param = [&]() -> kelvra_render::render_resource::BindGroupParam<E>& {
      if constexpr (std::is_same_v<Param, kelvra_render::render_resource::NoBindGroupParam>) {
        return none;
      } else {
        return detail::side_param<E>(param.template get<1>());
      }
    }();
    auto merged = base.unprepared_bind_group(layout, device, base_param, true);
    if (!merged) return merged;
    auto own = extension.unprepared_bind_group(layout, device, extension_param, true);
    // The base's resources go with `merged` when the extension refuses.
    if (!own) return own;
    detail::append_extension_bindings(merged->bindings, std::move(own->bindings));
    return merged;
  }
};

}  // namespace kelvra_pbr::extended_material

namespace kelvra_pbr::extended_material::extended_material_reflect {
inline constexpr kelvra_reflect::NamedPath EXTENDED_MATERIAL_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::extended_material", "ExtendedMaterial");
}  // namespace kelvra_pbr::extended_material::extended_material_reflect

// The path "kelvra_pbr::extended_material::ExtendedMaterial<" + B's path + ", " + E's path + ">",
// composed on first request and kept for the program's lifetime, one per pair.
template <class B, class E>
struct kelvra_reflect::TypePath<kelvra_pbr::extended_material::ExtendedMaterial<B, E>>
    : kelvra_reflect::GenericTypePath<kelvra_pbr::extended_material::ExtendedMaterial<B, E>,
                                      kelvra_pbr::extended_material::extended_material_reflect::EXTENDED_MATERIAL_PATH,
                                      B, E> {};
