#include "kelvra_camera/visibility/reflect.hpp"

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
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

using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibleEntities;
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

DynamicEnum unit_enum(std::string_view name) { return DynamicEnum(name, kelvra_reflect::DynamicVariant()); }

// A dynamic enum of `name` and variant index `index` with one tuple field.
DynamicEnum tuple_enum(std::string_view name, std::size_t index) {
  DynamicTuple tuple;
  tuple.insert_boxed(kelvra_reflect::partial_reflect_box(1U));
  DynamicEnum out;
  out.set_variant_with_index(index, name, kelvra_reflect::DynamicVariant(std::move(tuple)));
  return out;
}

VisibleEntities two_classes() {
  VisibleEntities visible;
  visible.get_mut(kelvra_ecs::TypeId{3}).push_back(Entity::from_index(5));
  visible.get_mut(kelvra_ecs::TypeId{3}).push_back(Entity::from_index(6));
  visible.get_mut(kelvra_ecs::TypeId{4});
  return visible;
}

// Maps every entity to one fixed id and counts the requests.
struct CountingMapper final : kelvra_ecs::EntityMapper {
  int asked = 0;
  Entity get_mapped(Entity) override {
    ++asked;
    return Entity::from_index(99);
  }
  void set_mapped(Entity, Entity) override {}
};

std::string failure(std::string_view debug) {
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
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(tuple_enum("Visible", 0).as_partial()));
  EXPECT_EQ(value, Visibility::Visible);
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(tuple_enum("Visible", 1).as_partial()));
  EXPECT_EQ(value, Visibility::Visible);

  // Names are exact: letter case counts, and the value stays on failure.
  for (std::string_view unknown : {"hidden", "VISIBLE", "Shown", ""}) {
    const auto error = error_as<ApplyError::UnknownVariant>(
        as_partial_reflect_mut(value).try_apply(unit_enum(unknown).as_partial()));
    EXPECT_EQ(error.enum_name, "kelvra_camera::visibility::Visibility");
    EXPECT_EQ(error.variant_name, unknown);
    EXPECT_EQ(value, Visibility::Visible);
  }
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(value).try_apply(DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  EXPECT_EQ(value, Visibility::Visible);

  EXPECT_EQ(
      panic_text([&] { as_partial_reflect_mut(value).apply(unit_enum("Gone").as_partial()); }),
      failure(
          "UnknownVariant { enum_name: \"kelvra_camera::visibility::Visibility\", variant_name: \"Gone\" }"));
}

TEST(VisibilityReflect, FromReflectReadsOnlyTheName) {
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(tuple_enum("Visible", 0).as_partial()),
            std::optional(Visibility(Visibility::Visible)));
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(unit_enum("Hidden").as_partial()),
            std::optional(Visibility(Visibility::Hidden)));
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(as_partial_reflect(2U)), std::nullopt);
  EXPECT_EQ(
      panic_text([] { (void)FromReflect<Visibility>::from_reflect(unit_enum("inherited").as_partial()); }),
      "variant with name `inherited` does not exist on enum `kelvra_camera::visibility::Visibility`");
}

TEST(VisibilityReflect, OwnEqualityGenericHashDebugAndPaths) {
  const Visibility hidden = Visibility::Hidden;
  const Visibility inherited;
  const auto ref = as_partial_reflect(hidden);
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(Visibility(Visibility::Hidden))), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(inherited)), std::optional(false));
  // A dynamic copy is no concrete value, so it never compares equal.
  EXPECT_EQ(ref.reflect_partial_eq(ref.to_dynamic().as_ref()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(1U)), std::optional(false));

  ASSERT_TRUE(ref.reflect_hash().has_value());
  EXPECT_EQ(ref.reflect_hash(), as_partial_reflect(Visibility(Visibility::Hidden)).reflect_hash());
  EXPECT_NE(ref.reflect_hash(), as_partial_reflect(inherited).reflect_hash());
  EXPECT_NE(ref.reflect_hash(), as_partial_reflect(Visibility(Visibility::Visible)).reflect_hash());

  EXPECT_EQ(debug_of(ref), "Hidden");
  EXPECT_EQ(debug_of(as_partial_reflect(inherited)), "Inherited");
  const auto as_enum = kelvra_reflect::as_enum(as_partial_reflect(inherited));
  ASSERT_TRUE(as_enum.has_value());
  EXPECT_EQ(as_enum->variant_path(), "kelvra_camera::visibility::Visibility::Inherited");
  EXPECT_EQ(kelvra_reflect::as_enum(ref)->variant_path(), "kelvra_camera::visibility::Visibility::Hidden");
  EXPECT_EQ(as_enum->field_len(), 0U);
  EXPECT_FALSE(as_enum->field_at(0).has_value());
  EXPECT_TRUE(as_enum->is_variant(kelvra_reflect::VariantShape::Unit));
  EXPECT_FALSE(as_enum->is_variant(kelvra_reflect::VariantShape::Tuple));

  const DynamicEnum dynamic = kelvra_reflect::as_enum(ref)->to_dynamic_enum();
  EXPECT_EQ(dynamic.variant_name(), "Hidden");
  EXPECT_EQ(dynamic.variant_index(), 1U);
  ASSERT_NE(dynamic.represented_type(), nullptr);
  EXPECT_EQ(dynamic.represented_type()->type_id(), type_id_of<Visibility>());

  EXPECT_EQ(ref.type_path(), "kelvra_camera::visibility::Visibility");
  EXPECT_EQ(ref.short_type_path(), "Visibility");
  EXPECT_EQ(ref.type_ident(), std::optional<std::string_view>("Visibility"));
  EXPECT_EQ(ref.module_path(), std::optional<std::string_view>("kelvra_camera::visibility"));
  EXPECT_EQ(ref.crate_name(), std::optional<std::string_view>("kelvra_camera"));

  const kelvra_reflect::EnumInfo* info = kelvra_reflect::Typed<Visibility>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->variant_names(), (std::vector<std::string_view>{"Inherited", "Hidden", "Visible"}));
  EXPECT_EQ(info->index_of("Visible"), std::optional<std::size_t>(2));

  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(clone->as_partial()), std::optional(hidden));
  Visibility target;
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(hidden)));
  EXPECT_EQ(target, Visibility::Hidden);
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(VisibleEntities{})));
}

