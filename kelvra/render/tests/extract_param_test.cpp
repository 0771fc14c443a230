/*
 * Exercises `Extract<P>`, a system parameter that runs in the render world but fetches `P` from
 * the main world lent to it through the `MainWorld` resource. The `Worlds` fixture sets up that
 * loan, and most tests initialize a system against the render world, change the main world between
 * runs and compare what the system recorded. Together they pin down which parameters are accepted,
 * how validation and panics behave without a usable loan, how change ticks advance, what access is
 * claimed and how reader positions persist. Order matters throughout: a system is initialized
 * while the main world is lent, and stays tied to that world.
 */
#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_app.hpp"

#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// A read-only parameter of the test whose item is a range: the main world's `History` numbers.
namespace extract_param_test {
struct History {
  std::vector<int> numbers;
};
// Borrows the vector inside `History` rather than copying it, so a view is good only while that
// resource stays in place. `begin` and `end` make it a range, which lets a test loop over the
// `Extract` wrapper itself.
struct HistoryView {
  const std::vector<int>* numbers;
  [[nodiscard]] auto begin() const { return numbers->begin(); }
  [[nodiscard]] auto end() const { return numbers->end(); }
};
}  // namespace extract_param_test

template <>
struct kelvra_ecs::SystemParamTraits<extract_param_test::HistoryView> : SystemParamDefaults {
  using State = ComponentId;
  // The id belongs to the world passed in. Under `Extract` that is the main world, so `get_param`
  // must be given the same world for the id to mean `History`.
  [[nodiscard]] static State init_state(World& world) {
    return world.register_resource<extract_param_test::History>();
  }
  static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&) noexcept {}
  [[nodiscard]] static extract_param_test::HistoryView get_param(State& id, const SystemMetadata& meta,
                                                                 UnsafeWorldCell world, Tick) {
    // The fetched value is untyped. The cast below is right because `id` came from registering
    // `History` in `init_state`.
    const ValueWithTicks found = system_param_detail::fetch_resource(id, world, meta, DebugName::type_name());
    return {&static_cast<const extract_param_test::History*>(found.value)->numbers};
  }
};

