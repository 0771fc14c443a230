/*
 * Checks how Disabled, Internal and DefaultQueryFilters behave as reflected values: their type
 * information, conversion, applying, comparison, printing and registration. The two markers are
 * structs without fields, so nearly everything about them depends on the kind of the other value
 * alone. DefaultQueryFilters has the single field "disabling", a list of component ids, and passes
 * most operations on to that list. The helpers turn plain index numbers into real or dynamic
 * filters and back, so the tests can compare simple vectors. The final tests use the registry: one
 * hides an entity by inserting Disabled through its component record, the other looks for the
 * types on the start-up list.
 */
#include "support.hpp"

#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/query/query_state.hpp"
#include "kelvra_ecs/reflect/app_type_registry.hpp"
#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/entity_disabling.hpp"
#include "kelvra_ecs/reflect/resource.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace entity_disabling_reflect_test {

using kelvra_ecs::ComponentId;
using kelvra_ecs::DefaultQueryFilters;
using kelvra_ecs::Disabled;
using kelvra_ecs::Internal;
using kelvra_ecs::reflect::ComponentIdList;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::testing::panic_text;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::TypePath;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u32;
using kelvra_reflect::usize;

DefaultQueryFilters filters_of(std::initializer_list<usize> indices) {
  // Starts from empty() so that the result holds just the indices given and no filter set up by
  // default.
  DefaultQueryFilters filters = DefaultQueryFilters::empty();
  for (const usize index : indices) filters.add_disabling_component(ComponentId{index});
  return filters;
}

std::vector<usize> indices_of(const DefaultQueryFilters& filters) {
  // Keeps the order of the stored ids, so the comparisons below check positions as well as
  // contents.
  std::vector<usize> out;
  for (const ComponentId id : filters.disabling_ids()) out.push_back(id.value);
  return out;
}

// A dynamic struct whose "disabling" is a dynamic list of dynamic ids.
DynamicStruct dynamic_filters(std::initializer_list<usize> indices) {
  DynamicList list;
  for (const usize index : indices) {
    // An id is represented as a tuple struct with one unnamed field, its index. Nothing in the
    // value is a real ComponentId, which matters for equality further down.
    DynamicTupleStruct id;
    id.insert(index);
    list.push_box(std::move(id).into_box());
  }
  DynamicStruct value;
  value.insert_boxed("disabling", kelvra_reflect::partial_reflect_box(std::move(list)));
  return value;
}

std::string error_text(const kelvra_reflect::ApplyResult& result) {
  // A success gets a text of its own, so an apply that unexpectedly works fails the comparison
  // with a readable message instead of reading an error that is not there.
  return result ? std::string("<success>") : debug_string(result.error());
}

TEST(EntityDisablingReflect, TypePathsAndTypeInformation) {
  // One type with the expected names and the ones TypePath gives. Collecting the results in the
  // table lets a single loop check three types that have no common base.
  struct Row {
    std::string_view full, ident, got_full, got_short;
    kelvra_reflect::OptionalText got_ident, got_crate, got_module;
  };
  const Row rows[] = {
      {"kelvra_ecs::entity_disabling::Disabled", "Disabled", TypePath<Disabled>::type_path(),
       TypePath<Disabled>::short_type_path(), TypePath<Disabled>::type_ident(),
       TypePath<Disabled>::crate_name(), TypePath<Disabled>::module_path()},
      {"kelvra_ecs::entity_disabling::Internal", "Internal", TypePath<Internal>::type_path(),
       TypePath<Internal>::short_type_path(), TypePath<Internal>::type_ident(),
       TypePath<Internal>::crate_name(), TypePath<Internal>::module_path()},
      {"kelvra_ecs::entity_disabling::DefaultQueryFilters", "DefaultQueryFilters",
       TypePath<DefaultQueryFilters>::type_path(), TypePath<DefaultQueryFilters>::short_type_path(),
       TypePath<DefaultQueryFilters>::type_ident(), TypePath<DefaultQueryFilters>::crate_name(),
       TypePath<DefaultQueryFilters>::module_path()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.full);
    EXPECT_EQ(row.got_full, row.full);
    EXPECT_EQ(row.got_short, row.ident);
    EXPECT_EQ(row.got_ident, row.ident);
    EXPECT_EQ(row.got_crate, "kelvra_ecs");
    EXPECT_EQ(row.got_module, "kelvra_ecs::entity_disabling");
  }

  const kelvra_reflect::StructInfo* disabled = kelvra_reflect::type_info<Disabled>().as_struct();
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(disabled->field_len(), 0u);
  EXPECT_TRUE(disabled->ty().is<Disabled>());
  const kelvra_reflect::StructInfo* filters = kelvra_reflect::type_info<DefaultQueryFilters>().as_struct();
  ASSERT_NE(filters, nullptr);
  ASSERT_EQ(filters->field_len(), 1u);
  EXPECT_EQ(filters->field_at(0)->name(), "disabling");
  EXPECT_EQ(filters->index_of("disabling"), 0u);
  // Compares addresses, not contents: the information for a type is one shared object, so the
  // field must point at the very one that type_info returns for the list.
  EXPECT_EQ(filters->field_at(0)->type_info(), &kelvra_reflect::type_info<ComponentIdList>());
  EXPECT_TRUE(filters->generics().is_empty());
  EXPECT_EQ(&kelvra_reflect::type_info<DefaultQueryFilters>(),
            &kelvra_reflect::type_info<DefaultQueryFilters>());
}

