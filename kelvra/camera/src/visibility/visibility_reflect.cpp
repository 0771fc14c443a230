// The reflection of the visibility components: the unit enum `Visibility`, written out because its
// value sits in a wrapper struct; the two flags and the class list as tuple structs; the entity
// lists, which reflection sees as empty structs.

#include "kelvra_camera/visibility/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/declare/small_list_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_camera::visibility::visibility_reflect {

namespace {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumTable;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ListRef;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::u64;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

// ---- Visibility ----

// The variant names in index order, for the enum information.
struct VisibilityNames {
  using Type = Visibility;
  // A view of the array in Visibility, not a copy, so the enum information and the name lookup
  // below cannot drift apart.
  static constexpr std::span<const std::string_view> NAMES{Visibility::NAMES};
};

// The position of a name is taken as the enumerator's value, so NAMES must list the variants in
// the order of Visibility::Value, starting at 0. The match is exact and case-sensitive; an unknown
// or empty-handed search gives nothing instead of a default.
std::optional<Visibility> visibility_named(std::string_view name) {
  for (usize i = 0; i < std::size(Visibility::NAMES); ++i) {
    if (Visibility::NAMES[i] == name) return Visibility(static_cast<Visibility::Value>(i));
  }
  return std::nullopt;
}

struct VisibilityOps : kelvra_reflect::CopyEnumBase<Visibility, VisibilityOps> {
  using Base = kelvra_reflect::CopyEnumBase<Visibility, VisibilityOps>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;

  // A reference to the table defined further down, which is in turn built from this struct.
  static constexpr const ReflectTable& TABLE = VISIBILITY_TABLE;
  // Defined after the struct, because it is generated from the finished set of functions.
  static const EnumTable KIND;

  // ---- Enum: unit variants have no fields ----
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // Like the read access above and the lookups below, this answers with nothing for every name or
  // index, so generic code that walks the fields finds none and needs no special case.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return self(p).name(); }
  // The stored value serves directly as the index, which agrees with visibility_named: the name at
  // index i leads back to value i.
  static usize variant_index(const void* p) { return self(p).value; }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  // Depends on the shape alone, not on the current value, since every variant is a unit.
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    // Reads the enum part out of the shared type information, which is built from VisibilityNames.
    return kelvra_reflect::Typed<Visibility>::type_info().as_enum();
  }

  // ---- PartialReflect ----

  // By the source's variant name; naming the current variant changes nothing.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // A source of another kind is refused before anything is written, and the error names both the
    // kind found and the kind needed.
    std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // Compared by name, so a dynamic enum works as a source just as a concrete Visibility does.
    // The shared helper then handles the case in which the variant stays as it is.
    if (name == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    std::optional<Visibility> target = visibility_named(name);
    if (!target) {
      // Both names are copied into strings, so the error does not depend on the source, which the
      // name only views.
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    // The only write in this function. It comes after every check, so a failed patch leaves the
    // old value in place.
    self(p) = *target;
    return {};
  }
  static std::optional<u64> reflect_hash(const void* p) {
    // The type id goes in beside the enum, so the hash is tied to Visibility and not just to a
    // variant.
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<Visibility>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    // Uses the shared comparison for concrete values, while try_apply above accepts any enum with
    // a fitting variant name.
    return Base::own_eq(p, other);
  }
  // The bare variant name, without the type name in front of it.
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(variant_name(p)); }
};

// Built by the helper from the function names in VisibilityOps, so renaming one of them there
// breaks the build here.
constexpr EnumTable VisibilityOps::KIND = kelvra_reflect::enum_table<VisibilityOps>();

// ---- InheritedVisibility, ViewVisibility: "Name(true)" ----

template <class T, const ReflectTable& OWN_TABLE, const std::string_view& NAME>
struct FlagOps : kelvra_reflect::OwnTupleStructBase<T, FlagOps<T, OWN_TABLE, NAME>> {
  using Base = kelvra_reflect::OwnTupleStructBase<T, FlagOps<T, OWN_TABLE, NAME>>;
  // The table comes in as a template argument, so the two flag types share this code and still
  // answer with different tables.
  static constexpr const ReflectTable& TABLE = OWN_TABLE;
  static FmtResult debug(const void* p, Formatter& f) {
    // NAME opens the text and the flag is its single unnamed field.
    return f.debug_tuple(NAME).field(Base::self(p).value).finish();
  }
};

