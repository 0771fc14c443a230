/*
 * Checks how a system that takes `Diagnostics` measures: it looks paths up in the store while it
 * runs, holds the values in a buffer, and writes them to the store when its deferred work is
 * applied. The tests drive the system by hand, with `initialize`, then a run, then
 * `apply_deferred`, so the state between run and apply can be inspected. They also cover the
 * access conflict with a mutable borrow of the store, and a store that is absent at validation, at
 * the run or at the apply.
 */
#include "kelvra_diagnostic/diagnostics.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <string>

namespace kelvra_diagnostic {
namespace diagnostics_test {

using kelvra_ecs::World;

constinit const DiagnosticPath MEASURED{"test/measured"};
constinit const DiagnosticPath DISABLED{"test/disabled"};
constinit const DiagnosticPath UNKNOWN{"test/unknown"};

using platform::testing::panic_text;

// Gives the world a store that knows MEASURED and a disabled DISABLED.
void insert_store(World& world) {
  DiagnosticsStore store;
  // MEASURED is left enabled, which the tests rely on for its closures to be called.
  store.add(Diagnostic(MEASURED));
  Diagnostic disabled(DISABLED);
  disabled.set_enabled(false);
  store.add(std::move(disabled));
  world.insert_resource(std::move(store));
}

TEST(DiagnosticsParam, MeasurementsShowAtTheApplyPoint) {
  World world;
  insert_store(world);
  int calls = 0;
  auto system = kelvra_ecs::into_system([&calls](Diagnostics diagnostics) {
    // The comma expression counts the call and then yields the value, so `calls` shows whether a
    // closure was run at all, not just whether its result was stored.
    diagnostics.add_measurement(MEASURED, [&] { return ++calls, 1.0; });
    diagnostics.add_measurement(MEASURED, [&] { return ++calls, 2.0; });
    diagnostics.add_measurement(DISABLED, [&] { return ++calls, 3.0; });
    diagnostics.add_measurement(UNKNOWN, [&] { return ++calls, 4.0; });
  });
  system.initialize(world);
  // Inserting the store marks it changed, so the trackers are cleared first; otherwise the
  // unchanged check after the run would fail.
  world.clear_trackers();

  // Running without the apply leaves the two MEASURED values in the buffer: `calls` is 2 while the
  // store still has no value.
  ASSERT_TRUE(system.run_without_applying_deferred(world));
  EXPECT_EQ(calls, 2) << "no value is taken for a disabled or unregistered path";
  EXPECT_EQ(world.resource<DiagnosticsStore>().get(MEASURED)->value(), std::nullopt);
  EXPECT_FALSE(world.is_resource_changed<DiagnosticsStore>()) << "measuring only reads the store";

  system.apply_deferred(world);
  const DiagnosticsStore& store = world.resource<DiagnosticsStore>();
  EXPECT_TRUE(world.is_resource_changed<DiagnosticsStore>());
  ASSERT_EQ(store.get(MEASURED)->history().size(), 1u) << "a later measurement of a path replaces the earlier";
  EXPECT_EQ(store.get(MEASURED)->value(), 2.0);
  EXPECT_TRUE(store.get(DISABLED)->history().empty());
  EXPECT_EQ(store.get(UNKNOWN), nullptr);

  // Clearing again removes the mark left by the first apply, so the second one is judged alone.
  // Its buffer was already drained, so the history stays at one entry.
  world.clear_trackers();
  system.apply_deferred(world);
  EXPECT_FALSE(world.is_resource_changed<DiagnosticsStore>()) << "an empty buffer leaves the store unmarked";
  EXPECT_EQ(world.resource<DiagnosticsStore>().get(MEASURED)->history().size(), 1u);
}

TEST(DiagnosticsParam, ReadsTheStoreAndDefersItsWrites) {
  World world;
  insert_store(world);
  auto measuring = kelvra_ecs::into_system([](Diagnostics) {});
  measuring.initialize(world);
  EXPECT_TRUE(measuring.has_deferred());
  // The panic comes from `initialize`, where the shared read by `Diagnostics` meets the exclusive
  // `ResMut` on the same store. Just the 12 characters of the error code are compared, so the rest
  // of the message may change.
  EXPECT_EQ(panic_text([&] {
              auto both = kelvra_ecs::into_system([](Diagnostics, kelvra_ecs::ResMut<DiagnosticsStore>) {});
              both.initialize(world);
            }).substr(0, 12),
            "error[K0002]");
  // Two shared reads may coexist. There is no expectation here because a panic in `initialize`
  // would itself fail the test.
  auto readers = kelvra_ecs::into_system([](Diagnostics, kelvra_ecs::Res<DiagnosticsStore>) {});
  readers.initialize(world);
}

TEST(DiagnosticsParam, WithoutAStoreValidationFailsNamingTheStoreField) {
  World world;
  bool ran = false;
  auto system = kelvra_ecs::into_system([&ran](Diagnostics) { ran = true; });
  system.initialize(world);
  const kelvra_ecs::ValidationResult validation = system.validate_param(world);
  ASSERT_FALSE(validation.has_value());
  EXPECT_EQ(validation.error(),
            kelvra_ecs::SystemParamValidationError::invalid(kelvra_ecs::DebugName::type_name(),
                                                            "Resource does not exist", "::store"));
  // The first 103 characters end with the newline after "not exist", so text that follows it is
  // not compared.
  EXPECT_EQ(validation.error().to_string().substr(0, 103),
            "Parameter `Enable the debug feature to see the name::store` failed validation: Resource does "
            "not exist\n");

  const kelvra_ecs::SystemResult<void> run = system.run(world);
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(run.error().is_failed()) << "a missing store is reported, not skipped";
  EXPECT_FALSE(ran);
}

TEST(DiagnosticsParam, ApplyingWithoutAStoreAborts) {
  World world;
  DiagnosticsBuffer buffer;
  buffer.insert(MEASURED, {std::chrono::steady_clock::now(), 1.0});
  EXPECT_EQ(panic_text([&] { buffer.apply({}, world); }).substr(0, 18), "Requested resource");
  // A measurement of an unknown path is dropped, and the buffer empties.
  world.insert_resource(DiagnosticsStore{});
  buffer.apply({}, world);
  EXPECT_TRUE(buffer.empty());
}

}  // namespace diagnostics_test
}  // namespace kelvra_diagnostic
