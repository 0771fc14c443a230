/*
 * Exercises building a typed value from reflected data when the plain conversion may refuse. The
 * conversion is tried first, then a registered default record, then a record that builds from the
 * world, and the source is applied over whichever base value was made. The fixture registers its
 * types afresh for each test, and its logging records write their names to a shared list, so the
 * tests can see which fallback ran. A separate test covers the record that remaps entities inside
 * a reflected value.
 */
#include "reflect/reflect_support.hpp"
#include "support.hpp"

#include "kelvra_ecs/reflect/from_world.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace from_world_test {

using namespace kelvra_ecs;
using kelvra_ecs::reflect::from_reflect_with_fallback;
using kelvra_ecs::reflect::ReflectFromWorld;
using kelvra_ecs::reflect::ReflectMapEntities;
using kelvra_ecs::testing::panic_text;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::i32;
using kelvra_reflect::ReflectDefault;

// Declared without Default: its conversion needs every field.
struct Stats {
  i32 speed = 3;
  // The partial source used in these tests never sets this field, so reading 4 shows that it came
  // from the base value a fallback record made.
  i32 armor = 4;
};
KELVRA_REFLECT_STRUCT(Stats, KELVRA_NAMED_PATH("from_world_test", "Stats"), Traits::None,
                      field("speed", &Stats::speed), field("armor", &Stats::armor))

struct Other {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Other, KELVRA_NAMED_PATH("from_world_test", "Other"), Traits::Default,
                      field("value", &Other::value))

// Never registered.
struct Stray {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Stray, KELVRA_NAMED_PATH("from_world_test", "Stray"), Traits::Default,
                      field("value", &Stray::value))

struct Calls {
  // Static because the record lambdas capture nothing and can't reach a fixture member. It
  // outlives each test, so SetUp has to clear it.
  static inline std::vector<std::string> made;
};

// Leaves armor out, so the conversion to Stats refuses the value, while applying it to an existing
// Stats changes speed and nothing else.
DynamicStruct speed_only(i32 speed) {
  DynamicStruct value;
  value.insert("speed", speed);
  return value;
}

class FallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls::made.clear();
    registry.register_type<Stats>();
    registry.register_type<ChildOf>();
    registry.register_type<Children>();
  }
  // Dereferences the lookup without a check, so it may be called only while Stats is registered.
  kelvra_reflect::TypeRegistration& stats() { return *registry.get_mut(kelvra_reflect::type_id_of<Stats>()); }
  // Records for Stats that say when they are used.
  void add_logging_fallbacks() {
    stats().insert(ReflectDefault{.create_default = [] {
      Calls::made.emplace_back("Default");
      return kelvra_reflect::reflect_box(Stats{});
    }});
    stats().insert(ReflectFromWorld{.from_world_fn = [](World&) {
      Calls::made.emplace_back("FromWorld");
      return kelvra_reflect::reflect_box(Stats{});
    }});
  }

  kelvra_reflect::TypeRegistry registry;
  World world;
};

TEST_F(FallbackTest, AnAcceptedConversionConsultsNothingElse) {
  // Installed although neither should run: a needless call would leave its name in the list and
  // fail the last check.
  add_logging_fallbacks();
  const Stats whole{8, 9};
  const Stats built = from_reflect_with_fallback<Stats>(as_partial_reflect(whole), world, registry);
  EXPECT_EQ(built.speed, 8);
  EXPECT_EQ(built.armor, 9);
  EXPECT_TRUE(Calls::made.empty());
}

TEST_F(FallbackTest, ARefusedConversionFallsBackToTheDefaultThenTheWorld) {
  add_logging_fallbacks();
  const Stats from_default = from_reflect_with_fallback<Stats>(speed_only(1), world, registry);
  // The 1 comes from the source and the 4 from the default Stats, so together they show that the
  // source is applied on top of the base value.
  EXPECT_EQ(from_default.speed, 1);
  EXPECT_EQ(from_default.armor, 4);
  EXPECT_EQ(Calls::made, std::vector<std::string>{"Default"});

  Calls::made.clear();
  // Cloned before the registry is replaced, because stats() refers to an entry of the old registry
  // and its records are needed again below.
  kelvra_reflect::TypeRegistration moved = stats().clone();
  registry = kelvra_reflect::TypeRegistry();
  // Without the default record the world builds it.
  kelvra_reflect::TypeRegistration without_default(moved.type_info());
  without_default.insert(*moved.data<kelvra_reflect::ReflectFromReflect>());
  without_default.insert(*moved.data<ReflectFromWorld>());
  ASSERT_TRUE(registry.add_registration(std::move(without_default)));
  const Stats from_world = from_reflect_with_fallback<Stats>(speed_only(2), world, registry);
  EXPECT_EQ(from_world.speed, 2);
  EXPECT_EQ(Calls::made, std::vector<std::string>{"FromWorld"});
}