TEST(EntityDisablingReflect, MarkersConvertFromAnyStruct) {
  DynamicStruct with_field;
  with_field.insert("x", u32{1});
  EXPECT_TRUE(FromReflect<Disabled>::from_reflect(DynamicStruct{}));
  EXPECT_TRUE(FromReflect<Disabled>::from_reflect(with_field));
  // The type does not matter either: filters with a field of their own convert to Disabled, and
  // Disabled converts to Internal, as they are all of the struct kind.
  EXPECT_TRUE(FromReflect<Disabled>::from_reflect(as_partial_reflect(filters_of({1}))));
  EXPECT_TRUE(FromReflect<Internal>::from_reflect(as_partial_reflect(Disabled{})));
  EXPECT_FALSE(FromReflect<Disabled>::from_reflect(as_partial_reflect(DynamicList{})));
  EXPECT_FALSE(FromReflect<Disabled>::from_reflect(as_partial_reflect(u32{1})));
  // Even an empty tuple struct is refused. It is the kind that decides, not the lack of fields.
  EXPECT_FALSE(FromReflect<Internal>::from_reflect(DynamicTupleStruct{}));
}

TEST(EntityDisablingReflect, MarkersApplyCompareAndPrint) {
  Internal internal;
  DynamicStruct with_field;
  with_field.insert("x", u32{1});
  // The marker has no field "x", and applying skips fields the target lacks, so this succeeds and
  // changes nothing.
  EXPECT_TRUE(as_partial_reflect_mut(internal).try_apply(with_field));
  EXPECT_EQ(error_text(as_partial_reflect_mut(internal).try_apply(DynamicTupleStruct{})),
            "MismatchedKinds { from_kind: TupleStruct, to_kind: Struct }");
  // apply turns the refusal that try_apply returns into a panic with the same error text.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(internal).apply(as_partial_reflect(DynamicList{})); }),
            "unexpected failure result: MismatchedKinds { from_kind: List, to_kind: Struct }");

  // The type is not compared: only the fields.
  EXPECT_EQ(as_partial_reflect(Disabled{}).reflect_partial_eq(as_partial_reflect(Internal{})), true);
  EXPECT_EQ(as_partial_reflect(Disabled{}).reflect_partial_eq(DynamicStruct{}), true);
  // One field against none. Unlike conversion and applying, comparison does not overlook the extra
  // field.
  EXPECT_EQ(as_partial_reflect(Disabled{}).reflect_partial_eq(with_field), false);
  EXPECT_EQ(as_partial_reflect(Disabled{}).reflect_partial_eq(DynamicTupleStruct{}), false);
  EXPECT_EQ(as_partial_reflect(Disabled{}).reflect_hash(), std::nullopt);

  EXPECT_EQ(debug_string(as_partial_reflect(Disabled{})), "Disabled");
  EXPECT_EQ(debug_string(as_partial_reflect(Internal{}), true), "Internal");

  const Disabled marker;
  // The view refers to the marker, so the marker has to be a named local. A temporary would be
  // destroyed at the end of this statement.
  const std::optional<kelvra_reflect::StructRef> view = kelvra_reflect::as_struct(as_partial_reflect(marker));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->field_len(), 0u);
  EXPECT_EQ(view->field(""), std::nullopt);
  EXPECT_EQ(view->field_at(0), std::nullopt);
  EXPECT_EQ(view->name_at(0), std::nullopt);
  EXPECT_EQ(view->iter_fields().next(), std::nullopt);
  const kelvra_reflect::DynamicStruct dynamic = view->to_dynamic_struct();
  EXPECT_EQ(dynamic.field_len(), 0u);
  // The dynamic copy has no fields to tell it apart, but it still remembers that it stands for
  // Disabled.
  EXPECT_EQ(dynamic.represented_type(), &kelvra_reflect::type_info<Disabled>());

  auto clone = as_partial_reflect(Internal{}).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_NE(clone->as_ref().downcast_ref<Internal>(), nullptr);
  Disabled disabled;
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(disabled).set(kelvra_reflect::reflect_box(Disabled{})));
  // set needs a value of exactly the same type, whereas try_apply above takes any struct. Internal
  // is therefore refused although it looks just like Disabled.
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(disabled).set(kelvra_reflect::reflect_box(Internal{})));
}

