/*
 * Tests how a plugin group builder orders, replaces and rejects plugins, using a group of three
 * recorders that write to a journal when an app builds them. The order of the " build" lines in
 * the journal shows the final order of the group. Error cases are compared by their full panic
 * text.
 */
#include "kelvra_app/plugin_group.hpp"

#include "app_support.hpp"

#include "kelvra_app/app.hpp"

#include <gtest/gtest.h>
#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/log/log.hpp>

#include <string>
#include <vector>

namespace kelvra_app::plugin_group_test {

using testing::journal;
using testing::Journal;
using testing::Recorder;

// Never put into Trio, which makes it the type to use for a set() that finds nothing to replace.
struct Absent : PluginBase<Absent> {
  void build(App&) override {}
};

// Three recorders, tagged "a", "b", "c" in that order.
struct Trio : PluginGroup {
  explicit Trio(Journal log) : log(std::move(log)) {}
  PluginGroupBuilder build() override {
    PluginGroupBuilder builder = PluginGroupBuilder::start<Trio>();
    builder.add(Recorder<0>(log, "a")).add(Recorder<1>(log, "b")).add(Recorder<2>(log, "c"));
    return builder;
  }
  Journal log;
};

// Keeps just the lines ending in " build", so anything else written to the journal does not affect
// the order checks.
std::vector<std::string> builds(const Journal& log) {
  std::vector<std::string> out;
  for (const std::string& line : *log) {
    if (line.ends_with(" build")) out.push_back(line);
  }
  return out;
}

TEST(AppPluginGroup, SetReplacesInPlace) {
  Journal log = journal();
  App app = App::empty();
  app.add_plugins(Trio(log).set(Recorder<1>(log, "B")));
  EXPECT_EQ(builds(log), (std::vector<std::string>{"a build", "B build", "c build"}));
}

TEST(AppPluginGroup, AddingATypeAgainMovesItToTheEndWithAWarning) {
  Journal log = journal();
  // Has to be alive before the second add of Recorder<0> below, since that call is the one that
  // warns.
  platform::log::CaptureLogs logs;
  PluginGroupBuilder builder = Trio(log).build();
  builder.add(Recorder<0>(log, "A"));
  App app = App::empty();
  app.add_plugins(std::move(builder));
  EXPECT_EQ(builds(log), (std::vector<std::string>{"b build", "c build", "A build"}));
  // The loop body checks nothing when no record matches, so the flag is what makes a missing
  // warning fail the test.
  bool warned = false;
  for (const auto& record : logs.records()) {
    if (record.target == "kelvra_app::plugin_group" && record.level == platform::log::Level::Warn) {
      EXPECT_EQ(record.message, "You are replacing plugin 'kelvra_app::testing::Recorder<0>' that was not disabled.");
      warned = true;
    }
  }
  EXPECT_TRUE(warned);
}

using platform::testing::panic_text;

TEST(AppPluginGroup, Aborts) {
  Journal log = journal();
  EXPECT_EQ(panic_text([&] { (void)Trio(log).set(Absent()); }),
            "kelvra_app::plugin_group_test::Absent does not exist in this PluginGroup");

  App app = App::empty();
  // Recorder<1> is now in the app, so the group fails on its second member and the message names
  // both that plugin and the group.
  app.add_plugins(Recorder<1>(log, "first"));
  EXPECT_EQ(panic_text([&] { app.add_plugins(Trio(log)); }),
            "Error adding plugin kelvra_app::testing::Recorder<1> in group kelvra_app::plugin_group_test::Trio: plugin "
            "was already added in application");

  App finished = App::empty();
  finished.finish();
  // Drops the entries left by the earlier cases. An empty journal at the end then proves that no
  // member of the group was built after finish().
  log->clear();
  EXPECT_EQ(panic_text([&] { finished.add_plugins(Trio(log)); }),
            "Plugins cannot be added after App::cleanup() or App::finish() has been called.");
  EXPECT_TRUE(log->empty());
}

}  // namespace kelvra_app::plugin_group_test
