// The reflection of the entity set (the hash set of entities under the entity
// hash) and of EntityHashSet, the tuple struct around it.
//
// The set looks entities up, inserts and removes them only as real entities:
// a probe that is not an entity finds nothing and never becomes a dynamic
// value. Applying, comparing, copying to a dynamic set and printing are the
// core's shared set rules, which the entity's own equality and hash serve.

#include "kelvra_ecs/reflect/entity.hpp"

#include <kelvra_reflect/declare/wrapper_tuple_struct_ops.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <platform/base/panic.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_ecs::reflect::entity_sets_detail {

using kelvra_reflect::ApplyResult;
using kelvra_reflect::DynamicSet;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::KindBox;
using kelvra_reflect::KindMut;
using kelvra_reflect::KindRef;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::ReflectCloneError;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::ReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::ReflectView;
using kelvra_reflect::ReflectViewMut;
using kelvra_reflect::ReflectViewOwned;
using kelvra_reflect::SetIter;
using kelvra_reflect::SetMut;
using kelvra_reflect::SetRef;
using kelvra_reflect::SetRetain;
using kelvra_reflect::SetTable;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::usize;

// The entity a reflected value is, when it is exactly one.
const Entity* entity_of(PartialReflectRef value) {
  // A dynamic value gives no ReflectRef, and a value of another type fails the downcast; both end
  // as null. The pointer refers into the reflected value, so it must not be kept longer than that
  // value lives.
  std::optional<ReflectRef> reflect = value.try_as_reflect();
  return reflect ? reflect->downcast_ref<Entity>() : nullptr;
}

// The tag of the entity set's type-information cell.
struct EntitySetInfoDefinition;

// Implements reflection for EntitySet as static functions over untyped pointers, each of which
// must point to an EntitySet. They fill two tables: TABLE for what any reflected value offers, and
// KIND for what a set offers. The shared set rules receive a SetRef or SetMut, which pairs KIND
// with the pointer, and reach the functions in the second half through it.
struct EntitySetOps : kelvra_reflect::ConcreteBase<EntitySet, EntitySetOps> {
  using Base = kelvra_reflect::ConcreteBase<EntitySet, EntitySetOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = entity_reflect::SET_TABLE;
  // Only declared here: its initialiser takes the addresses of the member functions, so it follows
  // once the class is complete.
  static const SetTable KIND;