TEST(VisibleEntitiesReflect, ReflectsNoFields) {
  const VisibleEntities visible = two_classes();
  const auto ref = as_partial_reflect(visible);
  const kelvra_reflect::StructInfo* info = kelvra_reflect::Typed<VisibleEntities>::type_info().as_struct();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->field_names().empty());
  EXPECT_EQ(kelvra_reflect::as_struct(ref)->field_len(), 0U);
  EXPECT_FALSE(kelvra_reflect::as_struct(ref)->field("entities").has_value());

  DynamicStruct with_field;
  with_field.insert("entities", 1U);
  EXPECT_EQ(FromReflect<VisibleEntities>::from_reflect(with_field.as_partial()),
            std::optional(VisibleEntities{}));
  EXPECT_EQ(FromReflect<VisibleEntities>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);

  // Any two compare equal, whatever their lists; so does an empty struct, not one with a field.
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(VisibleEntities{})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(with_field.as_partial()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(DynamicTupleStruct().as_partial()), std::optional(false));
  EXPECT_FALSE(ref.reflect_hash().has_value());

  // A clone keeps the lists; the dynamic form is an empty struct that stands for the type.
  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*kelvra_reflect::take<VisibleEntities>(std::move(*clone)), visible);
  const PartialReflectBox dynamic = ref.to_dynamic();
  ASSERT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(kelvra_reflect::as_struct(dynamic.as_ref())->field_len(), 0U);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_id(), type_id_of<VisibleEntities>());

  VisibleEntities target = visible;
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(with_field.as_partial()));
  EXPECT_EQ(target, visible);
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(target).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);

  EXPECT_EQ(debug_of(ref), "VisibleEntities { entities: {TypeId(3): [5v0, 6v0], TypeId(4): []} }");
  EXPECT_EQ(debug_of(as_partial_reflect(VisibleEntities{})), "VisibleEntities { entities: {} }");
}

TEST(VisibilityTypesReflect, StartUpRegistersEachWithFourRecords) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  for (const auto& [id, ident] : std::vector<std::pair<kelvra_reflect::TypeId, std::string_view>>{
           {type_id_of<Visibility>(), "Visibility"},
           {type_id_of<VisibleEntities>(), "VisibleEntities"},
       }) {
    SCOPED_TRACE(ident);
    const kelvra_reflect::TypeRegistration* registration = registry->get(id);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_path(), "kelvra_camera::visibility::" + std::string(ident));
    EXPECT_EQ(registration->short_type_path(), ident);
    EXPECT_EQ(registry->get_with_short_type_path(ident), registration);
    EXPECT_EQ(registration->len(), 4U);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  }
  const std::size_t before = registry->len();
  registry->register_type<Visibility>();
  registry->register_type<VisibleEntities>();
  EXPECT_EQ(registry->len(), before);

  // Registering them on their own brings no other type.
  kelvra_reflect::TypeRegistry alone;
  const std::size_t primitives = alone.len();
  alone.register_type<Visibility>();
  alone.register_type<VisibleEntities>();
  EXPECT_EQ(alone.len(), primitives + 2);
}

// The start-up nodes sit next to each other on the list, which is walked from the last one pushed.
TEST(VisibilityTypesReflect, StartUpNodesArePushedInDeclarationOrder) {
  using kelvra_reflect::AUTOMATIC_REGISTRATION;
  const std::vector<const kelvra_reflect::AutomaticReflectRegistrations*> pushed = {
      &AUTOMATIC_REGISTRATION<Visibility>,
      &AUTOMATIC_REGISTRATION<VisibleEntities>,
  };
  std::vector<const kelvra_reflect::AutomaticReflectRegistrations*> walked;
  for (const auto* node = kelvra_reflect::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    if (!walked.empty() && walked.size() < pushed.size()) {
      walked.push_back(node->value);
    } else if (walked.empty() && node->value == pushed.back()) {
      walked.push_back(node->value);
    }
  }
  EXPECT_EQ(walked, std::vector(pushed.rbegin(), pushed.rend()));
}