TEST(EntityDisablingReflect, FiltersFieldAccess) {
  DefaultQueryFilters filters = filters_of({1, 4});
  const std::optional<kelvra_reflect::StructRef> view =
      kelvra_reflect::as_struct(as_partial_reflect(filters));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->field_len(), 1u);
  ASSERT_TRUE(view->field("disabling"));
  EXPECT_EQ(view->field("disabling")->type_path(), TypePath<ComponentIdList>::type_path());
  // Names must match exactly: neither different case nor a missing last letter finds the field.
  EXPECT_EQ(view->field("Disabling"), std::nullopt);
  EXPECT_EQ(view->field("disablin"), std::nullopt);
  EXPECT_TRUE(view->field_at(0));
  EXPECT_EQ(view->field_at(1), std::nullopt);
  EXPECT_EQ(view->name_at(0), "disabling");
  EXPECT_EQ(view->name_at(1), std::nullopt);
  kelvra_reflect::FieldIter fields = view->iter_fields();
  ASSERT_TRUE(fields.next());
  EXPECT_EQ(fields.next(), std::nullopt);

  // The mutable field is the list itself.
  const std::optional<kelvra_reflect::StructMut> changing =
      kelvra_reflect::as_struct_mut(as_partial_reflect_mut(filters));
  ASSERT_TRUE(changing);
  // Pushes through the reflected field and then reads the filters directly. Had field_mut handed
  // out a copy, the 9 would be missing from the result.
  kelvra_reflect::as_list_mut(*changing->field_mut("disabling"))
      ->push(kelvra_reflect::partial_reflect_box(ComponentId{9}));
  EXPECT_EQ(indices_of(filters), (std::vector<usize>{1, 4, 9}));
}

