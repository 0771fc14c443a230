/*
 * Checks how the visibility components behave when they are handled through reflection instead of
 * their own types. Small builders make dynamic enums, tuple structs, lists and structs, which the
 * tests convert, apply as patches, compare and insert into a world. Three patterns emerge:
 * Visibility is matched by variant name, the flags and VisibilityClass expose one field, and the
 * list-holding types appear as structs without fields. Later tests cover registration, the
 * start-up list, the component records and scene text. Conversion may fall back to a default,
 * try_apply reports a mismatch as an error, and apply panics on it.
 */
#include "kelvra_camera/visibility/reflect.hpp"

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace visibility_reflect_test {

using kelvra_camera::visibility::CascadesVisibleEntities;
using kelvra_camera::visibility::CubemapVisibleEntities;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::NoFrustumCulling;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibilityClass;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_camera::visibility::VisibleMeshEntities;
using ClassId = kelvra_ecs::TypeId;
using kelvra_ecs::Entity;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;

// The source carries a name and no payload. No variant index is passed, so tests using this helper
// depend on the name.
DynamicEnum unit_enum(std::string_view name) { return DynamicEnum(name, kelvra_reflect::DynamicVariant()); }

// A dynamic enum of `name` and variant index `index` with one tuple field.
DynamicEnum tuple_enum(std::string_view name, std::size_t index) {
  // The payload is deliberately at odds with Visibility, whose variants have no fields, so a
  // reader that looked at it would have something to trip over.
  DynamicTuple tuple;
  tuple.insert_boxed(kelvra_reflect::partial_reflect_box(1U));
  DynamicEnum out;
  // Index and name are set independently and may contradict each other, which the tests use to see
  // which of the two wins.
  out.set_variant_with_index(index, name, kelvra_reflect::DynamicVariant(std::move(tuple)));
  return out;
}

// A dynamic tuple struct of the given fields.
template <class... Fields>
DynamicTupleStruct tuple_of(Fields... fields) {
  // Fields are inserted from left to right, so the first argument becomes field 0, the one the
  // flags and the class list read.
  DynamicTupleStruct out;
  (out.insert(std::move(fields)), ...);
  return out;
}

// A dynamic list of the given elements.
template <class... Elements>
kelvra_reflect::DynamicList list_of(Elements... elements) {
  // Elements keep their argument order and may have different types. Sources with one wrong
  // element are built this way.
  kelvra_reflect::DynamicList out;
  (out.push(std::move(elements)), ...);
  return out;
}

// A dynamic tuple struct whose one field is a dynamic list of the given elements.
template <class... Elements>
DynamicTupleStruct class_source(Elements... elements) {
  DynamicTupleStruct out;
  // The list is boxed as a reflected value to become field 0, the shape in which VisibilityClass
  // shows its own list.
  out.insert_boxed(kelvra_reflect::partial_reflect_box(list_of(std::move(elements)...)));
  return out;
}

VisibilityClass classes_of(std::initializer_list<std::size_t> ids) {
  VisibilityClass out;
  // Identities are pushed in the given order and duplicates stay: {3, 3} gives two entries.
  for (std::size_t id : ids) out.push(ClassId{id});
  return out;
}

VisibleEntities two_classes() {
  VisibleEntities visible;
  // Asking for a class that is not there yet creates it with an empty list. Class 3 ends up with
  // entities 5 and 6, while class 4 is present but empty, so comparisons also notice a lost empty
  // entry.
  visible.get_mut(ClassId{3}).push_back(Entity::from_index(5));
  visible.get_mut(ClassId{3}).push_back(Entity::from_index(6));
  (void)visible.get_mut(ClassId{4});
  return visible;
}

// A struct source naming the field that reflection does not show.
DynamicStruct with_classes() {
  DynamicStruct out;
  // The value is a plain number and not a map of lists, so these tests pass only while the field
  // is ignored.
  out.insert("entities", 1U);
  return out;
}

// Maps every entity to one fixed id and counts the requests.
struct CountingMapper final : kelvra_ecs::EntityMapper {
  // Tests read this counter afterwards; zero shows that no entity was offered for mapping.
  int asked = 0;
  Entity get_mapped(Entity) override {
    ++asked;
    // Index 99 does not occur in two_classes(), so a remapped entity would also show up as a
    // changed value.
    return Entity::from_index(99);
  }
  void set_mapped(Entity, Entity) override {}
};

std::string failure(std::string_view debug) {
  // The result is compared for full equality, so the prefix, the separator and the debug form of
  // the error must match character for character.
  return std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " + std::string(debug);
}

}  // namespace visibility_reflect_test

using namespace visibility_reflect_test;

