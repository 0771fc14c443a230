// The reflection of the water's material extension: the generated struct operations under the
// full type path.

#include "ostrel_client/environment/water_reflect.hpp"

#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <utility>

namespace ostrel_client::environment::water_reflect {

namespace water_reflect_detail {

// Gives the generic struct operations their table and their name. The table is held by reference
// because it is itself built from those operations further down, so the two definitions need each
// other.
struct VedevEdeduOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = VEDEV_EDEDU_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<VedevEdedu>::type_path(); }
};
using VedevEdeduOps = kelvra_reflect::OwnStructOps<VedevEdedu, VedevEdeduOwn>;

// Static storage shared by every call of `type_info`. Constant initialisation means the cell is
// ready before any dynamic initialiser could ask for the type.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> vedev_ededu_type_info_cell;

}  // namespace water_reflect_detail

// Built at compile time, so code that runs during static initialisation already finds the finished
// table.
constinit const kelvra_reflect::ReflectTable VEDEV_EDEDU_TABLE =
    kelvra_reflect::make_reflect_table<water_reflect_detail::VedevEdeduOps>();

}  // namespace ostrel_client::environment::water_reflect

namespace kelvra_reflect {

using ostrel_client::environment::VedevEdedu;
namespace water_reflect = ostrel_client::environment::water_reflect;

const TypeInfo& Typed<VedevEdedu>::type_info() {
  return declared_type_info<VedevEdedu>(water_reflect::water_reflect_detail::vedev_ededu_type_info_cell);
}

// Both fields by name, each converting to its type. A grid handle naming a variant the handle does
// not declare is refused here: the handle's own conversion would stop the program on it.
std::optional<VedevEdedu> FromReflect<VedevEdedu>::from_reflect(PartialReflectRef value) {
  // A value that is not a struct yields nothing, and so does one lacking either field: no default
  // is filled in for a missing one.
  const std::optional<StructRef> source = as_struct(value);
  if (!source) return std::nullopt;
  const std::optional<PartialReflectRef> phase = source->field("phase");
  const std::optional<PartialReflectRef> grid = source->field("height_validity");
  if (!phase || !grid) return std::nullopt;
  using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
  // Has to stay ahead of the grid's conversion below, which relies on the variant being a declared
  // one.
  if (kelvra_reflect::undeclared_variant(Typed<ImageHandle>::type_info(), *grid)) return std::nullopt;
  std::optional<vecmath::Vec4> converted_phase = FromReflect<vecmath::Vec4>::from_reflect(*phase);
  if (!converted_phase) return std::nullopt;
  std::optional<ImageHandle> converted_grid = FromReflect<ImageHandle>::from_reflect(*grid);
  if (!converted_grid) return std::nullopt;
  // Created only once both fields have converted, so a caller gets a complete value or none.
  VedevEdedu out;
  out.phase = *converted_phase;
  out.height_validity = std::move(*converted_grid);
  return out;
}

TypeRegistration GetTypeRegistration<VedevEdedu>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<VedevEdedu>();
  // These two entries let code that knows the type only through the registry view a raw pointer as
  // a reflected value, or build the type from one.
  registration.insert(ReflectFromPtr::from_type<VedevEdedu>());
  registration.insert(ReflectFromReflect::from_type<VedevEdedu>());
  return registration;
}

// Covers the types of the two fields: the vector of `phase` and the image handle of
// `height_validity`.
void GetTypeRegistration<VedevEdedu>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::Vec4>();
  kelvra_asset::register_handle_reflection<kelvra_image::Image>(registry);
}

}  // namespace kelvra_reflect