TEST(EntityDisablingReflect, FiltersConvertApplyAndPrint) {
  const std::optional<DefaultQueryFilters> two =
      FromReflect<DefaultQueryFilters>::from_reflect(dynamic_filters({2, 5}));
  ASSERT_TRUE(two);
  EXPECT_EQ(indices_of(*two), (std::vector<usize>{2, 5}));
  DynamicStruct without;
  without.insert("other", u32{1});
  // Unlike the markers, the filters need their field: a struct without "disabling" does not
  // convert, and no empty list is assumed for it.
  EXPECT_FALSE(FromReflect<DefaultQueryFilters>::from_reflect(without));
  EXPECT_FALSE(FromReflect<DefaultQueryFilters>::from_reflect(DynamicTupleStruct{}));
  DynamicStruct not_a_list;
  not_a_list.insert("disabling", u32{1});
  EXPECT_FALSE(FromReflect<DefaultQueryFilters>::from_reflect(not_a_list));
  // Its own dynamic form converts back.
  const DefaultQueryFilters six = filters_of({1, 2, 3, 4, 5, 6});
  // The dynamic value is a temporary that lives until the end of this statement. The result may be
  // used afterwards because it is a DefaultQueryFilters in its own right.
  const std::optional<DefaultQueryFilters> back =
      FromReflect<DefaultQueryFilters>::from_reflect(as_partial_reflect(six).to_dynamic().as_ref());
  ASSERT_TRUE(back);
  EXPECT_EQ(indices_of(*back), indices_of(six));

  // A struct with a field prints under its full type path, while the markers above print their
  // bare identifier.
  EXPECT_EQ(debug_string(as_partial_reflect(DefaultQueryFilters::empty())),
            "kelvra_ecs::entity_disabling::DefaultQueryFilters { disabling: [] }");
  EXPECT_EQ(
      debug_string(as_partial_reflect(filters_of({1, 4}))),
      "kelvra_ecs::entity_disabling::DefaultQueryFilters { disabling: [ComponentId(1), ComponentId(4)] }");

  DefaultQueryFilters filters = filters_of({1, 2, 3});
  EXPECT_TRUE(as_partial_reflect_mut(filters).try_apply(dynamic_filters({7})));
  // The list is applied position by position: {7} over {1, 2, 3} replaces the first id and keeps
  // the rest. To shorten or empty the list, set is needed and not apply.
  EXPECT_EQ(indices_of(filters), (std::vector<usize>{7, 2, 3}));
  DynamicStruct ignored;
  ignored.insert("other", u32{1});
  // A missing field is no error when applying, though the same shape fails to convert above: an
  // existing value can simply keep what it has.
  EXPECT_TRUE(as_partial_reflect_mut(filters).try_apply(ignored));
  // The refusal comes from the field: the outer value is a struct as required, but a plain number
  // is applied to the list. In the next check the outer kind is already wrong, so the target there
  // is Struct.
  EXPECT_EQ(error_text(as_partial_reflect_mut(filters).try_apply(not_a_list)),
            "MismatchedKinds { from_kind: Opaque, to_kind: List }");
  EXPECT_EQ(error_text(as_partial_reflect_mut(filters).try_apply(as_partial_reflect(DynamicList{}))),
            "MismatchedKinds { from_kind: List, to_kind: Struct }");
  // Neither refused apply has changed the ids.
  EXPECT_EQ(indices_of(filters), (std::vector<usize>{7, 2, 3}));

  // Equality goes through the list: only real ids compare equal.
  EXPECT_EQ(as_partial_reflect(filters).reflect_partial_eq(as_partial_reflect(filters_of({7, 2, 3}))), true);
  EXPECT_EQ(as_partial_reflect(filters).reflect_partial_eq(as_partial_reflect(filters_of({7, 2}))), false);
  // The dynamic copy holds the same numbers and still compares unequal, because its elements are
  // dynamic tuple structs and not ComponentId values. Two empty lists have no elements to differ
  // in, so the next check gives true.
  EXPECT_EQ(as_partial_reflect(filters).reflect_partial_eq(as_partial_reflect(filters).to_dynamic().as_ref()),
            false);
  EXPECT_EQ(as_partial_reflect(DefaultQueryFilters::empty()).reflect_partial_eq(dynamic_filters({})), true);
  EXPECT_EQ(as_partial_reflect(filters).reflect_hash(), std::nullopt);

  auto clone = as_partial_reflect(filters).reflect_clone();
  ASSERT_TRUE(clone);
  // The downcast succeeds only if the clone is a real DefaultQueryFilters and not a dynamic copy
  // of it.
  EXPECT_EQ(indices_of(*clone->as_ref().downcast_ref<DefaultQueryFilters>()), (std::vector<usize>{7, 2, 3}));

  // set replaces the list, also one out of its inline storage.
  DefaultQueryFilters target = filters_of({1, 2, 3, 4, 5});
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(filters_of({8}))));
  EXPECT_EQ(indices_of(target), (std::vector<usize>{8}));
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(Disabled{})));
  // The refused set leaves the old list in place.
  EXPECT_EQ(indices_of(target), (std::vector<usize>{8}));
}

