#pragma once

// What the tests of the lighting libraries share: the mesh libraries with `kelvra_pbr::lighting`
// and `kelvra_pbr::ambient` after them, the material feature sets they are composed under, and the
// byte offsets of the view records as a composed module lays them out.

#include "kelvra_pbr/render/shader_sources.hpp"

#include "mesh_shader_support.hpp"

#include <platform/shader/ir/module.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

inline std::vector<Library> lighting_libraries() {
  std::vector<Library> out = mesh_libraries();
  out.push_back({pbr_lighting_shader_source(), "pbr_lighting.wgsl"});
  out.push_back({pbr_ambient_shader_source(), "pbr_ambient.wgsl"});
  return out;
}

inline std::optional<shadeloom::compose::Composer> lighting_composer() {
  const std::vector<Library> libraries = lighting_libraries();
  return composer_of(libraries, library_defs());
}

// A material feature set the lighting libraries change with.
struct Features {
  const char* name;
  std::vector<std::string> defs;
};

inline const std::vector<Features>& feature_sets() {
  static const std::vector<Features> sets{
      {"plain", {}},
      {"bindless", {"BINDLESS"}},
      {"clearcoat", {"STANDARD_MATERIAL_CLEARCOAT"}},
      {"anisotropy", {"STANDARD_MATERIAL_ANISOTROPY"}},
      {"clearcoat_anisotropy", {"STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY"}},
      {"everything", {"BINDLESS", "STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY"}},
  };
  return sets;
}

// The struct type of `module` named `name`, or none.
inline const platform::shader::ir::type::Struct* struct_named(const platform::shader::ir::Module& module,
                                                              std::string_view name) {
  for (const auto entry : module.types) {
    const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner);
    if (record != nullptr && own_name(entry.value.name) == name) return record;
  }
  return nullptr;
}

// The member `member` of struct `record`, or none.
inline const platform::shader::ir::StructMember* member_named(
    const platform::shader::ir::type::Struct& record, std::string_view member) {
  for (const auto& m : record.members) {
    if (m.name.value_or("") == member) return &m;
  }
  return nullptr;
}

// The layout of the records the light functions read, from a composed module.
struct LightLayout {
  std::uint32_t lights_size = 0;
  std::uint32_t directional_lights = 0;
  std::uint32_t directional_stride = 0;
  std::uint32_t directional_color = 0;
  std::uint32_t direction_to_light = 0;
  std::uint32_t ambient_color = 0;
  std::uint32_t object_size = 0;
  std::uint32_t light_custom_data = 0;
  std::uint32_t color_inverse_square_range = 0;
  std::uint32_t position_radius = 0;
  std::uint32_t flags = 0;
};

// None when a record or member is missing, after telling the test.
inline std::optional<LightLayout> light_layout(const platform::shader::ir::Module& module) {
  namespace t = platform::shader::ir::type;
  const t::Struct* lights = struct_named(module, "Lights");
  const t::Struct* directional = struct_named(module, "DirectionalLight");
  const t::Struct* object = struct_named(module, "ClusterableObject");
  if (lights == nullptr || directional == nullptr || object == nullptr) {
    ADD_FAILURE() << "the view records are missing from the composed module";
    return std::nullopt;
  }
  const auto offset = [](const t::Struct& record, std::string_view name) -> std::optional<std::uint32_t> {
    const auto* member = member_named(record, name);
    if (member == nullptr) {
      ADD_FAILURE() << "no member " << name;
      return std::nullopt;
    }
    return member->offset;
  };
  const auto* array_member = member_named(*lights, "directional_lights");
  if (array_member == nullptr) return std::nullopt;
  const auto* array = std::get_if<t::Array>(&module.types[array_member->ty].inner);
  if (array == nullptr) return std::nullopt;
  const auto color = offset(*directional, "color");
  const auto direction = offset(*directional, "direction_to_light");
  const auto ambient = offset(*lights, "ambient_color");
  const auto custom = offset(*object, "light_custom_data");
  const auto range = offset(*object, "color_inverse_square_range");
  const auto position = offset(*object, "position_radius");
  const auto flags = offset(*object, "flags");
  if (!color || !direction || !ambient || !custom || !range || !position || !flags) return std::nullopt;
  return LightLayout{lights->span, array_member->offset, array->stride, *color, *direction,
                     *ambient,     object->span,         *custom,       *range, *position,
                     *flags};
}

}  // namespace kelvra_pbr::render::shader_testing
