/*
 * Exercises a ReflectResource record, which reaches a resource through type-erased values, against
 * worlds that hold, lack or have not yet registered a Settings value. The fixture registers
 * Settings and its record in a type registry, and each test then drives the world through the
 * record and checks the outcome with the typed world calls. Writing calls are judged by the stored
 * fields and by the change tick, so tests bump the world's tick before a write they want to
 * recognise. Refusals come in two forms: a stop whose text panic_text captures, and a returned
 * error whose parts are compared.
 */
#include "support.hpp"

#include "kelvra_ecs/reflect/resource.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace resource_test {

using namespace kelvra_ecs;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_ecs::testing::panic_text;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::i32;

// Two fields with different defaults let a test tell a merged value from a replaced one: a source
// that names only volume leaves brightness at 7 in a newly built Settings, or at its stored value
// in an existing one.
struct Settings {
  i32 volume = 5;
  i32 brightness = 7;
};
// The quoted field names are the keys a dynamic struct has to use, and the path given here is the
// one the expected messages and error records spell out.
KELVRA_REFLECT_STRUCT(Settings, KELVRA_NAMED_PATH("resource_test", "Settings"), Traits::Default,
                      field("volume", &Settings::volume), field("brightness", &Settings::brightness))

DynamicStruct volume_only(i32 volume) {
  // Brightness is left out on purpose, so whatever a test later finds in that field did not come
  // from this value.
  DynamicStruct value;
  value.insert("volume", volume);
  return value;
}

// Compared as a whole string, so the line breaks and the runs of spaces inside it count as much as
// the words.
const std::string MISSING =
    "Requested resource resource_test::Settings does not exist in the `World`.\n"
    "                Did you forget to add it using `app.insert_resource` / `app.init_resource`?\n"
    "                Resources are also implicitly added via `app.add_message`,\n"
    "                and can be added by plugins.";

class ReflectResourceTest : public ::testing::Test {
 protected:
  // The type goes in before its record is attached and looked up. The pointer comes from the
  // fixture's registry, so it is used only while that registry lives. A failed assertion here
  // makes the test framework skip the test body, which would otherwise dereference null.
  void SetUp() override {
    registry.register_type<Settings>();
    registry.register_type_data<Settings, ReflectResource>();
    record = registry.get_type_data<ReflectResource>(kelvra_reflect::type_id_of<Settings>());
    ASSERT_NE(record, nullptr);
  }

  // Takes the world's ticks at the moment of the call, so a view is made afresh after the world
  // has changed instead of being kept across changes.
  FilteredResources resources(Access access) {
    return FilteredResources(world.as_unsafe_world_cell(), std::move(access), world.last_change_tick(),
                             world.change_tick());
  }
  // Same recipe for writing. Tests keep the result in a named local, because reflect_mut is handed
  // the view itself and the handle is used while the view is still alive.
  FilteredResourcesMut resources_mut(Access access) {
    return FilteredResourcesMut(world.as_unsafe_world_cell(), std::move(access), world.last_change_tick(),
                                world.change_tick());
  }

  kelvra_reflect::TypeRegistry registry;
  World world;
  const ReflectResource* record = nullptr;
};

