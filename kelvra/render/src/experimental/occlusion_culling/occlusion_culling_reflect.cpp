// The reflection of the occlusion-culling marker: the generated struct operations over the table
// the header names.

#include "kelvra_render/experimental/occlusion_culling_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_render::experimental::occlusion_culling::occlusion_culling_reflect {

using kelvra_reflect::ReflectTable;

// Debug text: the full type path alone; no hash.
struct OcclusionCullingOwn {
  // The table is built from the operations, and the operations refer back to the table through
  // this reference. That works because binding a reference needs only the table's declaration, not
  // its finished value.
  static constexpr const ReflectTable& TABLE = OCCLUSION_CULLING_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<OcclusionCulling>::type_path(); }
};

using OcclusionCullingOps = kelvra_reflect::OwnStructOps<OcclusionCulling, OcclusionCullingOwn>;

// Starts empty by constant initialisation, so `type_info` finds a usable cell even when called
// while other globals are still being constructed.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> occlusion_culling_info_cell;

// `constinit` makes the compiler reject a table that would need run-time construction, so no
// start-up order can expose it half built.
constinit const ReflectTable OCCLUSION_CULLING_TABLE =
    kelvra_reflect::make_reflect_table<OcclusionCullingOps>();

}  // namespace kelvra_render::experimental::occlusion_culling::occlusion_culling_reflect

namespace kelvra_reflect {

using kelvra_render::experimental::occlusion_culling::OcclusionCulling;
namespace occlusion_culling_reflect =
    kelvra_render::experimental::occlusion_culling::occlusion_culling_reflect;

// Passes the shared cell along, so the description is kept there between calls.
const TypeInfo& Typed<OcclusionCulling>::type_info() {
  return declared_type_info<OcclusionCulling>(occlusion_culling_reflect::occlusion_culling_info_cell);
}
std::optional<OcclusionCulling> FromReflect<OcclusionCulling>::from_reflect(PartialReflectRef value) {
  return occlusion_culling_reflect::OcclusionCullingOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<OcclusionCulling>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<OcclusionCulling>();
}
// Empty because the marker brings no field types that would need registering.
void GetTypeRegistration<OcclusionCulling>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