namespace extract_param_test {

using kelvra_ecs::Changed;
using kelvra_ecs::Commands;
using kelvra_ecs::DebugName;
using kelvra_ecs::Entity;
using kelvra_ecs::into_system;
using kelvra_ecs::MessageReader;
using kelvra_ecs::Messages;
using kelvra_ecs::Mut;
using kelvra_ecs::ParamSet;
using kelvra_ecs::Query;
using kelvra_ecs::Ref;
using kelvra_ecs::RemovedComponents;
using kelvra_ecs::Res;
using kelvra_ecs::ResMut;
using kelvra_ecs::SystemChangeTick;
using kelvra_ecs::SystemParamValidationError;
using kelvra_ecs::Tick;
using kelvra_ecs::World;
using kelvra_render::Extract;
using kelvra_render::ExtractableParam;
using kelvra_render::MainWorld;

struct Frame {
  int number = 0;
};
struct Position {
  int x = 0;
};
struct Marker {};
struct Closed {
  int window = 0;
};

// Compile-time list of what may be wrapped. Reads are accepted, including filtered queries,
// optional resources and the readers that keep a position of their own.
static_assert(ExtractableParam<Query<std::tuple<Entity, const Position&>, Changed<Position>>>);
static_assert(ExtractableParam<std::optional<Res<Frame>>>);
static_assert(ExtractableParam<RemovedComponents<Position>>);
static_assert(ExtractableParam<MessageReader<Closed>>);
static_assert(!ExtractableParam<ResMut<Frame>>, "writers are rejected");
// Wrapping a writer in `optional` does not make it acceptable; the inner parameter still decides.
static_assert(!ExtractableParam<std::optional<ResMut<Frame>>>);
static_assert(!ExtractableParam<Query<Mut<Position>>>);
static_assert(!ExtractableParam<Commands>);
// Both members only read, yet the set as a whole is rejected.
static_assert(!ExtractableParam<ParamSet<Res<Frame>, Query<const Position&>>>);

// Expected messages use this text wherever a type or system name would appear, so they match what
// `DebugName` displays.
constexpr std::string_view NO_NAME = DebugName::DISPLAY;

// The message of the panic `f` raises, or "<no panic>".
template <class F>
std::string panic_text(F&& f) {
  // Only a `Panic` is turned into text. Any other exception passes through and fails the calling
  // test instead of being taken for "<no panic>".
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

// A render world lending a main world, as during an extraction step. The main world's clock runs
// far ahead of the render world's, so change detection judged by the wrong world's ticks shows.
struct Worlds {
  // Declared before `render` because `render` holds a `MainWorld` that refers to it. Members are
  // destroyed in reverse order, so the borrower goes first.
  World main;
  World render;

  Worlds() {
    main.set_change_tick(Tick{1'000'000});
    render.insert_resource(MainWorld(main));
  }
};

TEST(RenderExtractParam, NeedsTheLentMainWorld) {
  World bare;
  // With no `MainWorld` present, `initialize` itself already panics, before any run: the inner
  // parameter's state has to be built in the lent world.
  auto uninitialised = into_system([](Extract<Res<Frame>>) {});
  EXPECT_EQ(panic_text([&] { (void)uninitialised.initialize(bare); }),
            fmt::format("Requested resource {} does not exist in the `World`.\n"
                        "                Did you forget to add it using `app.insert_resource` / "
                        "`app.init_resource`?\n"
                        "                Resources are also implicitly added via `app.add_message`,\n"
                        "                and can be added by plugins.",
                        NO_NAME));

  Worlds worlds;
  worlds.main.insert_resource(Frame{1});
  // Gains one entry per body that really ran, so its length also proves that the refused runs
  // below did not execute.
  std::vector<bool> changed;
  auto system =
      into_system([&changed](Extract<Res<Frame>> frame) { changed.push_back(frame.get().is_changed()); });
  (void)system.initialize(worlds.render);
  ASSERT_TRUE(system.run(worlds.render));

  // Outside an extraction step: invalid (reported, not skipped), and the body does not run.
  worlds.main.resource_mut<Frame>().number = 2;
  ASSERT_TRUE(worlds.render.remove_resource<MainWorld>());
  const auto valid = system.validate_param(worlds.render);
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error(), SystemParamValidationError::invalid(DebugName::type_name(),
                                                               "`MainWorld` resource does not exist"));
  const auto result = system.run(worlds.render);
  ASSERT_FALSE(result);
  // The error counts as a failure, not as a skip, so a missing loan cannot pass unnoticed as a
  // system that merely had nothing to do.
  EXPECT_TRUE(result.error().is_failed());
  // `run` above validates first and returns an error. `run_unsafe` goes straight to the fetch, so
  // the same missing resource surfaces as a panic.
  EXPECT_EQ(panic_text([&] { (void)system.run_unsafe(worlds.render.as_unsafe_world_cell()); }),
            fmt::format("Resource requested by {} does not exist: {}", NO_NAME, NO_NAME));

  // The runs that did not happen left the inner ticks alone: the change is still ahead.
  worlds.render.insert_resource(MainWorld(worlds.main));
  ASSERT_TRUE(system.run(worlds.render));
  ASSERT_TRUE(system.run(worlds.render));
  // The first true is the initial insert. The second is the write of 2, made before the loan was
  // withdrawn and still newer than the last completed run. The last run finds nothing new. Had a
  // refused run advanced the tick, the second entry would be false.
  EXPECT_EQ(changed, (std::vector<bool>{true, true, false}));
}

TEST(RenderExtractParam, OptionalResourceValidatesWherePlainOneFails) {
  Worlds worlds;
  std::vector<std::string> seen;
  // `frame` is tested like the optional it wraps, and `->` and `*` both reach that optional, hence
  // the further `->get()` to arrive at the `Frame`.
  auto optional = into_system([&seen](Extract<std::optional<Res<Frame>>> frame) {
    seen.push_back(frame ? fmt::format("optional {} added {}", frame->get().number, (*frame).is_added())
                         : "optional none");
  });
  // Reads the number through `->` and through `*`, and the tick flags through `get()`, so one run
  // covers all three ways into the wrapped resource.
  auto plain = into_system([&seen](Extract<Res<Frame>> frame) {
    seen.push_back(
        fmt::format("plain {} {} added {}", frame->number, (*frame).number, frame.get().is_added()));
  });
  (void)optional.initialize(worlds.render);
  (void)plain.initialize(worlds.render);

  EXPECT_TRUE(optional.validate_param(worlds.render));
  ASSERT_TRUE(optional.run(worlds.render));
  const auto valid = plain.validate_param(worlds.render);
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().message, "Resource does not exist");
  // Not skipped means the plain parameter reports a real error, whereas the optional one treats
  // the same absence as a normal value.
  EXPECT_FALSE(valid.error().skipped);
  EXPECT_FALSE(plain.run(worlds.render));

