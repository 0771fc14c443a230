/*
 * Holds the launcher's behaviour behind its window: loads preferences, connection and update
 * configuration, starts background checks, opens the game and turns outcomes into sentences to
 * show. Network work runs on detached threads that hold their own copies of their input and answer
 * through a channel. poll moves those answers, and the game's exit, into the App's fields, so it
 * has to be called repeatedly for anything to progress. Joining depends on a recent Online result,
 * which poll renews by starting another check once the last one has aged past STATUS_LIFETIME.
 */
#include "ostrel_app/app.hpp"

#include "background.hpp"
#include "ostrel_app/preferences.hpp"

#include <platform/base/escape.hpp>

#include <fmt/core.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel_app {

namespace {

namespace fs = std::filesystem;

constexpr const char* NOT_PUBLISHED = "The public shared world is not published yet.";
constexpr const char* CONFIGURATION_INVALID =
    "Connection configuration is invalid. Restore the complete package.";
constexpr const char* REPORT_NAME = "ostrel-launcher-native-fps.json";
constexpr const char* TEST_PORT_INVALID =
    "OSTREL_TEST_CONNECTION_PORT is not a port from 1 to 65535, so the private test connection is off.";

// Runs on the background thread and touches no App state. The outcome has two layers: an outer
// failure becomes Failed, an empty inner optional means the installed build is current, and a
// filled one is moved out as Available.
UpdateEvent check_event(const updater::Config& config) {
  auto outcome = updater::check(config);
  if (!outcome) return {UpdateEvent::Failed{std::string(outcome.error())}};
  if (!*outcome) return {UpdateEvent::Current{}};
  return {UpdateEvent::Available{std::move(**outcome)}};
}

// Success and failure both travel in a Downloaded event, so poll can tell a failed download from a
// failed check. The error is copied into a string that the event owns.
UpdateEvent download_event(const updater::Config& config, const updater::Release& release,
                           const fs::path& folder) {
  auto outcome = updater::download(config.manifest_url, release, folder);
  if (!outcome) return {UpdateEvent::Downloaded{platform::base::Unexpected(std::string(outcome.error()))}};
  return {UpdateEvent::Downloaded{std::move(*outcome)}};
}

// The client to start: OSTREL_CLIENT_PATH as given, else "ostrel-client" beside the launcher.
fs::path client_path(const std::optional<fs::path>& executable) {
  // The override wins even when the launcher's own path is known. Without either, the bare name is
  // relative to the working directory, and so is the assets folder later derived from it.
  if (const char* chosen = std::getenv("OSTREL_CLIENT_PATH")) return fs::path(chosen);
  if (!executable) return fs::path("ostrel-client");
  return fs::path(*executable).replace_filename("ostrel-client");
}

// The port of `TEST_CONNECTION_PORT_VARIABLE`: none when it is not set, 0 when it is set to anything
// but a port from 1 to 65535 in decimal digits.
std::optional<std::uint16_t> test_connection_port() {
  const char* text = std::getenv(TEST_CONNECTION_PORT_VARIABLE);
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  unsigned port = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The end test rejects trailing text and the range test rejects numbers that parse but are no
  // port: "8080" gives 8080, while "8080x", "-1", "70000" and "0" all give 0. Zero can stand for a
  // bad value because it is outside the accepted range.
  if (failed != std::errc() || end != digits.data() + digits.size() || digits.empty() || port < 1 ||
      port > 65535)
    return std::uint16_t{0};
  return static_cast<std::uint16_t>(port);
}

// Moves an unreadable preferences file aside before it is first replaced or removed, once; true
// when there is nothing (more) to keep.
bool keep_unreadable(std::optional<std::string>& unreadable) {
  if (!unreadable) return true;
  // On failure the reason stays set, so the next save or reset tries the move again, and the
  // caller must leave the file alone until it succeeds.
  if (!preferences::keep_unreadable(preferences_path())) return false;
  unreadable.reset();
  return true;
}

// Whether a failed look at a path says it is there but cannot be read (no permission, a loop of
// links) rather than missing.
bool is_there_but_unreadable(const std::error_code& failed) {
  // No error at all also gives false. A path that runs through a plain file, as in
  // "file/ostrel-client", reports not_a_directory and so counts as missing, while a permission
  // error counts as unreadable.
  return failed && failed != std::errc::no_such_file_or_directory && failed != std::errc::not_a_directory;
}

// A path as a message shows it: on one line, with every control character a folder's or file's
// name may hold escaped.
std::string shown(const fs::path& path) { return platform::base::escaped(path.native()); }

fs::path report_path() {
  std::error_code failed;
  fs::path folder = fs::temp_directory_path(failed);
  // The overload with an error code does not throw for a missing temporary folder, so the fallback
  // is chosen here.
  if (failed) folder = "/tmp";
  return folder / REPORT_NAME;
}

}  // namespace