TEST(VisibilityReflect, ApplyGoesByTheVariantNameAlone) {
  struct Case {
    const char* source;
    Visibility::Value expected;
  };
  for (const Case& c : std::vector<Case>{{"Hidden", Visibility::Hidden},
                                         {"Inherited", Visibility::Inherited},
                                         {"Visible", Visibility::Visible}}) {
    Visibility value = Visibility::Visible;
    ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(unit_enum(c.source).as_partial())) << c.source;
    EXPECT_EQ(value, c.expected) << c.source;
  }
  // The variant index and the payload of the source are not read.
  Visibility value = Visibility::Inherited;
  // "Visible" has index 2 but is sent with index 0, which belongs to Inherited. The value starts
  // as Inherited, so following the index would leave it unchanged; the next source claims index 1,
  // Hidden, in the same way.
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(tuple_enum("Visible", 0).as_partial()));
  EXPECT_EQ(value, Visibility::Visible);
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(tuple_enum("Visible", 1).as_partial()));
  EXPECT_EQ(value, Visibility::Visible);

  // Names are exact: letter case counts, and the value stays on failure.
  for (std::string_view unknown : {"hidden", "VISIBLE", "Shown", ""}) {
    // The error carries the full path of the enum and the rejected name, which is enough to find
    // the bad entry in the source data.
    const auto error = error_as<ApplyError::UnknownVariant>(
        as_partial_reflect_mut(value).try_apply(unit_enum(unknown).as_partial()));
    EXPECT_EQ(error.enum_name, "kelvra_camera::visibility::Visibility");
    EXPECT_EQ(error.variant_name, unknown);
    EXPECT_EQ(value, Visibility::Visible);
  }
  // A struct has no variant name to look up, so the failure is reported as a mismatch of kinds,
  // and the value again stays as it was.
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(value).try_apply(DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  EXPECT_EQ(value, Visibility::Visible);

  // apply takes the same path as try_apply but turns the error into a panic, with the error's
  // debug form after the common prefix.
  EXPECT_EQ(
      panic_text([&] { as_partial_reflect_mut(value).apply(unit_enum("Gone").as_partial()); }),
      failure(
          "UnknownVariant { enum_name: \"kelvra_camera::visibility::Visibility\", variant_name: \"Gone\" }"));
}

TEST(VisibilityReflect, FromReflectReadsOnlyTheName) {
  // As with applying, index 0 loses to the name: the result is Visible and not Inherited.
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(tuple_enum("Visible", 0).as_partial()),
            std::optional(Visibility(Visibility::Visible)));
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(unit_enum("Hidden").as_partial()),
            std::optional(Visibility(Visibility::Hidden)));
  // A wrong kind gives no value, and so does an unknown name below. There is no fallback to the
  // default here, in contrast to the flags and the class list, which default on an unusable field
  // 0.
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(as_partial_reflect(2U)), std::nullopt);
  EXPECT_FALSE(FromReflect<Visibility>::from_reflect(unit_enum("inherited").as_partial()).has_value());
}

TEST(VisibilityReflect, OwnEqualityGenericHashDebugAndPaths) {
  const Visibility hidden = Visibility::Hidden;
  // The default is Inherited, as the debug text further down confirms.
  const Visibility inherited;
  const auto ref = as_partial_reflect(hidden);
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(Visibility(Visibility::Hidden))), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(inherited)), std::optional(false));
  // A dynamic copy is no concrete value, so it never compares equal.
  EXPECT_EQ(ref.reflect_partial_eq(ref.to_dynamic().as_ref()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(1U)), std::optional(false));

  // Equal values must hash alike. The two following checks also expect Hidden to hash differently
  // from the other two variants.
  ASSERT_TRUE(ref.reflect_hash().has_value());
  EXPECT_EQ(ref.reflect_hash(), as_partial_reflect(Visibility(Visibility::Hidden)).reflect_hash());
  EXPECT_NE(ref.reflect_hash(), as_partial_reflect(inherited).reflect_hash());
  EXPECT_NE(ref.reflect_hash(), as_partial_reflect(Visibility(Visibility::Visible)).reflect_hash());

  EXPECT_EQ(debug_of(ref), "Hidden");
  EXPECT_EQ(debug_of(as_partial_reflect(inherited)), "Inherited");
  // The enum view is optional and is empty for a value that is not an enum, so it is tested before
  // it is used.
  const auto as_enum = kelvra_reflect::as_enum(as_partial_reflect(inherited));
  ASSERT_TRUE(as_enum.has_value());
  EXPECT_EQ(as_enum->variant_path(), "kelvra_camera::visibility::Visibility::Inherited");
  EXPECT_EQ(kelvra_reflect::as_enum(ref)->variant_path(), "kelvra_camera::visibility::Visibility::Hidden");
  // The variants are units, so there are no fields, and asking for field 0 gives an empty result
  // instead of failing.
  EXPECT_EQ(as_enum->field_len(), 0U);
  EXPECT_FALSE(as_enum->field_at(0).has_value());
  EXPECT_TRUE(as_enum->is_variant(kelvra_reflect::VariantShape::Unit));
  EXPECT_FALSE(as_enum->is_variant(kelvra_reflect::VariantShape::Tuple));

  // The dynamic copy keeps the name, the index and a link to the type it stands for. It still
  // compares unequal to the original, because equality wants a concrete Visibility.
  const DynamicEnum dynamic = kelvra_reflect::as_enum(ref)->to_dynamic_enum();
  EXPECT_EQ(dynamic.variant_name(), "Hidden");
  EXPECT_EQ(dynamic.variant_index(), 1U);
  ASSERT_NE(dynamic.represented_type(), nullptr);
  EXPECT_EQ(dynamic.represented_type()->type_id(), type_id_of<Visibility>());

  // The pieces fit together: the module path, "::" and the identifier give the full path, and the
  // crate name is its first segment.
  EXPECT_EQ(ref.type_path(), "kelvra_camera::visibility::Visibility");
  EXPECT_EQ(ref.short_type_path(), "Visibility");
  EXPECT_EQ(ref.type_ident(), std::optional<std::string_view>("Visibility"));
  EXPECT_EQ(ref.module_path(), std::optional<std::string_view>("kelvra_camera::visibility"));
  EXPECT_EQ(ref.crate_name(), std::optional<std::string_view>("kelvra_camera"));

  const kelvra_reflect::EnumInfo* info = kelvra_reflect::Typed<Visibility>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  // This order fixes the variant indices: Inherited is 0, Hidden 1 and Visible 2. Reordering the
  // variants would shift the indices stated in this file, even though sources are matched by name.
  EXPECT_EQ(info->variant_names(), (std::vector<std::string_view>{"Inherited", "Hidden", "Visible"}));
  EXPECT_EQ(info->index_of("Visible"), std::optional<std::size_t>(2));

  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(clone->as_partial()), std::optional(hidden));
  Visibility target;
  // set replaces the whole value and needs a box of the same concrete type. The box with
  // VisibleEntities below is refused and reported through the return value.
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(hidden)));
  EXPECT_EQ(target, Visibility::Hidden);
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(VisibleEntities{})));
}