  // `optional` has already run once and `plain` never has, yet both must report the resource as
  // added: the insert is later than the former's last run, and everything is new to the latter.
  worlds.main.insert_resource(Frame{4});
  ASSERT_TRUE(optional.run(worlds.render));
  ASSERT_TRUE(plain.run(worlds.render));
  // Three lines for four `run` calls, because the refused run of `plain` never reached its body.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"optional none", "optional 4 added true", "plain 4 4 added true"}));
}

// What the query and resource of one extract system reported on one run.
struct Report {
  // The flags describe the `Frame` resource. The counts describe positions: `changed` asks each
  // `Ref`, while `changed_filter` counts what a `Changed` query lets through, so the two should
  // agree although they take different routes.
  bool frame_added = false;
  bool frame_changed = false;
  int positions = 0;
  int added = 0;
  int changed = 0;
  int changed_filter = 0;

  friend bool operator==(const Report&, const Report&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a mismatching report
// with named values.
void PrintTo(const Report& r, std::ostream* out) {
  *out << fmt::format("{{frame added {} changed {}; positions {} added {} changed {} filter {}}}",
                      r.frame_added, r.frame_changed, r.positions, r.added, r.changed, r.changed_filter);
}

TEST(RenderExtractParam, ReportsEveryValueFirstThenEachChangeOnce) {
  Worlds worlds;
  worlds.main.insert_resource(Frame{});
  const Entity first = worlds.main.spawn(Position{1}).id();
  worlds.main.spawn(Position{2});

  std::vector<Report> reports;
  // Three `Extract` parameters in one system, each with its own last-run tick. The run right after
  // a change must come back empty for all of them.
  auto system = into_system([&reports](Extract<Res<Frame>> frame, Extract<Query<Ref<Position>>> positions,
                                       Extract<Query<Entity, Changed<Position>>> changed) {
    Report report{frame.get().is_added(), frame.get().is_changed()};
    for (const Ref<Position>& position : positions->iter()) {
      ++report.positions;
      report.added += position.is_added() ? 1 : 0;
      report.changed += position.is_changed() ? 1 : 0;
    }
    changed->for_each([&report](Entity) { ++report.changed_filter; });
    reports.push_back(report);
  });
  (void)system.initialize(worlds.render);
  ASSERT_TRUE(system.run(worlds.render));
  ASSERT_TRUE(system.run(worlds.render));

  // One resource change, one component change and an entity in an archetype made since.
  worlds.main.resource_mut<Frame>().number = 1;
  worlds.main.get_mut<Position>(first)->x = 10;
  // The extra `Marker` puts this entity in an archetype that did not exist when the query was
  // initialized, so the query has to pick up new archetypes on later runs.
  worlds.main.spawn(kelvra_ecs::bundle(Position{3}, Marker{}));
  ASSERT_TRUE(system.run(worlds.render));
  ASSERT_TRUE(system.run(worlds.render));

  // In the third report the frame is changed but not added. Three positions exist, one of them
  // added (the new entity), and two count as changed: the new one and `first`, whose x became 10.
  // The second and fourth runs follow no change and report only the totals.
  EXPECT_EQ(reports, (std::vector<Report>{{true, true, 2, 2, 2, 2},
                                          {false, false, 2, 0, 0, 0},
                                          {false, true, 3, 1, 2, 2},
                                          {false, false, 3, 0, 0, 0}}));
}

TEST(RenderExtractParam, EachParameterTakesAndKeepsItsOwnMainTick) {
  Worlds worlds;
  std::vector<SystemChangeTick> ticks;
  // The inner parameter exposes the ticks themselves, so the test sees exactly which last-run and
  // this-run values every wrapped parameter is handed.
  auto system = into_system([&ticks](Extract<SystemChangeTick> a, Extract<SystemChangeTick> b) {
    ticks.push_back(*a);
    ticks.push_back(*b);
  });
  (void)system.initialize(worlds.render);
  // Read after `initialize`, so the differences below count only what the two runs consume.
  const std::uint32_t main = worlds.main.change_tick().tick;
  const std::uint32_t render = worlds.render.change_tick().tick;
  ASSERT_TRUE(system.run(worlds.render));
  ASSERT_TRUE(system.run(worlds.render));

  EXPECT_EQ(worlds.main.change_tick().tick, main + 4) << "one main tick per parameter and run";
  EXPECT_EQ(worlds.render.change_tick().tick, render + 2) << "one render tick per run";
  // The last-run tick of a parameter that has never run: as far back as the maximum age permits,
  // which makes existing data look new. The subtraction is unsigned, so going below zero wraps as
  // tick arithmetic expects.
  const std::uint32_t start = main - kelvra_ecs::MAX_TICK_AGE;
  // Pairs of last run and this run, in fetch order a, b, a, b. With main at M, the first run hands
  // out M and M+1. On the second run, a gets M+2 and remembers M, while b gets M+3 and remembers
  // M+1; neither sees the other's tick.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
      {start, main}, {start, main + 1}, {main, main + 2}, {main + 1, main + 3}};
  // Must be fatal, since the loop indexes `expected` by the length of `ticks`.
  ASSERT_EQ(ticks.size(), expected.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].last_run().tick, expected[i].first) << "fetch " << i;
    EXPECT_EQ(ticks[i].this_run().tick, expected[i].second) << "fetch " << i;
  }
}

