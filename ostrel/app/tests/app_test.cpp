/*
 * Drives the launcher's state object without a window and checks the messages, flags and files it
 * leaves. Background work reaches that state through receivers kept in optional fields: a test
 * either attaches one and feeds it by hand or lets a real thread run, and in both cases poll()
 * takes the result in. Time is passed to poll() and can_join(), so rules about age are tested with
 * computed moments instead of long waits. The game is played by small shell scripts that write
 * down the environment they were given. A test that starts a real check settles it before it ends.
 */
#include "ostrel_app/app.hpp"

#include "ostrel_app/preferences.hpp"
#include "ostrel_test_server/server.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <platform/testing/death_test.hpp>
#include <platform/testing/wait.hpp>
#include <utility>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_app::App;
using ostrel_app::Clock;
using ostrel_app::StatusResult;
using ostrel_app::UpdateEvent;
using ostrel_app::World;
using platform::url::Url;

constexpr const char* NOT_PUBLISHED = "The public shared world is not published yet.";

// HOME in a fresh folder, so preferences and updates stay inside the test.
class AppTest : public ::testing::Test {
 protected:
  // The client path is cleared so that a setting from the outer environment cannot decide which
  // game a test starts.
  AppTest() : home_("HOME", folder_.path().string()), client_path_("OSTREL_CLIENT_PATH", std::nullopt) {}

  // A launcher state with no background work running, as after creation without a published server.
  static App idle() {
    // Going round App::create() means that no package or preferences file is read and no check
    // begins. The executable's folder does not exist, so a test that starts a game has to name a
    // client or set another executable.
    App app;
    app.executable = fs::path("/nonexistent/MacOS/ostrel-app");
    return app;
  }

  // Members are built in the order they are declared, so the folder has to stay above home_, whose
  // value is the folder's path.
  kestry_test::TempFolder folder_;
  kestry_test::ScopedEnv home_;
  kestry_test::ScopedEnv client_path_;
};

// A receiver for `app` that the test feeds by hand.
template <class T>
ostrel_app::Sender<T> attach(std::optional<ostrel_app::Receiver<T>>& slot) {
  // Storing the new receiver drops the one that was in the slot, which closes the older channel. A
  // structured binding is not moved implicitly on return, hence the explicit move of the sender.
  auto [sender, receiver] = ostrel_app::make_channel<T>();
  slot = std::move(receiver);
  return std::move(sender);
}

// Polls the app 10 ms from now: its checks and the game it watches run on threads of their own.
void poll_soon(App& app) {
  std::this_thread::sleep_for(10ms);
  app.poll(Clock::now());
}

// Lets a status check that a test started finish, so that its thread no longer reads the
// environment the next test changes.
void settle(App& app) {
  (void)platform::testing::step_until([&] { poll_soon(app); }, [&] { return !app.status_check; });
}

// Only the version and the build vary, because those are what the message about an available
// release shows.
ostrel_app::updater::Release release_of(std::string version, std::uint64_t build) {
  return {std::move(version),
          {"aarch64-apple-darwin", "https://u.test/p.zip", 10, std::string(64, 'a')},
          build,
          0};
}

