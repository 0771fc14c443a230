#pragma once

// The preparation of material assets for the GPU, module kelvra_pbr::material.
//
// `MeshMaterial3d<M>` is an erased render asset (kelvra_render/erased_render_asset.hpp): each
// extracted material of M is prepared into a `PreparedMaterial`, kept with every other material
// type's in `ErasedRenderAssets<PreparedMaterial>`. Preparing one material:
//
// - captures its `MaterialProperties` (material/material.hpp, `material_properties`): M's layout made
//   now, its own shaders, phase, renderer method (`Auto` resolved against the render world's
//   `DefaultOpaqueRendererMethod`), depth bias, view-transmission bit, draw functions, erased key
//   and specialize function, whether its allocator is bindless, and whether `ShadowsEnabled<M>` and
//   `PrepassEnabled<M>` exist;
// - hands its unprepared bindings to M's allocator and keeps the returned id in
//   `RenderMaterialBindings`, freeing the slot the material held before, if any. A material that
//   builds its bind group itself (refusal `UseAsBindGroup`) goes through `as_bind_group` and
//   `allocate_prepared`, which a bindless allocator refuses by stopping the program.
//
// The draw functions are looked up before the bind group is built; the rest of the properties only
// once the material has its slot, so a waiting material loads no shaders.
//
// A material whose images are not ready yet (refusal `NotGenerated`) is tried again next frame,
// having allocated nothing; any other refusal is logged by the preparation step and the material
// stays unprepared until its next change. An unused material's slot is freed.
//
// Draw functions are looked up by the command types in `MaterialDrawCommandTypes`, which the
// plugin registering the material draw commands provides. Without it the preparation records no
// draw functions; with it, the material command must be registered in all four main phases. The
// shadow draw function is recorded only for a type with `ShadowsEnabled<M>`.

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/material_bind_groups/allocator.hpp"
#include "kelvra_pbr/mesh_material.hpp"
#include "kelvra_pbr/prepass/prepass_enabled.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"

#include <kelvra_asset/id.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/phase_items.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/renderer/render_device.hpp>

#include <platform/base/expected.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra_pbr::material {

// Render-world marker of the material plugins: shadows are drawn for material type M.
template <class M>
struct ShadowsEnabled;

// Render world: the types under which each phase's registry holds the material draw command (the
// four main phases, by `MaterialPhaseKind`) and the prepass draw command (the opaque and alpha-mask
// prepass and deferred phases, and the shadow phase), with the material command's name for the
// set-up error.
// `of<MaterialDraw, PrepassDraw>()` takes them from the draw implementations of each phase item.
struct MaterialDrawCommandTypes {
  std::string_view material_name;
  kelvra_ecs::TypeId material[4]{};
  kelvra_ecs::TypeId opaque_prepass{};
  kelvra_ecs::TypeId alpha_mask_prepass{};
  kelvra_ecs::TypeId opaque_deferred{};
  kelvra_ecs::TypeId alpha_mask_deferred{};
  kelvra_ecs::TypeId shadow{};

  template <template <class> class MaterialDraw, template <class> class PrepassDraw>
  [[nodiscard]] static MaterialDrawCommandTypes of() {
    namespace core_3d = kelvra_core_pipeline::core_3d;
    namespace deferred = kelvra_core_pipeline::deferred;
    namespace prepass = kelvra_core_pipeline::prepass;
    using kelvra_ecs::type_id;
    return {
        kelvra_ecs::full_type_name<MaterialDraw<core_3d::Opaque3d>>(),
        {type_id<MaterialDraw<core_3d::Opaque3d>>(), type_id<MaterialDraw<core_3d::AlphaMask3d>>(),
         type_id<MaterialDraw<core_3d::Transmissive3d>>(), type_id<MaterialDraw<core_3d::Transparent3d>>()},
        type_id<PrepassDraw<prepass::Opaque3dPrepass>>(),
        type_id<PrepassDraw<prepass::AlphaMask3dPrepass>>(),
        type_id<PrepassDraw<deferred::Opaque3dDeferred>>(),
        type_id<PrepassDraw<deferred::AlphaMask3dDeferred>>(),
        type_id<PrepassDraw<kelvra_pbr::render::light::Shadow>>()};
  }
};