TEST(RenderExtractParam, ClaimsOnlyASharedReadOfMainWorld) {
  Worlds worlds;
  auto extract = into_system([](Extract<Query<const Position&>>, Extract<MessageReader<Closed>>) {});
  // The yardstick: two plain shared reads of `MainWorld`, matching the two `Extract` parameters.
  // Equal access means that what the inner parameters read is not claimed in the render world.
  auto reads = into_system([](Res<MainWorld>, Res<MainWorld>) {});
  auto other = into_system([](Extract<std::optional<Res<Frame>>>) {});
  auto writer = into_system([](ResMut<MainWorld>) {});
  const auto access = extract.initialize(worlds.render);
  EXPECT_EQ(access, reads.initialize(worlds.render));
  EXPECT_FALSE(worlds.render.components().component_id<Position>()) << "inner types belong to the main world";
  EXPECT_TRUE(worlds.main.components().component_id<Position>());
  // Two extract systems can run side by side because both only share `MainWorld`; a system that
  // takes it mutably cannot join them.
  EXPECT_TRUE(access.is_compatible(other.initialize(worlds.render)));
  EXPECT_FALSE(access.is_compatible(writer.initialize(worlds.render)));
  EXPECT_FALSE(extract.has_deferred());

  // The same clash inside a single system is caught at `initialize`. Only the first 13 characters,
  // the error code with its colon, are compared, so the wording after it is free to change.
  auto conflicting = into_system([](ResMut<MainWorld>, Extract<Res<Frame>>) {});
  EXPECT_EQ(panic_text([&] { (void)conflicting.initialize(worlds.render); }).substr(0, 13), "error[K0002]:");
}