  static SetRef as_set_ref(const void* p) { return SetRef(&KIND, p); }
  static SetMut as_set_mut_ref(void* p) { return SetMut(&KIND, p); }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::set_try_apply(as_set_mut_ref(p), source);
  }
  static void apply(void* p, PartialReflectRef source) {
    kelvra_reflect::set_apply(as_set_mut_ref(p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Set; }
  static ReflectView view(const void* p) {
    // The alternative is chosen by position, so the 6 here and in the two functions below must
    // agree with the place of the set alternative in each variant.
    return ReflectView(ReflectView::VariantType(std::in_place_index<6>, KindRef<SetTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<6>, KindMut<SetTable>{&KIND, p}));
  }
  // The box takes over the object behind p, so the caller must give p up and not use or free it
  // afterwards.
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<6>,
                                                          KindBox<SetTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::partial_reflect_box(kelvra_reflect::set_to_dynamic_set(as_set_ref(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // The copy is held by a unique_ptr until every element has been cloned. If one fails, the
    // partial copy is destroyed and the error returned; otherwise release passes ownership to the
    // ReflectBox.
    auto out = std::make_unique<EntitySet>();
    out->reserve(self(p).size());
    for (const Entity entity : self(p)) {
      auto clone = Base::clone_element(entity);
      if (!clone) return platform::base::Unexpected(std::move(clone).error());
      out->insert(*clone);
    }
    return ReflectBox(&TABLE, out.release());
  }
  // An empty result says that the set offers no reflected hash.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::set_partial_eq(as_set_ref(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return kelvra_reflect::set_debug(as_set_ref(p), f); }

  // ---- Set ----
  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef value) {
    const Entity* entity = entity_of(value);
    if (entity == nullptr) return std::nullopt;
    auto found = self(p).find(*entity);
    if (found == self(p).end()) return std::nullopt;
    // Refers to the entity stored in the set, not to the probe, so it stays valid only while that
    // entity remains there.
    return kelvra_reflect::as_partial_reflect(*found);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  static SetIter iter(const void* p) {
    // The iterator holds a pointer to the set and a position in it, not a copy. The set must
    // therefore outlive it and must not be modified during the walk. Once the end is reached,
    // further calls keep returning nothing.
    const EntitySet* entities = &self(p);
    return SetIter([entities, at = entities->begin()]() mutable -> std::optional<PartialReflectRef> {
      if (at == entities->end()) return std::nullopt;
      return kelvra_reflect::as_partial_reflect(*at++);
    });
  }
  static std::vector<PartialReflectBox> drain(void* p) {
    std::vector<PartialReflectBox> out;
    out.reserve(self(p).size());
    // Every entity is copied into a box of its own before the set is cleared, so the result does
    // not depend on the emptied set.
    for (const Entity entity : self(p)) out.push_back(kelvra_reflect::partial_reflect_box(entity));
    self(p).clear();
    return out;
  }
  static void retain(void* p, const SetRetain& keep) {
    EntitySet& entities = self(p);
    for (auto at = entities.begin(); at != entities.end();) {
      if (keep(kelvra_reflect::as_partial_reflect(*at))) {
        ++at;
      } else {
        // The iterator moves on before the erase, which invalidates only the position of the
        // removed element. Erasing first and then incrementing would step from an element that no
        // longer exists.
        entities.erase(at++);
      }
    }
  }
  static DynamicSet to_dynamic_set(const void* p) {
    return kelvra_reflect::set_to_dynamic_set(as_set_ref(p));
  }
  // Accepts anything that converts to an Entity, whereas get, remove and contains need an actual
  // Entity. Returns false when the entity was already present, and panics when the value does not
  // convert.
  static bool insert_boxed(void* p, PartialReflectBox value) {
    auto entity = kelvra_reflect::take_from_reflect<Entity>(std::move(value));
    if (!entity) {
      // A failed conversion gives the value back as its error, which is how the message can name
      // its type.
      platform::base::panic("Attempted to insert invalid value of type " +
                            std::string(entity.error().as_ref().type_path()) + ".");
    }
    return self(p).insert(*entity).second;
  }
  static bool remove(void* p, PartialReflectRef value) {
    const Entity* entity = entity_of(value);
    // False covers both a probe that is not an entity and an entity the set does not hold.
    return entity != nullptr && self(p).erase(*entity) > 0;
  }
  static bool contains(const void* p, PartialReflectRef value) {
    const Entity* entity = entity_of(value);
    return entity != nullptr && self(p).contains(*entity);
  }
};

// Shares the partial table with SET_TABLE, so a value seen as a set and the same value seen as
// plain reflected data use the same functions.
constexpr SetTable EntitySetOps::KIND{
    .partial = &entity_reflect::SET_TABLE.partial,
    .get = &EntitySetOps::get,
    .len = &EntitySetOps::len,
    .is_empty = &EntitySetOps::is_empty,
    .iter = &EntitySetOps::iter,
    .drain = &EntitySetOps::drain,
    .retain = &EntitySetOps::retain,
    .to_dynamic_set = &EntitySetOps::to_dynamic_set,
    .insert_boxed = &EntitySetOps::insert_boxed,
    .remove = &EntitySetOps::remove,
    .contains = &EntitySetOps::contains,
};

// EntityHashSet: a tuple struct whose one field, at index 0, is its set.
// EntityHashSet: a tuple struct whose one field is the set it derives from.
struct HashSetDesc {
  using Type = EntityHashSet;
  using Inner = EntitySet;
  // Tells the shared wrapper operations which table belongs to the type and how to reach the
  // wrapped set.
  static constexpr const ReflectTable& TABLE = entity_reflect::HASH_SET_TABLE;
  // EntityHashSet derives from EntitySet, so both overloads just convert to the base class. They
  // refer to the same object, and changes made through the second are changes to the wrapper.
  static const EntitySet& inner(const EntityHashSet& value) { return value; }
  static EntitySet& inner(EntityHashSet& value) { return value; }
};
using HashSetOps = kelvra_reflect::WrapperTupleStructOps<HashSetDesc>;

// Filled by hash_set_type_info on its first call.
constinit kelvra_reflect::OnceCell<TypeInfo> HASH_SET_INFO{};

}  // namespace kelvra_ecs::reflect::entity_sets_detail

namespace kelvra_ecs::reflect::entity_reflect {

// The operations refer to this table by address before it is defined here, and it is built from
// them. Both tables are constants, so no start-up order is involved.
constexpr kelvra_reflect::ReflectTable SET_TABLE =
    kelvra_reflect::make_reflect_table<entity_sets_detail::EntitySetOps>();
constexpr kelvra_reflect::ReflectTable HASH_SET_TABLE =
    kelvra_reflect::make_reflect_table<entity_sets_detail::HashSetOps>();

// One type parameter "V", the entity; the hasher is not a parameter.
const kelvra_reflect::TypeInfo& set_type_info() {
  using namespace kelvra_reflect;
  // The tag type, which is never defined, keeps this type's information apart from that of other
  // generic types.
  return generic_type_info<entity_sets_detail::EntitySetInfoDefinition, EntitySet>([] {
    return TypeInfo(SetInfo::of<EntitySet, Entity>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<Entity>("V")}}));
  });
}