TEST_F(FallbackTest, ChildOfIsBuiltFromTheWorldAndKeepsThePlaceholderParent) {
  // The fixture inserts no such record for ChildOf or Children; registering the types was enough
  // to supply it.
  const auto& child_of = *registry.get_type_data<ReflectFromWorld>(kelvra_reflect::type_id_of<ChildOf>());
  const kelvra_reflect::ReflectBox made = child_of.from_world(world);
  EXPECT_EQ(fmt::format("{}", made.as_ref().downcast_ref<ChildOf>()->parent()), "PLACEHOLDER");
  const auto& children = *registry.get_type_data<ReflectFromWorld>(kelvra_reflect::type_id_of<Children>());
  EXPECT_TRUE(children.from_world(world).as_ref().downcast_ref<Children>()->is_empty());

  // No field 0: the conversion refuses, there is no default, the world's value takes the (empty) apply.
  const kelvra_reflect::DynamicTupleStruct empty;
  EXPECT_EQ(from_reflect_with_fallback<ChildOf>(empty, world, registry).parent(), PLACEHOLDER);
  // A value that converts names its own parent.
  const Entity parent = Entity::from_index(5, EntityGeneration{1});
  EXPECT_EQ(from_reflect_with_fallback<ChildOf>(as_partial_reflect(ChildOf(parent)), world, registry).parent(),
            parent);
}

TEST_F(FallbackTest, StopsWhenNothingCanBuildTheType) {
  // Stray is declared with Traits::Default, but the fallback works from registered records and
  // Stray is not in the registry, so its default goes unused.
  EXPECT_EQ(panic_text([&] { (void)from_reflect_with_fallback<Stray>(speed_only(1), world, registry); }),
            "Couldn't create an instance of `from_world_test::Stray` using the reflected `FromReflect`, `Default` or "
            "`FromWorld` traits. Are you perhaps missing a `#[reflect(Default)]` or `#[reflect(FromWorld)]`?");
  // Registered, but the conversion refuses and there is no other way.
  EXPECT_THAT(panic_text([&] { (void)from_reflect_with_fallback<Stats>(speed_only(1), world, registry); }),
              ::testing::StartsWith("Couldn't create an instance of `from_world_test::Stats`"));
}

TEST_F(FallbackTest, StopsWhenTheValueDoesNotApplyOrARecordBuildsAnotherType) {
  stats().insert(ReflectDefault{.create_default = [] { return kelvra_reflect::reflect_box(Stats{}); }});
  const i32 scalar = 1;
  // The scalar fails the conversion, the default record then makes a Stats, and applying the
  // scalar to that struct is what panics.
  EXPECT_EQ(panic_text([&] { (void)from_reflect_with_fallback<Stats>(as_partial_reflect(scalar), world, registry); }),
            "unexpected failure result: MismatchedKinds { from_kind: Opaque, to_kind: Struct }");

  // Inserting a record of the same type again replaces the first, so the fallback now receives an
  // Other. The expected text stops before the type ids, which are not fixed values.
  stats().insert(ReflectDefault{.create_default = [] { return kelvra_reflect::reflect_box(Other{}); }});
  EXPECT_THAT(panic_text([&] { (void)from_reflect_with_fallback<Stats>(speed_only(1), world, registry); }),
              ::testing::StartsWith("assertion `left == right` failed: The registration for the reflected `Default` "
                                    "trait for the type `from_world_test::Stats` produced a value of a different "
                                    "type\n  left: TypeId("));
}

TEST(MapEntitiesRecord, RemapsInPlaceAndRefusesOtherTypes) {
  const ReflectMapEntities record = ReflectMapEntities::from_type<Children>();
  const Entity a = Entity::from_index(1);
  const Entity b = Entity::from_index(2);
  // The table swaps the two entities, so remapping an element twice would bring back {a, b} and
  // fail the check.
  kelvra_ecs::testing::TableMapper mapper{{a, b}, {b, a}};
  Children children;
  children.add_source(a);
  children.add_source(b);
  record.map_entities(kelvra_reflect::as_reflect_mut(children), mapper);
  EXPECT_EQ(std::vector<Entity>(children.begin(), children.end()), (std::vector<Entity>{b, a}));
  ChildOf other(a);
  // The record is tied to the type it was made from: given a ChildOf it finds no Children and
  // panics instead of leaving the value alone.
  EXPECT_EQ(panic_text([&] { record.map_entities(kelvra_reflect::as_reflect_mut(other), mapper); }),
            "unexpected absent value");
}

}  // namespace from_world_test