namespace prepare_detail {

template <class P>
using DrawFunctionsParam = std::optional<kelvra_ecs::Res<kelvra_render::render_phase::DrawFunctions<P>>>;

// M's bind-group parameters as a system parameter: M's own, or a local empty value for a type that
// reads none.
template <class M>
using BindGroupSystemParam =
    std::conditional_t<std::is_same_v<kelvra_render::render_resource::BindGroupParam<M>,
                                      kelvra_render::render_resource::NoBindGroupParam>,
                       kelvra_ecs::Local<kelvra_render::render_resource::NoBindGroupParam>,
                       kelvra_render::render_resource::BindGroupParam<M>>;

template <class M>
using Members = kelvra_render::render_asset::StaticParams<
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>,
    std::optional<kelvra_ecs::Res<DefaultOpaqueRendererMethod>>,
    kelvra_ecs::ResMut<material_bind_groups::MaterialBindGroupAllocators>,
    kelvra_ecs::ResMut<RenderMaterialBindings>, std::optional<kelvra_ecs::Res<MaterialDrawCommandTypes>>,
    DrawFunctionsParam<kelvra_core_pipeline::core_3d::Opaque3d>,
    DrawFunctionsParam<kelvra_core_pipeline::core_3d::AlphaMask3d>,
    DrawFunctionsParam<kelvra_core_pipeline::core_3d::Transmissive3d>,
    DrawFunctionsParam<kelvra_core_pipeline::core_3d::Transparent3d>,
    DrawFunctionsParam<kelvra_core_pipeline::prepass::Opaque3dPrepass>,
    DrawFunctionsParam<kelvra_core_pipeline::prepass::AlphaMask3dPrepass>,
    DrawFunctionsParam<kelvra_core_pipeline::deferred::Opaque3dDeferred>,
    DrawFunctionsParam<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>,
    std::optional<kelvra_ecs::Res<kelvra_asset::AssetServer>>,
    std::optional<kelvra_ecs::Res<ShadowsEnabled<M>>>,
    std::optional<kelvra_ecs::Res<prepass::PrepassEnabled<M>>>, BindGroupSystemParam<M>,
    DrawFunctionsParam<kelvra_pbr::render::light::Shadow>>;

// Stops the program: a main phase lacks the material draw command.
[[noreturn]] void missing_material_draw_function(std::string_view command, std::string_view phase);
// Stops the program: M's allocator was never created.
[[noreturn]] void missing_material_allocator(std::string_view material);
// The warning of a material left out because an image it binds has a view the binding cannot
// take: "AssetId<material type>{ index: .., generation: ..} is left out: <reason>".
[[nodiscard]] std::string view_dimension_refusal(
    std::string_view material, kelvra_asset::InternalAssetId id,
    const kelvra_render::render_resource::AsBindGroupError& error);

template <class P>
[[nodiscard]] std::optional<kelvra_render::render_phase::DrawFunctionId> find_draw_function(
    const DrawFunctionsParam<P>& registry, kelvra_ecs::TypeId command) {
  if (!registry) return std::nullopt;
  return (*registry)->read()->get_id(command);
}

template <class P>
[[nodiscard]] kelvra_render::render_phase::DrawFunctionId require_draw_function(
    const DrawFunctionsParam<P>& registry, kelvra_ecs::TypeId command, std::string_view command_name) {
  const auto id = find_draw_function<P>(registry, command);
  if (!id) missing_material_draw_function(command_name, kelvra_ecs::full_type_name<P>());
  return *id;
}

}  // namespace prepare_detail

// The render-world parameters of a material preparation of M.
template <class M>
class MaterialPrepareParams : public prepare_detail::Members<M> {
 public:
  using Base = prepare_detail::Members<M>;
  explicit MaterialPrepareParams(Base base) : Base(std::move(base)) {}