TEST_F(ReflectResourceTest, ApplyOrInsertInsertsWhenAbsentAndAppliesWhenPresent) {
  // With no Settings present the value is built from the partial source: volume becomes 2 and
  // brightness keeps its default 7.
  record->apply_or_insert(world, volume_only(2), registry);
  ASSERT_NE(world.get_resource<Settings>(), nullptr);
  EXPECT_EQ(world.get_resource<Settings>()->volume, 2);
  EXPECT_EQ(world.get_resource<Settings>()->brightness, 7);

  // Moving the tick on first makes the later comparison meaningful: changed can equal the current
  // tick only if this very write marked the resource.
  world.increment_change_tick();
  record->apply_or_insert(world, volume_only(3), registry);
  EXPECT_EQ(world.get_resource<Settings>()->volume, 3);
  EXPECT_EQ(world.get_resource_change_ticks<Settings>()->changed, world.change_tick());

  world.increment_change_tick();
  record->apply(world, volume_only(4));
  EXPECT_EQ(world.get_resource<Settings>()->volume, 4);
  EXPECT_EQ(world.get_resource_change_ticks<Settings>()->changed, world.change_tick());

  // A failed apply has already marked the resource changed.
  world.increment_change_tick();
  const i32 scalar = 1;
  EXPECT_EQ(panic_text([&] { record->apply(world, as_partial_reflect(scalar)); }),
            "unexpected failure result: MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  EXPECT_EQ(world.get_resource_change_ticks<Settings>()->changed, world.change_tick());

  // Insert replaces the whole value, so brightness goes from 7 to 9 as well, unlike the merges
  // above.
  const Settings replacement{9, 9};
  record->insert(world, as_partial_reflect(replacement), registry);
  EXPECT_EQ(world.get_resource<Settings>()->brightness, 9);
}

TEST_F(ReflectResourceTest, MissingResourcesStopApplyAndCopyWithTheResourceMessage) {
  EXPECT_EQ(panic_text([&] { record->apply(world, volume_only(1)); }), MISSING);  // never registered
  world.register_resource<Settings>();
  EXPECT_EQ(panic_text([&] { record->apply(world, volume_only(1)); }), MISSING);  // registered, no value
  // Here the source world is the one without a value. The destination already has one, and its
  // volume of 1 must survive the stopped copy.
  World destination;
  destination.insert_resource(Settings{1, 1});
  EXPECT_EQ(panic_text([&] { record->copy(world, destination, registry); }), MISSING);
  EXPECT_EQ(destination.get_resource<Settings>()->volume, 1);

  record->remove(world);  // nothing to remove
  world.insert_resource(Settings{6, 6});
  record->remove(world);
  EXPECT_FALSE(world.contains_resource<Settings>());
}

// The first copy has to create the resource in an empty destination, the second has to overwrite
// the one already there. Brightness 3 arrives from the source in both.
TEST_F(ReflectResourceTest, CopyReplacesTheDestinationsValue) {
  world.insert_resource(Settings{2, 3});
  World destination;
  record->copy(world, destination, registry);
  EXPECT_EQ(destination.get_resource<Settings>()->volume, 2);
  world.resource_mut<Settings>().volume = 8;
  record->copy(world, destination, registry);
  EXPECT_EQ(destination.get_resource<Settings>()->volume, 8);
  EXPECT_EQ(destination.get_resource<Settings>()->brightness, 3);
}

TEST_F(ReflectResourceTest, ReadingAnswersTheFetchErrorsInOrder) {
  using Kind = ResourceViewError::Kind;
  // Full read access rules out an access refusal, so the first two failures can only be about the
  // resource itself.
  Access read_all;
  read_all.read_all_resources();
  auto unregistered = record->reflect(resources(read_all));
  ASSERT_FALSE(unregistered);
  // Only the kind is compared, since the test has no component id for Settings until the
  // registration below.
  EXPECT_EQ(unregistered.error().kind, Kind::Unregistered);

  const ComponentId id = record->register_resource(world);
  // Registering twice must hand back the same id, which the later error comparisons rely on.
  EXPECT_EQ(record->register_resource(world), id);
  auto missing = record->reflect(resources(read_all));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (ResourceViewError{Kind::Missing, id}));

  world.insert_resource(Settings{4, 5});
  // The value now exists, so an empty Access is the sole reason left for a refusal.
  auto denied = record->reflect(resources(Access{}));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), (ResourceViewError{Kind::AccessDenied, id}));
  auto read = record->reflect(resources(read_all));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->downcast_ref<Settings>()->volume, 4);

  // Read access to everything is still not enough to obtain a mutable handle.
  FilteredResourcesMut read_only = resources_mut(read_all);
  auto not_writable = record->reflect_mut(read_only);
  ASSERT_FALSE(not_writable);
  EXPECT_EQ(not_writable.error(), (ResourceViewError{Kind::AccessDenied, id}));
}

