#pragma once

// The labels of the material system, module kelvra_pbr::material: the shader label of each stage a
// material may bring its own shader for, the draw-function label of each pass a material is drawn
// in, and the two extraction sets that every material type shares. All are unit labels: compared,
// hashed and copied by their type alone, used only in interned form.

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_pbr::material {

struct MaterialVertexShader : kelvra_ecs::ShaderLabelBase<MaterialVertexShader> {
  static constexpr std::string_view NAME = "MaterialVertexShader";
};
struct MaterialFragmentShader : kelvra_ecs::ShaderLabelBase<MaterialFragmentShader> {
  static constexpr std::string_view NAME = "MaterialFragmentShader";
};
struct PrepassVertexShader : kelvra_ecs::ShaderLabelBase<PrepassVertexShader> {
  static constexpr std::string_view NAME = "PrepassVertexShader";
};
struct PrepassFragmentShader : kelvra_ecs::ShaderLabelBase<PrepassFragmentShader> {
  static constexpr std::string_view NAME = "PrepassFragmentShader";
};
struct DeferredVertexShader : kelvra_ecs::ShaderLabelBase<DeferredVertexShader> {
  static constexpr std::string_view NAME = "DeferredVertexShader";
};
struct DeferredFragmentShader : kelvra_ecs::ShaderLabelBase<DeferredFragmentShader> {
  static constexpr std::string_view NAME = "DeferredFragmentShader";
};

struct MaterialDrawFunction : kelvra_ecs::DrawFunctionLabelBase<MaterialDrawFunction> {
  static constexpr std::string_view NAME = "MaterialDrawFunction";
};
struct PrepassDrawFunction : kelvra_ecs::DrawFunctionLabelBase<PrepassDrawFunction> {
  static constexpr std::string_view NAME = "PrepassDrawFunction";
};
struct DeferredDrawFunction : kelvra_ecs::DrawFunctionLabelBase<DeferredDrawFunction> {
  static constexpr std::string_view NAME = "DeferredDrawFunction";
};
struct ShadowsDrawFunction : kelvra_ecs::DrawFunctionLabelBase<ShadowsDrawFunction> {
  static constexpr std::string_view NAME = "ShadowsDrawFunction";
};

// Every material type's instance extraction runs in this set, before any type's sweeps.
struct MaterialExtractionSystems : kelvra_ecs::SystemSetBase<MaterialExtractionSystems> {
  static constexpr std::string_view NAME = "MaterialExtractionSystems";
};
// Every material type's specialization-tick extraction runs in this set, before its sweep.
struct MaterialExtractEntitiesNeedingSpecializationSystems
    : kelvra_ecs::SystemSetBase<MaterialExtractEntitiesNeedingSpecializationSystems> {
  static constexpr std::string_view NAME = "MaterialExtractEntitiesNeedingSpecializationSystems";
};

}  // namespace kelvra_pbr::material
