#pragma once

// Reflection of the render world's visible-mesh lists of the lights, module "kelvra_pbr::components"
// (crate "kelvra_pbr"; short path and ident the type name). Kept apart from components.hpp, which the
// renderer includes everywhere.
//
// - `RenderVisibleMeshEntities`, `RenderCubemapVisibleEntities`, `RenderCascadesVisibleEntities`:
//   structs whose lists are not reflected, so reflection sees empty structs. Any struct builds the
//   empty default (an empty list, six empty lists, an empty map), applies without changing anything
//   and compares equal to them when it has no fields; any other kind is a kind mismatch to apply and
//   builds nothing. No hash. A clone copies the lists; the dynamic form is an empty struct that names
//   the type.
// - Debug text: "RenderVisibleMeshEntities { entities: [(2v0, MainEntity(1v0))] }" (a mesh without a
//   render twin shows as "PLACEHOLDER"), "RenderCubemapVisibleEntities { data: [<six lists>] }", and
//   the full type path alone for `RenderCascadesVisibleEntities`.
//
// Registration of each: the pointer views, conversion, `ReflectComponent` and the default; nothing
// for text forms, entity mapping or resources, and no field types (there are none). The entities
// held are never remapped, and a reflected copy of a component goes through its reflected form,
// which holds no lists. Each has a start-up node (src/reflect/automatic_light_components.cpp); no
// plugin registers them. The light records themselves (`ExtractedPointLight`,
// `ExtractedDirectionalLight`) are not reflected. The operations are compiled once, in the library;
// this header only names them.

#include "kelvra_pbr/components.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::components {

inline constexpr kelvra_reflect::Traits LIGHT_LIST_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(RenderVisibleMeshEntities,
                      KELVRA_NAMED_PATH("kelvra_pbr::components", "RenderVisibleMeshEntities"),
                      LIGHT_LIST_TRAITS)
KELVRA_REFLECT_STRUCT(RenderCubemapVisibleEntities,
                      KELVRA_NAMED_PATH("kelvra_pbr::components", "RenderCubemapVisibleEntities"),
                      LIGHT_LIST_TRAITS)
KELVRA_REFLECT_STRUCT(RenderCascadesVisibleEntities,
                      KELVRA_NAMED_PATH("kelvra_pbr::components", "RenderCascadesVisibleEntities"),
                      LIGHT_LIST_TRAITS)

namespace light_components_reflect {
extern const kelvra_reflect::ReflectTable RENDER_VISIBLE_MESH_ENTITIES_TABLE;
extern const kelvra_reflect::ReflectTable RENDER_CUBEMAP_VISIBLE_ENTITIES_TABLE;
extern const kelvra_reflect::ReflectTable RENDER_CASCADES_VISIBLE_ENTITIES_TABLE;
}  // namespace light_components_reflect

}  // namespace kelvra_pbr::components

KELVRA_REFLECT_LINK(kelvra_pbr::components::RenderVisibleMeshEntities,
                    kelvra_pbr::components::light_components_reflect::RENDER_VISIBLE_MESH_ENTITIES_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::components::RenderCubemapVisibleEntities,
                    kelvra_pbr::components::light_components_reflect::RENDER_CUBEMAP_VISIBLE_ENTITIES_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::components::RenderCascadesVisibleEntities,
                    kelvra_pbr::components::light_components_reflect::RENDER_CASCADES_VISIBLE_ENTITIES_TABLE)
