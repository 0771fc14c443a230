// The reflection of `GlobalsUniform`: the generated struct operations under its own debug name and
// a registration that carries the resource type data.

#include "kelvra_render/globals_reflect.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_render::globals::globals_reflect {

namespace {

// Ties the uniform to its table and debug name. `TABLE` refers to an object that is itself built
// from `GlobalsUniformOps`, which holds together because a reference needs only the declaration.
struct GlobalsUniformOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = GLOBALS_UNIFORM_TABLE;
  static std::string_view debug_name() { return "GlobalsUniform"; }
};
using GlobalsUniformOps = kelvra_reflect::OwnStructOps<GlobalsUniform, GlobalsUniformOwn>;

// Constant-initialised and empty, so it can be used at any point of start-up; `type_info` below is
// its one user.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> globals_uniform_type_info_cell;

}  // namespace

// `constinit` guarantees a compile-time value, so code running before `main` can read the table
// too.
constinit const kelvra_reflect::ReflectTable GLOBALS_UNIFORM_TABLE =
    kelvra_reflect::make_reflect_table<GlobalsUniformOps>();

}  // namespace kelvra_render::globals::globals_reflect

namespace kelvra_reflect {

using kelvra_render::globals::GlobalsUniform;

const TypeInfo& Typed<GlobalsUniform>::type_info() {
  return declared_type_info<GlobalsUniform>(
      kelvra_render::globals::globals_reflect::globals_uniform_type_info_cell);
}

// From any struct: zeros, with each field present by name that converts.
std::optional<GlobalsUniform> FromReflect<GlobalsUniform>::from_reflect(PartialReflectRef value) {
  return kelvra_render::globals::globals_reflect::GlobalsUniformOps::from_reflect(value);
}

// Starts from the basic registration and adds type data piece by piece. What is not inserted here
// cannot be looked up through the registry, so a new reflected ability needs its own line.
TypeRegistration GetTypeRegistration<GlobalsUniform>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<GlobalsUniform>();
  registration.insert(ReflectFromPtr::from_type<GlobalsUniform>());
  registration.insert(ReflectFromReflect::from_type<GlobalsUniform>());
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<GlobalsUniform>());
  registration.insert(ReflectDefault::from_type<GlobalsUniform>());
  return registration;
}

// Registers the scalar types behind the uniform's fields; a field of another type would need its
// type added here.
void GetTypeRegistration<GlobalsUniform>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
  registry.register_type<u32>();
}

}  // namespace kelvra_reflect
