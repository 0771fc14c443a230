// The reflection of the pairing components: the generated struct and tuple-struct operations over
// the tables the header names.

#include "kelvra_render/sync_world_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_render::sync_world::sync_world_reflect {

using kelvra_reflect::ReflectTable;

// A marker's struct operations: its debug text is its full type path alone.
template <class T, const ReflectTable& Table>
struct MarkerOwn {
  // SyncToRenderWorldOps takes SYNC_TO_RENDER_WORLD_TABLE as an argument, and that table is in
  // turn built from SyncToRenderWorldOps. The circle holds because only a reference is bound here:
  // the address is known from the declaration, before the table has a value. Reading the table's
  // contents while it is being built would break this.
  static constexpr const ReflectTable& TABLE = Table;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::type_path(); }
};

using SyncToRenderWorldOps =
    kelvra_reflect::OwnStructOps<SyncToRenderWorld, MarkerOwn<SyncToRenderWorld, SYNC_TO_RENDER_WORLD_TABLE>>;
using TemporaryRenderEntityOps =
    kelvra_reflect::OwnStructOps<TemporaryRenderEntity,
                                 MarkerOwn<TemporaryRenderEntity, TEMPORARY_RENDER_ENTITY_TABLE>>;

// A link's tuple-struct operations: applied and compared by position, debug text the type path
// and the entity in parentheses.
template <class T, const ReflectTable& Table>
struct LinkOps : kelvra_reflect::OwnTupleStructBase<T, LinkOps<T, Table>> {
  // The struct hands itself to its base as a template argument, so the base can reach this TABLE
  // without virtual calls. The table is bound by reference for the same reason as in MarkerOwn: it
  // is defined further down, from these very operations.
  static constexpr const ReflectTable& TABLE = Table;
};

using MainEntityOps = LinkOps<MainEntity, MAIN_ENTITY_TABLE>;
using RenderEntityOps = LinkOps<RenderEntity, RENDER_ENTITY_TABLE>;

// From a tuple struct whose field 0 converts to an entity; further fields are passed over. There
// is no default to fill a missing field from.
template <class T>
std::optional<T> link_from_reflect(kelvra_reflect::PartialReflectRef value) {
  // Each step that fails ends in nullopt before a T exists, so a caller gets a whole link or none.
  const std::optional<kelvra_reflect::TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
  if (!from) return std::nullopt;
  // A tuple struct with no fields stops here. One holding an entity and a number goes on with the
  // entity, and the number is not looked at.
  const std::optional<kelvra_reflect::PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  // The conversion belongs to Entity's own FromReflect, so whatever that accepts as an entity is
  // accepted in field 0 too.
  const std::optional<kelvra_ecs::Entity> entity =
      kelvra_reflect::FromReflect<kelvra_ecs::Entity>::from_reflect(*field);
  if (!entity) return std::nullopt;
  return T{*entity};
}

// Builds the registration piece by piece, where the markers take default_component_registration. A
// link needs an entity to exist, so no default is registered for it.
template <class T>
kelvra_reflect::TypeRegistration link_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  // Each insert adds one kind of type data, which a user of the registry can then look up without
  // knowing T at compile time. Leaving one out still compiles, and shows only when that lookup
  // finds nothing.
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<T>());
  return registration;
}

// One cell for each type, since a cell holds a single TypeInfo. With constinit the cells are ready
// before dynamic initialisation begins, so type_info() may be called from another file's static
// initialiser.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> sync_to_render_world_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> temporary_render_entity_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> main_entity_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> render_entity_info_cell;

// constinit makes the build fail if a table cannot be computed at compile time, so
// make_reflect_table and what it uses from the operations must stay constexpr. No start-up order
// can then show a table half made.
constinit const ReflectTable SYNC_TO_RENDER_WORLD_TABLE =
    kelvra_reflect::make_reflect_table<SyncToRenderWorldOps>();
constinit const ReflectTable TEMPORARY_RENDER_ENTITY_TABLE =
    kelvra_reflect::make_reflect_table<TemporaryRenderEntityOps>();
constinit const ReflectTable MAIN_ENTITY_TABLE = kelvra_reflect::make_reflect_table<MainEntityOps>();
constinit const ReflectTable RENDER_ENTITY_TABLE = kelvra_reflect::make_reflect_table<RenderEntityOps>();

}  // namespace kelvra_render::sync_world::sync_world_reflect

namespace kelvra_reflect {

namespace sync_world = kelvra_render::sync_world;
namespace sync_world_reflect = kelvra_render::sync_world::sync_world_reflect;

// Defines the members of explicit specialisations of Typed, FromReflect and GetTypeRegistration,
// which must be done in a namespace that encloses them; hence the expansion inside kelvra_reflect.
// TYPE, OPS and CELL are given bare, and the aliases above supply their namespaces. A marker
// registers no further types.
#define KELVRA_SYNC_MARKER_REFLECTION(TYPE, OPS, CELL)                                                   \
  const TypeInfo& Typed<sync_world::TYPE>::type_info() {                                                 \
    return declared_type_info<sync_world::TYPE>(sync_world_reflect::CELL);                               \
  }                                                                                                      \
  std::optional<sync_world::TYPE> FromReflect<sync_world::TYPE>::from_reflect(PartialReflectRef value) { \
    return sync_world_reflect::OPS::from_reflect(value);                                                 \
  }                                                                                                      \
  TypeRegistration GetTypeRegistration<sync_world::TYPE>::get_type_registration() {                      \
    return kelvra_ecs::reflect::default_component_registration<sync_world::TYPE>();                      \
  }                                                                                                      \
  void GetTypeRegistration<sync_world::TYPE>::register_type_dependencies(TypeRegistry&) {}

// Differs from the marker form in two ways: values are converted by link_from_reflect, and Entity
// is registered as a dependency, so that a registry that knows the link also knows the type of its
// field 0.
#define KELVRA_SYNC_LINK_REFLECTION(TYPE, CELL)                                                          \
  const TypeInfo& Typed<sync_world::TYPE>::type_info() {                                                 \
    return declared_type_info<sync_world::TYPE>(sync_world_reflect::CELL);                               \
  }                                                                                                      \
  std::optional<sync_world::TYPE> FromReflect<sync_world::TYPE>::from_reflect(PartialReflectRef value) { \
    return sync_world_reflect::link_from_reflect<sync_world::TYPE>(value);                               \
  }                                                                                                      \
  TypeRegistration GetTypeRegistration<sync_world::TYPE>::get_type_registration() {                      \
    return sync_world_reflect::link_registration<sync_world::TYPE>();                                    \
  }                                                                                                      \
  void GetTypeRegistration<sync_world::TYPE>::register_type_dependencies(TypeRegistry& registry) {       \
    registry.register_type<kelvra_ecs::Entity>();                                                        \
  }

// All cells have the same type, so naming another type's cell here would still compile, and two
// types would then share one TypeInfo. Check the pairing by eye when adding a line.
KELVRA_SYNC_MARKER_REFLECTION(SyncToRenderWorld, SyncToRenderWorldOps, sync_to_render_world_info_cell)
KELVRA_SYNC_MARKER_REFLECTION(TemporaryRenderEntity, TemporaryRenderEntityOps,
                              temporary_render_entity_info_cell)
KELVRA_SYNC_LINK_REFLECTION(MainEntity, main_entity_info_cell)
KELVRA_SYNC_LINK_REFLECTION(RenderEntity, render_entity_info_cell)

#undef KELVRA_SYNC_MARKER_REFLECTION
#undef KELVRA_SYNC_LINK_REFLECTION

}  // namespace kelvra_reflect