// Named constants and not literals in the alias below: FlagOps takes its name by reference, and
// such a template argument must be an object with static storage.
constexpr std::string_view INHERITED_VISIBILITY_NAME = "InheritedVisibility";
constexpr std::string_view VIEW_VISIBILITY_NAME = "ViewVisibility";
using InheritedVisibilityOps =
    FlagOps<InheritedVisibility, INHERITED_VISIBILITY_TABLE, INHERITED_VISIBILITY_NAME>;
using ViewVisibilityOps = FlagOps<ViewVisibility, VIEW_VISIBILITY_TABLE, VIEW_VISIBILITY_NAME>;

// ---- VisibilityClass and its list of class identities ----

struct VisibilityClassOps : kelvra_reflect::OwnTupleStructBase<VisibilityClass, VisibilityClassOps> {
  // Adds only the table; the other operations, debug text included, come from the shared tuple
  // struct base.
  static constexpr const ReflectTable& TABLE = VISIBILITY_CLASS_TABLE;
};

// A class identity is taken only as itself; equal by value; "TypeId(3)".
struct ClassIdRules {
  using Value = kelvra_ecs::TypeId;
  static constexpr const ReflectTable& TABLE = CLASS_ID_TABLE;
  // Every value of the type is allowed, so a conversion can fail only on the type, never on the
  // number.
  static bool accepts(const Value&) { return true; }
  static std::optional<u64> hash(const Value& id) {
    kelvra_reflect::ReflectHasher hasher;
    // The type id is fed before the number, so that a class identity and another type holding the
    // same number feed different sequences.
    hasher.write_type_id(kelvra_reflect::type_id_of<Value>());
    hasher.write_u64(id.value);
    return hasher.finish();
  }
  static std::optional<bool> eq(const Value& id, PartialReflectRef other) {
    // `exactly` yields null when the other value is not a TypeId. The null test must stay first,
    // and it turns a foreign type into a definite false, not into an unanswered comparison.
    const Value* that = kelvra_reflect::OwnOpaqueOps<ClassIdRules>::exactly(other);
    return that != nullptr && *that == id;
  }
  static FmtResult debug(const Value& id, Formatter& f) {
    // The number is the identity's raw value; no type name is looked up.
    return f.write_str("TypeId(" + std::to_string(id.value) + ")");
  }
};
using ClassIdOps = kelvra_reflect::OwnOpaqueOps<ClassIdRules>;

// An owned value is taken as a class identity; anything else stops the program, naming the action
// and the value's type path. Items a patch appends go through push; a failed patch stops apply
// with the unexpected-failure message. The list hashes as a list; a clone copies the identities.
struct ClassListOps : kelvra_reflect::SmallListBase<ClassList, ClassListOps> {
  // The list's own table, separate from that of VisibilityClass, which holds the list as a field.
  static constexpr const ReflectTable& TABLE = CLASS_LIST_TABLE;

  // Carries the stop on failure described above. WordsOps has no apply of its own.
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  // Goes through the elements, so each identity adds to the hash by the rules of ClassIdRules.
  static std::optional<u64> reflect_hash(const void* p) { return hash_elements(p); }
};

// The one type-information cell the class list's type information is filed in.
struct ClassListInfoDefinition;

// ---- The entity lists and the marker: empty structs to reflection ----

FmtResult debug_entities(Formatter& f, std::span<const kelvra_ecs::Entity> entities) {
  // Keeps the order of the span, so two lists with the same entities in another order print
  // differently. An empty span still prints as a list, without entries.
  kelvra_reflect::DebugList list = f.debug_list();
  for (const kelvra_ecs::Entity& entity : entities) {
    list.entry_with(
        [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(entity).debug(inner); });
  }
  return list.finish();
}

// Shared by VisibleMeshEntities itself and by each face of a cubemap, so both show the entities in
// the same form.
FmtResult debug_mesh_entities(Formatter& f, const VisibleMeshEntities& visible) {
  return f.debug_struct("VisibleMeshEntities")
      .field_with("entities", [&](Formatter& inner) { return debug_entities(inner, visible.entities); })
      .finish();
}