namespace visibility_reflect_test {

// The two flags behave alike; only their names differ.
template <class Flag>
void check_flag(std::string_view name) {
  // Both flags run through the same lines, so the trace tells which of them a failure belongs to.
  SCOPED_TRACE(name);
  // Built from any tuple struct: field 0 when it is a bool, false otherwise.
  EXPECT_EQ(FromReflect<Flag>::from_reflect(DynamicTupleStruct().as_partial()), std::optional(Flag{false}));
  // An integer does not count as true: 7 in field 0 is not a bool, and the result is false.
  EXPECT_EQ(FromReflect<Flag>::from_reflect(tuple_of(7).as_partial()), std::optional(Flag{false}));
  EXPECT_EQ(FromReflect<Flag>::from_reflect(tuple_of(true, 1U).as_partial()), std::optional(Flag{true}));
  EXPECT_EQ(FromReflect<Flag>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  // A bare bool is not enough. Without the tuple struct around it there is no value, not even the
  // default.
  EXPECT_EQ(FromReflect<Flag>::from_reflect(as_partial_reflect(true)), std::nullopt);

  Flag flag{false};
  // The second field is false, so the flag would end up false if a later field could override
  // field 0.
  ASSERT_TRUE(as_partial_reflect_mut(flag).try_apply(tuple_of(true, false).as_partial()));
  EXPECT_TRUE(flag.value);
  // Applying a source without field 0 changes nothing, so the flag stays true. Converting the same
  // empty source gives false, because a conversion starts from the default and a patch starts from
  // the current value.
  ASSERT_TRUE(as_partial_reflect_mut(flag).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_TRUE(flag.value);
  // Patching is stricter than converting: an integer in field 0 is an error here, where conversion
  // fell back to false.
  const auto types =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(flag).try_apply(tuple_of(0).as_partial()));
  EXPECT_EQ(types.from_type, "i32");
  EXPECT_EQ(types.to_type, "bool");
  EXPECT_EQ(
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(flag).try_apply(as_partial_reflect(false)))
          .to_kind,
      ReflectKind::TupleStruct);
  // Neither of the two failed patches touched the flag.
  EXPECT_TRUE(flag.value);

  const auto ref = as_partial_reflect(flag);
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(Flag{true})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(Flag{false})), std::optional(false));
  // Equality needs the concrete flag type on the other side. A dynamic copy, or a hand-built tuple
  // struct that also holds true, is unequal.
  EXPECT_EQ(ref.reflect_partial_eq(ref.to_dynamic().as_ref()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(tuple_of(true).as_partial()), std::optional(false));
  // The flags offer no reflected hash, unlike Visibility.
  EXPECT_FALSE(ref.reflect_hash().has_value());
  EXPECT_EQ(debug_of(ref), std::string(name) + "(true)");
  EXPECT_EQ(ref.type_path(), "kelvra_camera::visibility::" + std::string(name));

  const auto fields = kelvra_reflect::as_tuple_struct(ref);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->field_len(), 1U);
  // Index 1 is one past the single field and gives an empty result.
  EXPECT_FALSE(fields->field(1).has_value());
  const DynamicTupleStruct dynamic = fields->to_dynamic_tuple_struct();
  ASSERT_EQ(dynamic.field_len(), 1U);
  EXPECT_EQ(dynamic.field(0)->reflect_partial_eq(as_partial_reflect(true)), std::optional(true));
  ASSERT_NE(dynamic.represented_type(), nullptr);
  // The copy remembers which flag it stands for, which its one bool alone could not tell.
  EXPECT_EQ(dynamic.represented_type()->type_id(), type_id_of<Flag>());
  const kelvra_reflect::TupleStructInfo* info = kelvra_reflect::Typed<Flag>::type_info().as_tuple_struct();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 1U);
  EXPECT_EQ(info->field_at(0)->type_path(), "bool");
}

}  // namespace visibility_reflect_test

TEST(VisibilityFlagsReflect, AreTupleStructsOfOneBool) {
  check_flag<InheritedVisibility>("InheritedVisibility");
  check_flag<ViewVisibility>("ViewVisibility");
  // Same bool, different types: unequal.
  EXPECT_EQ(as_partial_reflect(InheritedVisibility{true})
                .reflect_partial_eq(as_partial_reflect(ViewVisibility{true})),
            std::optional(false));
}

