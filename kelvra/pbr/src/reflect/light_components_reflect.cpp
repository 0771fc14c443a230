// The reflection of the lights' render-world visible-mesh lists: structs without reflected fields,
// each with its own debug text, and their component registrations.

#include "kelvra_pbr/reflect/light_components.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::components::light_components_reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;

// Prints an entity through its reflected form, so both halves of a mesh pair share one notation,
// placeholder included.
FmtResult debug_light_entity(Formatter& f, kelvra_ecs::Entity entity) {
  return kelvra_reflect::as_partial_reflect(entity).debug(f);
}

// "[(2v0, MainEntity(1v0)), (PLACEHOLDER, MainEntity(3v0))]": each pair as a tuple, the main-world
// entity in its own tuple-struct form.
FmtResult debug_light_mesh_pairs(Formatter& f, const RenderVisibleMeshEntities& visible) {
  // The closures capture the current pair by reference and write one list entry per mesh, in
  // stored order. A light that sees no mesh produces a list without entries.
  kelvra_reflect::DebugList list = f.debug_list();
  for (const auto& mesh : visible.entities) {
    list.entry_with([&](Formatter& pair) {
      return pair.debug_tuple("")
          .field_with([&](Formatter& out) { return debug_light_entity(out, mesh.first); })
          .field_with([&](Formatter& out) {
            // The wrapper name is written by hand and only the inner entity goes through
            // reflection, so this text does not follow a change to the debug form of the
            // main-world entity type.
            return out.debug_tuple("MainEntity")
                .field_with([&](Formatter& inner) { return debug_light_entity(inner, mesh.second.entity); })
                .finish();
          })
          .finish();
    });
  }
  return list.finish();
}

// Shared by the single list and by each cubemap face, so that a face prints exactly as the same
// list would on its own.
FmtResult debug_render_mesh_entities(Formatter& f, const RenderVisibleMeshEntities& visible) {
  return f.debug_struct("RenderVisibleMeshEntities")
      .field_with("entities", [&](Formatter& inner) { return debug_light_mesh_pairs(inner, visible); })
      .finish();
}

// The struct operations of a list without reflected fields, with its own debug text `Own::debug`.
template <class T, class Own>
struct LightListStructOps : kelvra_reflect::OwnStructOps<T, Own> {
  // Hides the debug function inherited from OwnStructOps. The reflection tables must therefore be
  // made from this template and not from its base, or the text of Own would be bypassed. The
  // untyped pointer has to address a T, since self turns it back into one without knowing the real
  // type.
  static FmtResult debug(const void* p, Formatter& f) { return Own::debug(LightListStructOps::self(p), f); }
};

// Supplies what LightListStructOps cannot derive for this type: its table, its short name and its
// text. The debug function swaps the argument order to reach the helper shared with the cubemap.
struct RenderVisibleMeshEntitiesOwn {
  static constexpr const ReflectTable& TABLE = RENDER_VISIBLE_MESH_ENTITIES_TABLE;
  static std::string_view debug_name() { return "RenderVisibleMeshEntities"; }
  static FmtResult debug(const RenderVisibleMeshEntities& visible, Formatter& f) {
    return debug_render_mesh_entities(f, visible);
  }
};

// Nests the single-list text: the outer struct has one field holding a list, and each of its
// entries is a complete RenderVisibleMeshEntities struct.
struct RenderCubemapVisibleEntitiesOwn {
  static constexpr const ReflectTable& TABLE = RENDER_CUBEMAP_VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() { return "RenderCubemapVisibleEntities"; }
  static FmtResult debug(const RenderCubemapVisibleEntities& visible, Formatter& f) {
    return f.debug_struct("RenderCubemapVisibleEntities")
        .field_with(
            "data",
            [&](Formatter& inner) {
              kelvra_reflect::DebugList faces = inner.debug_list();
              // Faces are written in storage order and carry no label, so a reader identifies a
              // face only by its position. A face without meshes still gets its entry, which keeps
              // the later positions right.
              for (const RenderVisibleMeshEntities& face : visible.data) {
                faces.entry_with([&](Formatter& out) { return debug_render_mesh_entities(out, face); });
              }
              return faces.finish();
            })
        .finish();
  }
};

