// The reflection of the cascade map of `Cascades` ("EntityHashMap<std::Vec<Cascade>>", a tuple
// struct) and of the hash table inside it (a map from a camera `Entity` to that camera's cascades).
//
// The table looks keys up, inserts and removes them only as real entities: a key that is not an
// entity finds nothing. Applying a map applies the lists of the cameras it names to the stored
// lists in place, adds the cameras the table lacks, then drops the cameras it does not name. A new
// key that is no entity, or a new value that is no cascade list, fails the application with
// MismatchedTypes, where an insertion of such a pair would stop the program.

#include "kelvra_light/reflect/cascade.hpp"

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

namespace kelvra_light::cascade::map_detail {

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
using Table = CascadesMap::Table;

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
      std::optional<CascadeList> list = kelvra_reflect::FromReflect<CascadeList>::from_reflect(entry->value);
      if (!list) {
        return platform::base::Unexpected(ApplyError::mismatched_types(
            std::string(entry->value.type_path()), std::string(kelvra_reflect::TypePath<CascadeList>::type_path())));
      }
      table.insert_or_assign(*key, std::move(*list));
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
  // Entry by entry, in storage order, each key and list cloned through its own reflection.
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
  // A map of as many entries that finds each own entity with a value that the own list's
  // reflected equality accepts (a list of as many cascades, each equal field by field); the first
  // answer that is not true, false or undecided, is the answer.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    std::optional<MapRef> that = kelvra_reflect::as_map(other);
    if (!that || that->len() != self(p).size()) return false;
    for (const auto& [entity, record] : self(p)) {
      std::optional<PartialReflectRef> theirs = that->get(kelvra_reflect::as_partial_reflect(entity));
      if (!theirs) return false;
      const std::optional<bool> same = kelvra_reflect::as_partial_reflect(record).reflect_partial_eq(*theirs);
      if (same != std::optional<bool>(true)) return same;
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
    for (auto& [entity, list] : self(p)) {
      out.push_back(MapEntryBox{kelvra_reflect::partial_reflect_box(entity),
                                kelvra_reflect::partial_reflect_box(std::move(list))});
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
  // A key that is no entity, or a value that cannot be taken as a cascade list, stops the program and
  // inserts nothing.
  static std::optional<PartialReflectBox> insert_boxed(void* p, PartialReflectBox key,
                                                       PartialReflectBox value) {
    auto entity = kelvra_reflect::take_from_reflect<Entity>(std::move(key));
    if (!entity) {
      platform::base::panic("Attempted to insert invalid key of type " +
                            std::string(entity.error().as_ref().type_path()) + ".");
    }
    auto record = kelvra_reflect::take_from_reflect<CascadeList>(std::move(value));
    if (!record) {
      platform::base::panic("Attempted to insert invalid value of type " +
                            std::string(record.error().as_ref().type_path()) + ".");
    }
    Table& table = self(p);
    auto found = table.find(*entity);
    if (found == table.end()) {
      table.emplace(*entity, std::move(*record));
      return std::nullopt;
    }
    CascadeList old = std::exchange(found->second, std::move(*record));
    return kelvra_reflect::partial_reflect_box(std::move(old));
  }
  static std::optional<PartialReflectBox> remove(void* p, PartialReflectRef key) {
    const Entity* entity = entity_of(key);
    if (entity == nullptr) return std::nullopt;
    auto found = self(p).find(*entity);
    if (found == self(p).end()) return std::nullopt;
    CascadeList removed = std::move(found->second);
    self(p).erase(found);
    return kelvra_reflect::partial_reflect_box(std::move(removed));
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
  using Type = CascadesMap;
  using Inner = Table;
  static constexpr const ReflectTable& TABLE = map_reflect::MAP_TABLE;
  static const Table& inner(const CascadesMap& value) { return value.table(); }
  static Table& inner(CascadesMap& value) { return value.table(); }
};
using MapOps = kelvra_reflect::WrapperTupleStructOps<MapDesc>;

constinit kelvra_reflect::OnceCell<TypeInfo> MAP_INFO{};

}  // namespace kelvra_light::cascade::map_detail

namespace kelvra_light::cascade::map_reflect {

constexpr kelvra_reflect::ReflectTable TABLE_TABLE =
    kelvra_reflect::make_reflect_table<map_detail::TableOps>();
constexpr kelvra_reflect::ReflectTable MAP_TABLE = kelvra_reflect::make_reflect_table<map_detail::MapOps>();

// Type parameters "K" (the entity) and "V" (the cascade list); the hasher is not a parameter.
const kelvra_reflect::TypeInfo& table_type_info() {
  using namespace kelvra_reflect;
  return generic_type_info<map_detail::TableInfoDefinition, map_detail::Table>([] {
    return TypeInfo(MapInfo::of<map_detail::Table, kelvra_ecs::Entity, CascadeList>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<kelvra_ecs::Entity>("K")},
                 GenericInfo{TypeParamInfo::of<CascadeList>("V")}}));
  });
}