TEST_F(AppTest, CreationFromEachKindOfPackage) {
  struct Case {
    const char* name;
    std::optional<std::string> connection;  // connection.json, none: absent
    std::optional<std::string> updates;     // updates.json, none: absent
    World world;
    std::string status_message;
    std::string update_message;
    bool checking;
  };
  // A null server counts as unpublished, but a file that does not parse makes the world Offline,
  // so a damaged package is not mistaken for one without a server. The published server's row
  // still expects the NOT_PUBLISHED text: creation moves the world to Checking and the message
  // changes only once a result is polled.
  const Case cases[] = {
      {"nothing published", std::nullopt, std::nullopt, World::Unpublished, NOT_PUBLISHED,
       "Updates are not published yet.", false},
      {"null server", R"({"schemaVersion":1,"serverUrl":null})", R"({"schemaVersion":1})", World::Unpublished,
       NOT_PUBLISHED, "Updates are not published yet.", false},
      {"broken connection file", "{", std::nullopt, World::Offline,
       "Connection configuration is invalid. Restore the complete package.", "Updates are not published yet.",
       false},
      {"published server", R"({"schemaVersion":1,"serverUrl":"https://127.0.0.1:1"})", std::nullopt,
       World::Checking, NOT_PUBLISHED, "Updates are not published yet.", true},
      {"broken update file", std::nullopt, "[]", World::Unpublished, NOT_PUBLISHED,
       "Update configuration is invalid.", false},
      {"incomplete update file", std::nullopt, R"({"schemaVersion":1,"manifestUrl":"https://u.test/e"})",
       World::Unpublished, NOT_PUBLISHED, "Update configuration is incomplete.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own package, so a file written for one row is absent for the next.
    const kestry_test::Package package;
    if (c.connection) package.write("connection.json", *c.connection);
    if (c.updates) package.write("updates.json", *c.updates);
    App app = App::create(package.executable());
    EXPECT_EQ(app.world, c.world);
    EXPECT_EQ(app.status_message, c.status_message);
    EXPECT_EQ(app.update_message, c.update_message);
    // A check and a server address go together: without a usable address there is nothing to ask.
    EXPECT_EQ(app.status_check.has_value(), c.checking);
    EXPECT_EQ(app.server.has_value(), c.checking);
    EXPECT_FALSE(app.last_status);
    EXPECT_EQ(app.tab, ostrel_app::PlayTab);
    EXPECT_EQ(app.local_port, 8787);
    settle(app);
  }

  // With no executable path there is no package to look in, and the connection is then reported
  // like a broken file, not like an unpublished server.
  const App lost = App::create(std::nullopt);
  EXPECT_EQ(lost.world, World::Offline);
  EXPECT_EQ(lost.status_message, "Connection configuration is invalid. Restore the complete package.");
  EXPECT_EQ(lost.update_message, "Installation path unavailable.");
}

// A preferences file that cannot be read gives the defaults and says why on the Machines tab; the
// first save keeps the file as "machines.json.unreadable" before it writes, and only the first.
TEST_F(AppTest, BrokenPreferencesGiveTheDefaultsSayWhyAndAreKeptBeforeASave) {
  const fs::path path = ostrel_app::preferences_path();
  const fs::path kept = path.parent_path() / "machines.json.unreadable";
  // The text has both a wrong value and no closing brace. The expected reason names the value, so
  // reading stops there before the cut end is noticed.
  const std::string broken = "{\"intensity\": \"loud\"";
  fs::create_directories(path.parent_path());
  kestry_test::write_file(path, broken);
  App app = App::create(std::nullopt);
  EXPECT_EQ(app.settings, ostrel_protocol::MachineSettings{});
  // The reason for a failed load has a field of its own, which leaves this one for the outcome of
  // saving and resetting.
  EXPECT_EQ(app.preferences_message, "");
  EXPECT_EQ(app.preferences_unreadable, "\"intensity\" must be \"low\", \"medium\" or \"high\"");
  EXPECT_EQ(
      app.unreadable_preferences_text(),
      "The saved preferences could not be read (\"intensity\" must be \"low\", \"medium\" or \"high\"), "
      "so the defaults are shown. Saving or resetting keeps the unreadable file as "
      "machines.json.unreadable.");
  EXPECT_EQ(kestry_test::read_file(path), broken) << "nothing is written before the player saves";

  app.settings.intensity = ostrel_protocol::Intensity::High;
  // The broken file has to be set aside before the new one is written, as both use the same path
  // and the write would destroy it.
  app.save_preferences();
  EXPECT_EQ(app.preferences_message, "Preferences saved. Computing stays off.");
  EXPECT_EQ(kestry_test::read_file(kept), broken);
  EXPECT_EQ(ostrel_app::preferences::load(path).intensity, ostrel_protocol::Intensity::High);
  EXPECT_FALSE(app.preferences_unreadable);
  EXPECT_EQ(app.unreadable_preferences_text(), "");

  // Later saves leave the kept file alone.
  app.save_preferences();
  // Had the second save set its file aside too, the good preferences would now stand here in place
  // of the broken text.
  EXPECT_EQ(kestry_test::read_file(kept), broken);

  // A reset keeps an unreadable file too before it removes it.
  fs::remove(kept);
  // The kept file was removed just above, so the "{" read back below can only come from this
  // reset.
  kestry_test::write_file(path, "{");
  App reset = App::create(std::nullopt);
  ASSERT_TRUE(reset.preferences_unreadable);
  reset.reset_preferences();
  EXPECT_EQ(reset.preferences_message, "Local preferences reset. Computing stays off.");
  EXPECT_EQ(kestry_test::read_file(kept), "{");
  EXPECT_FALSE(fs::exists(path));

  // A file that cannot be kept aside is neither replaced nor removed.
  fs::remove(kept);
  // A folder with something in it cannot be replaced by a file, so setting the file aside fails
  // whatever rights the test runs with.
  fs::create_directories(kept / "inside");
  kestry_test::write_file(path, "{");
  App blocked = App::create(std::nullopt);
  blocked.save_preferences();
  EXPECT_EQ(blocked.preferences_message,
            "Preferences could not be saved. Check available disk space and folder access.");
  blocked.reset_preferences();
  EXPECT_EQ(blocked.preferences_message, "Preferences could not be reset. Check folder access.");
  EXPECT_EQ(kestry_test::read_file(path), "{");
  // The unreadable file is still in place, so the notice about it has to stay.
  EXPECT_TRUE(blocked.preferences_unreadable);

  // A missing file is no problem to report.
  fs::remove_all(path.parent_path());
  EXPECT_FALSE(App::create(std::nullopt).preferences_unreadable);
}

// OSTREL_TEST_CONNECTION_PORT starts the launcher with the private test connection on at that port,
// checked at once; anything but a port leaves it off and says so.
TEST_F(AppTest, TestConnectionPortFromTheEnvironment) {
  ostrel_test_server::Options options;
  options.scripted_players = 0;
  options.record_frames = false;
  // The server runs before the launcher is created, because creation starts the check at once.
  const auto server = ostrel_test_server::Server::start(options);
  {
    const kestry_test::ScopedEnv port("OSTREL_TEST_CONNECTION_PORT", std::to_string(server->port()));
    const kestry_test::Package package;
    App app = App::create(package.executable());
    EXPECT_TRUE(app.use_local_server);
    EXPECT_EQ(app.local_port, server->port());
    // A thread's result is taken in only by poll(), so this holds even if the check has already
    // finished.
    EXPECT_EQ(app.world, World::Checking);
    settle(app);
    EXPECT_EQ(app.world, World::Online);
    EXPECT_EQ(app.status_message, "Shared-world server is ready.");
    EXPECT_TRUE(app.can_join(Clock::now()));
  }
  // 0 and 65536 lie just outside the range. A sign, a space on either side or a letter shows that
  // the whole text must be digits, and the last value is too large even for 64 bits, so overflow
  // must not wrap round to a valid port.
  for (const char* bad : {"", "0", "65536", "-1", "+80", " 80", "80 ", "8o", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    const kestry_test::ScopedEnv port("OSTREL_TEST_CONNECTION_PORT", std::string(bad));
    const kestry_test::Package package;
    const App app = App::create(package.executable());
    EXPECT_FALSE(app.use_local_server);
    EXPECT_EQ(app.local_port, 8787);
    EXPECT_FALSE(app.status_check);
    EXPECT_EQ(app.world, World::Unpublished);
    EXPECT_EQ(
        app.status_message,
        "OSTREL_TEST_CONNECTION_PORT is not a port from 1 to 65535, so the private test connection is off.");
  }
}

TEST_F(AppTest, EveryUpdateEventAndAThreadThatSendsNone) {
  struct Case {
    const char* name;
    std::optional<UpdateEvent> event;  // none: the sender goes away without a message
    std::string message;
  };
  const Case cases[] = {
      {"current", UpdateEvent{UpdateEvent::Current{}}, "You have the current published build."},
      {"failed", UpdateEvent{UpdateEvent::Failed{"Update information is invalid."}},
       "Update information is invalid."},
      {"available", UpdateEvent{UpdateEvent::Available{release_of("1.4.0", 3)}},
       "Version 1.4.0 · build 3 is available."},
      {"downloaded", UpdateEvent{UpdateEvent::Downloaded{fs::path("/u/Ostrel-Kestry.zip")}},
       "Package verified and saved. Nothing has been replaced."},
      {"download failed",
       UpdateEvent{UpdateEvent::Downloaded{
           platform::base::Unexpected(std::string("Download interrupted. Try again."))}},
       "Download interrupted. Try again."},
      {"no event", std::nullopt, "Update check stopped. Please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = idle();
    app.saved_package = fs::path("/earlier.zip");
    {
      // The sender lives only in this block. In the row without an event its end closes an empty
      // channel, which the next poll reports as a stopped check; in the other rows the event sent
      // before the end is still read.
      const auto sender = attach(app.updates);
      app.poll(Clock::now());
      EXPECT_TRUE(app.updates) << "nothing waiting changes nothing";
      if (c.event) {
        ASSERT_TRUE(sender.send(*c.event));
      }
    }
    app.poll(Clock::now());
    EXPECT_EQ(app.update_message, c.message);
    // Whatever the outcome, the slot is emptied, so it no longer counts as work in progress.
    EXPECT_FALSE(app.updates);
  }

  App app = idle();
  auto sender = attach(app.updates);
  // Both events wait in the channel before the first poll. That poll takes the release and drops
  // the receiver, so the second event is lost with it.
  ASSERT_TRUE(sender.send({UpdateEvent::Available{release_of("1.4.0", 3)}}));
  ASSERT_TRUE(sender.send({UpdateEvent::Current{}}));
  app.poll(Clock::now());
  ASSERT_TRUE(app.release);
  EXPECT_EQ(app.release->build, 3u);
  app.poll(Clock::now());
  EXPECT_EQ(app.update_message, "Version 1.4.0 · build 3 is available.") << "a second event is never read";
  EXPECT_FALSE(sender.send({UpdateEvent::Current{}})) << "the receiver was dropped";

  // The sender is a temporary that is gone before the poll, yet its event still arrives.
  attach(app.updates).send({UpdateEvent::Downloaded{fs::path("/u/Ostrel-Kestry.zip")}});
  app.poll(Clock::now());
  EXPECT_EQ(app.saved_package, fs::path("/u/Ostrel-Kestry.zip"));
}

TEST_F(AppTest, StatusResultsAndTheFifteenSecondRecheck) {
  App app = idle();
  // The due recheck further down needs an address to ask; the results in the table are fed by hand
  // and need none.
  app.server = *Url::parse("https://127.0.0.1:1/");
  const auto t0 = Clock::now();

  struct Case {
    StatusResult result;
    World world;
    const char* message;
  };
  const Case cases[] = {
      {World::Online, World::Online, "Shared-world server is ready."},
      {World::UpdateRequired, World::UpdateRequired, "This client needs an update before joining."},
      {platform::base::Unexpected(std::string("Server unavailable")), World::Offline,
       "Cannot reach the server. Check your connection and try again."},
  };
  for (const Case& c : cases) {
    app.world = World::Checking;
    const auto sender = attach(app.status_check);
    app.poll(t0);
    // An open channel with nothing in it means that the check is still running, so this poll must
    // leave the state alone.
    EXPECT_EQ(app.world, World::Checking);
    ASSERT_TRUE(sender.send(c.result));
    app.poll(t0);
    EXPECT_EQ(app.world, c.world);
    // The error's own text, "Server unavailable", is not shown; the player reads a fixed sentence
    // instead.
    EXPECT_EQ(app.status_message, c.message);
    // The time kept is the one passed to poll(), and the 15 seconds count from it.
    EXPECT_EQ(app.last_status, t0);
    EXPECT_FALSE(app.status_check);
  }

  // A channel closed without a result changes nothing and stays tracked.
  { (void)attach(app.status_check); }
  // The last result is 60 seconds old and so overdue, but a tracked check keeps a new one from
  // starting, even when its channel is closed. A new one would have set the world to Checking.
  app.poll(t0 + 60s);
  EXPECT_TRUE(app.status_check);
  EXPECT_EQ(app.world, World::Offline);
  app.status_check.reset();

  // Exactly 15 seconds is not yet due; the first moment after is.
  app.poll(t0 + 15s);
  EXPECT_FALSE(app.status_check);
  app.poll(t0 + 15s + 1ns);
  EXPECT_TRUE(app.status_check);
  EXPECT_EQ(app.world, World::Checking);
  // Starting a recheck forgets the time of the old result, and can_join() refuses without one, so
  // nobody joins on an answer that is being renewed.
  EXPECT_FALSE(app.last_status);
  settle(app);

  // Neither a server nor the test connection: never rechecked.
  App quiet = idle();
  quiet.last_status = t0;
  // An hour is long overdue, so only the lack of anything to ask can hold the recheck back.
  quiet.poll(t0 + 1h);
  EXPECT_FALSE(quiet.status_check);
}

TEST_F(AppTest, AReplacedCheckIsNeverRead) {
  App app = idle();
  // The test connection gives check() something to ask although no server is published. Whether
  // anything answers at the local port is unknown here, so only the state before the first poll is
  // checked.
  app.use_local_server = true;
  const auto old = attach(app.status_check);
  app.check();  // replaces the receiver
  EXPECT_FALSE(old.send(World::Online));
  EXPECT_EQ(app.world, World::Checking);
  settle(app);
}

TEST_F(AppTest, JoinNeedsAFreshOnlineResultAndNoGame) {
  App app = idle();
  const auto t0 = Clock::now();
  EXPECT_FALSE(app.can_join(t0));
  app.world = World::Online;
  app.last_status = t0;
  EXPECT_TRUE(app.can_join(t0 + 14999ms));
  // At exactly 15 seconds joining is already refused, while poll() starts a recheck only after
  // that moment. The two limits differ on purpose at the boundary: an age of 14.999 seconds joins,
  // 15 seconds neither joins nor rechecks.
  EXPECT_FALSE(app.can_join(t0 + 15s));
  app.last_status.reset();
  EXPECT_FALSE(app.can_join(t0));
  // The time is restored so that only the world can be the reason for the next refusal.
  app.last_status = t0;
  app.world = World::UpdateRequired;
  EXPECT_FALSE(app.can_join(t0));
}

TEST_F(AppTest, TestConnectionChanges) {
  App app = idle();
  app.last_status = Clock::now();
  app.use_local_server = true;
  app.test_connection_changed();
  EXPECT_EQ(app.world, World::Checking);
  EXPECT_TRUE(app.status_check);
  // The switch is locked while a check runs, and also while a game runs, as the test of starting
  // the game shows.
  EXPECT_FALSE(app.can_change_test_connection());
  settle(app);

  // settle() ignores whether its wait ran out, so the slot is emptied by hand before the next
  // change.
  app.status_check.reset();
  app.use_local_server = false;
  app.test_connection_changed();
  EXPECT_EQ(app.world, World::Unpublished);
  EXPECT_EQ(app.status_message, NOT_PUBLISHED);
  EXPECT_FALSE(app.status_check);
  // The time came from a result about the other connection and says nothing about this one.
  EXPECT_FALSE(app.last_status);

  app.server = *Url::parse("https://127.0.0.1:1/");
  app.test_connection_changed();
  // With the test connection still off, a published server is now there to ask, so the same call
  // starts a check instead of ending at Unpublished.
  EXPECT_EQ(app.world, World::Checking);
  settle(app);
}

TEST_F(AppTest, SaveAndResetPreferences) {
  App app = idle();
  app.settings.printers_on = true;
  // The first two numbers are beyond their limits: saving brings 0xFF down to 0x7F and 2000 down
  // to 1439, while 5 is in range and stays.
  app.settings.printer_schedule = {0xFF, 2000, 5};
  app.save_preferences();
  EXPECT_EQ(app.preferences_message, "Preferences saved. Computing stays off.");
  EXPECT_FALSE(app.settings.printers_on);
  EXPECT_EQ(app.settings.printer_schedule, (ostrel_protocol::Schedule{0x7F, 1439, 5}));
  // Saving corrects the settings in memory as well as in the file, so both agree and the window
  // does not show values that were never stored.
  EXPECT_EQ(ostrel_app::preferences::load(ostrel_app::preferences_path()), app.settings);

  app.confirm_reset = true;
  app.reset_preferences();
  EXPECT_EQ(app.settings, ostrel_protocol::MachineSettings{});
  EXPECT_EQ(app.preferences_message, "Local preferences reset. Computing stays off.");
  EXPECT_FALSE(app.confirm_reset);
  app.reset_preferences();  // no file: still a success
  EXPECT_EQ(app.preferences_message, "Local preferences reset. Computing stays off.");

  // A file where the preferences folder belongs.
  const kestry_test::ScopedEnv blocked("HOME", (folder_.path() / "file").string());
  // A plain file cannot hold folders, so the save fails whatever rights the test has. The changed
  // HOME takes effect on the same App, because the preferences path is worked out anew for the
  // save.
  std::ofstream(folder_.path() / "file") << "x";
  app.save_preferences();
  EXPECT_EQ(app.preferences_message,
            "Preferences could not be saved. Check available disk space and folder access.");
}

TEST_F(AppTest, UpdateActionsNeedAConfiguration) {
  App app = idle();
  app.check_updates();
  EXPECT_FALSE(app.updates);
  app.download_update();
  EXPECT_FALSE(app.updates);

  // A configuration whose publisher cannot be reached: the check's one event says so.
  app.update_config = ostrel_app::updater::Config{*Url::parse("https://127.0.0.1:1/e.json"), {}};
  // A release and a package from an earlier check are set first, to show that a new check drops
  // them at once and not only when its answer comes.
  app.release = release_of("1.4.0", 3);
  app.saved_package = fs::path("/earlier.zip");
  app.check_updates();
  // The message is set by the call itself, before any poll, so the player sees a response straight
  // away.
  EXPECT_EQ(app.update_message, "Checking signed update information…");
  EXPECT_FALSE(app.release);
  EXPECT_FALSE(app.saved_package);
  (void)platform::testing::step_until([&] { poll_soon(app); }, [&] { return !app.updates; });
  EXPECT_EQ(app.update_message, "Updates could not be reached. Try again later.");
}

// A stand-in game client: a script that records its environment and ends as told.
fs::path write_client(const fs::path& folder, const std::string& ending, const fs::path& record) {
  fs::create_directories(folder);
  const fs::path client = folder / "ostrel-client";
  // The temporary stream closes at the end of the statement. That matters because a file still
  // open for writing cannot be executed on Linux. The record's path stands between single quotes
  // in the script, so it must not contain one itself. Each run overwrites the record.
  std::ofstream(client) << "#!/bin/sh\nenv > '" << record.string() << "'\n" << ending << "\n";
  // A newly written file has no execute permission, so without this line the script could not be
  // started.
  fs::permissions(client, fs::perms::owner_all);
  return client;
}

// Polls until the game has been reported closed.
void wait_for_exit(App& app) {
  (void)platform::testing::step_until([&] { poll_soon(app); }, [&] { return !app.game; });
}

TEST_F(AppTest, StartingAndWatchingTheGame) {
  const fs::path record = folder_.path() / "env.txt";
  const fs::path elsewhere = folder_.path() / "elsewhere";
  const fs::path client = write_client(elsewhere, "exit 3", record);

  App app = idle();
  // A published server is set as well, so the address found in the record shows that the test
  // connection wins over it. Port 8788 differs from the default 8787, which shows that the field
  // is used.
  app.use_local_server = true;
  app.local_port = 8788;
  app.server = *Url::parse("https://play.example.com:8443/");

  const kestry_test::ScopedEnv missing("OSTREL_CLIENT_PATH", (folder_.path() / "none").string());
  app.start_game();
  EXPECT_EQ(app.status_message,
            "The game executable is missing. Restore the complete Ostrel Kestry package.");

  // This setting of the same variable lies over the one above. The two objects end in reverse
  // order, so each puts back the value it found.
  const kestry_test::ScopedEnv chosen("OSTREL_CLIENT_PATH", client.string());
  app.start_game();
  EXPECT_EQ(app.status_message, "Game assets are missing. Restore the complete Ostrel Kestry package.");
  // There, but not a folder it can look at: a link to itself.
  fs::create_directory_symlink(elsewhere / "assets", elsewhere / "assets");
  // Following the link never ends, so looking at the folder fails with an error instead of finding
  // nothing. The launcher has to tell the two apart, as restoring the package would not help here.
  app.start_game();
  EXPECT_EQ(app.status_message, "Game assets cannot be read (" + (elsewhere / "assets").string() +
                                    ": Too many levels of symbolic links). Check the package's permissions.");
  EXPECT_FALSE(app.game);
  fs::remove(elsewhere / "assets");
  fs::create_directory(elsewhere / "assets");

  app.start_game();
  EXPECT_EQ(app.status_message, "Game opened. Everyone joins the same configured server.");
  EXPECT_TRUE(app.game);
  EXPECT_FALSE(app.can_change_test_connection());
  // An online world and a fresh time would allow joining, so only the running game can refuse it.
  app.world = World::Online;
  app.last_status = Clock::now();
  EXPECT_FALSE(app.can_join(Clock::now())) << "the game is running";
  wait_for_exit(app);
  EXPECT_EQ(app.status_message, "Game closed (exit status: 3).");
  EXPECT_FALSE(app.game);

  // The script writes its record before it exits, so the record is complete once the game is
  // reported closed.
  const std::string environment = kestry_test::read_file(record);
  EXPECT_NE(environment.find("OSTREL_SERVER_URL=ws://127.0.0.1:8788/ws\n"), std::string::npos);
  EXPECT_NE(environment.find("OSTREL_NATIVE_ASSETS=" + (elsewhere / "assets").string() + "\n"),
            std::string::npos);
  EXPECT_NE(environment.find("OSTREL_BENCHMARK_REPORT=" +
                             (fs::temp_directory_path() / "ostrel-launcher-native-fps.json").string() + "\n"),
            std::string::npos);
  EXPECT_NE(environment.find("HOME=" + folder_.path().string() + "\n"), std::string::npos) << "inherited";

  // The published server, when the test connection is off: its secure address.
  app.use_local_server = false;
  app.start_game();
  wait_for_exit(app);
  const std::string second = kestry_test::read_file(record);
  EXPECT_NE(second.find("OSTREL_SERVER_URL=wss://play.example.com:8443/ws\n"), std::string::npos);

  // Nothing to join: nothing starts.
  app.server.reset();
  // The client and its assets are still in place, so the refusal comes from having no server
  // alone.
  app.start_game();
  EXPECT_EQ(app.status_message, NOT_PUBLISHED);
  EXPECT_FALSE(app.game);
}

// Gives up root's rights (which read any folder whatever its mode) to the unprivileged account, so
// that a folder's mode counts; nothing as another user.
void as_unprivileged_user() {
  if (::geteuid() != 0) return;
  constexpr gid_t NOBODY = 65534;
  // The order matters: once the user is changed, the process may no longer change its groups. The
  // change cannot be undone either, so this belongs in a child process only.
  if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
    platform::testing::child_fail("could not give up root's rights");
}

// In a child without root's rights: starts the game and checks that `expected` is said and that no
// game started.
[[noreturn]] void start_refused(App app, const std::string& expected, const fs::path& record) {
  as_unprivileged_user();
  app.start_game();
  if (app.status_message != expected) platform::testing::child_fail(app.status_message.c_str());
  // The record would betray a script that ran even if the launcher did not track it as a game.
  if (app.game || fs::exists(record)) platform::testing::child_fail("a game started");
  std::_Exit(0);
}

// Folders that are there but cannot be read, the assets beside the game and the game's own folder
// at mode 000: each is said with the path and the reason, and no game starts.
TEST_F(AppTest, UnreadableFoldersAreSaidAndNoGameStarts) {
  // In this style the test program is started anew for the child, which runs the test from its
  // beginning to the EXPECT_EXIT in question. The steps before it are therefore repeated in the
  // child and must bear that.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path record = folder_.path() / "env.txt";
  const fs::path package = folder_.path() / "pkg";
  const fs::path client = write_client(package, "exit 0", record);
  const fs::path assets = package / "assets";
  fs::create_directory(assets);
  constexpr fs::perms OPEN = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  // The child may be another user than the owner, and the script has owner rights only. Opening
  // the whole path leaves the one closed folder as the sole reason for a refusal.
  for (const fs::path& path : {folder_.path(), package, client, assets}) fs::permissions(path, OPEN);
  const kestry_test::ScopedEnv chosen("OSTREL_CLIENT_PATH", client.string());
  // A folder at mode 000 can still be found from its parent, so the assets row passes only if the
  // launcher tries to read the folder. Closing the package hides the client itself, so that row
  // names the executable and not the assets.
  const struct Case {
    fs::path closed;
    std::string said;
  } cases[] = {
      {assets, "Game assets cannot be read (" + assets.string() +
                   ": Permission denied). Check the package's "
                   "permissions."},
      {package, "The game executable cannot be read (" + client.string() +
                    ": Permission denied). Check the package's permissions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    App app = idle();
    app.use_local_server = true;
    fs::permissions(c.closed, fs::perms::none);
    // The statement runs only in the child, so this process's app is not moved from. EXPECT,
    // unlike ASSERT, goes on after a failure, so the folder is opened again for the next row and
    // for removal.
    EXPECT_EXIT(start_refused(std::move(app), c.said, record), ::testing::ExitedWithCode(0), "");
    fs::permissions(c.closed, OPEN);
  }
}

// A package folder whose name holds control characters: every message that names a path shows it
// on one line, each control character escaped; an ordinary name, a non-ASCII one included, as it is.
// (No file name can hold a NUL byte.)
TEST_F(AppTest, PathsInMessagesShowTheirControlCharactersEscaped) {
  // The record lies outside the oddly named folder, which keeps those characters out of the
  // script's own text.
  const fs::path record = folder_.path() / "env.txt";
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"pkg", "pkg"},
      {"r\u00f6ck", "r\u00f6ck"},
      {"a\x1B[2Jb", "a\\u{1b}[2Jb"},
      {"two\nlines", "two\\nlines"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"del\x7F c1\xC2\x9B", "del\\u{7f} c1\\u{9b}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const fs::path package = folder_.path() / c.name;
    const std::string shown = folder_.path().string() + "/" + c.shown;
    const fs::path client = write_client(package, "exit 0", record);
    const kestry_test::ScopedEnv chosen("OSTREL_CLIENT_PATH", client.string());
    App app = idle();
    app.use_local_server = true;

    fs::create_directory_symlink(package / "assets", package / "assets");
    app.start_game();
    EXPECT_EQ(app.status_message, "Game assets cannot be read (" + shown +
                                      "/assets: Too many levels of symbolic links). Check the package's "
                                      "permissions.");
    fs::remove(package / "assets");
    fs::create_directory(package / "assets");

    // Without any execute bit even root may not run a file, so the start itself fails and the
    // message comes from there.
    fs::permissions(client, fs::perms::owner_read | fs::perms::owner_write);
    app.start_game();
    EXPECT_EQ(app.status_message,
              "The game could not open. Check that the complete package is installed and permitted to run (" +
                  shown + "/ostrel-client: Permission denied).");

    fs::remove(client);
    // The client now links to itself, so looking it up fails before the assets or a start are
    // reached.
    fs::create_symlink(client, client);
    app.start_game();
    EXPECT_EQ(app.status_message, "The game executable cannot be read (" + shown +
                                      "/ostrel-client: Too many levels of symbolic links). Check the "
                                      "package's permissions.");
    EXPECT_FALSE(app.game);
    // No row runs its script, so the record must be absent after each of them.
    EXPECT_FALSE(fs::exists(record));
  }
}

TEST_F(AppTest, GameEndingsAndRefusals) {
  const fs::path record = folder_.path() / "env.txt";
  App app = idle();
  app.use_local_server = true;

  // In the script $$ is the shell's own process, so it ends by a signal and leaves no exit status
  // to report.
  const fs::path killed = write_client(folder_.path() / "killed", "kill -9 $$", record);
  fs::create_directory(folder_.path() / "killed" / "assets");
  const kestry_test::ScopedEnv chosen("OSTREL_CLIENT_PATH", killed.string());
  app.start_game();
  wait_for_exit(app);
  EXPECT_EQ(app.status_message, "Game closed (signal: 9 (SIGKILL)).");

  // A file that is there but cannot be run.
  fs::permissions(killed, fs::perms::owner_read | fs::perms::owner_write);
  app.start_game();
  EXPECT_EQ(app.status_message,
            "The game could not open. Check that the complete package is installed and permitted to run (" +
                killed.string() + ": Permission denied).");
  EXPECT_FALSE(app.game);
  // A file that can be run but is no program.
  fs::permissions(killed, fs::perms::owner_all);
  {
    // The block closes the stream before the start; otherwise the error could be about a busy file
    // and not about its format. Truncating keeps the permissions set above, so the file stays
    // executable.
    std::ofstream(killed, std::ios::trunc) << "\x01\x02\x03 not a program\n";
  }
  // The expected error shows that the launcher does not pass such a file on to a shell, as
  // execvp() would.
  app.start_game();
  EXPECT_EQ(app.status_message,
            "The game could not open. Check that the complete package is installed and permitted to run (" +
                killed.string() + ": Exec format error).");
  EXPECT_FALSE(app.game);

  // By default the client is looked up beside the launcher.
  const kestry_test::ScopedEnv unset("OSTREL_CLIENT_PATH", std::nullopt);
  const fs::path beside = write_client(folder_.path() / "pkg", "exit 0", record);
  fs::create_directory(folder_.path() / "pkg" / "assets");
  // This launcher file is never created: only its folder counts for the lookup.
  app.executable = folder_.path() / "pkg" / "ostrel-app";
  app.start_game();
  wait_for_exit(app);
  EXPECT_EQ(app.status_message, "Game closed (exit status: 0).");

  // A chosen client that is missing wins over the one beside the launcher.
  const kestry_test::ScopedEnv missing("OSTREL_CLIENT_PATH", (folder_.path() / "none").string());
  // A working client still lies beside the launcher. Falling back to it would hide the wrong
  // setting and start another game than the one chosen.
  app.start_game();
  EXPECT_EQ(app.status_message,
            "The game executable is missing. Restore the complete Ostrel Kestry package.");
  EXPECT_FALSE(app.game);
}

}  // namespace app_test