TEST(EntityDisablingReflect, Registrations) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<DefaultQueryFilters>();
  // The filters and the list type of their field make 2.
  EXPECT_EQ(registry.len(), 2u);
  EXPECT_TRUE(registry.contains<ComponentIdList>());
  EXPECT_FALSE(registry.contains<ComponentId>());  // the list does not bring its ids
  const kelvra_reflect::TypeRegistration* filters = registry.get<DefaultQueryFilters>();
  ASSERT_NE(filters, nullptr);
  // The two records named below are all there is. In particular the filters cannot be made from a
  // default or reached as a component or resource through the registry.
  EXPECT_EQ(filters->len(), 2u);
  EXPECT_TRUE(filters->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(filters->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_FALSE(filters->contains<ReflectComponent>());
  EXPECT_FALSE(filters->contains<kelvra_ecs::reflect::ReflectResource>());
  EXPECT_FALSE(filters->contains<kelvra_reflect::ReflectDefault>());

  for (const kelvra_reflect::TypeId id :
       {kelvra_reflect::type_id_of<Disabled>(), kelvra_reflect::type_id_of<Internal>()}) {
    TypeRegistry markers = TypeRegistry::empty();
    // register_type needs the type at compile time while the loop has only an id, so the id
    // selects the call.
    if (id == kelvra_reflect::type_id_of<Disabled>()) {
      markers.register_type<Disabled>();
    } else {
      markers.register_type<Internal>();
    }
    EXPECT_EQ(markers.len(), 1u);  // no dependencies
    const kelvra_reflect::TypeRegistration* marker = markers.get(id);
    ASSERT_NE(marker, nullptr);
    // The exact count goes with the four checks below: together they rule out any further record.
    EXPECT_EQ(marker->len(), 4u);
    EXPECT_TRUE(marker->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(marker->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(marker->contains<ReflectComponent>());
    EXPECT_TRUE(marker->contains<kelvra_reflect::ReflectDefault>());
    EXPECT_FALSE(marker->contains<kelvra_ecs::reflect::ReflectResource>());
    const kelvra_reflect::ReflectBox made = marker->data<kelvra_reflect::ReflectDefault>()->create_default();
    // The value is made without naming its type, so its type id is checked to be sure that the
    // record builds the right marker.
    EXPECT_EQ(made.as_ref().type_id(), id);
  }

  // None of them has a written form.
  registry.register_type<Disabled>();
  for (const kelvra_reflect::TypeId id :
       {kelvra_reflect::type_id_of<Disabled>(), kelvra_reflect::type_id_of<DefaultQueryFilters>(),
        kelvra_reflect::type_id_of<ComponentIdList>()}) {
    // Code that writes or reads values through the registry finds no serialize or deserialize
    // record for these types and must handle the null.
    EXPECT_EQ(registry.get_type_data<kelvra_reflect::ReflectSerialize>(id), nullptr);
    EXPECT_EQ(registry.get_type_data<kelvra_reflect::ReflectDeserialize>(id), nullptr);
  }
}

TEST(EntityDisablingReflect, DisabledThroughItsComponentRecordHidesTheEntity) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Disabled>();
  const ReflectComponent* record =
      registry.get_type_data<ReflectComponent>(kelvra_reflect::type_id_of<Disabled>());
  ASSERT_NE(record, nullptr);

  kelvra_ecs::World world;
  const kelvra_ecs::Entity entity = world.spawn_empty().id();
  kelvra_ecs::EntityWorldMut handle = world.entity_mut(entity);
  // Any struct value builds the marker.
  record->insert(handle, DynamicStruct{}, registry);
  EXPECT_TRUE(world.entity(entity).contains<Disabled>());
  kelvra_ecs::QueryState<kelvra_ecs::Entity> plain(world);
  // The query does not mention Disabled, and the entity spawned above would otherwise match it. An
  // empty result shows that the marker put in by reflection hides the entity just as a typed
  // insertion would.
  EXPECT_TRUE(plain.query(world).is_empty());
  kelvra_ecs::EntityWorldMut again = world.entity_mut(entity);
  // The record also takes the marker off again, without the component type being named in the
  // call.
  record->remove(again);
  EXPECT_FALSE(world.entity(entity).contains<Disabled>());
}

TEST(EntityDisablingReflect, OnTheStartUpList) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  const auto registry = types.read();
  EXPECT_TRUE(registry->contains<Disabled>());
  EXPECT_TRUE(registry->contains<Internal>());
  EXPECT_TRUE(registry->contains<DefaultQueryFilters>());
  EXPECT_TRUE(registry->contains<ComponentIdList>());
  EXPECT_NE(registry->get_with_type_path("kelvra_ecs::entity_disabling::DefaultQueryFilters"), nullptr);
  // Being on the start-up list does not imply a component record: the filters have none, while the
  // marker has one.
  EXPECT_EQ(registry->get<DefaultQueryFilters>()->data<ReflectComponent>(), nullptr);
  EXPECT_NE(registry->get<Disabled>()->data<ReflectComponent>(), nullptr);
}

}  // namespace entity_disabling_reflect_test
