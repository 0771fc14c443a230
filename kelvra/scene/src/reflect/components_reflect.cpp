// The reflection of the scene root components: the generated tuple-struct operations with the debug
// text under the type name, and registrations that carry the component type data.

#include "kelvra_scene/reflect/components.hpp"

#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_scene::components::components_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// A root: one handle, printed as "SceneRoot(<handle>)".
template <class Root, const ReflectTable& OWN_TABLE, const std::string_view& NAME>
struct RootOps : kelvra_reflect::OwnTupleStructBase<Root, RootOps<Root, OWN_TABLE, NAME>> {
  using Base = kelvra_reflect::OwnTupleStructBase<Root, RootOps<Root, OWN_TABLE, NAME>>;
  static constexpr const ReflectTable& TABLE = OWN_TABLE;
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(Base::tuple_struct_ref(p), NAME, f);
  }
};

constexpr std::string_view SCENE_ROOT_NAME = "SceneRoot";
constexpr std::string_view DYNAMIC_SCENE_ROOT_NAME = "DynamicSceneRoot";
using SceneRootOps = RootOps<SceneRoot, SCENE_ROOT_TABLE, SCENE_ROOT_NAME>;
using DynamicSceneRootOps = RootOps<DynamicSceneRoot, DYNAMIC_SCENE_ROOT_TABLE, DYNAMIC_SCENE_ROOT_NAME>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> scene_root_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> dynamic_scene_root_type_info_cell;

}  // namespace

constinit const ReflectTable SCENE_ROOT_TABLE = kelvra_reflect::make_reflect_table<SceneRootOps>();
constinit const ReflectTable DYNAMIC_SCENE_ROOT_TABLE =
    kelvra_reflect::make_reflect_table<DynamicSceneRootOps>();

}  // namespace kelvra_scene::components::components_reflect

namespace kelvra_scene::components {

void register_scene_root_reflection(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<SceneRoot>();
  registry.register_type<DynamicSceneRoot>();
}

}  // namespace kelvra_scene::components

namespace kelvra_reflect {

using kelvra_scene::components::DynamicSceneRoot;
using kelvra_scene::components::SceneRoot;
namespace components_reflect = kelvra_scene::components::components_reflect;

// From any tuple struct, whatever type it stands for: the default root, with field 0 as the handle
// when it converts to one. Registered with the pointer views, conversion, the component functions
// and the default, in that order; the handle type (with the strong-handle pointer and the UUID) is
// registered after the root.
#define KELVRA_SCENE_ROOT_REFLECTION(ROOT, ASSET, CELL)                                                   \
  const TypeInfo& Typed<ROOT>::type_info() { return declared_type_info<ROOT>(components_reflect::CELL); } \
  std::optional<ROOT> FromReflect<ROOT>::from_reflect(PartialReflectRef value) {                          \
    std::optional<TupleStructRef> from = as_tuple_struct(value);                                          \
    if (!from) return std::nullopt;                                                                       \
    return components_reflect::ROOT##Ops::from_fields([&](usize i) { return from->field(i); });           \
  }                                                                                                       \
  TypeRegistration GetTypeRegistration<ROOT>::get_type_registration() {                                   \
    return kelvra_ecs::reflect::default_component_registration<ROOT>();                                   \
  }                                                                                                       \
  void GetTypeRegistration<ROOT>::register_type_dependencies(TypeRegistry& registry) {                    \
    kelvra_asset::register_handle_reflection<ASSET>(registry);                                            \
  }

KELVRA_SCENE_ROOT_REFLECTION(SceneRoot, kelvra_scene::Scene, scene_root_type_info_cell)
KELVRA_SCENE_ROOT_REFLECTION(DynamicSceneRoot, kelvra_scene::DynamicScene, dynamic_scene_root_type_info_cell)

#undef KELVRA_SCENE_ROOT_REFLECTION

}  // namespace kelvra_reflect
