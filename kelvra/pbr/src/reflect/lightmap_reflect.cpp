// The reflection of the lightmap component: the generated struct operations under the full type
// path, registered as a component.

#include "kelvra_pbr/reflect/lightmap.hpp"

#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_math/reflect/rects.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <kelvra_reflect/kinds/struct_trait.hpp>

#include <optional>
#include <string_view>
#include <utility>

namespace kelvra_pbr::lightmap::lightmap_reflect {

namespace lightmap_reflect_detail {

struct LightmapOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = LIGHTMAP_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<Lightmap>::type_path(); }
};
using LightmapOps = kelvra_reflect::OwnStructOps<Lightmap, LightmapOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> lightmap_type_info_cell;

}  // namespace lightmap_reflect_detail

constinit const kelvra_reflect::ReflectTable LIGHTMAP_TABLE =
    kelvra_reflect::make_reflect_table<lightmap_reflect_detail::LightmapOps>();

}  // namespace kelvra_pbr::lightmap::lightmap_reflect

namespace kelvra_reflect {

using kelvra_pbr::lightmap::Lightmap;
namespace lightmap_reflect = kelvra_pbr::lightmap::lightmap_reflect;

const TypeInfo& Typed<Lightmap>::type_info() {
  return declared_type_info<Lightmap>(lightmap_reflect::lightmap_reflect_detail::lightmap_type_info_cell);
}

// From any struct, starting from the default and taking each field that converts to its type. An
// image naming no handle variant keeps the default handle, said once: the handle's own conversion would stop
// the program on an unknown variant name.
std::optional<Lightmap> FromReflect<Lightmap>::from_reflect(PartialReflectRef value) {
  const std::optional<StructRef> source = as_struct(value);
  if (!source) return std::nullopt;
  Lightmap out;
  const std::string_view type = TypePath<Lightmap>::type_path();
  using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
  if (std::optional<ImageHandle> handle =
          field_from_reflect<ImageHandle>(type, "image", source->field("image"))) {
    out.image = std::move(*handle);
  }
  if (const std::optional<PartialReflectRef> rect = source->field("uv_rect")) {
    if (const std::optional<kelvra_math::Rect> converted = FromReflect<kelvra_math::Rect>::from_reflect(*rect)) {
      out.uv_rect = *converted;
    }
  }
  if (const std::optional<PartialReflectRef> bicubic = source->field("bicubic_sampling")) {
    if (const std::optional<bool> converted = FromReflect<bool>::from_reflect(*bicubic)) {
      out.bicubic_sampling = *converted;
    }
  }
  return out;
}

TypeRegistration GetTypeRegistration<Lightmap>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Lightmap>();
}

void GetTypeRegistration<Lightmap>::register_type_dependencies(TypeRegistry& registry) {
  kelvra_asset::register_handle_reflection<kelvra_image::Image>(registry);
  registry.register_type<kelvra_math::Rect>();
  registry.register_type<bool>();
}

}  // namespace kelvra_reflect
