#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// A game server on the loopback interface, for tests and for running the client locally. It speaks the
// game's WebSocket protocol on "/ws", answers "/version" over HTTP, and can misbehave in chosen ways so
// that a client's every way of ending a connection can be provoked.
namespace ostrel_test_server {

// How a client's "hello" is answered.
enum class Hello {
  Ok,              // {"type":"ok",...} with the configured version
  UpdateRequired,  // {"type":"update_required",...}
  Error,           // {"type":"error","code":<error_code>}
  Raw,             // raw_reply, verbatim, as one text frame
};

// A way for the server to misbehave on each WebSocket connection.
enum class Fault {
  None,
  Silence,         // after the handshake: read, but never send any text message
  PingsOnly,       // like Silence, but send a ping every 200 ms
  Close,           // after answering hello, send a WebSocket close (normal) at once
  Drop,            // after answering hello, shut the TCP connection without a close frame
  StallHandshake,  // accept TCP, never answer the WebSocket (or TLS) handshake
  SlowReads,       // after answering hello, stop reading the socket (keep sending snapshots), with a
                   // receive buffer of about 1 KiB set on the listening socket, so the client's sends block
  WrongPath,       // answer the upgrade on every path (otherwise only "/ws" upgrades, others get 404)
};

// What the scripted walkers do: circle their spots (radius 1.5 m, 0.5 rad/s, facing along their
// path, each from its own phase) or stand on them facing the spot's way. README.md says where the
// spots are.
enum class Walkers { Walk, Still };

// A point of the world, in metres.
struct Place {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Certificate chain (leaf first) and private key, both PEM.
struct Tls {
  std::string certificate_chain_pem;
  std::string private_key_pem;
};

// Thrown by Server::start when the certificate chain or the private key of its Tls cannot be used:
// which of the two, and the TLS library's reason ("PEM lib", "no start line").
class TlsError : public std::runtime_error {
 public:
  TlsError(bool key, const std::string& reason)
      : std::runtime_error((key ? "the private key: " : "the certificate chain: ") + reason),
        key_(key),
        reason_(reason) {}
  [[nodiscard]] bool key() const noexcept { return key_; }
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

 private:
  bool key_;
  std::string reason_;
};

// The version record the server announces in "ok" and on "/version": protocol 3, minimum client 3,
// server "test-server 1", layout revision 1, catalog revision 1.
nlohmann::json default_version();

struct Options {
  std::uint16_t port = 0;  // 0: a port chosen by the operating system
  bool ipv6 = true;        // also listen on ::1 (same port) when the machine has it
  Hello hello = Hello::Ok;
  std::string error_code = "full";  // for Hello::Error
  std::string raw_reply;            // for Hello::Raw
  nlohmann::json version = default_version();
  Fault fault = Fault::None;
  std::vector<std::string> after_ok;  // text frames sent right after the hello answer
  bool binary_after_ok = false;       // also send one binary frame after them
  int scripted_players = 3;           // scripted players on the lobby floor, "walker-1", "walker-2", ...
  Walkers walkers = Walkers::Walk;
  std::chrono::milliseconds snapshot_period{50};
  bool snapshots_before_hello = false;  // start snapshots when the connection opens
  std::optional<Tls> tls;               // serve wss and https instead of ws and http
  bool record_frames = true;            // keep every frame for frames(); off for a long-running server
};

// One WebSocket message received from a client.
struct Frame {
  std::string text;  // the payload, also for binary messages
  bool binary;
  std::chrono::steady_clock::time_point at;
};

class Server {
 public:
  // Binds the listeners and starts the server's thread. Throws std::system_error (or the TLS
  // library's error) when a listener cannot be bound or the certificate or key is unusable.
  static std::unique_ptr<Server> start(Options options);
  // Stops the thread, closing every connection, stalled ones included.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  bool has_ipv6() const;
  // "ws://HOST:PORT/ws", or "wss://..." when serving TLS. An IPv6 host is put in brackets.
  std::string ws_url(std::string_view host = "127.0.0.1") const;

  // Every message received from clients, in order of arrival.
  std::vector<Frame> frames() const;
  // Waits until pred(frames()) holds or the timeout passes; returns whether it held.
  bool wait_for(std::function<bool(const std::vector<Frame>&)> pred, std::chrono::milliseconds timeout) const;
  // TCP connections accepted so far, on either listener.
  std::size_t connections() const;
  // Whether any client has sent a WebSocket close frame.
  bool client_closed() const;

  // Poses the door at once (target and current angle), in radians.
  void set_door_angle(float radians);
  // Flips the door's target between closed and a quarter turn, as a client's "toggle_door" does.
  void toggle_door();
  // Switches the scripted walkers between circling and standing, from the next snapshot on, and
  // sends every placed walker back to its spot.
  void set_walkers(Walkers walkers);
  // Puts the player `id` (a client's "p1", ... or a walker) at `position` facing `yaw` (radians; 0
  // looks towards -z), from the next snapshot on. A client's player walks on from there; a placed
  // walker stands there, in either mode, until the next set_walkers. False when there is no such
  // player or a value is not finite.
  bool place_player(std::string_view id, Place position, double yaw);

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel_test_server