TEST(VisibilityClassReflect, IsATupleStructOfAClassList) {
  // The list is not a set: the repeated identity is kept.
  EXPECT_EQ(FromReflect<VisibilityClass>::from_reflect(class_source(ClassId{3}, ClassId{3}).as_partial()),
            std::optional(classes_of({3, 3})));
  // Field 0 must be a list of identities; anything less gives an empty class.
  EXPECT_EQ(FromReflect<VisibilityClass>::from_reflect(class_source(ClassId{3}, 4U).as_partial()),
            std::optional(VisibilityClass{}));
  EXPECT_EQ(FromReflect<VisibilityClass>::from_reflect(tuple_of(3U).as_partial()),
            std::optional(VisibilityClass{}));
  EXPECT_EQ(FromReflect<VisibilityClass>::from_reflect(DynamicTupleStruct().as_partial()),
            std::optional(VisibilityClass{}));
  EXPECT_EQ(FromReflect<VisibilityClass>::from_reflect(DynamicStruct().as_partial()), std::nullopt);

  // A shorter list patches in place and keeps the rest; a longer one appends.
  VisibilityClass classes = classes_of({1, 2, 3});
  // Patching goes by position: {1, 2, 3} takes 7 at index 0 and keeps 2 and 3.
  ASSERT_TRUE(as_partial_reflect_mut(classes).try_apply(class_source(ClassId{7}).as_partial()));
  EXPECT_EQ(classes, classes_of({7, 2, 3}));
  // Three positions are overwritten and the fourth identity, 10, is appended, giving {7, 8, 9,
  // 10}.
  ASSERT_TRUE(as_partial_reflect_mut(classes).try_apply(
      class_source(ClassId{7}, ClassId{8}, ClassId{9}, ClassId{10}).as_partial()));
  EXPECT_EQ(classes, classes_of({7, 8, 9, 10}));
  // The target kind or type in the error shows the level at which the source failed: the identity
  // type for a wrong element, List for a field 0 that is no list, and TupleStruct for the outer
  // value.
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(
                as_partial_reflect_mut(classes).try_apply(class_source(5U).as_partial()))
                .to_type,
            "kelvra_ecs::type_id::TypeId");
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(classes).try_apply(tuple_of(5U).as_partial()))
                .to_kind,
            ReflectKind::List);
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(classes).try_apply(DynamicStruct().as_partial()))
                .to_kind,
            ReflectKind::TupleStruct);
  // The source's second element lies beyond the end of this one-entry list, so it takes the append
  // path. A wrong type there panics even through try_apply, whereas a wrong type at an existing
  // position is returned as an error. A separate value is used so that the check on classes below
  // stays meaningful.
  VisibilityClass one = classes_of({1});
  EXPECT_EQ(panic_text([&] {
              (void)as_partial_reflect_mut(one).try_apply(class_source(ClassId{1}, 2U).as_partial());
            }),
            "Attempted to push invalid value of type u32.");
  // The three refused patches above left the list as it was.
  EXPECT_EQ(classes, classes_of({7, 8, 9, 10}));

  // Any one-field tuple struct holding an equal list is equal.
  const VisibilityClass three_four = classes_of({3, 4});
  const auto ref = as_partial_reflect(three_four);
  // Equality here goes by structure, unlike for the flags: a hand-built source and the dynamic
  // copy are both equal when their lists match.
  EXPECT_EQ(ref.reflect_partial_eq(class_source(ClassId{3}, ClassId{4}).as_partial()), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(ref.to_dynamic().as_ref()), std::optional(true));
  // Order, length and element type all count, as these three unequal sources show.
  EXPECT_EQ(ref.reflect_partial_eq(class_source(ClassId{4}, ClassId{3}).as_partial()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(class_source(ClassId{3}).as_partial()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(class_source(ClassId{3}, 4U).as_partial()), std::optional(false));
  DynamicTupleStruct two_fields = class_source(ClassId{3}, ClassId{4});
  // The first field still matches, but a second field makes the tuple structs differ in length and
  // therefore unequal.
  two_fields.insert(true);
  EXPECT_EQ(ref.reflect_partial_eq(two_fields.as_partial()), std::optional(false));
  EXPECT_FALSE(ref.reflect_hash().has_value());
  // This type prints its full path, where the flags print their short name.
  EXPECT_EQ(debug_of(ref), "kelvra_camera::visibility::VisibilityClass([TypeId(3), TypeId(4)])");

  const DynamicTupleStruct dynamic = kelvra_reflect::as_tuple_struct(ref)->to_dynamic_tuple_struct();
  ASSERT_EQ(dynamic.field_len(), 1U);
  EXPECT_EQ(dynamic.field(0)->reflect_kind(), ReflectKind::List);
  // The copy reaches into the field as well: it holds a dynamic list and no longer the concrete
  // one.
  EXPECT_TRUE(dynamic.field(0)->is_dynamic());
  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // take recovers the concrete value from the box, which works because a reflected clone keeps its
  // type.
  EXPECT_EQ(*kelvra_reflect::take<VisibilityClass>(std::move(*clone)), classes_of({3, 4}));

  const auto& list_type =
      kelvra_reflect::Typed<kelvra_camera::visibility::visibility_reflect::ClassList>::type_info();
  EXPECT_EQ(list_type.type_path(), "platform::base::SmallVector<[kelvra_ecs::type_id::TypeId; 1]>");
  // The type named by the tuple struct's field must be the list type itself, or a lookup by path
  // from the field would miss its registration.
  EXPECT_EQ(kelvra_reflect::Typed<VisibilityClass>::type_info().as_tuple_struct()->field_at(0)->type_path(),
            list_type.type_path());
}

namespace visibility_reflect_test {

// The five types whose lists reflection does not show: empty structs to reflection.
template <class T>
void check_list_struct(const T& sample, std::string_view debug) {
  // The path comes from the type, so a failure in this shared check names the type under test
  // without an extra argument.
  const std::string_view path = kelvra_reflect::TypePath<T>::type_path();
  SCOPED_TRACE(path);
  const auto ref = as_partial_reflect(sample);
  const kelvra_reflect::StructInfo* info = kelvra_reflect::Typed<T>::type_info().as_struct();
  ASSERT_NE(info, nullptr);
  // No field names are exposed, so the view below has length 0 and gives nothing for index 0,
  // neither a value nor a name.
  EXPECT_TRUE(info->field_names().empty());
  const auto fields = kelvra_reflect::as_struct(ref);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->field_len(), 0U);
  EXPECT_FALSE(fields->field_at(0).has_value());
  EXPECT_FALSE(fields->name_at(0).has_value());

  DynamicStruct with_field;
  with_field.insert("entities", 1U);
  // The number under "entities" is ignored and the result is a default value. Since any struct
  // will do as a source, a successful conversion says nothing about the data in it.
  EXPECT_EQ(FromReflect<T>::from_reflect(with_field.as_partial()), std::optional(T{}));
  EXPECT_EQ(FromReflect<T>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);

  // Equal to any value of the five and to an empty struct, whatever the lists; not to a struct with a field.
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(T{})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(NoFrustumCulling{})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(CascadesVisibleEntities{})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
  // The length decides: one field against none makes them unequal.
  EXPECT_EQ(ref.reflect_partial_eq(with_field.as_partial()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(DynamicTupleStruct().as_partial()), std::optional(false));
  EXPECT_FALSE(ref.reflect_hash().has_value());

  // A clone keeps the lists; the dynamic form is an empty struct that stands for the type.
  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // This uses the type's own ==, because reflected equality would pass even for a clone that had
  // lost its lists.
  EXPECT_EQ(*kelvra_reflect::take<T>(std::move(*clone)), sample);
  const PartialReflectBox dynamic = ref.to_dynamic();
  ASSERT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(kelvra_reflect::as_struct(dynamic.as_ref())->field_len(), 0U);
  // With no fields in the copy, the represented type is what still links it to T.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_id(), type_id_of<T>());

  T target = sample;
  // The patch succeeds without effect: the source is a struct, so the kind fits, but no field of
  // it has a counterpart in the target.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(with_field.as_partial()));
  EXPECT_EQ(target, sample);
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(target).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  EXPECT_EQ(target, sample);

  // The expected text is passed in because the types differ in what they print: some show their
  // lists, others just a name or path.
  EXPECT_EQ(debug_of(ref), debug);
}

}  // namespace visibility_reflect_test

TEST(VisibleListsReflect, ShowNoFieldsButCloneTheirLists) {
  // The debug text does show the lists that reflection hides. An entity made from index 5 prints
  // as 5v0, and class 4 appears with its empty list.
  check_list_struct(two_classes(), "VisibleEntities { entities: {TypeId(3): [5v0, 6v0], TypeId(4): []} }");
  VisibleMeshEntities mesh;
  // The entities are out of order on purpose: the text keeps 2 before 1, so the list is not
  // sorted.
  mesh.entities = {Entity::from_index(2), Entity::from_index(1)};
  check_list_struct(mesh, "VisibleMeshEntities { entities: [2v0, 1v0] }");
  CubemapVisibleEntities cubemap;
  // The cubemap holds six lists and index 5 is the last. The five before it stay empty and are
  // still printed.
  cubemap.get_mut(5) = mesh;
  check_list_struct(
      cubemap,
      "CubemapVisibleEntities { data: [VisibleMeshEntities { entities: [] }, VisibleMeshEntities { "
      "entities: [] }, VisibleMeshEntities { entities: [] }, VisibleMeshEntities { entities: [] }, "
      "VisibleMeshEntities { entities: [] }, VisibleMeshEntities { entities: [2v0, 1v0] }] }");
  CascadesVisibleEntities cascades;
  // Here an entity maps to a row of lists, one filled and one empty. The debug text below gives
  // just the type path, so this content is visible through the clone check alone.
  cascades.entities[Entity::from_index(8)] = {mesh, VisibleMeshEntities{}};
  check_list_struct(cascades, "kelvra_camera::visibility::CascadesVisibleEntities");
  check_list_struct(NoFrustumCulling{}, "NoFrustumCulling");
  EXPECT_EQ(debug_of(as_partial_reflect(VisibleEntities{})), "VisibleEntities { entities: {} }");
}

TEST(VisibilityTypesReflect, StartUpRegistersEachWithFourRecords) {
  // Nothing is registered by hand, so a type that is missing from the start-up registrations shows
  // up as a null entry below.
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  struct Row {
    kelvra_reflect::TypeId id;
    std::string_view ident;
  };
  for (const Row& row : std::vector<Row>{
           {type_id_of<Visibility>(), "Visibility"},
           {type_id_of<InheritedVisibility>(), "InheritedVisibility"},
           {type_id_of<ViewVisibility>(), "ViewVisibility"},
           {type_id_of<VisibilityClass>(), "VisibilityClass"},
           {type_id_of<VisibleEntities>(), "VisibleEntities"},
           {type_id_of<NoFrustumCulling>(), "NoFrustumCulling"},
           {type_id_of<VisibleMeshEntities>(), "VisibleMeshEntities"},
           {type_id_of<CubemapVisibleEntities>(), "CubemapVisibleEntities"},
           {type_id_of<CascadesVisibleEntities>(), "CascadesVisibleEntities"},
       }) {
    SCOPED_TRACE(row.ident);
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.id);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_path(), "kelvra_camera::visibility::" + std::string(row.ident));
    EXPECT_EQ(registration->short_type_path(), row.ident);
    // Looking up by short path must lead to the very same registration, which requires that no
    // other registered type shares the short name.
    EXPECT_EQ(registry->get_with_short_type_path(row.ident), registration);
    // The count rules out further records; the four checks after it name the expected ones.
    EXPECT_EQ(registration->len(), 4U);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  }
  // The default record hands back a boxed value, which is converted to the concrete type before it
  // is compared.
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(registry->get(type_id_of<Visibility>())
                                                      ->data<kelvra_reflect::ReflectDefault>()
                                                      ->create_default()
                                                      .as_partial()),
            std::optional(Visibility{}));
  const auto& flag_default =
      *registry->get(type_id_of<ViewVisibility>())->data<kelvra_reflect::ReflectDefault>();
  EXPECT_EQ(FromReflect<ViewVisibility>::from_reflect(flag_default.create_default().as_partial()),
            std::optional(ViewVisibility{false}));
  // Registering a type again must not add entries. VisibilityClass is included because it also
  // brings in the types of its field.
  const std::size_t before = registry->len();
  registry->register_type<Visibility>();
  registry->register_type<VisibilityClass>();
  registry->register_type<CascadesVisibleEntities>();
  EXPECT_EQ(registry->len(), before);
}

