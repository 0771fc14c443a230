// The reflection of the instance id and the ready event: the generated tuple-struct and struct
// operations with debug texts under the type names, the id's hash written out, and registrations
// without component or resource records.

#include "kelvra_scene/reflect/scene_spawner.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_scene::scene_spawner::scene_spawner_reflect {

namespace {

using kelvra_reflect::ReflectTable;

struct InstanceIdOps : kelvra_reflect::OwnTupleStructBase<InstanceId, InstanceIdOps> {
  using Base = kelvra_reflect::OwnTupleStructBase<InstanceId, InstanceIdOps>;
  static constexpr const ReflectTable& TABLE = INSTANCE_ID_TABLE;

  // The type id, then the UUID's 128 bits as the UUID feeds them itself.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<InstanceId>());
    hasher.write_u128(Base::self(p).uuid.as_u128());
    return hasher.finish();
  }
  // "InstanceId(67e55044-10b1-426f-9247-bb680e5fe0c8)"
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(Base::tuple_struct_ref(p), "InstanceId", f);
  }
};

struct SceneInstanceReadyOwn {
  static constexpr const ReflectTable& TABLE = SCENE_INSTANCE_READY_TABLE;
  static std::string_view debug_name() { return "SceneInstanceReady"; }
};
using SceneInstanceReadyOps = kelvra_reflect::OwnStructOps<SceneInstanceReady, SceneInstanceReadyOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> instance_id_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> scene_instance_ready_type_info_cell;

}  // namespace

constinit const ReflectTable INSTANCE_ID_TABLE = kelvra_reflect::make_reflect_table<InstanceIdOps>();
constinit const ReflectTable SCENE_INSTANCE_READY_TABLE =
    kelvra_reflect::make_reflect_table<SceneInstanceReadyOps>();

}  // namespace kelvra_scene::scene_spawner::scene_spawner_reflect

namespace kelvra_reflect {

using kelvra_scene::scene_spawner::InstanceId;
using kelvra_scene::scene_spawner::SceneInstanceReady;
namespace scene_spawner_reflect = kelvra_scene::scene_spawner::scene_spawner_reflect;

// ---- InstanceId ----

const TypeInfo& Typed<InstanceId>::type_info() {
  return declared_type_info<InstanceId>(scene_spawner_reflect::instance_id_type_info_cell);
}

// From any tuple struct whose field 0 is a UUID; without a default, anything else gives none.
std::optional<InstanceId> FromReflect<InstanceId>::from_reflect(PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  return scene_spawner_reflect::InstanceIdOps::from_fields([&](usize i) { return from->field(i); });
}

// The pointer views and conversion; registers the UUID.
TypeRegistration GetTypeRegistration<InstanceId>::get_type_registration() {
  return DeclaredRegistration<InstanceId>::get_type_registration();
}

void GetTypeRegistration<InstanceId>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<InstanceId>::register_type_dependencies(registry);
}

// ---- SceneInstanceReady ----

const TypeInfo& Typed<SceneInstanceReady>::type_info() {
  return declared_type_info<SceneInstanceReady>(scene_spawner_reflect::scene_instance_ready_type_info_cell);
}

// From any struct with both fields, each converting to its type.
std::optional<SceneInstanceReady> FromReflect<SceneInstanceReady>::from_reflect(PartialReflectRef value) {
  return scene_spawner_reflect::SceneInstanceReadyOps::from_reflect(value);
}

// The pointer views and conversion; registers `Entity`, then `InstanceId`.
TypeRegistration GetTypeRegistration<SceneInstanceReady>::get_type_registration() {
  return DeclaredRegistration<SceneInstanceReady>::get_type_registration();
}

void GetTypeRegistration<SceneInstanceReady>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<SceneInstanceReady>::register_type_dependencies(registry);
}

}  // namespace kelvra_reflect
