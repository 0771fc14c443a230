// The reflection of the skybox component: the generated struct operations under the type's own
// debug name, registered as a component.

#include "kelvra_core_pipeline/skybox/skybox_reflect.hpp"

#include <optional>
#include <string_view>

#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_core_pipeline::skybox::skybox_reflect {

namespace skybox_reflect_detail {

struct SkyboxOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SKYBOX_TABLE;
  static std::string_view debug_name() { return "Skybox"; }
};
using SkyboxOps = kelvra_reflect::OwnStructOps<Skybox, SkyboxOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> skybox_type_info_cell;

}  // namespace skybox_reflect_detail

constinit const kelvra_reflect::ReflectTable SKYBOX_TABLE =
    kelvra_reflect::make_reflect_table<skybox_reflect_detail::SkyboxOps>();

}  // namespace kelvra_core_pipeline::skybox::skybox_reflect

namespace kelvra_reflect {

using kelvra_core_pipeline::skybox::Skybox;
namespace skybox_reflect = kelvra_core_pipeline::skybox::skybox_reflect;

const TypeInfo& Typed<Skybox>::type_info() {
  return declared_type_info<Skybox>(skybox_reflect::skybox_reflect_detail::skybox_type_info_cell);
}

// From any struct, starting from the default and taking each field that converts to its type.
std::optional<Skybox> FromReflect<Skybox>::from_reflect(PartialReflectRef value) {
  return skybox_reflect::skybox_reflect_detail::SkyboxOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<Skybox>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Skybox>();
}

void GetTypeRegistration<Skybox>::register_type_dependencies(TypeRegistry& registry) {
  kelvra_asset::register_handle_reflection<kelvra_image::Image>(registry);
  registry.register_type<float>();
  registry.register_type<vecmath::Quat>();
}

}  // namespace kelvra_reflect