TEST(VisibilityTypesReflect, ComponentFunctionsBuildApplyAndStop) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Visibility>();
  registry.register_type<VisibleEntities>();
  const auto& visibility = *registry.get<Visibility>()->data<kelvra_ecs::reflect::ReflectComponent>();
  const auto& lists = *registry.get<VisibleEntities>()->data<kelvra_ecs::reflect::ReflectComponent>();

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  visibility.insert(entity, unit_enum("Hidden").as_partial(), registry);
  ASSERT_NE(entity.get<Visibility>(), nullptr);
  EXPECT_EQ(*entity.get<Visibility>(), Visibility::Hidden);
  // The wrong kind falls back on the default and stops where the source is applied to it.
  EXPECT_EQ(panic_text([&] { visibility.insert(entity, DynamicStruct().as_partial(), registry); }),
            failure("MismatchedKinds { from_kind: Struct, to_kind: Enum }"));
  EXPECT_EQ(panic_text([&] { visibility.insert(entity, unit_enum("Shown").as_partial(), registry); }),
            "variant with name `Shown` does not exist on enum `kelvra_camera::visibility::Visibility`");
  EXPECT_EQ(*entity.get<Visibility>(), Visibility::Hidden);

  visibility.apply(entity.as_mutable(), unit_enum("Visible").as_partial());
  EXPECT_EQ(*entity.get<Visibility>(), Visibility::Visible);
  EXPECT_EQ(panic_text([&] { visibility.apply(entity.as_mutable(), unit_enum("Shown").as_partial()); }),
            failure("UnknownVariant { enum_name: \"kelvra_camera::visibility::Visibility\", variant_name: "
                    "\"Shown\" }"));
  EXPECT_EQ(panic_text([&] { lists.apply(entity.as_mutable(), DynamicStruct().as_partial()); }),
            kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE);

  // Entity mapping only checks the type: nothing inside the lists is remapped.
  CountingMapper mapper;
  VisibleEntities held = two_classes();
  lists.map_entities(kelvra_reflect::as_reflect_mut(held), mapper);
  EXPECT_EQ(held, two_classes());
  EXPECT_EQ(mapper.asked, 0);
  Visibility other;
  EXPECT_EQ(panic_text([&] { lists.map_entities(kelvra_reflect::as_reflect_mut(other), mapper); }),
            kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE);

  // A reflected copy goes through the reflected form, which holds no lists.
  entity.insert(two_classes());
  kelvra_ecs::World destination;
  const Entity copied = destination.spawn_empty().id();
  lists.copy(world, destination, entity.id(), copied, registry);
  visibility.copy(world, destination, entity.id(), copied, registry);
  EXPECT_EQ(*destination.get<VisibleEntities>(copied), VisibleEntities{});
  EXPECT_EQ(*destination.get<Visibility>(copied), Visibility::Visible);
  lists.remove(entity);
  EXPECT_FALSE(entity.contains<VisibleEntities>());
}

// Scene text names the variant of a `Visibility`; broken or hostile text is an error, never a stop.
TEST(VisibilityTypesReflect, SceneTextReadsVariantsAndRefusesHostileInput) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Visibility>();
  registry.register_type<VisibleEntities>();
  const kelvra_reflect::TypeRegistration& visibility = *registry.get<Visibility>();
  const kelvra_reflect::TypeRegistration& lists = *registry.get<VisibleEntities>();

  auto hidden = kelvra_reflect::read_reflect_text("Hidden", visibility, registry);
  ASSERT_TRUE(hidden.has_value()) << hidden.error().to_string();
  EXPECT_EQ(FromReflect<Visibility>::from_reflect(hidden->as_ref()),
            std::optional(Visibility(Visibility::Hidden)));
  auto empty = kelvra_reflect::read_reflect_text("()", lists, registry);
  ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
  EXPECT_EQ(FromReflect<VisibleEntities>::from_reflect(empty->as_ref()), std::optional(VisibleEntities{}));

  const std::string deep(10000, '(');
  const std::string long_name(100000, 'V');
  for (const std::string_view bad :
       {std::string_view(""), std::string_view("hidden"), std::string_view("Hid"),
        std::string_view("Hidden("), std::string_view("Hidden(1)"), std::string_view("Visible Visible"),
        std::string_view("2"), std::string_view("\"Visible\""), std::string_view(deep),
        std::string_view(long_name)}) {
    SCOPED_TRACE(bad.substr(0, 16));
    auto read = kelvra_reflect::read_reflect_text(bad, visibility, registry);
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().to_string().empty());
  }
  for (const std::string_view bad : {std::string_view("("), std::string_view("(entities: {})"),
                                     std::string_view("Hidden"), std::string_view(deep)}) {
    SCOPED_TRACE(bad.substr(0, 16));
    EXPECT_FALSE(kelvra_reflect::read_reflect_text(bad, lists, registry).has_value());
  }
}
