// The reflection of `RenderVisibleEntities`: an empty struct to reflection, whose debug text and
// clone still carry the map.

#include "kelvra_render/view/visibility/render_visible_entities_reflect.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include "kelvra_render/sync_world_reflect.hpp"

namespace kelvra_render::view::visibility::render_visible_entities_reflect {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ReflectTable;

// "(5v1, MainEntity(7v1))": the render entity, then the main entity as its own debug text.
FmtResult debug_pair(Formatter& f, const VisibleEntityPair& pair) {
  // Both halves go through `as_partial_reflect`, so the text uses the reflected debug of the two
  // entity types and follows any change to theirs.
  return f.debug_tuple("")
      .field_with(
          [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(pair.first).debug(inner); })
      .field_with(
          [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(pair.second).debug(inner); })
      .finish();
}

// Pairs are listed in stored order, unlike the classes, which `debug` sorts first. An entity
// paired with the placeholder is listed like the others.
FmtResult debug_pairs(Formatter& f, const std::vector<VisibleEntityPair>& pairs) {
  kelvra_reflect::DebugList list = f.debug_list();
  for (const VisibleEntityPair& pair : pairs) {
    list.entry_with([&](Formatter& inner) { return debug_pair(inner, pair); });
  }
  return list.finish();
}

// The table and the name that `OwnStructOps` takes for this type. `TABLE` refers to a table that
// is itself built from `RenderVisibleEntitiesOps`, which rests on this struct; binding a reference
// needs only the table's declaration, so the circle can be closed further down.
struct RenderVisibleEntitiesOwn {
  static constexpr const ReflectTable& TABLE = RENDER_VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() { return "RenderVisibleEntities"; }
};

// A struct without reflected fields whose debug text lists the map, classes by identity so that
// the text does not follow the map's layout.
struct RenderVisibleEntitiesOps
    : kelvra_reflect::OwnStructOps<RenderVisibleEntities, RenderVisibleEntitiesOwn> {
  static FmtResult debug(const void* p, Formatter& f) {
    const RenderVisibleEntities& visible = self(p);
    // Pointers to the map's entries, so that sorting moves no pair lists. They stay valid because
    // the map is only read while the text is written.
    std::vector<const RenderVisibleEntities::Map::value_type*> classes;
    classes.reserve(visible.entities.size());
    for (const auto& entry : visible.entities) classes.push_back(&entry);
    // The ids are map keys and so distinct, which leaves one possible order: classes met as 9, 2,
    // 5 are printed as 2, 5, 9.
    std::sort(classes.begin(), classes.end(),
              [](const auto* a, const auto* b) { return a->first.value < b->first.value; });
    return f.debug_struct("RenderVisibleEntities")
        .field_with("entities",
                    [&](Formatter& inner) {
                      kelvra_reflect::DebugMap map = inner.debug_map();
                      for (const auto* entry : classes) {
                        map.entry_with(
                            [&](Formatter& key) {
                              // The class is shown by the number of its id, so the value 42 gives
                              // `TypeId(42)` and no type name.
                              return key.write_str("TypeId(" + std::to_string(entry->first.value) + ")");
                            },
                            [&](Formatter& value) { return debug_pairs(value, entry->second); });
                      }
                      return map.finish();
                    })
        .finish();
  }
};

// Holds the type info handed out by `type_info()` below. `constinit` rules out dynamic
// initialisation, so the cell is ready even for code that runs during static initialisation of
// other sources.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> render_visible_entities_info_cell;

// Constant-initialised for the same reason: `TABLE` can be used at any point of start-up without
// depending on the order in which sources are initialised.
constinit const ReflectTable RENDER_VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<RenderVisibleEntitiesOps>();

}  // namespace kelvra_render::view::visibility::render_visible_entities_reflect

namespace kelvra_reflect {

using kelvra_render::view::visibility::RenderVisibleEntities;
namespace render_visible_entities_reflect = kelvra_render::view::visibility::render_visible_entities_reflect;

const TypeInfo& Typed<RenderVisibleEntities>::type_info() {
  return declared_type_info<RenderVisibleEntities>(
      render_visible_entities_reflect::render_visible_entities_info_cell);
}
// Any struct gives the empty map; other kinds give nothing.
std::optional<RenderVisibleEntities> FromReflect<RenderVisibleEntities>::from_reflect(
    PartialReflectRef value) {
  return render_visible_entities_reflect::RenderVisibleEntitiesOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<RenderVisibleEntities>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<RenderVisibleEntities>();
}
// Empty because the struct reflects no fields, so there are no field types to register. A field
// that becomes reflected would need its type registered here.
void GetTypeRegistration<RenderVisibleEntities>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
