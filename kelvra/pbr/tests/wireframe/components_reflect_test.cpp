// The wireframe components: their reflection, registration, component settings and entity cloning.

#include "kelvra_pbr/wireframe/components_reflect.hpp"

#include <kelvra_color/srgba.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace wireframe_components_test {

using namespace kelvra_reflect;
using kelvra_color::Color;
using kelvra_color::LinearRgba;
using kelvra_pbr::wireframe::NoWireframe;
using kelvra_pbr::wireframe::Wireframe;
using kelvra_pbr::wireframe::WireframeColor;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// The two constants hold different variants of `Color`, `Srgba` here and `LinearRgba` below, so a
// test that expects RED cannot pass on a colour left at its default.
const Color RED{kelvra_color::Srgba{1.0F, 0.0F, 0.0F, 1.0F}};
// Equal to the colour of a default `WireframeColor`, variant included, so a result of WHITE in the
// tests below means that the default was kept.
const Color WHITE{LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}};

// A colour variant `Color` does not declare.
DynamicEnum purple() {
  // The variant carries one float so that it is a well-formed tuple variant. It is the name that
  // gets it refused: applying it reports `UnknownVariant` with "Purple".
  DynamicTuple fields;
  fields.insert(1.0F);
  return DynamicEnum("Purple", DynamicVariant(std::move(fields)));
}

// Builds a dynamic struct with a single field. A `PartialReflectBox` is already type-erased and
// goes in through `insert_boxed`, so the field is the boxed value itself. Other values are
// inserted by their own type.
template <class V>
DynamicStruct struct_with(std::string_view name, V value) {
  DynamicStruct out;
  if constexpr (std::is_same_v<V, PartialReflectBox>) {
    out.insert_boxed(name, std::move(value));
  } else {
    out.insert(name, std::move(value));
  }
  return out;
}

// Hands back the value `C`'s entity-clone function writes for the clone target.
template <class C>
C clone_for_entity(kelvra_ecs::World& world, const C& value) {
  // Registering first gives the id that the lookup needs, and the info holds the clone behaviour.
  // `C` must have a custom one, because `custom` is called on it directly further down.
  const kelvra_ecs::ComponentId id = world.register_component<C>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  // The context requires an entity mapper. This one maps each entity to itself and drops new
  // mappings, which is enough because the components cloned here hold no entity.
  struct Identity final : kelvra_ecs::EntityMapper {
    kelvra_ecs::Entity get_mapped(kelvra_ecs::Entity source) override { return source; }
    void set_mapped(kelvra_ecs::Entity, kelvra_ecs::Entity) override {}
  } mapper;
  // The cloned value is collected here instead of on an entity. Indices 0 and 1 only stand for
  // source and target in the context, and the result is never read back from the target.
  kelvra_ecs::PendingComponents pending;
  kelvra_ecs::EntityCloneState state;
  kelvra_ecs::ComponentCloneCtx ctx(id, info, kelvra_ecs::Entity::from_index(0),
                                    kelvra_ecs::Entity::from_index(1), pending, world.entities(), mapper,
                                    state);
  info.clone_behavior().custom(&value, ctx);
  // Filled by the drain below. The return dereferences it, so the clone function has to have
  // written a value.
  std::optional<C> out;
  // `drain` hands over an untyped pointer, and the cast holds because `C` is the one component
  // being cloned. The value is moved out and its destructor then run by hand, since moving from an
  // object does not end its lifetime.
  pending.drain([&](kelvra_ecs::ComponentId, void* written) {
    auto* typed = static_cast<C*>(written);
    out.emplace(std::move(*typed));
    typed->~C();
  });
  return *out;
}

// One row of expectations for a component. `info` is a reference, so tests can compare addresses
// to show that a registration uses the very same type info. `fields` lists the names in index
// order and is empty for a marker.
struct ComponentCase {
  std::string_view ident;
  const TypeInfo& info;
  std::vector<std::string_view> fields;
};

// Shared by the registration test and the entity test, so a component added here goes through both
// sets of checks. The `ident` must be the bare type name, as the module path is put in front of it
// for the lookup.
std::vector<ComponentCase> components() {
  return {{"Wireframe", Typed<Wireframe>::type_info(), {}},
          {"NoWireframe", Typed<NoWireframe>::type_info(), {}},
          {"WireframeColor", Typed<WireframeColor>::type_info(), {"color"}}};
}

