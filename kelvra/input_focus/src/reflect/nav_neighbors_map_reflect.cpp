// The reflection of the navigation resource's entity map ("EntityHashMap<NavNeighbors>", a tuple
// struct) and of the hash table inside it (a map from `Entity` to `NavNeighbors`).
//
// The table looks keys up, inserts and removes them only as real entities: a key that is not an
// entity finds nothing. Applying a map updates the records of the entities it names in place, adds
// the entities it names that the table lacks, then drops the entities it does not name. A new key
// that is no entity, or a new value that is no struct, fails the application with an error, where an
// insertion of such a pair would stop the program.

#include "kelvra_input_focus/reflect/directional_navigation.hpp"

#include <kelvra_reflect/declare/wrapper_tuple_struct_ops.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_input_focus::directional_navigation::map_detail {

using kelvra_ecs::Entity;
using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::DynamicMap;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::KindBox;
using kelvra_reflect::KindMut;
using kelvra_reflect::KindRef;
using kelvra_reflect::MapEntryBox;
using kelvra_reflect::MapEntryRef;
using kelvra_reflect::MapIter;
using kelvra_reflect::MapMut;
using kelvra_reflect::MapRef;
using kelvra_reflect::MapRetain;
using kelvra_reflect::MapTable;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::ReflectCloneError;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::ReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::ReflectView;
using kelvra_reflect::ReflectViewMut;
using kelvra_reflect::ReflectViewOwned;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::usize;
using Table = NavNeighborsMap::Table;

// The entity a reflected value is, when it is exactly one.
const Entity* entity_of(PartialReflectRef value) {
  std::optional<ReflectRef> reflect = value.try_as_reflect();
  return reflect ? reflect->downcast_ref<Entity>() : nullptr;
}

// The tag of the table's type-information cell.
struct TableInfoDefinition;

struct TableOps : kelvra_reflect::ConcreteBase<Table, TableOps> {
  using Base = kelvra_reflect::ConcreteBase<Table, TableOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = map_reflect::TABLE_TABLE;
  static const MapTable KIND;