// Each type registers what its fields need and nothing more.
TEST(VisibilityTypesReflect, RegistrationBringsTheFieldTypes) {
  struct Case {
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*register_fn)(kelvra_reflect::TypeRegistry&);
    std::vector<std::string_view> brought;
  };
  for (const Case& c : std::vector<Case>{
           {[](kelvra_reflect::TypeRegistry& r) { r.register_type<Visibility>(); }, {}},
           {[](kelvra_reflect::TypeRegistry& r) { r.register_type<InheritedVisibility>(); }, {}},
           {[](kelvra_reflect::TypeRegistry& r) { r.register_type<ViewVisibility>(); }, {}},
           {[](kelvra_reflect::TypeRegistry& r) { r.register_type<VisibleEntities>(); }, {}},
           {[](kelvra_reflect::TypeRegistry& r) { r.register_type<CubemapVisibleEntities>(); }, {}},
           {[](kelvra_reflect::TypeRegistry& r) { r.register_type<VisibilityClass>(); },
            {"platform::base::SmallVector<[kelvra_ecs::type_id::TypeId; 1]>", "kelvra_ecs::type_id::TypeId"}},
       }) {
    kelvra_reflect::TypeRegistry registry;
    // A new registry is not empty: bool, for one, is already there, so the flags bring nothing new
    // for their field. The expected size is therefore counted from this starting value.
    const std::size_t primitives = registry.len();
    ASSERT_NE(registry.get<bool>(), nullptr);
    c.register_fn(registry);
    // The 1 is the type itself. VisibilityClass adds its list type and the identity type, so it
    // grows the registry by 3; the list-holding types grow it by 1, because reflection does not
    // see their lists.
    EXPECT_EQ(registry.len(), primitives + 1 + c.brought.size());
    for (std::string_view path : c.brought) EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
}

