/*
 * Drives App::update() with small systems that push names into a shared journal, then compares the
 * journal with the expected run order. The two ordering tests register their systems in a
 * different sequence from the one they expect, so a match has to come from the schedule order and
 * not from insertion. The remaining tests cover a removed schedule, the executor kind of the
 * runner schedules, recovery after a panic inside Update, and label text and identity.
 */
#include "kelvra_app/main_schedule.hpp"

#include "app_support.hpp"

#include "kelvra_app/app.hpp"

#include <gtest/gtest.h>
#include <kelvra_ecs/system/exclusive_system.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <platform/base/panic.hpp>

#include <string>
#include <vector>

namespace kelvra_app::main_schedule_test {

using testing::journal;
using testing::Journal;

// Adds to each listed schedule a system that writes the schedule's name.
template <class... Labels>
void record_labels(App& app, const Journal& log) {
  (app.add_systems(Labels{}, kelvra_ecs::into_system([log] { log->push_back(std::string(Labels::NAME)); })), ...);
}

TEST(AppMainSchedule, StartupRunsOnceBeforeTheFirstFrame) {
  Journal log = journal();
  App app;
  // The labels are listed backwards from the run order. If schedules ran in the order they were
  // filled, Last would come first and the comparison would fail.
  record_labels<Last, PostUpdate, SpawnScene, Update, RunFixedMainLoop, PreUpdate, First, PostStartup, Startup,
                PreStartup>(app, log);
  app.update();
  const std::vector<std::string> first = {"PreStartup", "Startup",    "PostStartup", "First",      "PreUpdate",
                                          "RunFixedMainLoop", "Update", "SpawnScene", "PostUpdate", "Last"};
  EXPECT_EQ(*log, first);
  log->clear();
  app.update();
  // Skips PreStartup, Startup and PostStartup, the first three entries, so the second frame is
  // expected to hold the seven names from First to Last.
  const std::vector<std::string> later(first.begin() + 3, first.end());
  EXPECT_EQ(*log, later);
}

TEST(AppMainSchedule, MissingSchedulesAreSkipped) {
  Journal log = journal();
  App app;
  record_labels<First, SpawnScene, Last>(app, log);
  // Takes Update out of the stored schedules. SpawnScene and Last come after it in the frame, so
  // their entries show that the run goes on past the gap.
  app.world().resource_mut<kelvra_ecs::Schedules>().remove(Update{}.intern());
  app.update();
  EXPECT_EQ(*log, (std::vector<std::string>{"First", "SpawnScene", "Last"}));
}

// Stands in for the time subsystem's fixed-step runner: three steps a frame.
void three_fixed_steps(kelvra_ecs::World& world) {
  for (int i = 0; i < 3; ++i) world.run_schedule(FixedMain{});
}

TEST(AppMainSchedule, FixedMainRunsTheFixedSchedulesInOrderEachTime) {
  Journal log = journal();
  App app;
  record_labels<FixedLast, FixedPostUpdate, FixedUpdate, FixedPreUpdate, FixedFirst>(app, log);
  using Sets = RunFixedMainLoopSystems;
  // The group lists the runner, then "after", then "before". Only set membership ties them to the
  // wanted order, which is before, fixed loop, after.
  app.add_systems(RunFixedMainLoop{}, kelvra_ecs::group(
                                          kelvra_ecs::into_configs(kelvra_ecs::into_system<&three_fixed_steps>())
                                              .in_set(Sets(Sets::FixedMainLoop)),
                                          kelvra_ecs::into_configs(kelvra_ecs::into_system([log] {
                                            log->push_back("after");
                                          })).in_set(Sets(Sets::AfterFixedMainLoop)),
                                          kelvra_ecs::into_configs(kelvra_ecs::into_system([log] {
                                            log->push_back("before");
                                          })).in_set(Sets(Sets::BeforeFixedMainLoop))));
  app.update();
  // Builds 17 entries: "before", five fixed schedule names for each of three steps, then "after".
  std::vector<std::string> expected = {"before"};
  for (int i = 0; i < 3; ++i) {
    for (const char* name : {"FixedFirst", "FixedPreUpdate", "FixedUpdate", "FixedPostUpdate", "FixedLast"}) {
      expected.emplace_back(name);
    }
  }
  expected.emplace_back("after");
  EXPECT_EQ(*log, expected);
}

TEST(AppMainSchedule, TheRunnersScheduleAreSingleThreadedAndOthersMultiThreaded) {
  App app;
  // The checks below dereference what get() returns, so Update needs to be present; an empty
  // system is enough for that.
  app.add_systems(Update{}, kelvra_ecs::into_system([] {}));
  const auto& schedules = app.world().resource<kelvra_ecs::Schedules>();
  for (const auto label : {Main{}.intern(), FixedMain{}.intern(), RunFixedMainLoop{}.intern()}) {
    EXPECT_EQ(schedules.get(label)->get_executor_kind(), kelvra_ecs::ExecutorKind::SingleThreaded);
  }
  EXPECT_EQ(schedules.get(Update{}.intern())->get_executor_kind(), kelvra_ecs::ExecutorKind::MultiThreaded);
}

TEST(AppMainSchedule, OrderIsBackInTheWorldAfterAPanickingSchedule) {
  App app;
  // Captured by reference, so the same registered system panics in the first update and passes in
  // the second once the flag is cleared.
  bool fail = true;
  app.add_systems(Update{}, kelvra_ecs::into_system([&fail] {
                    if (fail) platform::base::panic("update failed");
                  }));
  EXPECT_THROW(app.update(), platform::base::Panic);
  // The order is held as a world resource. It has to be there again after the throw for the second
  // update to find its schedules.
  EXPECT_TRUE(app.world().contains_resource<MainScheduleOrder>());
  fail = false;
  app.update();
}

TEST(AppMainSchedule, LabelsPrintTheirNames) {
  EXPECT_EQ(Main{}.debug_text(), "Main");
  EXPECT_EQ(FixedPostUpdate{}.debug_text(), "FixedPostUpdate");
  EXPECT_EQ(RunFixedMainLoopSystems(RunFixedMainLoopSystems::AfterFixedMainLoop).debug_text(), "AfterFixedMainLoop");
  // Two values of the same set type must intern to different labels, or systems placed in one set
  // would also be ordered as members of the other.
  EXPECT_NE(RunFixedMainLoopSystems(RunFixedMainLoopSystems::FixedMainLoop).intern(),
            RunFixedMainLoopSystems(RunFixedMainLoopSystems::BeforeFixedMainLoop).intern());
  EXPECT_EQ(AnimationSystems{}.debug_text(), "AnimationSystems");
}

}  // namespace kelvra_app::main_schedule_test
