#pragma once

#include "ostrel_client/network.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

// The connection task behind Network, kept apart so that tests can run it
// with a tuned socket.
namespace ostrel_client {

struct Shared {
  std::shared_ptr<Locked<Input>> input;
  std::shared_ptr<Locked<State>> state;
  std::shared_ptr<std::atomic<bool>> stop;
};

struct Tuning {
  // The socket's send buffer in bytes; 0 keeps the system's.
  int send_buffer_bytes = 0;
};

// Makes the TLS library leave its state alone at process exit, where a
// network thread may still use it. Call before anything else touches it.
void prepare_tls();

// Target of the connection's log records.
inline constexpr std::string_view NETWORK_LOG_TARGET = "ostrel_client::network";

// Shows the end of the connection: "Offline: " and the reason as the status,
// and no players. The same line goes to the log as a warning, so that a
// terminal or the launcher's log keeps why the game went offline.
void show_offline(const Shared& shared, const std::string& reason);

// Runs one connection to `address` on the calling thread until it ends, and
// shows the reason it ended (nothing when the stop flag ended it).
void run_connection(const std::string& address, const Shared& shared, const Tuning& tuning);

struct NetworkAccess {
  static Network start(std::string address, const Tuning& tuning);
};

}  // namespace ostrel_client