// The start-up nodes sit next to each other on the list, which is walked from the last one pushed.
TEST(VisibilityTypesReflect, StartUpNodesArePushedInDeclarationOrder) {
  using kelvra_reflect::AUTOMATIC_REGISTRATION;
  // The order in this table is what the test pins down. Adding a type in the middle or moving one
  // means updating it to match.
  const std::vector<const kelvra_reflect::AutomaticReflectRegistrations*> pushed = {
      &AUTOMATIC_REGISTRATION<Visibility>,
      &AUTOMATIC_REGISTRATION<VisibilityClass>,
      &AUTOMATIC_REGISTRATION<ViewVisibility>,
      &AUTOMATIC_REGISTRATION<NoFrustumCulling>,
      &AUTOMATIC_REGISTRATION<VisibleEntities>,
      &AUTOMATIC_REGISTRATION<VisibleMeshEntities>,
      &AUTOMATIC_REGISTRATION<CubemapVisibleEntities>,
      &AUTOMATIC_REGISTRATION<CascadesVisibleEntities>,
      &AUTOMATIC_REGISTRATION<InheritedVisibility>,
  };
  std::vector<const kelvra_reflect::AutomaticReflectRegistrations*> walked;
  for (const auto* node = kelvra_reflect::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    // Collecting starts at InheritedVisibility, the last one pushed and so the first one met, and
    // then takes the following nodes until nine are held. Nodes are not filtered, so a foreign one
    // in between would end up in the result and fail the comparison. Nodes before and after the
    // run are passed over.
    if (!walked.empty() && walked.size() < pushed.size()) {
      walked.push_back(node->value);
    } else if (walked.empty() && node->value == pushed.back()) {
      walked.push_back(node->value);
    }
  }
  // Walking from the head meets the newest node first, so the expected sequence is the table
  // reversed.
  EXPECT_EQ(walked, std::vector(pushed.rbegin(), pushed.rend()));
}