  static MapRef as_map_ref(const void* p) { return MapRef(&KIND, p); }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<MapRef> from = kelvra_reflect::as_map(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Map));
    }
    Table& table = self(p);
    MapIter entries = from->iter();
    while (std::optional<MapEntryRef> entry = entries.next()) {
      const Entity* held = entity_of(entry->key);
      if (held != nullptr) {
        auto found = table.find(*held);
        if (found != table.end()) {
          ApplyResult applied = kelvra_reflect::as_partial_reflect_mut(found->second).try_apply(entry->value);
          if (!applied) return applied;
          continue;
        }
      }
      std::optional<Entity> key = kelvra_reflect::FromReflect<Entity>::from_reflect(entry->key);
      if (!key) {
        return platform::base::Unexpected(ApplyError::mismatched_types(
            std::string(entry->key.type_path()), std::string(kelvra_reflect::TypePath<Entity>::type_path())));
      }
      std::optional<NavNeighbors> record =
          kelvra_reflect::FromReflect<NavNeighbors>::from_reflect(entry->value);
      if (!record) {
        return platform::base::Unexpected(
            ApplyError::mismatched_kinds(entry->value.reflect_kind(), ReflectKind::Struct));
      }
      table.insert_or_assign(*key, *record);
    }
    platform::base::erase_if(table, [&](const auto& kept) {
      return !from->get(kelvra_reflect::as_partial_reflect(kept.first)).has_value();
    });
    return {};
  }
  static void apply(void* p, PartialReflectRef source) {
    ApplyResult applied = try_apply(p, source);
    if (!applied) platform::base::panic(applied.error().message());
  }
  static ReflectKind kind(const void*) { return ReflectKind::Map; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<5>, KindRef<MapTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<5>, KindMut<MapTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<5>,
                                                          KindBox<MapTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::partial_reflect_box(kelvra_reflect::map_to_dynamic_map(as_map_ref(p)));
  }
  // Entry by entry, in storage order, each key and record cloned through its own reflection.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto out = std::make_unique<Table>();
    out->reserve(self(p).size());
    for (const auto& [entity, record] : self(p)) {
      auto key = Base::clone_element(entity);
      if (!key) return platform::base::Unexpected(std::move(key).error());
      auto value = Base::clone_element(record);
      if (!value) return platform::base::Unexpected(std::move(value).error());
      out->insert_or_assign(*key, *value);
    }
    return ReflectBox(&TABLE, out.release());
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  // A map of as many entries that finds each own entity with a value that the own record's
  // reflected equality accepts: a concrete, equal `NavNeighbors`.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    std::optional<MapRef> that = kelvra_reflect::as_map(other);
    if (!that || that->len() != self(p).size()) return false;
    for (const auto& [entity, record] : self(p)) {
      std::optional<PartialReflectRef> theirs = that->get(kelvra_reflect::as_partial_reflect(entity));
      if (!theirs) return false;
      if (kelvra_reflect::as_partial_reflect(record).reflect_partial_eq(*theirs) !=
          std::optional<bool>(true)) {
        return false;
      }
    }
    return true;
  }
  static FmtResult debug(const void* p, Formatter& f) { return kelvra_reflect::map_debug(as_map_ref(p), f); }

  // ---- Map ----
  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef key) {
    const Entity* entity = entity_of(key);
    if (entity == nullptr) return std::nullopt;
    auto found = self(p).find(*entity);
    if (found == self(p).end()) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(found->second);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, PartialReflectRef key) {
    const Entity* entity = entity_of(key);
    if (entity == nullptr) return std::nullopt;
    auto found = self(p).find(*entity);
    if (found == self(p).end()) return std::nullopt;
    return kelvra_reflect::as_partial_reflect_mut(found->second);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  static MapIter iter(const void* p) {
    const Table* table = &self(p);
    return MapIter([table, at = table->begin()]() mutable -> std::optional<MapEntryRef> {
      if (at == table->end()) return std::nullopt;
      MapEntryRef entry{kelvra_reflect::as_partial_reflect(at->first),
                        kelvra_reflect::as_partial_reflect(at->second)};
      ++at;
      return entry;
    });
  }
  // Every entry in storage order; the table is left empty with its storage.
  static std::vector<MapEntryBox> drain(void* p) {
    std::vector<MapEntryBox> out;
    out.reserve(self(p).size());
    for (const auto& [entity, record] : self(p)) {
      out.push_back(MapEntryBox{kelvra_reflect::partial_reflect_box(entity),
                                kelvra_reflect::partial_reflect_box(record)});
    }
    platform::base::clear_keeping_storage(self(p));
    return out;
  }
  static void retain(void* p, const MapRetain& keep) {
    Table& table = self(p);
    for (auto at = table.begin(); at != table.end();) {
      if (keep(kelvra_reflect::as_partial_reflect(at->first),
               kelvra_reflect::as_partial_reflect_mut(at->second))) {
        ++at;
      } else {
        table.erase(at++);
      }
    }
  }
  static DynamicMap to_dynamic_map(const void* p) {
    return kelvra_reflect::map_to_dynamic_map(as_map_ref(p));
  }
  // A key that is no entity, or a value that cannot be taken as a record, stops the program and
  // inserts nothing.
  static std::optional<PartialReflectBox> insert_boxed(void* p, PartialReflectBox key,
                                                       PartialReflectBox value) {
    auto entity = kelvra_reflect::take_from_reflect<Entity>(std::move(key));
    if (!entity) {
      platform::base::panic("Attempted to insert invalid key of type " +
                            std::string(entity.error().as_ref().type_path()) + ".");
    }
    auto record = kelvra_reflect::take_from_reflect<NavNeighbors>(std::move(value));
    if (!record) {
      platform::base::panic("Attempted to insert invalid value of type " +
                            std::string(record.error().as_ref().type_path()) + ".");
    }
    Table& table = self(p);
    auto found = table.find(*entity);
    if (found == table.end()) {
      table.emplace(*entity, *record);
      return std::nullopt;
    }
    NavNeighbors old = std::exchange(found->second, *record);
    return kelvra_reflect::partial_reflect_box(old);
  }
  static std::optional<PartialReflectBox> remove(void* p, PartialReflectRef key) {
    const Entity* entity = entity_of(key);
    if (entity == nullptr) return std::nullopt;
    auto found = self(p).find(*entity);
    if (found == self(p).end()) return std::nullopt;
    NavNeighbors removed = found->second;
    self(p).erase(found);
    return kelvra_reflect::partial_reflect_box(removed);
  }
  static const kelvra_reflect::MapInfo* represented_map_info(const void*) {
    return map_reflect::table_type_info().as_map();
  }
};

constexpr MapTable TableOps::KIND{
    .partial = &map_reflect::TABLE_TABLE.partial,
    .get = &TableOps::get,
    .get_mut = &TableOps::get_mut,
    .len = &TableOps::len,
    .is_empty = &TableOps::is_empty,
    .iter = &TableOps::iter,
    .drain = &TableOps::drain,
    .retain = &TableOps::retain,
    .to_dynamic_map = &TableOps::to_dynamic_map,
    .insert_boxed = &TableOps::insert_boxed,
    .remove = &TableOps::remove,
    .get_represented_map_info = &TableOps::represented_map_info,
};

