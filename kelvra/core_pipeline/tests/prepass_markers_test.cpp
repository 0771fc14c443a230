/*
 * Checks the prepass marker components from two sides: what reflection sees of them, and what an
 * ECS world records when they are registered and cloned. A table with one row per marker feeds the
 * registry test and the component test, which loop over it; the others build the values they need
 * by hand. Registries and worlds are made inside the tests that use them, so no state passes
 * between tests and their order does not matter. Error and panic texts are compared whole, so
 * rewording them in the libraries fails these tests.
 */
#include "kelvra_core_pipeline/prepass/markers_reflect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entities.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/testing/panic_text.hpp>

namespace kelvra_core_pipeline::prepass::prepass_markers_test {

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;

// What the tests need of each marker, by type.
struct MarkerCase {
  std::string_view ident;
  const kelvra_reflect::TypeInfo& info;
  // A plain function pointer hides the marker's type, so one loop can register rows of different
  // types; it works because the lambda in `marker_case` captures nothing.
  kelvra_ecs::ComponentId (*register_in)(kelvra_ecs::World&);
  bool clones_by_copy;
};

template <class M>
MarkerCase marker_case(std::string_view ident, bool clones_by_copy) {
  // The row keeps a reference to the type info, so `type_info()` has to answer an object that
  // outlives it; the registry test compares its address too.
  return {ident, kelvra_reflect::Typed<M>::type_info(),
          [](kelvra_ecs::World& world) { return world.register_component<M>(); }, clones_by_copy};
}

std::vector<MarkerCase> markers() {
  return {marker_case<DepthPrepass>("DepthPrepass", true), marker_case<NormalPrepass>("NormalPrepass", true),
          marker_case<MotionVectorPrepass>("MotionVectorPrepass", true),
          marker_case<DeferredPrepass>("DeferredPrepass", false)};
}

TEST(PrepassMarkers, AreRegisteredAtStartUpAsFieldlessComponentsByFullAndShortPath) {
  // Nothing is registered by hand at first: the registry starts empty and `register_derived_types`
  // has to bring the markers in, so a marker it leaves out fails the first lookup.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  for (const MarkerCase& marker : markers()) {
    SCOPED_TRACE(marker.ident);
    const std::string full = "kelvra_core_pipeline::prepass::" + std::string(marker.ident);
    const kelvra_reflect::TypeRegistration* registration = registry.get_with_type_path(full);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registry.get_with_short_type_path(marker.ident), registration);
    EXPECT_EQ(&registration->type_info(), &marker.info);
    const kelvra_reflect::Type& ty = marker.info.ty();
    EXPECT_EQ(ty.short_path(), marker.ident);
    EXPECT_EQ(ty.ident(), marker.ident);
    EXPECT_EQ(ty.module_path(), "kelvra_core_pipeline::prepass");
    EXPECT_EQ(ty.crate_name(), "kelvra_core_pipeline");
    ASSERT_NE(marker.info.as_struct(), nullptr);
    EXPECT_EQ(marker.info.as_struct()->field_len(), 0U);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
    // Together with the four checks above, the count rules out further type data; giving a marker
    // more needs a new check and a new number here.
    EXPECT_EQ(registration->len(), 4U);
  }
  // A second registration changes nothing.
  const kelvra_reflect::usize before = registry.len();
  registry.register_type<NormalPrepass>();
  EXPECT_EQ(registry.len(), before);
}