TEST(VisibilityTypesReflect, ComponentFunctionsBuildApplyAndStop) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  const auto record = [&](kelvra_reflect::TypeId id) -> const kelvra_ecs::reflect::ReflectComponent& {
    // The result is dereferenced without a check, so the type must be registered first. The
    // records are used by reference, and the registry has to outlive them.
    return *registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(id);
  };
  const auto& visibility = record(type_id_of<Visibility>());
  const auto& view = record(type_id_of<ViewVisibility>());
  const auto& lists = record(type_id_of<VisibleEntities>());

  // A reflected `Visibility` brings the two flags, false, and keeps flags the entity has.
  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  // One insert creates three components: the Visibility named in the source and the two flags it
  // requires, which start as false.
  visibility.insert(entity, unit_enum("Hidden").as_partial(), registry);
  ASSERT_NE(entity.get<Visibility>(), nullptr);
  EXPECT_EQ(*entity.get<Visibility>(), Visibility::Hidden);
  ASSERT_NE(entity.get<InheritedVisibility>(), nullptr);
  ASSERT_NE(entity.get<ViewVisibility>(), nullptr);
  EXPECT_EQ(*entity.get<InheritedVisibility>(), InheritedVisibility{false});
  EXPECT_EQ(*entity.get<ViewVisibility>(), ViewVisibility{false});
  // This entity already has a true InheritedVisibility. The insert must keep it and add just the
  // missing ViewVisibility.
  kelvra_ecs::EntityWorldMut shown = world.spawn(InheritedVisibility{true});
  visibility.insert(shown, unit_enum("Visible").as_partial(), registry);
  EXPECT_EQ(*shown.get<InheritedVisibility>(), InheritedVisibility{true});
  EXPECT_EQ(*shown.get<ViewVisibility>(), ViewVisibility{false});

  // An empty tuple struct makes a false flag; a value of the wrong kind falls back on the default
  // and stops where the source is applied to it.
  kelvra_ecs::EntityWorldMut flagged = world.spawn_empty();
  view.insert(flagged, tuple_of(true).as_partial(), registry);
  EXPECT_EQ(*flagged.get<ViewVisibility>(), ViewVisibility{true});
  // Insert builds a new value instead of patching the old one, so a source without field 0 turns
  // the flag from true to false. try_apply with the same source leaves a flag alone.
  view.insert(flagged, DynamicTupleStruct().as_partial(), registry);
  EXPECT_EQ(*flagged.get<ViewVisibility>(), ViewVisibility{false});
  EXPECT_EQ(panic_text([&] { view.insert(flagged, DynamicStruct().as_partial(), registry); }),
            failure("MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }"));
  EXPECT_EQ(panic_text([&] { visibility.insert(entity, DynamicStruct().as_partial(), registry); }),
            failure("MismatchedKinds { from_kind: Struct, to_kind: Enum }"));
  EXPECT_EQ(panic_text([&] { visibility.insert(entity, unit_enum("Shown").as_partial(), registry); }),
            failure("UnknownVariant { enum_name: \"kelvra_camera::visibility::Visibility\", variant_name: "
                    "\"Shown\" }"));
  // The two failed inserts left the earlier component in place.
  EXPECT_EQ(*entity.get<Visibility>(), Visibility::Hidden);

  // apply changes the component that is already there and expects a source that fits; an unknown
  // name or a wrong field type ends in a panic, as below.
  visibility.apply(entity.as_mutable(), unit_enum("Visible").as_partial());
  EXPECT_EQ(*entity.get<Visibility>(), Visibility::Visible);
  EXPECT_EQ(panic_text([&] { visibility.apply(entity.as_mutable(), unit_enum("Shown").as_partial()); }),
            failure("UnknownVariant { enum_name: \"kelvra_camera::visibility::Visibility\", variant_name: "
                    "\"Shown\" }"));
  EXPECT_EQ(panic_text([&] { view.apply(entity.as_mutable(), tuple_of(1U).as_partial()); }),
            failure("MismatchedTypes { from_type: \"u32\", to_type: \"bool\" }"));
  EXPECT_EQ(*entity.get<ViewVisibility>(), ViewVisibility{false});
  // The entity has no VisibleEntities yet, and apply does not create one: it panics with the
  // message for an absent value. apply_or_insert_mapped further down covers the case where the
  // component may be missing.
  EXPECT_EQ(panic_text([&] { lists.apply(entity.as_mutable(), DynamicStruct().as_partial()); }),
            kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE);

  // Entity mapping only checks the type: nothing inside the lists is remapped.
  CountingMapper mapper;
  // Any remapping would replace entities 5 and 6 by 99, so comparing with a fresh two_classes()
  // and reading the counter detect it in two ways.
  VisibleEntities held = two_classes();
  lists.map_entities(kelvra_reflect::as_reflect_mut(held), mapper);
  EXPECT_EQ(held, two_classes());
  EXPECT_EQ(mapper.asked, 0);
  Visibility other;
  // The record belongs to VisibleEntities, so handing it a Visibility fails the type check and
  // panics.
  EXPECT_EQ(panic_text([&] { lists.map_entities(kelvra_reflect::as_reflect_mut(other), mapper); }),
            kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE);
  // Applying onto present lists keeps them; a missing component is built empty; neither maps.
  entity.insert(two_classes());
  // The entity has the lists by now, so this takes the apply path. The source's "entities" field
  // matches nothing in the reflected form, and the lists survive.
  lists.apply_or_insert_mapped(entity, with_classes().as_partial(), registry, mapper,
                               kelvra_ecs::RelationshipHookMode::Run);
  EXPECT_EQ(*entity.get<VisibleEntities>(), two_classes());
  // Without the component, the insert path builds a default value, so the result is present but
  // empty.
  kelvra_ecs::EntityWorldMut bare = world.spawn_empty();
  lists.apply_or_insert_mapped(bare, with_classes().as_partial(), registry, mapper,
                               kelvra_ecs::RelationshipHookMode::Skip);
  ASSERT_NE(bare.get<VisibleEntities>(), nullptr);
  EXPECT_EQ(*bare.get<VisibleEntities>(), VisibleEntities{});
  // The counter is shared by the calls above and is still zero, which covers both paths as well as
  // the direct mapping.
  EXPECT_EQ(mapper.asked, 0);

  // A reflected copy goes through the reflected form, which holds no lists.
  kelvra_ecs::World destination;
  const Entity copied = destination.spawn_empty().id();
  // The source entity holds two classes at this point, yet the copy arrives empty. Code that needs
  // the lists in another world has to copy the concrete component.
  lists.copy(world, destination, entity.id(), copied, registry);
  // Visibility is fully described by its variant name, so its copy keeps the value set earlier.
  visibility.copy(world, destination, entity.id(), copied, registry);
  EXPECT_EQ(*destination.get<VisibleEntities>(copied), VisibleEntities{});
  EXPECT_EQ(*destination.get<Visibility>(copied), Visibility::Visible);
  lists.remove(entity);
  EXPECT_FALSE(entity.contains<VisibleEntities>());
}