TEST(WireframeComponents, AreRegisteredAtStartUpAsComponentsWithTheirPathsAndFields) {
  TypeRegistry registry = TypeRegistry::empty();
  // The registry starts empty and no component is registered by name, so whatever the loop finds
  // was brought in by this call.
  registry.register_derived_types();
  for (const ComponentCase& component : components()) {
    SCOPED_TRACE(component.ident);
    const TypeRegistration* registration =
        registry.get_with_type_path("kelvra_pbr::wireframe::" + std::string(component.ident));
    ASSERT_NE(registration, nullptr);
    // The full path and the short name must lead to the same registration object, which the
    // pointer comparison checks.
    EXPECT_EQ(registry.get_with_short_type_path(component.ident), registration);
    EXPECT_EQ(&registration->type_info(), &component.info);
    const Type& ty = component.info.ty();
    EXPECT_EQ(ty.ident(), component.ident);
    EXPECT_EQ(ty.module_path(), "kelvra_pbr::wireframe");
    EXPECT_EQ(ty.crate_name(), "kelvra_pbr");
    const StructInfo* info = component.info.as_struct();
    ASSERT_NE(info, nullptr);
    // Stops the test on a wrong field count, because the loop below reads `field_at(i)` for each
    // expected index.
    ASSERT_EQ(info->field_len(), component.fields.size());
    for (usize i = 0; i < component.fields.size(); ++i)
      EXPECT_EQ(info->field_at(i)->name(), component.fields[i]);
    EXPECT_TRUE(component.info.generics().is_empty());
    EXPECT_TRUE(registration->contains<ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<ReflectDefault>());
    // Exactly the four kinds of type data checked above. Giving a component another kind of type
    // data makes this line fail.
    EXPECT_EQ(registration->len(), 4U);
  }
  EXPECT_EQ(Typed<WireframeColor>::type_info().as_struct()->field_at(0)->type_path(),
            "kelvra_color::color::Color");

  // The markers bring no other type; the colour component brings `Color` (and what it needs), once.
  TypeRegistry markers = TypeRegistry::empty();
  markers.register_type<Wireframe>();
  markers.register_type<NoWireframe>();
  EXPECT_EQ(markers.len(), 2U);
  TypeRegistry colors = TypeRegistry::empty();
  colors.register_type<WireframeColor>();
  EXPECT_TRUE(colors.contains(type_id_of<Color>()));
  // The count is compared with itself and not with a fixed number, so the test does not depend on
  // how many types `Color` brings along.
  const usize after_first = colors.len();
  colors.register_type<WireframeColor>();
  EXPECT_EQ(colors.len(), after_first);
}

TEST(WireframeComponents, DefaultsAndDebugTexts) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<WireframeColor>();
  // Makes the default from the type id alone, through the registered type data, and then downcasts
  // the box to see the concrete value.
  const ReflectBox made =
      registry.get(type_id_of<WireframeColor>())->data<ReflectDefault>()->create_default();
  const WireframeColor& color = *made.as_ref().downcast_ref<WireframeColor>();
  ASSERT_NE(color.color.get_if<LinearRgba>(), nullptr);
  EXPECT_EQ(*color.color.get_if<LinearRgba>(), (LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));

  EXPECT_EQ(debug_of(as_partial_reflect(Wireframe{})), "Wireframe");
  EXPECT_EQ(debug_of(as_partial_reflect(NoWireframe{})), "NoWireframe");
  // The colour's text is taken from `debug_of(RED)`, so this fixes only the struct's own wrapping
  // and not how a `Color` prints.
  EXPECT_EQ(debug_of(as_partial_reflect(WireframeColor{RED})),
            "WireframeColor { color: " + debug_of(as_partial_reflect(RED)) + " }");
}

TEST(WireframeComponents, MarkersEqualOnlyAConcreteValueOfTheirOwnType) {
  const Wireframe wireframe;
  const auto equal = [&](PartialReflectRef other) {
    return as_partial_reflect(wireframe).reflect_partial_eq(other);
  };
  EXPECT_EQ(equal(as_partial_reflect(Wireframe{})), std::optional(true));
  EXPECT_EQ(equal(as_partial_reflect(NoWireframe{})), std::optional(false));
  // The dynamic copy names `Wireframe` as its represented type and has no fields, yet it compares
  // unequal. A marker looks at the concrete type, not at the shape. The result is a definite
  // false, not an empty optional.
  const PartialReflectBox dynamic = as_partial_reflect(wireframe).to_dynamic();
  ASSERT_EQ(dynamic.as_ref().reflect_kind(), ReflectKind::Struct);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &Typed<Wireframe>::type_info());
  EXPECT_EQ(as_struct(dynamic.as_ref())->field_len(), 0U);
  EXPECT_EQ(equal(dynamic.as_ref()), std::optional(false));
  EXPECT_EQ(equal(DynamicStruct().as_partial()), std::optional(false));

  // An empty optional means that the value offers no hash, which holds for the markers and the
  // colour component alike.
  for (const PartialReflectRef value : {as_partial_reflect(wireframe), as_partial_reflect(NoWireframe{}),
                                        as_partial_reflect(WireframeColor{})}) {
    EXPECT_FALSE(value.reflect_hash().has_value()) << debug_of(value);
  }
  const auto cloned = as_partial_reflect(NoWireframe{}).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  EXPECT_NE(cloned->as_ref().downcast_ref<NoWireframe>(), nullptr);
}