// The struct operations of a type without reflected fields, with its own debug text `Own::debug`.
template <class T, class Own>
struct ListStructOps : kelvra_reflect::OwnStructOps<T, Own> {
  // Hides the debug function of the base and passes the typed value to Own. This is how the text
  // can show entities although reflection sees no fields.
  static FmtResult debug(const void* p, Formatter& f) { return Own::debug(ListStructOps::self(p), f); }
};

struct VisibleEntitiesOwn {
  // Each of these helper structs names its own table; the shared operations have no other way to
  // tell the types apart.
  static constexpr const ReflectTable& TABLE = VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() { return "VisibleEntities"; }
  // The classes by identity, so that the text does not follow the map's layout.
  static FmtResult debug(const VisibleEntities& visible, Formatter& f) {
    // Holds pointers to the map's entries, which avoids copying the entity lists. They stay valid
    // because the map is const here and is not changed before the text is finished.
    std::vector<const VisibleEntities::Map::value_type*> classes;
    classes.reserve(visible.entities.size());
    for (const auto& entry : visible.entities) classes.push_back(&entry);
    // Orders by the raw identity number: classes met in the map as 7, 2, 5 are printed as 2, 5, 7.
    // Map keys are unique, so no two entries tie and the result is fixed.
    std::sort(classes.begin(), classes.end(),
              [](const auto* a, const auto* b) { return a->first.value < b->first.value; });
    return f.debug_struct("VisibleEntities")
        .field_with("entities",
                    [&](Formatter& inner) {
                      kelvra_reflect::DebugMap map = inner.debug_map();
                      // Walks the sorted pointers, not the map. Keys print through ClassIdRules,
                      // so a class looks the same here as it does on its own.
                      for (const auto* entry : classes) {
                        map.entry_with(
                            [&](Formatter& key) { return ClassIdRules::debug(entry->first, key); },
                            [&](Formatter& value) { return debug_entities(value, entry->second); });
                      }
                      return map.finish();
                    })
        .finish();
  }
};

struct NoFrustumCullingOwn {
  static constexpr const ReflectTable& TABLE = NO_FRUSTUM_CULLING_TABLE;
  static std::string_view debug_name() { return "NoFrustumCulling"; }
  // The value is not looked at, since a marker says all by being there; the text is the name
  // without braces or fields.
  static FmtResult debug(const NoFrustumCulling&, Formatter& f) { return f.write_str("NoFrustumCulling"); }
};

struct VisibleMeshEntitiesOwn {
  static constexpr const ReflectTable& TABLE = VISIBLE_MESH_ENTITIES_TABLE;
  static std::string_view debug_name() { return "VisibleMeshEntities"; }
  static FmtResult debug(const VisibleMeshEntities& visible, Formatter& f) {
    // Only forwards; the struct name and the field name are written by the helper.
    return debug_mesh_entities(f, visible);
  }
};

struct CubemapVisibleEntitiesOwn {
  static constexpr const ReflectTable& TABLE = CUBEMAP_VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() { return "CubemapVisibleEntities"; }
  static FmtResult debug(const CubemapVisibleEntities& visible, Formatter& f) {
    return f.debug_struct("CubemapVisibleEntities")
        .field_with("data",
                    [&](Formatter& inner) {
                      // The faces are listed in the stored order without a label, so the position
                      // in the list is what tells one from another.
                      kelvra_reflect::DebugList faces = inner.debug_list();
                      for (const VisibleMeshEntities& face : visible.data) {
                        // Each face prints as a complete VisibleMeshEntities struct, so an empty
                        // face still takes its place and the positions after it do not shift.
                        faces.entry_with([&](Formatter& out) { return debug_mesh_entities(out, face); });
                      }
                      return faces.finish();
                    })
        .finish();
  }
};

// The generic form of a struct without fields: the full type path alone.
struct CascadesVisibleEntitiesOwn {
  static constexpr const ReflectTable& TABLE = CASCADES_VISIBLE_ENTITIES_TABLE;
  static std::string_view debug_name() {
    // The name comes from the type path and not from a literal, unlike in the structs above, so a
    // changed path changes the debug text too.
    return kelvra_reflect::TypePath<CascadesVisibleEntities>::type_path();
  }
  static FmtResult debug(const CascadesVisibleEntities&, Formatter& f) {
    // The parameter is unnamed because the entities are left out; this type's text is the same for
    // every value.
    return f.debug_struct(debug_name()).finish();
  }
};