// The entity map: a tuple struct whose one field, at index 0, is its table.
struct MapDesc {
  using Type = NavNeighborsMap;
  using Inner = Table;
  static constexpr const ReflectTable& TABLE = map_reflect::MAP_TABLE;
  static const Table& inner(const NavNeighborsMap& value) { return value.table(); }
  static Table& inner(NavNeighborsMap& value) { return value.table(); }
};
using MapOps = kelvra_reflect::WrapperTupleStructOps<MapDesc>;

constinit kelvra_reflect::OnceCell<TypeInfo> MAP_INFO{};

}  // namespace kelvra_input_focus::directional_navigation::map_detail

namespace kelvra_input_focus::directional_navigation::map_reflect {

constexpr kelvra_reflect::ReflectTable TABLE_TABLE =
    kelvra_reflect::make_reflect_table<map_detail::TableOps>();
constexpr kelvra_reflect::ReflectTable MAP_TABLE = kelvra_reflect::make_reflect_table<map_detail::MapOps>();

// Type parameters "K" (the entity) and "V" (the record); the hasher is not a parameter.
const kelvra_reflect::TypeInfo& table_type_info() {
  using namespace kelvra_reflect;
  return generic_type_info<map_detail::TableInfoDefinition, map_detail::Table>([] {
    return TypeInfo(MapInfo::of<map_detail::Table, kelvra_ecs::Entity, NavNeighbors>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<kelvra_ecs::Entity>("K")},
                 GenericInfo{TypeParamInfo::of<NavNeighbors>("V")}}));
  });
}

// One field, the table; one type parameter "V", the record.
const kelvra_reflect::TypeInfo& map_type_info() {
  using namespace kelvra_reflect;
  return map_detail::MAP_INFO.get_or_init([] {
    const UnnamedField fields[] = {UnnamedField::of<map_detail::Table>(0)};
    return TypeInfo(TupleStructInfo::of<NavNeighborsMap>(fields).with_generics(
        Generics{GenericInfo{TypeParamInfo::of<NavNeighbors>("V")}}));
  });
}

// From a map whose keys are all entities and whose values all convert to records; a later entry
// with an equal key replaces an earlier one.
std::optional<NavNeighborsMap::Table> table_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::MapRef> from = kelvra_reflect::as_map(value);
  if (!from) return std::nullopt;
  NavNeighborsMap::Table out;
  out.reserve(from->len());
  kelvra_reflect::MapIter entries = from->iter();
  while (std::optional<kelvra_reflect::MapEntryRef> entry = entries.next()) {
    std::optional<kelvra_ecs::Entity> key =
        kelvra_reflect::FromReflect<kelvra_ecs::Entity>::from_reflect(entry->key);
    if (!key) return std::nullopt;
    std::optional<NavNeighbors> record =
        kelvra_reflect::FromReflect<NavNeighbors>::from_reflect(entry->value);
    if (!record) return std::nullopt;
    out.insert_or_assign(*key, *record);
  }
  return out;
}

// From a tuple struct whose field 0 converts into a table; later fields are not looked at.
std::optional<NavNeighborsMap> map_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<kelvra_reflect::PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  std::optional<NavNeighborsMap::Table> table = table_from_reflect(*field);
  if (!table) return std::nullopt;
  NavNeighborsMap out;
  out.table() = std::move(*table);
  return out;
}

}  // namespace kelvra_input_focus::directional_navigation::map_reflect

// Views and conversion; the table registers `Entity`, then `NavNeighbors`; the entity map its table.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighborsMap::Table>::get_type_registration() {
  using Table = kelvra_input_focus::NavNeighborsMap::Table;
  TypeRegistration registration = TypeRegistration::of<Table>();
  registration.insert(ReflectFromPtr::from_type<Table>());
  registration.insert(ReflectFromReflect::from_type<Table>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<
    kelvra_input_focus::NavNeighborsMap::Table>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<kelvra_input_focus::NavNeighbors>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighborsMap>::get_type_registration() {
  using kelvra_input_focus::NavNeighborsMap;
  TypeRegistration registration = TypeRegistration::of<NavNeighborsMap>();
  registration.insert(ReflectFromPtr::from_type<NavNeighborsMap>());
  registration.insert(ReflectFromReflect::from_type<NavNeighborsMap>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighborsMap>::register_type_dependencies(
    TypeRegistry& registry) {
  registry.register_type<kelvra_input_focus::NavNeighborsMap::Table>();
}