TEST(PrepassMarkers, CompareApplyAndConvertByShapeNotByType) {
  DepthPrepass depth;
  DynamicStruct with_field;
  with_field.insert("strength", 2.0F);
  kelvra_reflect::DynamicList list;
  list.push(1.0F);
  kelvra_reflect::DynamicTuple tuple;
  tuple.insert(1.0F);

  const auto equal = [&](kelvra_reflect::PartialReflectRef other) {
    return as_partial_reflect(depth).reflect_partial_eq(other);
  };
  // Equality goes by kind and fields. Another marker and an empty dynamic struct are structs
  // without fields, so they equal `depth`; `with_field` has one field more, and the tuple struct
  // and the list are of another kind.
  EXPECT_EQ(equal(as_partial_reflect(NormalPrepass{})), true);
  EXPECT_EQ(equal(DynamicStruct().as_partial()), true);
  EXPECT_EQ(equal(with_field.as_partial()), false);
  EXPECT_EQ(equal(kelvra_reflect::DynamicTupleStruct().as_partial()), false);
  EXPECT_EQ(equal(as_partial_reflect(list)), false);
  for (const kelvra_reflect::PartialReflectRef marker :
       {as_partial_reflect(depth), as_partial_reflect(NormalPrepass{}),
        as_partial_reflect(MotionVectorPrepass{}), as_partial_reflect(DeferredPrepass{})}) {
    EXPECT_FALSE(marker.reflect_hash().has_value());
  }
  EXPECT_EQ(debug_of(as_partial_reflect(MotionVectorPrepass{})),
            "kelvra_core_pipeline::prepass::MotionVectorPrepass");

  // Applying is looser than comparing: `with_field` is unequal to `depth` but applies, since a
  // field the target lacks is passed over. The list is refused for its kind.
  EXPECT_TRUE(kelvra_reflect::as_partial_reflect_mut(depth).try_apply(with_field.as_partial()));
  const auto refused = kelvra_reflect::as_partial_reflect_mut(depth).try_apply(as_partial_reflect(list));
  ASSERT_FALSE(refused);
  EXPECT_EQ(kelvra_reflect::debug_string(refused.error()),
            "MismatchedKinds { from_kind: List, to_kind: Struct }");

  DynamicStruct other_type;
  other_type.set_represented_type(&kelvra_reflect::Typed<NormalPrepass>::type_info());
  // `other_type` says it represents `NormalPrepass` and still converts to `DepthPrepass`: the
  // conversion wants a struct, and neither the represented type nor an extra field stops it.
  EXPECT_TRUE(FromReflect<DepthPrepass>::from_reflect(other_type.as_partial()).has_value());
  EXPECT_TRUE(FromReflect<DepthPrepass>::from_reflect(with_field.as_partial()).has_value());
  EXPECT_FALSE(FromReflect<DepthPrepass>::from_reflect(as_partial_reflect(tuple)).has_value());

  // Unlike the calls above, `set` wants the exact type. On a mismatch the box comes back as the
  // error, so the caller still has the value.
  auto handed_back = kelvra_reflect::as_reflect_mut(depth).set(kelvra_reflect::reflect_box(NormalPrepass{}));
  ASSERT_FALSE(handed_back);
  EXPECT_TRUE(handed_back.error().as_ref().is<NormalPrepass>());
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(depth).set(kelvra_reflect::reflect_box(DepthPrepass{})));

  // `DeferredPrepass` clones through reflection although its entity clone is the default one.
  const auto cloned = as_partial_reflect(DeferredPrepass{}).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  EXPECT_NE(cloned->as_ref().downcast_ref<DeferredPrepass>(), nullptr);
}

TEST(PrepassMarkers, RegisterAsTableComponentsWithoutHooksOrRequirements) {
  kelvra_ecs::World world;
  for (const MarkerCase& marker : markers()) {
    SCOPED_TRACE(marker.ident);
    const kelvra_ecs::ComponentId id = marker.register_in(world);
    EXPECT_EQ(marker.register_in(world), id);
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    // An empty C++ class has a `sizeof` of at least 1, so a size of 0 shows that field-less types
    // get a layout of their own.
    EXPECT_EQ(info.layout().size, 0U);
    EXPECT_EQ(info.layout().align, 1U);
    EXPECT_EQ(info.clone_behavior().is_custom(), marker.clones_by_copy);
    EXPECT_TRUE(info.required_components().empty());
    const kelvra_ecs::ComponentHooks& hooks = info.hooks();
    EXPECT_TRUE(hooks.on_add() == nullptr && hooks.on_insert() == nullptr && hooks.on_replace() == nullptr &&
                hooks.on_remove() == nullptr && hooks.on_despawn() == nullptr);
  }
}

// The copy a marker's clone function writes goes through the clone context's checks.
TEST(PrepassMarkers, TheCloneFunctionWritesOnceAndOnlyItsOwnType) {
  kelvra_ecs::World world;
  const kelvra_ecs::ComponentInfo& info =
      *world.components().get_info(world.register_component<DepthPrepass>());
  kelvra_ecs::Entities entities;
  struct Identity final : kelvra_ecs::EntityMapper {
    kelvra_ecs::Entity get_mapped(kelvra_ecs::Entity source) override { return source; }
    void set_mapped(kelvra_ecs::Entity, kelvra_ecs::Entity) override {}
  } mapper;
  kelvra_ecs::EntityCloneState state;
  kelvra_ecs::PendingComponents pending;
  // Each call makes a context that has written nothing yet, while `pending` and `state` are shared
  // between them.
  const auto context = [&] {
    return kelvra_ecs::ComponentCloneCtx(info.id(), info, kelvra_ecs::Entity::from_index(0),
                                         kelvra_ecs::Entity::from_index(1), pending, entities, mapper, state);
  };
  const DepthPrepass source;
  {
    kelvra_ecs::ComponentCloneCtx ctx = context();
    // The clone function is called by hand, as no entity is cloned here. The first call writes the
    // target; the second uses the same context, which already counts as written, and panics.
    info.clone_behavior().custom(&source, ctx);
    EXPECT_TRUE(ctx.target_component_written());
    EXPECT_EQ(platform::testing::panic_text([&] { info.clone_behavior().custom(&source, ctx); }),
              "Trying to write component 'Enable the debug feature to see the name' multiple times");
  }
  // A new context keeps the earlier write out of the way, so the panic comes from the type, which
  // is not the `DepthPrepass` the context was made for.
  kelvra_ecs::ComponentCloneCtx ctx = context();
  EXPECT_EQ(platform::testing::panic_text([&] { ctx.write_target_component(NormalPrepass{}); }),
            "TypeId of component 'Enable the debug feature to see the name' does not match source component "
            "TypeId");
}

}  // namespace kelvra_core_pipeline::prepass::prepass_markers_test
