// The operation tables of the three opaque entity values: the entity id, its
// row and its generation. They apply, compare, convert and set only against a
// value of exactly their own type and copy on clone; what differs between
// them is what the hash is fed after the type id and the debug form.

#include "kelvra_ecs/reflect/entity.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/reflect.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_ecs::reflect::entity_values_detail {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::ReflectCloneError;
using kelvra_reflect::ReflectHasher;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::ReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::ReflectView;
using kelvra_reflect::ReflectViewMut;
using kelvra_reflect::ReflectViewOwned;
using kelvra_reflect::TypePath;
using kelvra_reflect::u64;

// "PLACEHOLDER" for the placeholder, else "5v1".
struct EntityRules {
  using Value = Entity;
  // A reference can bind to a table that is declared but not yet defined. That breaks a circle:
  // the table at the end of the file is built from IdOps, and IdOps needs the table's address for
  // the boxes it makes.
  static constexpr const ReflectTable& TABLE = entity_reflect::ENTITY_TABLE;

  // Hashing and equality in IdOps both go through bits, so two values that compare equal also feed
  // the hasher the same number.
  static u64 bits(Entity value) { return value.to_u64(); }
  static FmtResult debug(Entity value, Formatter& f) {
    // The placeholder is tested first, since the general form below would print it as an ordinary
    // index and generation pair.
    if (value == PLACEHOLDER) return f.write_str("PLACEHOLDER");
    return f.write_str(std::to_string(value.index()) + "v" + std::to_string(value.generation.value));
  }
};

// "EntityRow(5)": the row index, not the stored form.
struct RowRules {
  using Value = EntityRow;
  static constexpr const ReflectTable& TABLE = entity_reflect::ROW_TABLE;

  // Equality and hash use the stored form while debug prints index(). The number in the debug text
  // is therefore not the one that was hashed.
  static u64 bits(EntityRow value) { return value.stored; }
  static FmtResult debug(EntityRow value, Formatter& f) {
    return f.debug_tuple("EntityRow")
        .field_with(
            [&](Formatter& inner) { return kelvra_reflect::write_debug_unsigned(inner, value.index()); })
        .finish();
  }
};

// "EntityGeneration(1)".
struct GenerationRules {
  using Value = EntityGeneration;
  static constexpr const ReflectTable& TABLE = entity_reflect::GENERATION_TABLE;

  static u64 bits(EntityGeneration value) { return value.value; }
  static FmtResult debug(EntityGeneration value, Formatter& f) {
    return f.debug_tuple("EntityGeneration")
        .field_with(
            [&](Formatter& inner) { return kelvra_reflect::write_debug_unsigned(inner, value.value); })
        .finish();
  }
};

// The operations shared by the three tables. Each void pointer p must point at a live T, because
// self casts it without a check. A Rules type supplies Value, TABLE, bits and debug.
template <class Rules>
struct IdOps : kelvra_reflect::ConcreteBase<typename Rules::Value, IdOps<Rules>> {
  using T = typename Rules::Value;
  using Base = kelvra_reflect::ConcreteBase<T, IdOps<Rules>>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;

  static constexpr const ReflectTable& TABLE = Rules::TABLE;

  // Gives null both when the source has no full reflect view and when its concrete type is not T.
  // The pointer borrows from the source, so it is used only while that source lives.
  static const T* exactly(PartialReflectRef value) {
    std::optional<ReflectRef> reflect = value.try_as_reflect();
    return reflect ? reflect->as_any().template downcast<T>() : nullptr;
  }

  // The target is written only after the type has matched, so a failed apply leaves it unchanged.
  // Applying an EntityRow to an Entity, for instance, ends in the mismatch error.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* value = exactly(source)) {
      self(p) = *value;
      return {};
    }
    // The source's type path goes first and T's own path second; swapping them would turn the
    // message around.
    return platform::base::Unexpected(
        ApplyError::mismatched_types(std::string(source.type_path()), std::string(TypePath<T>::type_path())));
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Opaque; }
  static ReflectView view(const void* p) {
    // The alternative is picked by position, and the three views use the same index, 8. It has to
    // agree with the Opaque kind reported above, so a change to the order of the variant's
    // alternatives must be carried into all three.
    return ReflectView(ReflectView::VariantType(std::in_place_index<8>, as_partial(p)));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<8>, as_partial_mut(p)));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<8>, into_partial(p)));
  }
  // The result is a heap copy of the concrete T under the partial half of the same table, not a
  // separate dynamic form.
  static PartialReflectBox to_dynamic(const void* p) {
    return PartialReflectBox(&TABLE.partial, new T(self(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new T(self(p)));
  }
  // The type id goes in first so that equal numbers of different types give the hasher different
  // input: a row whose stored form is 5 and a generation of 5 both add the number 5 after it.
  static std::optional<u64> reflect_hash(const void* p) {
    ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<T>());
    hasher.write_u64(Rules::bits(self(p)));
    return hasher.finish();
  }
  // A value of another type compares as false, not as an empty optional. The null test must stay
  // on the left, as it guards the dereference on the right.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    const T* value = exactly(other);
    return value != nullptr && Rules::bits(*value) == Rules::bits(self(p));
  }
  static FmtResult debug(const void* p, Formatter& f) { return Rules::debug(self(p), f); }
};

}  // namespace kelvra_ecs::reflect::entity_values_detail

namespace kelvra_ecs::reflect::entity_reflect {

// The three tables are constant initialised, so code that runs during static initialisation can
// already use them.
constexpr kelvra_reflect::ReflectTable ENTITY_TABLE =
    kelvra_reflect::make_reflect_table<entity_values_detail::IdOps<entity_values_detail::EntityRules>>();
constexpr kelvra_reflect::ReflectTable ROW_TABLE =
    kelvra_reflect::make_reflect_table<entity_values_detail::IdOps<entity_values_detail::RowRules>>();
constexpr kelvra_reflect::ReflectTable GENERATION_TABLE =
    kelvra_reflect::make_reflect_table<entity_values_detail::IdOps<entity_values_detail::GenerationRules>>();

}  // namespace kelvra_ecs::reflect::entity_reflect