const kelvra_reflect::TypeInfo& hash_set_type_info() {
  // The lambda runs when the cell is still empty; later calls return the stored object. The single
  // unnamed field at index 0 matches the one hash_set_from_reflect reads.
  return entity_sets_detail::HASH_SET_INFO.get_or_init([] {
    const kelvra_reflect::UnnamedField fields[] = {kelvra_reflect::UnnamedField::of<EntitySet>(0)};
    return kelvra_reflect::TypeInfo(kelvra_reflect::TupleStructInfo::of<EntityHashSet>(fields));
  });
}

// A set of every value of a set, each of which must be an entity.
std::optional<EntitySet> set_from_reflect(kelvra_reflect::PartialReflectRef value) {
  // Any reflected set is accepted, including a dynamic one. An empty source gives an empty set,
  // which differs from the empty optional returned for a value that is not a set.
  std::optional<kelvra_reflect::SetRef> from = kelvra_reflect::as_set(value);
  if (!from) return std::nullopt;
  EntitySet out;
  out.reserve(from->len());
  kelvra_reflect::SetIter values = from->iter();
  while (std::optional<kelvra_reflect::PartialReflectRef> element = values.next()) {
    // Converts rather than downcasts, so elements need not be real entities as they must for
    // entity_of. One element that does not convert discards the whole result, and elements that
    // convert to the same entity are stored once.
    std::optional<Entity> entity = kelvra_reflect::FromReflect<Entity>::from_reflect(*element);
    if (!entity) return std::nullopt;
    out.insert(*entity);
  }
  return out;
}

// From a tuple struct whose field 0 converts into a set; later fields are not looked at.
std::optional<EntityHashSet> hash_set_from_reflect(kelvra_reflect::PartialReflectRef value) {
  // A tuple struct holding a set and a number converts from the set alone, while one without
  // fields fails at the missing field 0.
  std::optional<kelvra_reflect::TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<kelvra_reflect::PartialReflectRef> field = from->field(0);
  if (!field) return std::nullopt;
  std::optional<EntitySet> set = set_from_reflect(*field);
  if (!set) return std::nullopt;
  EntityHashSet out;
  // Assigns the base part of the wrapper, which is the set itself. Moving hands over the entities
  // already gathered instead of copying them again.
  static_cast<EntitySet&>(out) = std::move(*set);
  return out;
}

}  // namespace kelvra_ecs::reflect::entity_reflect
