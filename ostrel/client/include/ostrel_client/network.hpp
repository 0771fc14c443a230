#pragma once

#include "ostrel_protocol/player_state.hpp"
#include "platform/base/expected.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The client's one connection to the game server. It lives on a network
// thread of its own, which checks the address, connects, greets the server,
// then every tick sends the player's input and stores what the server sends
// back. When the connection ends, for whatever reason, the thread writes the
// reason into the status and ends; nothing reconnects.
//
// The game systems and the thread share two records behind mutexes and a
// stop flag. No one ever holds both locks at once.
namespace ostrel_client {

inline constexpr std::string_view DEFAULT_SERVER_ADDRESS = "ws://127.0.0.1:8787/ws";
// The whole set-up: name resolution, TCP, TLS and the opening handshake.
inline constexpr std::chrono::seconds CONNECT_LIMIT{5};
inline constexpr std::chrono::milliseconds TICK_PERIOD{50};
// Each "move" and each "look" send.
inline constexpr std::chrono::seconds SEND_LIMIT{2};
// The longest allowed time since the last incoming text message.
inline constexpr std::chrono::seconds SILENCE_LIMIT{5};

// The player's input, written by the controls and taken by the thread at each
// tick while connected.
struct Input {
  float x = 0.0f;  // movement direction on the ground plane
  float z = 0.0f;
  float yaw = 0.0f;   // radians
  bool door = false;  // a door toggle is wanted; cleared when sent
};

// What the game knows of the connection, written only by the network thread.
struct State {
  std::string status = "Connecting";  // "Connecting", "Connected" or "Offline: " and the reason
  std::string player_id;
  std::string world_id;
  std::vector<ostrel_protocol::PlayerState> players;  // of the latest snapshot
  float door_angle = 1.5707964f;                      // of the latest snapshot; a quarter turn until then
  std::uint64_t ticks = 0;                            // ticks the thread has run, before the ok too
};

// A record behind a mutex.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  [[nodiscard]] Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

// The game's handles to the network thread. Dropping it raises the stop
// flag, which the thread reads at its next tick: it then sends a close and
// ends.
class Network {
 public:
  // Starts the network thread on `server_address`. A thread that cannot be
  // created is a panic.
  static Network start(std::string server_address);

  Network(Network&& other) noexcept = default;
  Network& operator=(Network&& other) noexcept;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network();

  [[nodiscard]] const std::shared_ptr<Locked<Input>>& input() const noexcept { return input_; }
  [[nodiscard]] const std::shared_ptr<Locked<State>>& state() const noexcept { return state_; }

 private:
  friend struct NetworkAccess;
  Network(std::shared_ptr<Locked<Input>> input, std::shared_ptr<Locked<State>> state,
          std::shared_ptr<std::atomic<bool>> stop);
  void raise_stop() noexcept;

  std::shared_ptr<Locked<Input>> input_;
  std::shared_ptr<Locked<State>> state_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// Succeeds for a URL with a host, no user name, password, query or fragment,
// the path "/ws", and either the scheme wss, or ws to a loopback host
// ("127.0.0.1", "localhost", "[::1]"). Otherwise the reason: "Invalid server
// address" when it is no URL at all, else "Secure public server connection
// required".
[[nodiscard]] platform::base::Expected<void, std::string> validate_server_endpoint(std::string_view address);

}  // namespace ostrel_client