  [[nodiscard]] const kelvra_render::renderer::RenderDevice& device() { return *this->template get<0>(); }
  [[nodiscard]] DefaultOpaqueRendererMethod default_opaque_renderer_method() {
    const auto& method = this->template get<1>();
    return method ? **method : DefaultOpaqueRendererMethod{};
  }
  [[nodiscard]] material_bind_groups::MaterialBindGroupAllocators& allocators() {
    return this->template get<2>().get_mut();
  }
  [[nodiscard]] RenderMaterialBindings& bindings() { return this->template get<3>().get_mut(); }
  [[nodiscard]] bool shadows_enabled() { return this->template get<14>().has_value(); }
  [[nodiscard]] bool prepass_enabled() { return this->template get<15>().has_value(); }
  [[nodiscard]] const kelvra_asset::AssetServer* asset_server() {
    const auto& server = this->template get<13>();
    return server ? &**server : nullptr;
  }
  [[nodiscard]] kelvra_render::render_resource::BindGroupParam<M>& bind_group_param() {
    auto& param = this->template get<16>();
    if constexpr (std::is_same_v<prepare_detail::BindGroupSystemParam<M>,
                                 kelvra_ecs::Local<kelvra_render::render_resource::NoBindGroupParam>>) {
      return *param;
    } else {
      return param;
    }
  }

  // The draw functions found for the registered material commands; none without
  // `MaterialDrawCommandTypes`. A main phase without the material command stops the program. The
  // shadow phase's is looked up only when shadows are drawn for M.
  [[nodiscard]] MaterialDrawFunctionIds draw_function_ids() {
    namespace core_3d = kelvra_core_pipeline::core_3d;
    namespace deferred = kelvra_core_pipeline::deferred;
    namespace prepass = kelvra_core_pipeline::prepass;
    using prepare_detail::find_draw_function;
    using prepare_detail::require_draw_function;
    MaterialDrawFunctionIds ids;
    const auto& types = this->template get<4>();
    if (!types) return ids;
    const MaterialDrawCommandTypes& commands = **types;
    const std::string_view name = commands.material_name;
    ids.material[0] =
        require_draw_function<core_3d::Opaque3d>(this->template get<5>(), commands.material[0], name);
    ids.material[1] =
        require_draw_function<core_3d::AlphaMask3d>(this->template get<6>(), commands.material[1], name);
    ids.material[2] =
        require_draw_function<core_3d::Transmissive3d>(this->template get<7>(), commands.material[2], name);
    ids.material[3] =
        require_draw_function<core_3d::Transparent3d>(this->template get<8>(), commands.material[3], name);
    ids.opaque_prepass =
        find_draw_function<prepass::Opaque3dPrepass>(this->template get<9>(), commands.opaque_prepass);
    ids.alpha_mask_prepass = find_draw_function<prepass::AlphaMask3dPrepass>(this->template get<10>(),
                                                                             commands.alpha_mask_prepass);
    ids.opaque_deferred =
        find_draw_function<deferred::Opaque3dDeferred>(this->template get<11>(), commands.opaque_deferred);
    ids.alpha_mask_deferred = find_draw_function<deferred::AlphaMask3dDeferred>(this->template get<12>(),
                                                                                commands.alpha_mask_deferred);
    if (shadows_enabled()) {
      ids.shadow = find_draw_function<kelvra_pbr::render::light::Shadow>(this->template get<17>(), commands.shadow);
    }
    return ids;
  }

  // M's allocator; stops the program when render start-up did not create it.
  [[nodiscard]] material_bind_groups::MaterialBindGroupAllocator& allocator() {
    material_bind_groups::MaterialBindGroupAllocator* found = allocators().get(kelvra_ecs::type_id<M>());
    if (found == nullptr) prepare_detail::missing_material_allocator(kelvra_ecs::full_type_name<M>());
    return *found;
  }
};

namespace prepare_detail {

// Puts `id`'s new slot in place of the one it held, if any: the old slot is freed first.
template <class Allocate>
material_bind_groups::MaterialBindingId rebind(RenderMaterialBindings& bindings,
                                               material_bind_groups::MaterialBindGroupAllocator& allocator,
                                               kelvra_asset::UntypedAssetId id, Allocate&& allocate) {
  const auto held = bindings.bindings.find(id);
  if (held != bindings.bindings.end()) allocator.free(held->second);
  const material_bind_groups::MaterialBindingId binding = std::forward<Allocate>(allocate)();
  bindings.bindings.insert_or_assign(id, binding);
  return binding;
}

}  // namespace prepare_detail