// Builds the starting state in order: preferences, connection, updates, test port, then the first
// status check. Problems become messages in the fields rather than a failure, so the window can
// open with a damaged package.
App App::create(const std::optional<fs::path>& executable) {
  App app;
  app.executable = executable;
  preferences::Reading reading = preferences::read(preferences_path());
  app.settings = reading.settings;
  app.preferences_unreadable = std::move(reading.problem);

  std::optional<platform::url::Url> origin;
  // Kept apart from origin because an empty origin has two meanings: the file loaded and publishes
  // no server, or it could not be used. An unknown executable path leaves this false as well.
  bool connection_valid = false;
  if (executable) {
    auto loaded = connection::load(*executable);
    if (loaded) {
      connection_valid = true;
      origin = std::move(*loaded);
    }
  }

  if (!executable) {
    app.update_message = "Installation path unavailable.";
  } else if (auto loaded = updater::load(*executable); !loaded) {
    app.update_message = std::string(loaded.error());
  } else if (!*loaded) {
    app.update_message = "Updates are not published yet.";
  } else {
    app.update_config = std::move(**loaded);
    app.update_message = "Check for a signed Ostrel Kestry update.";
  }

  const std::optional<std::uint16_t> test_port = test_connection_port();
  if (test_port && *test_port != 0) {
    app.use_local_server = true;
    app.local_port = *test_port;
  }

  // The broken configuration is reported ahead of a bad test port. With a valid test port the
  // check below still runs: it replaces Offline with Checking, and the configuration message stays
  // until poll receives the result.
  if (!connection_valid) {
    app.world = World::Offline;
    app.status_message = CONFIGURATION_INVALID;
  } else if (origin) {
    app.server = std::move(origin);
  } else if (test_port == 0) {
    app.status_message = TEST_PORT_INVALID;
  }
  if (app.server || app.use_local_server) app.check();
  return app;
}

// The local server takes precedence over the published one: passing no origin makes
// start_status_check use local_port. Clearing last_status means that neither can_join nor the
// renewal in poll can rely on the earlier result while this check runs.
void App::check() {
  world = World::Checking;
  last_status.reset();
  // The new receiver replaces the old one, whose check is then never read.
  status_check = start_status_check(!use_local_server ? server : std::nullopt, local_port);
}

void App::check_updates() {
  if (!update_config) return;
  // The old offer is dropped before the new check, so download_update does nothing until an
  // Available event fills release again.
  release.reset();
  saved_package.reset();
  update_message = "Checking signed update information…";
  auto [sender, receiver] = make_channel<UpdateEvent>();
  // Replacing the receiver abandons any update operation still under way; its thread may continue,
  // but its event is not read. Check and download share this one slot.
  updates = std::move(receiver);
  run_detached(
      [sender = std::move(sender), config = *update_config] { (void)sender.send(check_event(config)); });
}

void App::download_update() {
  if (!update_config || !release) return;
  fs::path folder = preferences_path().replace_filename("Updates");
  update_message = "Downloading and verifying… Keep the launcher open.";
  auto [sender, receiver] = make_channel<UpdateEvent>();
  updates = std::move(receiver);
  // The thread takes copies because it is detached and may outlast this App, and because a later
  // check_updates clears release.
  run_detached([sender = std::move(sender), config = *update_config, release = *release,
                folder = std::move(folder)] { (void)sender.send(download_event(config, release, folder)); });
}

// Each failed step sets status_message and returns before game is assigned, so an earlier game
// handle survives a failed attempt. It does not consult can_join itself.
void App::start_game() {
  const fs::path client = client_path(executable);
  std::error_code failed;
  if (!fs::is_regular_file(client, failed)) {
    // A file that cannot be looked at (its folder not permitted, a loop of links) is not missing.
    if (is_there_but_unreadable(failed)) {
      status_message = "The game executable cannot be read (" + shown(client) + ": " + failed.message() +
                       "). Check the package's permissions.";
    } else {
      status_message = "The game executable is missing. Restore the complete Ostrel Kestry package.";
    }
    return;
  }
  std::string address;
  // Uses the same precedence as check, so the game connects to the server whose status was asked
  // for.
  if (use_local_server) {
    address = "ws://127.0.0.1:" + std::to_string(local_port) + "/ws";
  } else if (server) {
    address = connection::websocket(*server);
  } else {
    status_message = NOT_PUBLISHED;
    return;
  }
  const fs::path assets = fs::path(client).replace_filename("assets");
  // A folder that is there but cannot be looked at or listed (no permission, a loop of links) is not
  // missing; the game would end at once on it.
  const bool present = fs::is_directory(assets, failed);
  // The temporary iterator exists only to open the folder: a folder can be recognised as a
  // directory and still refuse listing. The call replaces the earlier value of failed, which the
  // next test reads.
  if (present) fs::directory_iterator(assets, failed);
  // A plain file named "assets" gives present false with no error and is therefore reported as
  // missing.
  if (!present || failed) {
    if (is_there_but_unreadable(failed)) {
      status_message = "Game assets cannot be read (" + shown(assets) + ": " + failed.message() +
                       "). Check the package's permissions.";
    } else {
      status_message = "Game assets are missing. Restore the complete Ostrel Kestry package.";
    }
    return;
  }
  auto child = platform::process::Child::spawn(client, {{"OSTREL_SERVER_URL", address},
                                                        {"OSTREL_NATIVE_ASSETS", assets.string()},
                                                        {"OSTREL_BENCHMARK_REPORT", report_path().string()}});
  if (!child) {
    // The system's reason (not permitted, not an executable format, ...) with the path it was given.
    status_message =
        "The game could not open. Check that the complete package is installed and permitted to run (" +
        shown(client) + ": " + child.error().message() + ").";
    return;
  }
  // An earlier handle is let go; its process keeps running.
  game = std::move(*child);
  status_message = "Game opened. Everyone joins the same configured server.";
}