using VisibleEntitiesOps = ListStructOps<VisibleEntities, VisibleEntitiesOwn>;
using NoFrustumCullingOps = ListStructOps<NoFrustumCulling, NoFrustumCullingOwn>;
using VisibleMeshEntitiesOps = ListStructOps<VisibleMeshEntities, VisibleMeshEntitiesOwn>;
using CubemapVisibleEntitiesOps = ListStructOps<CubemapVisibleEntities, CubemapVisibleEntitiesOwn>;
using CascadesVisibleEntitiesOps = ListStructOps<CascadesVisibleEntities, CascadesVisibleEntitiesOwn>;

// One empty cell for each type, since a cell holds a single TypeInfo. Giving two types the same
// cell would let the one asked for first answer for both.
constinit kelvra_reflect::OnceCell<TypeInfo> inherited_visibility_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> view_visibility_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> visibility_class_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> class_id_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> visible_entities_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> no_frustum_culling_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> visible_mesh_entities_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> cubemap_visible_entities_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> cascades_visible_entities_info_cell;

}  // namespace

// A value built from a tuple struct's field 0 where it converts, else the default; other kinds give
// nothing. Further fields are passed over.
template <class T, class Field>
std::optional<T> from_field_zero(PartialReflectRef value, Field T::*member) {
  // This is the only way to get nothing back: the source is of another kind. It is decided before
  // a T is made.
  std::optional<kelvra_reflect::TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
  if (!from) return std::nullopt;
  // Value-initialized, so a field that is missing or does not convert leaves the type's default in
  // place.
  T out{};
  if (std::optional<PartialReflectRef> field = from->field(0)) {
    // A failed conversion is not passed on. A flag whose field 0 is not a bool therefore comes
    // back with its default value and still counts as converted.
    if (std::optional<Field> converted = kelvra_reflect::FromReflect<Field>::from_reflect(*field)) {
// GCC 12 follows the heap branch of the move for a small vector that holds its values inline and
// finds that branch's fields unset (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
      // The member pointer picks the field, which lets the flags and the class list share this
      // function. The converted value is a local that is not used again, so it can be moved from.
      out.*member = std::move(*converted);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
  }
  return out;
}

// These definitions stand outside the unnamed namespace, unlike the operations they are built
// from, so other code can refer to the tables. Each one is a compile-time constant and can be used
// during start-up of other translation units.
constinit const ReflectTable VISIBILITY_TABLE = kelvra_reflect::make_reflect_table<VisibilityOps>();
constinit const ReflectTable INHERITED_VISIBILITY_TABLE =
    kelvra_reflect::make_reflect_table<InheritedVisibilityOps>();
constinit const ReflectTable VIEW_VISIBILITY_TABLE = kelvra_reflect::make_reflect_table<ViewVisibilityOps>();
constinit const ReflectTable VISIBILITY_CLASS_TABLE =
    kelvra_reflect::make_reflect_table<VisibilityClassOps>();
// The identity and the list of identities have separate tables, because reflection treats the
// first as an opaque value and the second as a list.
constinit const ReflectTable CLASS_ID_TABLE = kelvra_reflect::make_reflect_table<ClassIdOps>();
constinit const ReflectTable CLASS_LIST_TABLE = kelvra_reflect::make_reflect_table<ClassListOps>();
constinit const ReflectTable VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<VisibleEntitiesOps>();
constinit const ReflectTable NO_FRUSTUM_CULLING_TABLE =
    kelvra_reflect::make_reflect_table<NoFrustumCullingOps>();
constinit const ReflectTable VISIBLE_MESH_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<VisibleMeshEntitiesOps>();
constinit const ReflectTable CUBEMAP_VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<CubemapVisibleEntitiesOps>();
constinit const ReflectTable CASCADES_VISIBLE_ENTITIES_TABLE =
    kelvra_reflect::make_reflect_table<CascadesVisibleEntitiesOps>();

}  // namespace kelvra_camera::visibility::visibility_reflect