// Prepares one material of M: its properties, then its slot in M's allocator.
template <Material M>
platform::base::Expected<PreparedMaterial, kelvra_render::render_asset::PrepareAssetError<M>>
prepare_material(M material, kelvra_asset::AssetId<M> id, MaterialPrepareParams<M>& params) {
  namespace rr = kelvra_render::render_resource;
  using Error = kelvra_render::render_asset::PrepareAssetError<M>;
  const kelvra_render::renderer::RenderDevice& device = params.device();
  material_bind_groups::MaterialBindGroupAllocator& allocator = params.allocator();
  const rr::BindGroupLayout layout = rr::bind_group_layout<M>(device);
  // Before the bind group: a main phase without the material command stops the program at the
  // first preparation, whether or not the material's images are ready.
  const MaterialDrawFunctionIds draw_functions = params.draw_function_ids();

  auto unprepared = material.unprepared_bind_group(layout, device, params.bind_group_param(), false);
  std::optional<material_bind_groups::MaterialBindingId> binding;
  if (unprepared) {
    binding = prepare_detail::rebind(params.bindings(), allocator, id.untyped(), [&] {
      return allocator.allocate_unprepared(std::move(*unprepared), layout);
    });
  } else {
    rr::AsBindGroupError error = std::move(unprepared).error();
    if (std::holds_alternative<rr::AsBindGroupError::UseAsBindGroup>(error.value)) {
      auto prepared = rr::as_bind_group(material, layout, device, params.bind_group_param());
      if (prepared) {
        binding = prepare_detail::rebind(params.bindings(), allocator, id.untyped(),
                                         [&] { return allocator.allocate_prepared(std::move(*prepared)); });
      } else {
        error = std::move(prepared).error();
      }
    }
    if (!binding) {
      if (std::holds_alternative<rr::AsBindGroupError::NotGenerated>(error.value))
        return platform::base::Unexpected(Error::retry_next_frame(std::move(material)));
      if (std::holds_alternative<rr::AsBindGroupError::TextureViewDimensionMismatch>(error.value)) {
        return platform::base::Unexpected(Error::refused(
            prepare_detail::view_dimension_refusal(kelvra_ecs::full_type_name<M>(), id.internal(), error)));
      }
      return platform::base::Unexpected(Error::as_bind_group_error(std::move(error)));
    }
  }

  MaterialPreparationContext context;
  context.material_layout = layout;
  context.bindless = allocator.is_bindless();
  context.shadows_enabled = params.shadows_enabled();
  context.prepass_enabled = params.prepass_enabled();
  context.default_opaque_renderer_method = params.default_opaque_renderer_method();
  context.draw_functions = draw_functions;
  context.asset_server = params.asset_server();
  return PreparedMaterial{*binding, material_properties(material, context)};
}

// Frees the slot of the material `id`, if it holds one.
template <Material M>
void unload_material(kelvra_asset::AssetId<M> id, MaterialPrepareParams<M>& params) {
  const auto held = params.bindings().bindings.find(id.untyped());
  if (held == params.bindings().bindings.end()) return;
  const material_bind_groups::MaterialBindingId binding = held->second;
  params.bindings().bindings.erase(held);
  params.allocator().free(binding);
}

}  // namespace kelvra_pbr::material

template <class M>
platform::base::Expected<kelvra_pbr::material::PreparedMaterial,
                         kelvra_render::render_asset::PrepareAssetError<M>>
kelvra_pbr::mesh_material::MeshMaterial3d<M>::prepare_asset(M material, kelvra_asset::AssetId<M> id,
                                                            Param& params) {
  return kelvra_pbr::material::prepare_material<M>(std::move(material), id, params);
}

template <class M>
void kelvra_pbr::mesh_material::MeshMaterial3d<M>::unload_asset(kelvra_asset::AssetId<M> id, Param& params) {
  kelvra_pbr::material::unload_material<M>(id, params);
}

namespace kelvra_ecs {

// Fetched as the parameter group it is made of.
template <class M>
struct SystemParamTraits<kelvra_pbr::material::MaterialPrepareParams<M>>
    : SystemParamTraits<typename kelvra_pbr::material::MaterialPrepareParams<M>::Base> {
  using Members = SystemParamTraits<typename kelvra_pbr::material::MaterialPrepareParams<M>::Base>;
  [[nodiscard]] static kelvra_pbr::material::MaterialPrepareParams<M> get_param(
      typename Members::State& state, const SystemMetadata& meta, UnsafeWorldCell world, Tick this_run) {
    return kelvra_pbr::material::MaterialPrepareParams<M>(Members::get_param(state, meta, world, this_run));
  }
};

}  // namespace kelvra_ecs