// Scene text names the variant of a `Visibility` and the bool of a flag; broken or hostile text is
// an error, never a stop.
TEST(VisibilityTypesReflect, SceneTextReadsValuesAndRefusesHostileInput) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  const auto registration = [&](kelvra_reflect::TypeId id) -> const kelvra_reflect::TypeRegistration& {
    return *registry.get(id);
  };
  // The registration tells the reader which shape to expect, so the same text can be valid for one
  // type and an error for another: "Hidden" reads as a Visibility but not as VisibleEntities.
  const auto read = [&](kelvra_reflect::TypeId id, std::string_view text) {
    return kelvra_reflect::read_reflect_text(text, registration(id), registry);
  };

  // The bare variant name is the whole text form. The result is still a reflected value and has to
  // be converted.
  auto hidden = read(type_id_of<Visibility>(), "Hidden");
  ASSERT_TRUE(hidden.has_value()) << hidden.error().to_string();
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(hidden->as_ref()),
            std::optional(Visibility(Visibility::Hidden)));
  auto flag = read(type_id_of<InheritedVisibility>(), "(true)");
  ASSERT_TRUE(flag.has_value()) << flag.error().to_string();
  EXPECT_EQ(FromReflect<InheritedVisibility>::from_reflect(flag->as_ref()),
            std::optional(InheritedVisibility{true}));
  // An empty list is the text a class list can be read from here; the table below shows that
  // written identities are refused.
  auto no_classes = read(type_id_of<VisibilityClass>(), "([])");
  ASSERT_TRUE(no_classes.has_value()) << no_classes.error().to_string();
  EXPECT_EQ(FromReflect<VisibilityClass>::from_reflect(no_classes->as_ref()),
            std::optional(VisibilityClass{}));
  for (kelvra_reflect::TypeId id :
       {type_id_of<VisibleEntities>(), type_id_of<NoFrustumCulling>(), type_id_of<CubemapVisibleEntities>(),
        type_id_of<CascadesVisibleEntities>()}) {
    auto empty = read(id, "()");
    ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
    // The value read from "()" may be dynamic, so it is compared by structure with an empty
    // struct.
    EXPECT_EQ(empty->as_ref().reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
  }

  // The table below holds views into these three strings, so they must be declared first and
  // outlive the loop.
  const std::string deep(10000, '(');
  const std::string long_name(100000, 'V');
  const std::string many_classes = "([" + std::string(50000, '[') + "])";
  struct Case {
    kelvra_reflect::TypeId id;
    std::vector<std::string_view> texts;
  };
  // The texts fail for different reasons: wrong letter case, a cut-off name, a payload on a unit
  // variant, trailing text, a number or quoted string in place of a name or bool, missing
  // parentheses, or a named field that reflection does not show. The long ones add deep nesting
  // and a name of 100,000 letters.
  for (const Case& c : std::vector<Case>{
           {type_id_of<Visibility>(),
            {"", "hidden", "Hid", "Hidden(", "Hidden(1)", "Visible Visible", "2", "\"Visible\"", deep,
             long_name}},
           {type_id_of<ViewVisibility>(), {"", "(", "(1)", "(true, false", "true", "(\"true\")", deep}},
           // Class identities are process-local and have no text form.
           {type_id_of<VisibilityClass>(), {"([3])", "([TypeId(3)])", "(", "([", many_classes, deep}},
           {type_id_of<VisibleEntities>(), {"(", "(entities: {})", "Hidden", deep}},
           {type_id_of<CubemapVisibleEntities>(), {"(data: [])", "[]"}},
       }) {
    for (std::string_view text : c.texts) {
      // The text is shortened because some inputs are thousands of characters long.
      SCOPED_TRACE(text.substr(0, 24));
      auto result = read(c.id, text);
      // The check has to stop this test on success, since the error is read on the next line and
      // exists only after a failed read.
      ASSERT_FALSE(result.has_value());
      EXPECT_FALSE(result.error().to_string().empty());
    }
  }
}