TEST(RenderExtractParam, LendingAnotherWorldPanics) {
  Worlds worlds;
  auto system = into_system([](Extract<Query<const Position&>>) {});
  (void)system.initialize(worlds.render);
  World other;
  // Replaces the loan after initialization. The inner state was built from `worlds.main`, so
  // running against `other` must panic, naming the creating world's id first and the lent one's
  // second.
  worlds.render.insert_resource(MainWorld(other));
  EXPECT_EQ(
      panic_text([&] { (void)system.run(worlds.render); }),
      fmt::format("Encountered a mismatched World. This SystemState was created from {}, but a method was "
                  "called using {}.",
                  worlds.main.id(), other.id()));
}

TEST(RenderExtractParam, ReadersKeepTheirPlaceAcrossRuns) {
  Worlds worlds;
  worlds.main.init_resource<Messages<Closed>>();
  // Deliberately unsorted, so the expected "312" shows that the custom parameter yields the
  // numbers in stored order.
  worlds.main.insert_resource(History{{3, 1, 2}});
  const Entity doomed = worlds.main.spawn(Position{}).id();
  std::vector<std::string> seen;
  auto system =
      into_system([&seen, doomed](Extract<RemovedComponents<Position>> removed,
                                  Extract<MessageReader<Closed>> closed, Extract<HistoryView> history) {
        // Each run writes one line from three sources. The removal and message readers consume
        // what they report, while the history is read in full every time.
        std::string line;
        for (const Entity entity : removed->read())
          line += entity == doomed ? "removed doomed " : "removed other ";
        for (const Closed& message : closed->read()) line += fmt::format("closed {} ", message.window);
        for (const int number : history) line += fmt::format("{}", number);
        seen.push_back(line);
      });
  (void)system.initialize(worlds.render);
  ASSERT_TRUE(system.run(worlds.render));
  // The message and the despawn both fall between the first and second runs, so exactly the second
  // line should mention them.
  worlds.main.resource_mut<Messages<Closed>>().write(Closed{7});
  ASSERT_TRUE(worlds.main.despawn(doomed));
  ASSERT_TRUE(system.run(worlds.render));
  ASSERT_TRUE(system.run(worlds.render));
  // The third line is back to "312": both readers remember across runs what they have already
  // delivered, even though their data lives in the main world.
  EXPECT_EQ(seen, (std::vector<std::string>{"312", "removed doomed closed 7 312", "312"}));
}

// Extract systems on the render world's multi-threaded executor, free to run at the same time:
// they change the render world only through their commands.
TEST(RenderExtractParam, ExtractSystemsCopyIntoTheRenderWorldByCommands) {
  Worlds worlds;
  worlds.main.insert_resource(Frame{9});
  worlds.main.spawn(Position{5});
  worlds.main.spawn(Position{6});
  // Exists only as a render-world resource. The last check confirms that inserting it through
  // `Commands` did not reach the main world.
  struct Sum {
    int x = 0;
  };
  kelvra_ecs::Schedule schedule{kelvra_render::ExtractSchedule{}};
  // Each system gets `Commands` for the render world next to its `Extract`. The inserts must have
  // been applied by the time `run` returns, as the checks follow immediately.
  schedule.add_systems(kelvra_ecs::group(
      into_system([](Commands commands, Extract<Res<Frame>> frame) { commands.insert_resource(*frame); }),
      into_system([](Commands commands, Extract<Query<const Position&>> positions) {
        Sum sum;
        positions->for_each([&sum](const Position& position) { sum.x += position.x; });
        commands.insert_resource(sum);
      })));
  schedule.run(worlds.render);
  ASSERT_TRUE(worlds.render.contains_resource<Frame>());
  EXPECT_EQ(worlds.render.resource<Frame>().number, 9);
  // 5 + 6 from the two spawned positions, summed in the main world's query and carried over as one
  // value.
  EXPECT_EQ(worlds.render.resource<Sum>().x, 11);
  EXPECT_FALSE(worlds.main.contains_resource<Sum>());
}

}  // namespace extract_param_test