namespace kelvra_reflect {

using kelvra_camera::visibility::CascadesVisibleEntities;
using kelvra_camera::visibility::CubemapVisibleEntities;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::NoFrustumCulling;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibilityClass;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_camera::visibility::VisibleMeshEntities;
namespace visibility_reflect = kelvra_camera::visibility::visibility_reflect;
using visibility_reflect::ClassList;

// ---- Visibility ----

const TypeInfo& Typed<Visibility>::type_info() {
  // Built from the names alone, with no cell in this namespace, unlike the struct types below.
  return unit_enum_type_info<visibility_reflect::VisibilityNames>();
}
// Only the source's variant name is read; a name of none of the three gives none.
std::optional<Visibility> FromReflect<Visibility>::from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  // A source that is not an enum gives nothing, and so does an unknown name below. Neither falls
  // back to a default, in contrast to from_field_zero.
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  return visibility_reflect::visibility_named(name);
}
TypeRegistration GetTypeRegistration<Visibility>::get_type_registration() {
  // The shared helper makes the registration for all the components here; the list and the
  // identity below are no components and build theirs by hand.
  return kelvra_ecs::reflect::default_component_registration<Visibility>();
}
// Empty because unit variants have no field types to register.
void GetTypeRegistration<Visibility>::register_type_dependencies(TypeRegistry&) {}

// ---- InheritedVisibility, ViewVisibility ----

const TypeInfo& Typed<InheritedVisibility>::type_info() {
  return declared_type_info<InheritedVisibility>(visibility_reflect::inherited_visibility_info_cell);
}
std::optional<InheritedVisibility> FromReflect<InheritedVisibility>::from_reflect(PartialReflectRef value) {
  // The member pointer also fixes the field type that field 0 has to convert to.
  return visibility_reflect::from_field_zero(value, &InheritedVisibility::value);
}
TypeRegistration GetTypeRegistration<InheritedVisibility>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<InheritedVisibility>();
}
void GetTypeRegistration<InheritedVisibility>::register_type_dependencies(TypeRegistry& registry) {
  // The type of the one field; it must be known before the flag can be taken apart by type.
  registry.register_type<bool>();
}

const TypeInfo& Typed<ViewVisibility>::type_info() {
  return declared_type_info<ViewVisibility>(visibility_reflect::view_visibility_info_cell);
}
std::optional<ViewVisibility> FromReflect<ViewVisibility>::from_reflect(PartialReflectRef value) {
  // The same path as for InheritedVisibility, so a tuple struct without fields gives the default
  // flag here as well.
  return visibility_reflect::from_field_zero(value, &ViewVisibility::value);
}
TypeRegistration GetTypeRegistration<ViewVisibility>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<ViewVisibility>();
}
void GetTypeRegistration<ViewVisibility>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<bool>();
}

// ---- VisibilityClass, its list and the class identity ----

const TypeInfo& Typed<VisibilityClass>::type_info() {
  return declared_type_info<VisibilityClass>(visibility_reflect::visibility_class_info_cell);
}
std::optional<VisibilityClass> FromReflect<VisibilityClass>::from_reflect(PartialReflectRef value) {
  // Field 0 has to convert to a whole ClassList. If one of its elements is no identity, the list
  // fails and the result is the default VisibilityClass, not the part that did convert.
  return visibility_reflect::from_field_zero(value, &VisibilityClass::classes);
}
TypeRegistration GetTypeRegistration<VisibilityClass>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<VisibilityClass>();
}
void GetTypeRegistration<VisibilityClass>::register_type_dependencies(TypeRegistry& registry) {
  // Only the direct field type is named; the list registers the identity type itself.
  registry.register_type<ClassList>();
}