TEST(WireframeComponents, MarkersAreBuiltFromAndAppliedWithAnyStruct) {
  // Each source that is not a struct holds one value, so it is refused for its kind and not for
  // being empty.
  DynamicList list;
  list.push(1.0F);
  DynamicTuple tuple;
  tuple.insert(1.0F);
  DynamicTupleStruct tuple_struct;
  tuple_struct.insert(1.0F);
  const DynamicEnum variant = purple();
  const DynamicStruct with_fields = struct_with("strength", 2.0F);

  // Only the source's kind matters to a marker: the unknown field "strength" is ignored, and in
  // the next line even another component's struct will do.
  EXPECT_TRUE(FromReflect<Wireframe>::from_reflect(with_fields.as_partial()).has_value());
  EXPECT_TRUE(FromReflect<NoWireframe>::from_reflect(as_partial_reflect(WireframeColor{})).has_value());
  for (const PartialReflectRef other : {as_partial_reflect(list), as_partial_reflect(tuple),
                                        tuple_struct.as_partial(), variant.as_partial()}) {
    EXPECT_FALSE(FromReflect<Wireframe>::from_reflect(other).has_value()) << debug_of(other);
    EXPECT_FALSE(FromReflect<NoWireframe>::from_reflect(other).has_value()) << debug_of(other);
    EXPECT_FALSE(FromReflect<WireframeColor>::from_reflect(other).has_value()) << debug_of(other);
  }

  Wireframe wireframe;
  EXPECT_TRUE(as_partial_reflect_mut(wireframe).try_apply(with_fields.as_partial()));
  // `from_kind` is the kind of the source and `to_kind` that of the component being written.
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(wireframe).try_apply(tuple_struct.as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
}

// A struct source always yields a component in these rows. A missing "color" field, or one that
// does not convert, leaves WHITE in place, and unrelated fields are ignored. Only a source of
// another kind gives no value, as the marker test above shows.
TEST(WireframeColor, BuildsFromAStructKeepingWhiteForAColorThatDoesNotConvert) {
  struct Row {
    const char* what;
    DynamicStruct source;
    Color expected;
  };
  std::vector<Row> rows;
  rows.push_back({"no fields", DynamicStruct(), WHITE});
  rows.push_back({"only another field", struct_with("width", 2.0F), WHITE});
  rows.push_back({"a float colour", struct_with("color", 0.5F), WHITE});
  rows.push_back({"an undeclared colour variant", struct_with("color", purple()), WHITE});
  rows.push_back({"a concrete colour", struct_with("color", RED), RED});
  // `to_dynamic` returns a box, so this row takes the `insert_boxed` branch of `struct_with` and
  // must still convert back to RED.
  rows.push_back({"a dynamic colour", struct_with("color", as_partial_reflect(RED).to_dynamic()), RED});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<WireframeColor> built =
        FromReflect<WireframeColor>::from_reflect(row.source.as_partial());
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->color, row.expected);
  }
}