TEST_F(ReflectResourceTest, MutableHandlesCarryTheirTicksAndMarkOnlyWhenWritten) {
  Access write_all;
  write_all.write_all_resources();
  {
    // The inner scope ends this view before the resource is inserted; a new one is made for the
    // successful case.
    FilteredResourcesMut view = resources_mut(write_all);
    auto unregistered = record->reflect_mut(view);
    ASSERT_FALSE(unregistered);
    EXPECT_EQ(unregistered.error().kind, ResourceViewError::Kind::Unregistered);
  }
  EXPECT_FALSE(record->reflect_unchecked_mut(world.as_unsafe_world_cell()));
  world.insert_resource(Settings{1, 2});
  // Remember the insertion tick and then move on twice, so that "still marked at insertion" and
  // "marked now" are different numbers.
  const Tick inserted = world.change_tick();
  world.increment_change_tick();
  world.increment_change_tick();

  FilteredResourcesMut view = resources_mut(write_all);
  auto handle = record->reflect_mut(view);
  ASSERT_TRUE(handle);
  // Obtaining the handle leaves the changed tick alone; it moves to the current tick once get_mut
  // is used for the write below.
  EXPECT_EQ(world.get_resource_change_ticks<Settings>()->changed, inserted);
  EXPECT_EQ(handle->this_run(), world.change_tick());
  handle->get_mut().downcast_mut<Settings>()->volume = 10;
  EXPECT_EQ(world.get_resource<Settings>()->volume, 10);
  EXPECT_EQ(world.get_resource_change_ticks<Settings>()->changed, world.change_tick());

  world.clear_trackers();
  auto unchecked = record->reflect_unchecked_mut(world.as_unsafe_world_cell());
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->last_run(), world.last_change_tick());
  EXPECT_EQ(unchecked->this_run(), world.change_tick());
  EXPECT_EQ(unchecked->get().downcast_ref<Settings>()->volume, 10);
}

// The `try_` forms report a value they cannot build or apply, naming the resource and the field
// at fault, where the unconditional forms stop; an absent resource stays absent, and an apply keeps
// what it changed before the failing field. (A new resource is built by its FromReflect, which
// keeps the default for a field that does not convert.)
TEST_F(ReflectResourceTest, TryFormsReportARefusedValueNamingTypeAndField) {
  // Volume precedes brightness in this value, so an apply has already stored 2 when it reaches the
  // text that is not an i32.
  DynamicStruct text_brightness = volume_only(2);
  text_brightness.insert("brightness", std::string("dim"));
  const i32 scalar = 1;
  // One refused call: present says whether a Settings{9, 9} is stored before the call, and an
  // empty field means the value as a whole was refused instead of one of its fields.
  struct Row {
    const char* what;
    bool present;
    std::function<kelvra_ecs::reflect::ValueResult()> call;
    std::string field;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"insert, no struct", false, [&] { return record->try_insert(world, as_partial_reflect(scalar), registry); },
       "", "attempted to apply `opaque` to `struct`"},
      {"apply or insert, absent", false,
       [&] { return record->try_apply_or_insert(world, as_partial_reflect(scalar), registry); }, "",
       "attempted to apply `opaque` to `struct`"},
      {"apply or insert, present", true,
       [&] { return record->try_apply_or_insert(world, text_brightness, registry); }, "brightness",
       "`std::String` is not `i32`"},
      {"apply", true, [&] { return record->try_apply(world, text_brightness, registry); }, "brightness",
       "`std::String` is not `i32`"},
      {"apply, no struct", true, [&] { return record->try_apply(world, as_partial_reflect(scalar), registry); }, "",
       "attempted to apply `opaque` to `struct`"},
  };
  // The resource is removed and, where wanted, inserted again for each row, so no row sees what an
  // earlier one left behind. The lambdas run only at row.call(), after that set-up.
  for (const Row& row : rows) {
    (void)world.remove_resource<Settings>();
    if (row.present) world.insert_resource(Settings{9, 9});
    const kelvra_ecs::reflect::ValueResult result = row.call();
    ASSERT_FALSE(result) << row.what;
    EXPECT_EQ(result.error().kind, kelvra_ecs::reflect::ReflectValueError::Kind::NotApplied) << row.what;
    EXPECT_EQ(result.error().type_path, "resource_test::Settings") << row.what;
    EXPECT_EQ(result.error().field, row.field) << row.what;
    EXPECT_EQ(result.error().reason, row.reason) << row.what;
    if (!row.present) {
      EXPECT_EQ(world.get_resource<Settings>(), nullptr) << row.what;
    } else if (!row.field.empty()) {
      // The partial apply shows here: from {9, 9}, volume became 2 before the failure and
      // brightness stayed 9.
      EXPECT_EQ(world.get_resource<Settings>()->volume, 2) << row.what;
      EXPECT_EQ(world.get_resource<Settings>()->brightness, 9) << row.what;
    }
  }
  // An absent resource is the caller's mistake, not the value's: try_apply still stops.
  (void)world.remove_resource<Settings>();
  EXPECT_EQ(panic_text([&] { (void)record->try_apply(world, volume_only(1), registry); }), MISSING);
}

}  // namespace resource_test