void App::test_connection_changed() {
  last_status.reset();
  if (use_local_server || server) {
    check();
    return;
  }
  world = World::Unpublished;
  status_message = NOT_PUBLISHED;
}

std::string App::unreadable_preferences_text() const {
  if (!preferences_unreadable) return {};
  return "The saved preferences could not be read (" + platform::base::escaped(*preferences_unreadable) +
         "), so the defaults are shown. Saving or resetting keeps the unreadable file as "
         "machines.json.unreadable.";
}

void App::save_preferences() {
  // The member itself is changed, so the window shows the same values that are written, even if
  // the write then fails.
  settings = settings.validated();
  settings.printers_on = false;
  // If the unreadable file cannot be moved aside, nothing is written, since saving would replace
  // the player's only copy.
  bool saved = keep_unreadable(preferences_unreadable);
  if (saved) {
    auto written = preferences::save(preferences_path(), settings);
    // The window shows its own sentence; the path and the system's reason go to standard error.
    if (!written) fmt::print(stderr, "Preferences could not be saved: {}\n", written.error().text);
    saved = written.has_value();
  }
  preferences_message = saved
                            ? "Preferences saved. Computing stays off."
                            : "Preferences could not be saved. Check available disk space and folder access.";
}

void App::reset_preferences() {
  // The order matters: clear runs only after the unreadable file has been moved. After such a move
  // nothing is left at the path, which clear counts as success. The settings in memory change only
  // when both steps succeed.
  if (keep_unreadable(preferences_unreadable) && preferences::clear(preferences_path())) {
    settings = ostrel_protocol::MachineSettings{};
    preferences_message = "Local preferences reset. Computing stays off.";
  } else {
    preferences_message = "Preferences could not be reset. Check folder access.";
  }
  confirm_reset = false;
}

// Takes at most one event from each source without waiting. The game is looked at after the status
// check, so when both report in one call the game's sentence is the one left in status_message.
void App::poll(Clock::time_point now) {
  if (updates) {
    if (auto event = updates->try_receive()) {
      // One event per operation: whatever might follow is never read.
      updates.reset();
      std::visit(
          [&](auto& e) {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, UpdateEvent::Current>) {
              update_message = "You have the current published build.";
            } else if constexpr (std::is_same_v<Event, UpdateEvent::Failed>) {
              update_message = std::move(e.text);
            } else if constexpr (std::is_same_v<Event, UpdateEvent::Downloaded>) {
              if (e.outcome) {
                update_message = "Package verified and saved. Nothing has been replaced.";
                saved_package = std::move(*e.outcome);
              } else {
                update_message = std::move(e.outcome.error());
              }
            } else {
              update_message = "Version " + e.release.version + " · build " +
                               std::to_string(e.release.build) + " is available.";
              release = std::move(e.release);
            }
          },
          event->value);
    } else if (updates->disconnected()) {
      update_message = "Update check stopped. Please try again.";
      updates.reset();
    }
  }

  if (status_check) {
    if (auto result = status_check->try_receive()) {
      if (*result) {
        world = **result;
        status_message = world == World::Online ? "Shared-world server is ready."
                                                : "This client needs an update before joining.";
      } else {
        world = World::Offline;
        status_message = "Cannot reach the server. Check your connection and try again.";
      }
      // Failures are timed too, so an offline server is asked again after STATUS_LIFETIME.
      last_status = now;
      status_check.reset();
    }
  }

  if (game) {
    auto ended = game->try_wait();
    // The outer result says whether the process could be queried, the inner optional whether it
    // has ended. After a failed query the handle is kept, so can_join stays false.
    if (!ended) {
      status_message = "Game status is unavailable. Close the game before retrying.";
    } else if (*ended) {
      status_message = "Game closed (" + (*ended)->description + ").";
      game.reset();
    }
  }

  // A result received in this same call has age zero and starts nothing. Once check has run,
  // last_status is empty and status_check is set, so later calls do not start a second check.
  if (!status_check && (server || use_local_server) && last_status && now - *last_status > STATUS_LIFETIME) {
    check();
  }
}

bool App::can_join(Clock::time_point now) const {
  if (world != World::Online || game || !last_status) return false;
  // The age is cut to whole seconds, so 4.7 s counts as 4. At exactly STATUS_LIFETIME joining is
  // already refused, while poll renews only once the age exceeds it.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *last_status) < STATUS_LIFETIME;
}

}  // namespace ostrel_app