// The generic form of a struct without fields: the full type path alone.
struct RenderCascadesVisibleEntitiesOwn {
  static constexpr const ReflectTable& TABLE = RENDER_CASCADES_VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() {
    return kelvra_reflect::TypePath<RenderCascadesVisibleEntities>::type_path();
  }
  // The value is ignored, so two cascade lists with different contents print the same text. Use
  // the entities themselves, not this output, to compare them.
  static FmtResult debug(const RenderCascadesVisibleEntities&, Formatter& f) {
    return f.debug_struct(debug_name()).finish();
  }
};

using RenderVisibleMeshEntitiesOps =
    LightListStructOps<RenderVisibleMeshEntities, RenderVisibleMeshEntitiesOwn>;
using RenderCubemapVisibleEntitiesOps =
    LightListStructOps<RenderCubemapVisibleEntities, RenderCubemapVisibleEntitiesOwn>;
using RenderCascadesVisibleEntitiesOps =
    LightListStructOps<RenderCascadesVisibleEntities, RenderCascadesVisibleEntitiesOwn>;

// One cell per type, filled when type information is first requested. Two types must not share a
// cell, because the second would then be given the information stored for the first. Being
// constinit, the cells exist before any start-up code that may ask for them.
constinit kelvra_reflect::OnceCell<TypeInfo> render_visible_mesh_entities_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> render_cubemap_visible_entities_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> render_cascades_visible_entities_info_cell;

}  // namespace

// Constant initialisation makes the tables ready before dynamic initialisers in other translation
// units run, so no start-up order has to be arranged between them and their users.
constinit const ReflectTable RENDER_VISIBLE_MESH_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<RenderVisibleMeshEntitiesOps>();
constinit const ReflectTable RENDER_CUBEMAP_VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<RenderCubemapVisibleEntitiesOps>();
constinit const ReflectTable RENDER_CASCADES_VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<RenderCascadesVisibleEntitiesOps>();

}  // namespace kelvra_pbr::components::light_components_reflect

namespace kelvra_reflect {

using kelvra_pbr::components::RenderCascadesVisibleEntities;
using kelvra_pbr::components::RenderCubemapVisibleEntities;
using kelvra_pbr::components::RenderVisibleMeshEntities;
namespace light_components_reflect = kelvra_pbr::components::light_components_reflect;

// Any struct gives the empty default; every other kind gives nothing.
#define KELVRA_PBR_LIGHT_LIST_REFLECTION(TYPE, OPS, CELL)                        \
  const TypeInfo& Typed<TYPE>::type_info() {                                     \
    return declared_type_info<TYPE>(light_components_reflect::CELL);             \
  }                                                                              \
  std::optional<TYPE> FromReflect<TYPE>::from_reflect(PartialReflectRef value) { \
    return light_components_reflect::OPS::from_reflect(value);                   \
  }                                                                              \
  TypeRegistration GetTypeRegistration<TYPE>::get_type_registration() {          \
    return kelvra_ecs::reflect::default_component_registration<TYPE>();          \
  }                                                                              \
  void GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry&) {}

// Each use defines the four reflection functions for one type, and its operations and cell must
// belong to that same type. The qualified names reach into the unnamed namespace above, which
// works because they are used in the same translation unit. The dependency function is empty since
// no field is reflected. For the same reason a conversion does not carry entities over: a list of
// three meshes converts to an empty list.
KELVRA_PBR_LIGHT_LIST_REFLECTION(RenderVisibleMeshEntities, RenderVisibleMeshEntitiesOps,
                                 render_visible_mesh_entities_info_cell)
KELVRA_PBR_LIGHT_LIST_REFLECTION(RenderCubemapVisibleEntities, RenderCubemapVisibleEntitiesOps,
                                 render_cubemap_visible_entities_info_cell)
KELVRA_PBR_LIGHT_LIST_REFLECTION(RenderCascadesVisibleEntities, RenderCascadesVisibleEntitiesOps,
                                 render_cascades_visible_entities_info_cell)

#undef KELVRA_PBR_LIGHT_LIST_REFLECTION

}  // namespace kelvra_reflect