// One field, the table; one type parameter "V", the cascade list.
const kelvra_reflect::TypeInfo& map_type_info() {
  using namespace kelvra_reflect;
  return map_detail::MAP_INFO.get_or_init([] {
    const UnnamedField fields[] = {UnnamedField::of<map_detail::Table>(0)};
    return TypeInfo(TupleStructInfo::of<CascadesMap>(fields).with_generics(
        Generics{GenericInfo{TypeParamInfo::of<CascadeList>("V")}}));
  });
}

// From a map whose keys are all entities and whose values all convert to cascade lists; a later entry
// with an equal key replaces an earlier one.
std::optional<CascadesMap::Table> table_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::MapRef> from = kelvra_reflect::as_map(value);
  if (!from) return std::nullopt;
  CascadesMap::Table out;
  out.reserve(from->len());
  kelvra_reflect::MapIter entries = from->iter();
  while (std::optional<kelvra_reflect::MapEntryRef> entry = entries.next()) {
    std::optional<kelvra_ecs::Entity> key =
        kelvra_reflect::FromReflect<kelvra_ecs::Entity>::from_reflect(entry->key);
    if (!key) return std::nullopt;
    std::optional<CascadeList> list = kelvra_reflect::FromReflect<CascadeList>::from_reflect(entry->value);
    if (!list) return std::nullopt;
    out.insert_or_assign(*key, std::move(*list));
  }
  return out;
}

// From a tuple struct whose field 0 converts into a table; later fields are not looked at.
std::optional<CascadesMap> map_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<kelvra_reflect::PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  std::optional<CascadesMap::Table> table = table_from_reflect(*field);
  if (!table) return std::nullopt;
  CascadesMap out;
  out.table() = std::move(*table);
  return out;
}

}  // namespace kelvra_light::cascade::map_reflect

// Views and conversion; the table registers `Entity`, then the cascade list; the entity map its table.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_light::CascadesMap::Table>::get_type_registration() {
  using Table = kelvra_light::CascadesMap::Table;
  TypeRegistration registration = TypeRegistration::of<Table>();
  registration.insert(ReflectFromPtr::from_type<Table>());
  registration.insert(ReflectFromReflect::from_type<Table>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<
    kelvra_light::CascadesMap::Table>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<kelvra_light::CascadeList>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_light::CascadesMap>::get_type_registration() {
  using kelvra_light::CascadesMap;
  TypeRegistration registration = TypeRegistration::of<CascadesMap>();
  registration.insert(ReflectFromPtr::from_type<CascadesMap>());
  registration.insert(ReflectFromReflect::from_type<CascadesMap>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<kelvra_light::CascadesMap>::register_type_dependencies(
    TypeRegistry& registry) {
  registry.register_type<kelvra_light::CascadesMap::Table>();
}