TEST(WireframeColor, ApplyComparisonCloneAndDynamicFormGoThroughTheColor) {
  WireframeColor component;
  // The extra "width" field serves twice: applying ignores it, while the comparison further down
  // counts it as a difference.
  DynamicStruct red_and_width = struct_with("color", RED);
  red_and_width.insert("width", 3.0F);
  ASSERT_TRUE(as_partial_reflect_mut(component).try_apply(red_and_width.as_partial()));
  EXPECT_EQ(component.color, RED);

  // The colour's own error comes back, the colour unchanged.
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(component).try_apply(struct_with("color", purple()).as_partial()));
  EXPECT_EQ(unknown.variant_name, "Purple");
  EXPECT_EQ(component.color, RED);
  DynamicList list;
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(component).try_apply(as_partial_reflect(list)));
  EXPECT_EQ(kinds.from_kind, ReflectKind::List);

  // Unlike the markers, this component can equal a dynamic struct. The fields must match exactly:
  // {color: RED} is equal, {color: RED, width: 3} has one field too many, and {colour: RED} has
  // the right count but the wrong name.
  const auto equal = [&](const DynamicStruct& other) {
    return as_partial_reflect(component).reflect_partial_eq(other.as_partial());
  };
  EXPECT_EQ(equal(struct_with("color", RED)), std::optional(true));
  EXPECT_EQ(equal(struct_with("color", WHITE)), std::optional(false));
  EXPECT_EQ(equal(red_and_width), std::optional(false));
  EXPECT_EQ(equal(struct_with("colour", RED)), std::optional(false));

  const auto cloned = as_partial_reflect(component).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  EXPECT_EQ(*cloned->as_ref().downcast_ref<WireframeColor>(), component);

  const PartialReflectBox dynamic = as_partial_reflect(component).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &Typed<WireframeColor>::type_info());
  const std::optional<PartialReflectRef> color = as_struct(dynamic.as_ref())->field("color");
  ASSERT_TRUE(color.has_value());
  EXPECT_EQ(color->reflect_kind(), ReflectKind::Enum);
  // The field inside the dynamic form is itself dynamic, so it gives no concrete `Reflect` value,
  // though it still names `Color` as the type it represents.
  EXPECT_FALSE(color->try_as_reflect().has_value());
  EXPECT_EQ(color->get_represented_type_info(), &Typed<Color>::type_info());
}

TEST(WireframeComponents, ReachEntitiesThroughReflectComponentAndAreCopiedOnEntityClone) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  const auto& wireframe =
      *registry.get(type_id_of<Wireframe>())->data<kelvra_ecs::reflect::ReflectComponent>();
  const auto& color =
      *registry.get(type_id_of<WireframeColor>())->data<kelvra_ecs::reflect::ReflectComponent>();

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  wireframe.insert(entity, DynamicStruct().as_partial(), registry);
  // Inserts over the marker that is already there, this time from a struct with a field the marker
  // does not have.
  wireframe.insert(entity, struct_with("ignored", 1.0F).as_partial(), registry);
  // Inserting builds a new component from the struct, so the undeclared variant ends as WHITE.
  // Applying the same struct to an existing component reports an error instead, as the test above
  // shows.
  color.insert(entity, struct_with("color", purple()).as_partial(), registry);
  EXPECT_TRUE(entity.contains<Wireframe>());
  EXPECT_EQ(entity.get<WireframeColor>()->color, WHITE);
  color.apply(entity.as_mutable(), struct_with("color", RED).as_partial());
  EXPECT_EQ(entity.get<WireframeColor>()->color, RED);
  // The entity is reached by its id from here on, because the loop below registers components on
  // the world itself.
  const kelvra_ecs::Entity id = entity.id();

  for (const ComponentCase& component : components()) {
    SCOPED_TRACE(component.ident);
    const auto& data = *registry.get(component.info.type_id())->data<kelvra_ecs::reflect::ReflectComponent>();
    const kelvra_ecs::ComponentId registered = data.register_component(world);
    // Registering again must return the first id and not create a second component.
    EXPECT_EQ(data.register_component(world), registered);
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(registered);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    // `clone_for_entity` depends on this, as it calls the custom clone function without asking
    // whether there is one.
    EXPECT_TRUE(info.clone_behavior().is_custom());
    EXPECT_TRUE(info.required_components().empty());
    const kelvra_ecs::ComponentHooks& hooks = info.hooks();
    EXPECT_TRUE(hooks.on_add() == nullptr && hooks.on_insert() == nullptr && hooks.on_replace() == nullptr &&
                hooks.on_remove() == nullptr && hooks.on_despawn() == nullptr);
  }
  // Registration by type and registration through the reflected data must agree on one id, or the
  // two routes would address different components.
  EXPECT_EQ(world.component_id<Wireframe>(), world.register_component<Wireframe>());

  EXPECT_EQ(clone_for_entity(world, WireframeColor{RED}), WireframeColor{RED});
  EXPECT_EQ(clone_for_entity(world, Wireframe{}), Wireframe{});
  EXPECT_EQ(clone_for_entity(world, NoWireframe{}), NoWireframe{});
  // The marker was put on by reflection and is taken off by type, which works only if both routes
  // use the same component.
  world.entity_mut(id).remove<Wireframe>();
  EXPECT_FALSE(world.entity(id).contains<Wireframe>());
}

}  // namespace wireframe_components_test