// A list of the identities with one type parameter "T", the inline array.
const TypeInfo& Typed<ClassList>::type_info() {
  // The tag ClassListInfoDefinition keeps this list's information apart from that of other generic
  // types, such as the word list of the render layers.
  return generic_type_info<visibility_reflect::ClassListInfoDefinition, ClassList>([] {
    return TypeInfo(ListInfo::of<ClassList, kelvra_ecs::TypeId>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<visibility_reflect::ClassListInline>("T")}}));
  });
}
// From any list whose elements are all identities; anything else gives nothing.
std::optional<ClassList> FromReflect<ClassList>::from_reflect(PartialReflectRef value) {
  std::optional<ListRef> list = as_list(value);
  // An empty list is not a failure: it passes this test and gives an empty ClassList.
  if (!list) return std::nullopt;
  ClassList out;
  ListIter elements = list->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    std::optional<kelvra_ecs::TypeId> id = FromReflect<kelvra_ecs::TypeId>::from_reflect(*element);
    // Leaves at the first wrong element and drops those already read, so a caller never receives a
    // shortened list.
    if (!id) return std::nullopt;
    out.push_back(*id);
  }
  return out;
}
TypeRegistration GetTypeRegistration<ClassList>::get_type_registration() {
  // Pointer access and conversion only. VisibilityClass, which holds the list, is what gets
  // registered as a component.
  TypeRegistration registration = TypeRegistration::of<ClassList>();
  registration.insert(ReflectFromPtr::from_type<ClassList>());
  registration.insert(ReflectFromReflect::from_type<ClassList>());
  return registration;
}
void GetTypeRegistration<ClassList>::register_type_dependencies(TypeRegistry& registry) {
  // The element type, needed to look up the items by type.
  registry.register_type<kelvra_ecs::TypeId>();
}

const TypeInfo& Typed<kelvra_ecs::TypeId>::type_info() {
  // Fills the cell directly, because an opaque value has no declared fields to describe. The
  // function runs only while the cell is empty; later calls return the stored information.
  return visibility_reflect::class_id_info_cell.get_or_init(
      [] { return TypeInfo(OpaqueInfo::of<kelvra_ecs::TypeId>()); });
}
std::optional<kelvra_ecs::TypeId> FromReflect<kelvra_ecs::TypeId>::from_reflect(PartialReflectRef value) {
  // Uses ClassIdRules, whose `accepts` allows every number, so only a value of another type is
  // refused.
  return own_opaque_from_reflect<visibility_reflect::ClassIdRules>(value);
}
TypeRegistration GetTypeRegistration<kelvra_ecs::TypeId>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<kelvra_ecs::TypeId>();
  registration.insert(ReflectFromPtr::from_type<kelvra_ecs::TypeId>());
  registration.insert(ReflectFromReflect::from_type<kelvra_ecs::TypeId>());
  return registration;
}
// An opaque type has no parts, so the chain from VisibilityClass through ClassList ends here.
void GetTypeRegistration<kelvra_ecs::TypeId>::register_type_dependencies(TypeRegistry&) {}

// ---- The entity lists and the marker: any struct gives the empty default ----

#define KELVRA_VISIBILITY_LIST_REFLECTION(TYPE, OPS, CELL)                                                \
  const TypeInfo& Typed<TYPE>::type_info() { return declared_type_info<TYPE>(visibility_reflect::CELL); } \
  std::optional<TYPE> FromReflect<TYPE>::from_reflect(PartialReflectRef value) {                          \
    return visibility_reflect::OPS::from_reflect(value);                                                  \
  }                                                                                                       \
  TypeRegistration GetTypeRegistration<TYPE>::get_type_registration() {                                   \
    return kelvra_ecs::reflect::default_component_registration<TYPE>();                                   \
  }                                                                                                       \
  void GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry&) {}

// Each use defines the four reflection functions for one type. The operations and the cell must
// belong to the type named first. Converting back does not restore the entities, although the
// debug text shows them, because no field of these types is reflected; for the same reason no
// dependencies are registered.
KELVRA_VISIBILITY_LIST_REFLECTION(VisibleEntities, VisibleEntitiesOps, visible_entities_info_cell)
KELVRA_VISIBILITY_LIST_REFLECTION(NoFrustumCulling, NoFrustumCullingOps, no_frustum_culling_info_cell)
KELVRA_VISIBILITY_LIST_REFLECTION(VisibleMeshEntities, VisibleMeshEntitiesOps,
                                  visible_mesh_entities_info_cell)
KELVRA_VISIBILITY_LIST_REFLECTION(CubemapVisibleEntities, CubemapVisibleEntitiesOps,
                                  cubemap_visible_entities_info_cell)
KELVRA_VISIBILITY_LIST_REFLECTION(CascadesVisibleEntities, CascadesVisibleEntitiesOps,
                                  cascades_visible_entities_info_cell)

#undef KELVRA_VISIBILITY_LIST_REFLECTION

}  // namespace kelvra_reflect
