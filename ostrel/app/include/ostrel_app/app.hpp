#pragma once

#include "ostrel_app/channel.hpp"
#include "ostrel_app/connection.hpp"
#include "ostrel_app/updater.hpp"
#include "ostrel_protocol/machine_settings.hpp"
#include "platform/base/expected.hpp"
#include "platform/process/child.hpp"
#include "platform/url/url.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// The launcher's window state and everything it does between frames: collecting the results of
// background work, watching the game it started, repeating the status check, and the actions behind
// the window's buttons. Owned and touched by the GUI thread alone.
namespace ostrel_app {

using Clock = std::chrono::steady_clock;

// The one message of an update check or a download.
struct UpdateEvent {
  struct Current {};  // the published build is the installed one
  struct Failed {
    std::string text;
  };
  struct Downloaded {
    platform::base::Expected<std::filesystem::path, std::string> outcome;  // the saved archive, or why not
  };
  struct Available {
    updater::Release release;
  };
  std::variant<Current, Failed, Downloaded, Available> value;
};

// The tabs, in the order of the tab bar.
enum Tab : unsigned { PlayTab = 0, MachinesTab = 1, SettingsTab = 2, PrivacyTab = 3, AboutTab = 4 };

// The default port of the private test server on this computer.
inline constexpr std::uint16_t DEFAULT_LOCAL_PORT = 8787;
// When set to a port (1 to 65535, decimal digits only), the launcher starts with the private test
// connection on at that port and checks it at once, as if the player had ticked it in Settings.
inline constexpr const char* TEST_CONNECTION_PORT_VARIABLE = "OSTREL_TEST_CONNECTION_PORT";
// How old a status result may get before the next check, and before Join is refused.
inline constexpr std::chrono::seconds STATUS_LIFETIME{15};

struct App {
  // The state the window starts with: the preferences, the connection file and the update
  // configuration read for the launcher at `executable` (none when its path is unknown), the
  // private test connection of `TEST_CONNECTION_PORT_VARIABLE`, and a status check started when a
  // server is published or the test connection is on.
  [[nodiscard]] static App create(const std::optional<std::filesystem::path>& executable);

  // Starts a status check of the published server, or of the private test server when that is
  // chosen or nothing is published; an earlier check is abandoned.
  void check();
  // Starts an update check on its own thread; does nothing without an update configuration.
  void check_updates();
  // Starts the download of the release found by the last check.
  void download_update();
  // Starts the game client, or says in `status_message` why not.
  void start_game();
  // After the private test connection or its port changed in the Settings tab.
  void test_connection_changed();
  // The Machines tab's save and the Settings tab's reset. The first of them after a start that
  // found the file unreadable first keeps that file aside; when it cannot, nothing is written or
  // removed and the failure text is shown.
  void save_preferences();
  void reset_preferences();
  // The Machines tab's line about an unreadable preferences file; empty when there is none.
  [[nodiscard]] std::string unreadable_preferences_text() const;

  // Everything a frame does before it draws: takes the results of background work that has
  // finished, asks whether the game has ended, and starts the periodic status check when due.
  void poll(Clock::time_point now);

  // Whether the Join button may be used: a fresh Online status and no game running.
  [[nodiscard]] bool can_join(Clock::time_point now) const;
  // Whether the private test connection and its port may be changed.
  [[nodiscard]] bool can_change_test_connection() const { return !status_check && !game; }

  std::optional<Receiver<UpdateEvent>> updates;
  std::optional<Receiver<StatusResult>> status_check;
  std::string update_message;
  std::string status_message = "The public shared world is not published yet.";
  std::string preferences_message;
  // Why the preferences file found at start could not be read; set until a save or a reset has
  // kept that file aside as "machines.json.unreadable".
  std::optional<std::string> preferences_unreadable;
  std::optional<updater::Config> update_config;
  std::optional<updater::Release> release;
  std::optional<std::filesystem::path> saved_package;
  std::optional<platform::url::Url> server;
  std::optional<platform::process::Child> game;
  std::optional<Clock::time_point> last_status;
  unsigned tab = PlayTab;
  ostrel_protocol::MachineSettings settings;
  std::uint16_t local_port = DEFAULT_LOCAL_PORT;
  bool use_local_server = false;
  bool confirm_reset = false;
  World world = World::Unpublished;

  // The launcher's own executable, which the game client is looked up beside.
  std::optional<std::filesystem::path> executable;
};

}  // namespace ostrel_app
