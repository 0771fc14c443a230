// The reflection of the screen-space reflection settings: the generated struct operations under the
// full type path, registered as a component.

#include "kelvra_pbr/ssr/ssr_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvra_pbr::ssr::ssr_reflect {

namespace ssr_reflect_detail {

struct ScreenSpaceReflectionsOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SCREEN_SPACE_REFLECTIONS_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<ScreenSpaceReflections>::type_path(); }
};
using ScreenSpaceReflectionsOps = kelvra_reflect::OwnStructOps<ScreenSpaceReflections, ScreenSpaceReflectionsOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> ssr_type_info_cell;

// Replaces `out` by the field `name` of `source` when it is there and converts to T.
template <class T>
void take_field(const kelvra_reflect::StructRef& source, std::string_view name, T& out) {
  if (const std::optional<kelvra_reflect::PartialReflectRef> field = source.field(name)) {
    if (const std::optional<T> converted = kelvra_reflect::FromReflect<T>::from_reflect(*field)) out = *converted;
  }
}

}  // namespace ssr_reflect_detail

constinit const kelvra_reflect::ReflectTable SCREEN_SPACE_REFLECTIONS_TABLE =
    kelvra_reflect::make_reflect_table<ssr_reflect_detail::ScreenSpaceReflectionsOps>();

}  // namespace kelvra_pbr::ssr::ssr_reflect

namespace kelvra_reflect {

using kelvra_pbr::ssr::ScreenSpaceReflections;
namespace ssr_reflect = kelvra_pbr::ssr::ssr_reflect;

const TypeInfo& Typed<ScreenSpaceReflections>::type_info() {
  return declared_type_info<ScreenSpaceReflections>(ssr_reflect::ssr_reflect_detail::ssr_type_info_cell);
}

// From any struct, starting from the default and taking each field that converts to its type.
std::optional<ScreenSpaceReflections> FromReflect<ScreenSpaceReflections>::from_reflect(PartialReflectRef value) {
  const std::optional<StructRef> source = as_struct(value);
  if (!source) return std::nullopt;
  using ssr_reflect::ssr_reflect_detail::take_field;
  ScreenSpaceReflections out;
  take_field(*source, "perceptual_roughness_threshold", out.perceptual_roughness_threshold);
  take_field(*source, "thickness", out.thickness);
  take_field(*source, "linear_steps", out.linear_steps);
  take_field(*source, "linear_march_exponent", out.linear_march_exponent);
  take_field(*source, "bisection_steps", out.bisection_steps);
  take_field(*source, "use_secant", out.use_secant);
  return out;
}

TypeRegistration GetTypeRegistration<ScreenSpaceReflections>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<ScreenSpaceReflections>();
}

void GetTypeRegistration<ScreenSpaceReflections>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<float>();
  registry.register_type<std::uint32_t>();
  registry.register_type<bool>();
}

}  // namespace kelvra_reflect
