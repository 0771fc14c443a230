/*
 * Runs the test server inside the test process and talks to it over real loopback sockets, plain
 * or TLS, the way a client would. The client side looks synchronous: each call starts one
 * asynchronous operation, and Loop drives a private io_context until that operation ends or its
 * time runs out. The usual path is start, open, greet, then reading snapshots until one shows the
 * expected state, because the server works on its own thread and snapshots sent earlier may still
 * be queued. Tests of walker layout and motion skip the network and ask a World for its snapshot
 * at chosen times.
 */
#include "ostrel_test_server/server.hpp"
#include "ostrel_test_server/command_line.hpp"
#include "ostrel_test_server/test_pki.hpp"
#include "world.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

namespace server_test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;
using ostrel_test_server::Fault;
using ostrel_test_server::Frame;
using ostrel_test_server::Hello;
using ostrel_test_server::Options;
using ostrel_test_server::Place;
using ostrel_test_server::Server;
using ostrel_test_server::Walkers;
using ostrel_test_server::World;

// A bound on any one client operation that should succeed, far beyond what one takes on a loaded
// machine: it only ends a test that would otherwise hang.
constexpr auto LIMIT = 120s;
// Kept as exact text because the server's recorded first frame is compared with it byte for byte.
constexpr std::string_view HELLO =
    R"({"type":"hello","protocol_version":3,"client_version":3,"layout_revision":1,"catalog_revision":1})";

// Runs one asynchronous operation on a private io_context until it completes or the limit passes; on
// timeout the socket is closed (which ends the operation) and the result is beast::error::timeout.
struct Loop {
  // No thread runs this context between calls, so handlers run only inside run() and data that
  // arrives meanwhile waits in the socket.
  asio::io_context ioc;

  // `start` receives a completion handler and must pass it to exactly one asynchronous operation
  // on `socket`. The handler keeps the error code and drops further arguments, such as a byte
  // count.
  template <class Start>
  beast::error_code run(std::chrono::milliseconds limit, tcp::socket& socket, Start start) {
    // Empty means not finished yet. A plain error_code could not tell that apart from success,
    // which is its default value.
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // A context that ran out of work in an earlier call stays stopped, and without the restart
    // run_for would return at once.
    ioc.restart();
    // This returns as soon as the operation has completed and no work is left, so a long limit
    // costs time only when something hangs.
    ioc.run_for(limit);
    if (result) return *result;
    beast::error_code ignored;
    socket.close(ignored);
    ioc.restart();
    // Closing the socket only cancels the operation; its handler still has to run. It writes to
    // the local `result`, so it must be drained before this function returns. The socket stays
    // closed, so a client is finished after a timeout.
    ioc.run();
    return beast::error::timeout;
  }

  // Name lookup is a blocking call outside the limit. The connect then tries the resolved
  // endpoints in turn, which matters for localhost when it has both an IPv6 and an IPv4 address.
  beast::error_code connect(tcp::socket& socket, const std::string& host, std::uint16_t port) {
    tcp::resolver resolver(ioc);
    beast::error_code ec;
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) return ec;
    return run(LIMIT, socket, [&](auto done) {
      asio::async_connect(socket, endpoints,
                          [done](beast::error_code e, const tcp::endpoint&) mutable { done(e); });
    });
  }
};

// A WebSocket client over plain TCP or TLS.
template <class Next>
class BasicClient {
 public:
  // The arguments are what the layer below needs besides the io_context: none for plain TCP, an
  // ssl::context for TLS.
  template <class... Args>
  explicit BasicClient(Args&... args) : ws_(loop_.ioc, args...) {
    // The stream calls this while a read is in progress, so pings are counted only during read().
    // The callback holds `this`, so a client must stay at its address.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings;
    });
  }

  // The TCP socket at the bottom of either kind of stream, which is what Loop closes on a timeout.
  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }
  websocket::stream<Next>& ws() { return ws_; }

  // TCP connect, TLS when used, then the upgrade of `target`.
  beast::error_code open(std::uint16_t port, const std::string& host = "127.0.0.1",
                         const std::string& target = "/ws",
                         std::chrono::milliseconds handshake_limit = LIMIT) {
    // The connect has LIMIT to itself, while handshake_limit applies to the TLS handshake and to
    // the upgrade separately: with 300 ms, a TLS client may spend up to 600 ms after connecting.
    if (auto ec = loop_.connect(socket(), host, port)) return ec;
    if constexpr (!std::is_same_v<Next, tcp::socket>) {
      // Tells the server which host is wanted (SNI). This and the callback below belong to the
      // handshake and must be set before it starts.
      SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), host.c_str());
      // Checks that the certificate carries `host`. A mismatch ends the handshake only if the
      // context's mode is verify_peer.
      ws_.next_layer().set_verify_callback(ssl::host_name_verification(host));
      if (auto ec = loop_.run(handshake_limit, socket(), [&](auto done) {
            ws_.next_layer().async_handshake(ssl::stream_base::client, done);
          })) {
        return ec;
      }
    }
    // The server's HTTP answer is stored in `response`, so a test can look at the status after a
    // declined upgrade.
    return loop_.run(handshake_limit, socket(), [&](auto done) {
      ws_.async_handshake(response, host + ":" + std::to_string(port), target, done);
    });
  }

  // The write refers to the caller's bytes without copying them, which works because this call
  // returns only once the operation is over. Success means that the bytes were handed to the
  // system, not that the server has read them.
  beast::error_code send(std::string_view text, bool binary = false,
                         std::chrono::milliseconds limit = LIMIT) {
    // The setting stays on the stream, so it is set for each message; otherwise a text after a
    // binary message would go out as binary.
    ws_.binary(binary);
    return loop_.run(limit, socket(), [&](auto done) { ws_.async_write(asio::buffer(text), done); });
  }

  struct Message {
    beast::error_code ec;
    std::string text;
    bool binary = false;
  };

  Message read(std::chrono::milliseconds limit = LIMIT) {
    // async_read appends to the buffer, so without this the previous message would stand in front
    // of the new one.
    buffer_.clear();
    Message m;
    m.ec = loop_.run(limit, socket(), [&](auto done) { ws_.async_read(buffer_, done); });
    // On an error `text` stays empty, even if part of a message had arrived.
    if (!m.ec) {
      m.text = beast::buffers_to_string(buffer_.data());
      m.binary = ws_.got_binary();
    }
    return m;
  }

  // The next text message, parsed; fails the test on an error or a message that is not JSON.
  json read_json(std::chrono::milliseconds limit = LIMIT) {
    auto m = read(limit);
    EXPECT_FALSE(m.ec) << m.ec.message();
    EXPECT_FALSE(m.binary);
    // With exceptions off, text that does not parse becomes a discarded value instead of a throw.
    // After a failed read the text is empty and goes the same way.
    return json::parse(m.text, nullptr, false);
  }

  // Reads snapshots until one satisfies pred; gives it, or null after the limit or on an error.
  json read_snapshot_until(const std::function<bool(const json&)>& pred,
                           std::chrono::milliseconds limit = LIMIT) {
    // The deadline is fixed once and each read gets only the time that is left, so a steady flow
    // of snapshots that do not match cannot prolong the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto m =
          read(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      // After a timeout Loop has closed the socket, so a null result also means that this client
      // can read nothing more.
      if (m.ec) return nullptr;
      auto message = json::parse(m.text, nullptr, false);
      // value() throws on anything but an object, hence the check before it. Messages of other
      // types are skipped, and `pred` sees snapshots only.
      if (message.is_object() && message.value("type", "") == "snapshot" && pred(message)) return message;
    }
    return nullptr;
  }

  // Reads and drops messages until the connection fails; gives that error (timeout when it never does).
  beast::error_code read_until_error(std::chrono::milliseconds limit = LIMIT) {
    // Messages sent before the connection ended can still be delivered first, so a single read
    // would not be enough to see the end.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto m =
          read(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (m.ec) return m.ec;
    }
    return beast::error::timeout;
  }

  // Sends hello and gives the parsed answer.
  json greet() {
    // An error_code converts to true when it holds an error, so EXPECT_FALSE and ASSERT_FALSE
    // around a client call mean that it succeeded.
    EXPECT_FALSE(send(HELLO));
    // The very next message is taken as the answer, so this fits only a server that sends nothing
    // before the hello.
    return read_json();
  }

  // The HTTP answer to the upgrade request, filled by open() even when the server declines.
  websocket::response_type response;
  // Ping frames seen so far; it grows only while a read is running.
  int pings = 0;

 private:
  // Declared before ws_, because members are built in order and destroyed in reverse: the stream
  // needs the io_context for its whole life.
  Loop loop_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
};

using Client = BasicClient<tcp::socket>;
using TlsClient = BasicClient<ssl::stream<tcp::socket>>;

// Gives a pointer into `snapshot`, so the snapshot must outlive it and must not be a temporary if
// the pointer is kept. A player who is not there gives null.
const json* find_player(const json& snapshot, const std::string& id) {
  for (const auto& p : snapshot["players"]) {
    if (p.value("id", "") == id) return &p;
  }
  return nullptr;
}

// A set, so tests compare who is present without depending on the order of the players.
std::set<std::string> player_ids(const json& snapshot) {
  std::set<std::string> ids;
  for (const auto& p : snapshot["players"]) ids.insert(p.value("id", ""));
  return ids;
}

// Sends raw bytes over TCP, optionally half-closes, and reads until the server closes (or the limit passes).
std::string raw_exchange(std::uint16_t port, std::string_view request, bool half_close = false) {
  // The reply is text in each case: markers in angle brackets for no connection and for a timeout,
  // and an empty string when the server closed without answering. Neither marker can be mistaken
  // for an HTTP reply.
  Loop loop;
  tcp::socket socket(loop.ioc);
  if (loop.connect(socket, "127.0.0.1", port)) return "<no connection>";
  if (loop.run(LIMIT, socket, [&](auto done) { asio::async_write(socket, asio::buffer(request), done); })) {
    return "";  // the server hung up before it had taken the whole request
  }
  // Ends the sending side only. The server sees the end of input in mid-request but could still
  // answer.
  if (half_close) socket.shutdown(tcp::socket::shutdown_send);
  std::string reply;
  // Caps the reply at 1 << 20 bytes, which is 1 MiB, so a server that never stopped sending could
  // not fill the memory.
  auto buffer = asio::dynamic_buffer(reply, 1 << 20);
  // This reads until the stream ends or the cap is reached. The normal finish is therefore an
  // end-of-file error, which is why only a timeout counts as failure below.
  const auto ec = loop.run(LIMIT, socket, [&](auto done) { asio::async_read(socket, buffer, done); });
  if (ec == beast::error::timeout) return "<timeout>";
  return reply;
}

// The server lives as long as the returned pointer; resetting the pointer stops it. Options that
// it cannot start with, such as a port in use, make it throw.
std::unique_ptr<Server> start(Options options = {}) { return Server::start(std::move(options)); }

TEST(TestServer, OkCarriesVersionAndSnapshotsFollowWithOwnAndScriptedPlayers) {
  // With 0 the snapshot must hold the client's own player alone.
  for (int scripted : {3, 0}) {
    SCOPED_TRACE(scripted);
    Options options;
    options.scripted_players = scripted;
    auto server = start(options);
    Client client;
    ASSERT_FALSE(client.open(server->port()));
    const json ok = client.greet();
    EXPECT_EQ(ok["type"], "ok");
    EXPECT_EQ(ok["player_id"], "p1");
    EXPECT_EQ(ok["world_id"], "kestry-test");
    // The whole object is compared, so an added or missing field fails as well as a wrong value.
    EXPECT_EQ(ok["version"], (json{{"protocol_version", 3},
                                   {"minimum_client_version", 3},
                                   {"server_version", "test-server 1"},
                                   {"layout_revision", 1},
                                   {"catalog_revision", 1}}));

    // Ticks must grow from one snapshot to the next but may skip numbers. The first has nothing
    // before it to compare with.
    std::optional<std::uint64_t> last_tick;
    for (int i = 0; i < 3; ++i) {
      const json snapshot = client.read_json();
      ASSERT_EQ(snapshot["type"], "snapshot");
      EXPECT_EQ(snapshot["world_id"], "kestry-test");
      ASSERT_TRUE(snapshot["tick"].is_number_unsigned());
      if (last_tick) {
        EXPECT_GT(snapshot["tick"].get<std::uint64_t>(), *last_tick);
      }
      last_tick = snapshot["tick"].get<std::uint64_t>();
      EXPECT_TRUE(snapshot["door_angle"].is_number());
      std::set<std::string> expected{"p1"};
      for (int w = 1; w <= scripted; ++w) expected.insert("walker-" + std::to_string(w));
      // Comparing complete sets also catches a player who should not be there. Walkers are
      // numbered from 1.
      EXPECT_EQ(player_ids(snapshot), expected);
      for (const auto& p : snapshot["players"]) {
        EXPECT_EQ(p["avatar"], "lorvin-human-vbnd-v01");
        for (const char* field : {"x", "y", "z"}) EXPECT_TRUE(p["position"][field].is_number()) << field;
        for (const char* field : {"last_sequence", "last_look_sequence"}) {
          // The parser marks an integer as unsigned only when it is written without a sign or a
          // fraction, so 0 passes while -1 and 0.0 do not.
          EXPECT_TRUE(p[field].is_number_unsigned()) << field;
        }
        EXPECT_TRUE(p["yaw"].is_number());
      }
    }
  }
}

// A player's position and yaw as plain numbers, for the geometry checks.
struct Seen {
  double x, y, z, yaw;
};

Seen seen(const json& player) {
  const json& p = player["position"];
  return Seen{p["x"].get<double>(), p["y"].get<double>(), p["z"].get<double>(), player["yaw"].get<double>()};
}

// Every walker of a world's snapshot at `at`, in order.
std::vector<Seen> walkers_at(World& world, World::Clock::time_point at) {
  std::vector<Seen> out;
  // Writing the snapshot out and parsing it again gives the values as a client would get them from
  // the text.
  const json snapshot = json::parse(world.snapshot(at).dump());
  for (const auto& p : snapshot["players"]) {
    // The id prefix keeps clients' players out of the result.
    if (p["id"].get<std::string>().starts_with("walker-")) out.push_back(seen(p));
  }
  return out;
}

// Height is left out: walkers move on a level floor, in x and z.
double horizontal_distance(const Seen& a, const Seen& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(TestServer, ClientsSpawnSideBySideOnTheLobbyFloorFacingTheEntrance) {
  auto server = start();
  std::vector<std::unique_ptr<Client>> clients;
  // The first spawn is in the middle and later ones alternate between the two sides in steps of
  // 1.2: p2 at 1.2, p3 at -1.2, p4 at 2.4, p5 at -2.4.
  const double xs[] = {0.0, 1.2, -1.2, 2.4, -2.4};
  for (int n = 1; n <= 5; ++n) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_FALSE(clients.back()->open(server->port()));
    ASSERT_EQ(clients.back()->greet()["player_id"], "p" + std::to_string(n));
  }
  const json snapshot =
      clients.front()->read_snapshot_until([](const json& s) { return s["players"].size() == 8; });
  ASSERT_FALSE(snapshot.is_null());
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const json* own = find_player(snapshot, "p" + std::to_string(n));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ((*own)["position"], (json{{"x", xs[n - 1]}, {"y", 8.76}, {"z", -344.0}}));
    // Yaw 0 faces -z; the entrance lies towards +z.
    EXPECT_DOUBLE_EQ((*own)["yaw"].get<double>(), std::numbers::pi);
  }
  // Minus zero equals zero in the comparison above, so the sign of the middle spawn is checked
  // separately.
  EXPECT_FALSE(std::signbit((*find_player(snapshot, "p1"))["position"]["x"].get<double>()));
}

TEST(TestServer, StillWalkersStandInARowOrOnAGridInViewOfTheFirstSpawn) {
  // World takes the time as an argument, so these checks need no waiting and give the same result
  // on each run.
  const auto t0 = World::Clock::now();
  {  // three: a row 6 m ahead, facing the spawn
    World world(3, Walkers::Still, 50ms, t0);
    const auto row = walkers_at(world, t0);
    ASSERT_EQ(row.size(), 3u);
    const double xs[] = {-1.5, 0.0, 1.5};
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(row[i].x, xs[i]);
      EXPECT_DOUBLE_EQ(row[i].y, 8.76);
      EXPECT_DOUBLE_EQ(row[i].z, -338.0);
      EXPECT_DOUBLE_EQ(row[i].yaw, 0.0);
    }
  }
  // A thousand: the first 64 on the grid, all of it in the first spawn's view; the rest on the floor.
  World world(1000, Walkers::Still, 50ms, t0);
  const auto all = walkers_at(world, t0);
  // 1000 is the largest player count that the command line accepts.
  ASSERT_EQ(all.size(), 1000u);
  // The client's camera: the default vertical field of view, 1280 x 720, at the first spawn's eye
  // (1.65 above the floor) turned a half turn to look along +z, which puts world +x on the left.
  const double tan_half = std::tan(0.785398163 / 2);
  const double width_per_height = 1280.0 / 720.0;
  // Projects a point into the camera's picture, where -1 to 1 is visible on both axes. In the
  // nearest row allowed, z -340, the depth is 4 and half the picture's height covers 4 * 0.4142 =
  // 1.657. Feet are 1.65 below the eye, so they land at -0.996, just inside; a row any closer
  // would lose them.
  const auto in_view = [&](double x, double y, double z) {
    const double depth = z - -344.0;
    const double ndc_x = -x / (depth * tan_half * width_per_height);
    const double ndc_y = (y - 10.41) / (depth * tan_half);
    // The depth test comes with the others because a point behind the camera divides by a negative
    // depth and could still land between -1 and 1.
    return depth > 0.1 && std::abs(ndc_x) <= 1.0 && std::abs(ndc_y) <= 1.0;
  };
  std::set<double> rows;
  std::set<std::pair<double, double>> spots;
  double widest = 0.0;
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    const Seen& w = all[i];
    rows.insert(w.z);
    spots.insert({w.x, w.z});
    widest = std::max(widest, std::abs(w.x));
    EXPECT_DOUBLE_EQ(w.y, 8.76);
    // The grid lies between 4 and 9 m in front of the spawn at z -344. The tiny slack allows for
    // rounding in the row positions.
    EXPECT_GE(w.z, -340.0 - 1e-9);
    EXPECT_LE(w.z, -335.0 + 1e-9);
    EXPECT_DOUBLE_EQ(w.yaw, 0.0);
    // Feet and head, with the shoulders either side, all in view.
    for (double side : {-0.3, 0.3}) {
      EXPECT_TRUE(in_view(w.x + side, w.y, w.z)) << w.x << " " << w.z;
      EXPECT_TRUE(in_view(w.x + side, w.y + 1.8, w.z)) << w.x << " " << w.z;
    }
  }
  // Rows are told apart by the exact value of z, so walkers in one row must share the very same
  // double. Eight rows and 64 distinct spots also rule out two walkers in one place.
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_EQ(spots.size(), 64u);
  // At a depth of 9 the view reaches about 6.6 to either side, so there is room for this without
  // leaving the picture.
  EXPECT_GT(widest, 5.0);  // the far row spreads well across the lobby
  for (std::size_t i = 64; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const Seen& w = all[i];
    // The same set goes on from the grid, so the final count of 1000 also shows that nobody on the
    // floor shares a spot with the grid.
    spots.insert({w.x, w.z});
    EXPECT_DOUBLE_EQ(w.y, 8.76);
    // Inside the room, behind the spawn, off the two counters.
    EXPECT_LT(std::abs(w.x), 12.0);
    EXPECT_LT(w.z, -344.0);
    EXPECT_GT(w.z, -371.0);
    EXPECT_FALSE(w.x >= 4.0 && w.x <= 10.0 && w.z >= -366.0 && w.z <= -363.5);
    EXPECT_FALSE(w.x >= -10.5 && w.x <= -9.0 && w.z >= -352.0 && w.z <= -340.0);
  }
  EXPECT_EQ(spots.size(), 1000u);
  // Fewer than 64 take the grid's first spots; still walkers stay put.
  World ten(10, Walkers::Still, 50ms, t0);
  // Taken seven seconds after the start and compared exactly with positions at the start, so any
  // drift shows. Ten walkers already use the grid, whereas three stand in a row.
  const auto few = walkers_at(ten, t0 + 7s);
  ASSERT_EQ(few.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(few[i].x, all[i].x);
    EXPECT_EQ(few[i].z, all[i].z);
  }
}

TEST(TestServer, WalkingWalkersCircleTheirSpotsFacingAlongTheirPath) {
  const auto t0 = World::Clock::now();
  // A still world of the same size gives the centre of each walker's circle.
  World still(64, Walkers::Still, 50ms, t0);
  const auto spots = walkers_at(still, t0);
  World world(64, Walkers::Walk, 50ms, t0);
  const auto start = walkers_at(world, t0);
  const auto later = walkers_at(world, t0 + 1s);
  const auto just_after = walkers_at(world, t0 + 1s + 10ms);
  ASSERT_EQ(later.size(), 64u);
  std::set<long> phases;
  for (std::size_t i = 0; i < later.size(); ++i) {
    SCOPED_TRACE(i);
    const Seen& spot = spots[i];
    EXPECT_NEAR(horizontal_distance(start[i], spot), 1.5, 1e-9);
    EXPECT_NEAR(horizontal_distance(later[i], spot), 1.5, 1e-9);
    EXPECT_DOUBLE_EQ(later[i].y, 8.76);
    // 0.5 rad in a second along a circle of 1.5 m: a chord of 2 * 1.5 * sin(0.25).
    EXPECT_NEAR(horizontal_distance(start[i], later[i]), 3.0 * std::sin(0.25), 1e-9);
    // The step just after points where the yaw faces: (-sin yaw, -cos yaw).
    const double dx = just_after[i].x - later[i].x;
    const double dz = just_after[i].z - later[i].z;
    const double step = std::hypot(dx, dz);
    // In 10 ms a walker turns by 0.005 rad, and the chord of that step is off the true heading by
    // half of it, 0.0025. The tolerance of 0.01 covers this but not a walker facing the wrong way.
    EXPECT_NEAR(dx / step, -std::sin(later[i].yaw), 1e-2);
    EXPECT_NEAR(dz / step, -std::cos(later[i].yaw), 1e-2);
    // The yaw has to stay within half a turn of zero and not grow as a walker goes round.
    EXPECT_LE(std::abs(later[i].yaw), std::numbers::pi);
    // The starting angle in whole thousandths of a radian, so phases that differ only by rounding
    // noise count as the same.
    phases.insert(std::lround(std::atan2(start[i].z - spot.z, start[i].x - spot.x) * 1000));
  }
  EXPECT_EQ(phases.size(), 64u);  // each from its own phase
}

TEST(TestServer, SetWalkersAndPlacePlayerChangeTheWorldWhileRunning) {
  Options options;
  // The walkers start still, so the first snapshot shows the spot to which later positions are
  // compared.
  options.walkers = Walkers::Still;
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  const json first = client.read_json();
  // The second of three walkers is the middle one of the row, at x 0.
  const Seen spot = seen(*find_player(first, "walker-2"));
  EXPECT_EQ(spot.x, 0.0);
  EXPECT_EQ(spot.z, -338.0);
  const json still = client.read_json();
  EXPECT_EQ((*find_player(still, "walker-2"))["position"], (*find_player(first, "walker-2"))["position"]);

  // A walking walker is on its circle from the first moment, so the distance to check is the full
  // radius of 1.5 and not just some movement.
  const auto walker_off_spot = [&](const json& s) {
    return std::abs(horizontal_distance(seen(*find_player(s, "walker-2")), spot) - 1.5) < 1e-9;
  };
  const auto walker_on_spot = [&](const json& s) {
    // Exactly zero: going back to still must restore the original spot, not one close to it.
    return horizontal_distance(seen(*find_player(s, "walker-2")), spot) == 0.0;
  };
  server->set_walkers(Walkers::Walk);
  // The change is made from this thread while older snapshots may already be on their way, so the
  // test reads on until one shows it.
  ASSERT_FALSE(client.read_snapshot_until(walker_off_spot).is_null());
  server->set_walkers(Walkers::Still);
  ASSERT_FALSE(client.read_snapshot_until(walker_on_spot).is_null());

  // A placed walker stands where it was put while the others walk, until set_walkers.
  server->set_walkers(Walkers::Walk);
  ASSERT_TRUE(server->place_player("walker-2", Place{3.0, 8.76, -336.0}, 0.75));
  const auto placed = [](const json& s) {
    return (*find_player(s, "walker-2"))["position"] == json{{"x", 3.0}, {"y", 8.76}, {"z", -336.0}} &&
           (*find_player(s, "walker-2"))["yaw"] == 0.75;
  };
  ASSERT_FALSE(client.read_snapshot_until(placed).is_null());
  const json a = client.read_json();
  const json b = client.read_json();
  // Two more snapshots in a row must show the placed walker unmoved, and the same two show
  // walker-1 in motion.
  EXPECT_TRUE(placed(a) && placed(b));
  EXPECT_NE((*find_player(a, "walker-1"))["position"], (*find_player(b, "walker-1"))["position"]);
  // The mode is already Walk, yet the call still matters: it releases the placed walker, which
  // goes back to its circle.
  server->set_walkers(Walkers::Walk);
  ASSERT_FALSE(client.read_snapshot_until(walker_off_spot).is_null());

  // A client's player is put there and walks on from it.
  ASSERT_TRUE(server->place_player("p1", Place{0.0, 8.76, -336.0}, -0.5));
  // The yaw is part of the condition, so a move must leave the facing set by place_player as it
  // was.
  const auto own_at = [](double x, double z) {
    return [x, z](const json& s) {
      const json& p = *find_player(s, "p1");
      return p["position"]["x"] == x && p["position"]["z"] == z && p["yaw"] == -0.5;
    };
  };
  ASSERT_FALSE(client.read_snapshot_until(own_at(0.0, -336.0)).is_null());
  ASSERT_FALSE(client.send(R"({"type":"move","sequence":1,"x":0,"z":1})"));
  // One unit move covers 4.0 * 0.05 = 0.2, from -336 to -335.8. The comparison is exact, so the
  // server's arithmetic must end on the same double.
  ASSERT_FALSE(client.read_snapshot_until(own_at(0.0, -336.0 + 4.0 * 0.05)).is_null());

  // Unknown ids and values that are not finite change nothing.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ids probe the edges: a client who is not connected, numbers just below and above 1 to 3, a
  // leading zero, no digits, trailing text, a number beyond 64 bits and the wrong case. The last
  // three entries have a valid id and one bad number each.
  for (const auto& [id, place, yaw] : std::vector<std::tuple<std::string, Place, double>>{
           {"p2", Place{}, 0.0},
           {"walker-0", Place{}, 0.0},
           {"walker-4", Place{}, 0.0},
           {"walker-02", Place{}, 0.0},
           {"walker-", Place{}, 0.0},
           {"walker-1x", Place{}, 0.0},
           {"walker-99999999999999999999", Place{}, 0.0},
           {"", Place{}, 0.0},
           {"P1", Place{}, 0.0},
           {"p1", Place{nan, 8.76, -336.0}, 0.0},
           {"p1", Place{0.0, inf, -336.0}, 0.0},
           {"walker-1", Place{0.0, 8.76, -336.0}, nan},
       }) {
    EXPECT_FALSE(server->place_player(id, place, yaw)) << id;
  }
  const json after = client.read_json();
  EXPECT_TRUE(own_at(0.0, -336.0 + 4.0 * 0.05)(after));
  // A refused call must not create a player either.
  EXPECT_EQ(player_ids(after), (std::set<std::string>{"p1", "walker-1", "walker-2", "walker-3"}));
}

TEST(TestServer, CommandLineReadsEachOptionAndNamesWhatIsWrong) {
  // Parsing only takes down the two paths; this test creates no such files, and reading them is a
  // later step.
  const auto good =
      ostrel_test_server::parse_command_line({"--port", "8787", "--players", "1000", "--walkers", "still",
                                              "--tls-cert", "c.pem", "--tls-key", "k.pem"});
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.options.port, 8787);
  EXPECT_EQ(good.options.scripted_players, 1000);
  EXPECT_EQ(good.options.walkers, Walkers::Still);
  EXPECT_EQ(good.tls_cert, "c.pem");
  EXPECT_EQ(good.tls_key, "k.pem");
  // The command line leaves recording off, while tests that start a server with plain Options rely
  // on its frames being recorded.
  EXPECT_FALSE(good.options.record_frames);
  const auto defaults = ostrel_test_server::parse_command_line({});
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.walkers, Walkers::Walk);
  // When an option is repeated, the last value counts.
  EXPECT_EQ(
      ostrel_test_server::parse_command_line({"--walkers", "still", "--walkers", "walk"}).options.walkers,
      Walkers::Walk);

  // Numbers are tried just past their limits (1001, 65536), with trailing text, empty and too long
  // for any integer type. The last case has a zero byte inside the option, so its strings are
  // built with explicit lengths of 10 and 25; built without them they would end at that byte.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--walkers", "run"}, "bad walkers (walk or still)"},
      {{"--walkers", "WALK"}, "bad walkers (walk or still)"},
      {{"--walkers", ""}, "bad walkers (walk or still)"},
      {{"--walkers"}, "--walkers needs a value"},
      {{"--players", "1001"}, "bad player count"},
      {{"--players", "-1"}, "bad player count"},
      {{"--players", "3x"}, "bad player count"},
      {{"--players", "99999999999999999999999"}, "bad player count"},
      {{"--port", "65536"}, "bad port"},
      {{"--port", ""}, "bad port"},
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--speed", "2"}, "unknown option --speed"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--port", "1", "stray"}, "unknown option stray"},
      {{std::string("--walk\0ers", 10), "walk"}, std::string("unknown option --walk\0ers", 25)},
  };
  for (const auto& [args, error] : bad) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(ostrel_test_server::parse_command_line(args).error, error);
    // An error must not also be reported as a request for help.
    EXPECT_FALSE(ostrel_test_server::parse_command_line(args).help);
  }

  // --help ends the reading, whatever follows it; a problem before it still counts.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--port", "1", "--help", "--bogus"}}) {
    const auto help = ostrel_test_server::parse_command_line(args);
    EXPECT_TRUE(help.help);
    EXPECT_EQ(help.error, "");
  }
  // Reading goes from left to right and stops at the first problem, so the later --help is never
  // reached.
  EXPECT_EQ(ostrel_test_server::parse_command_line({"--bogus", "--help"}).error, "unknown option --bogus");
}

TEST(TestServer, MoveAndLookChangeTheOwnPlayer) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  // Four unit steps along +x, one oversized step that is cut to unit length, one diagonal step.
  for (int seq = 1; seq <= 4; ++seq) {
    // Each unit step moves the player by 4.0 * 0.05 = 0.2, so these four make 0.8.
    ASSERT_FALSE(client.send(json{{"type", "move"}, {"sequence", seq}, {"x", 1.0}, {"z", 0.0}}.dump()));
  }
  // A length of 30 is cut to 1, so this step adds 0.2 and brings x to 1.0.
  ASSERT_FALSE(client.send(R"({"type":"move","sequence":5,"x":30,"z":0})"));
  // Shorter than a unit, so it is kept as it is: z goes down by 0.1, to -344.1.
  ASSERT_FALSE(client.send(R"({"type":"move","sequence":6,"x":0,"z":-0.5})"));
  // Looks have a sequence number of their own, so 6 here does not clash with the move numbered 6.
  ASSERT_FALSE(client.send(R"({"type":"look","sequence":6,"yaw":1.25})"));
  // Messages of one connection are handled in order, so once the look shows up the six moves
  // before it have been applied too.
  const json snapshot = client.read_snapshot_until([](const json& s) {
    const json* own = find_player(s, "p1");
    return own != nullptr && (*own)["last_look_sequence"] == 6;
  });
  ASSERT_FALSE(snapshot.is_null());
  const json& own = *find_player(snapshot, "p1");
  EXPECT_EQ(own["last_sequence"], 6);
  // Repeated additions collect rounding errors, hence a tolerance instead of exact equality.
  EXPECT_NEAR(own["position"]["x"].get<double>(), 5 * 4.0 * 0.05, 1e-9);
  EXPECT_NEAR(own["position"]["y"].get<double>(), 8.76, 1e-9);
  EXPECT_NEAR(own["position"]["z"].get<double>(), -344.0 - 0.5 * 4.0 * 0.05, 1e-9);
  EXPECT_DOUBLE_EQ(own["yaw"].get<double>(), 1.25);
}

TEST(TestServer, MalformedFramesAreRecordedInOrderAndIgnored) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  // 100000 nested arrays: valid JSON, but a parser or handler that called itself once per level
  // could run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Each entry is the payload and whether it is sent as binary. The binary one begins with a zero
  // byte, so its string is built with an explicit length of 3.
  const std::vector<std::pair<std::string, bool>> sent = {
      {"not json at all", false},
      {R"({"type":"move","sequence":"1","x":1,"z":0})", false},  // sequence as a string
      {R"({"type":"move","sequence":-1,"x":1,"z":0})", false},   // negative sequence
      {R"({"type":"move","sequence":1,"x":1})", false},          // no z
      {R"({"type":"look","sequence":2,"yaw":"north"})", false},
      {R"({"type":7})", false},
      {R"(["move",1,1,0])", false},
      {R"({"type":"move","sequence":3,"x":1e999,"z":0})", false},  // out of range: not parsed
      {deep, false},
      {std::string("\x00\x01\xfe", 3), true},
      {R"({"type":"hello","protocol_version":3})", false},  // a second hello is not answered again
      {R"({"type":"look","sequence":9,"yaw":0.5})", false},
  };
  for (const auto& [text, binary] : sent) ASSERT_FALSE(client.send(text, binary));

  // One more than was sent here, because the hello is recorded as well. The server takes frames on
  // its own thread, so the test waits until the count is reached.
  ASSERT_TRUE(
      server->wait_for([&](const std::vector<Frame>& f) { return f.size() == sent.size() + 1; }, LIMIT));
  const auto frames = server->frames();
  EXPECT_EQ(frames[0].text, HELLO);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(frames[i + 1].text, sent[i].first) << i;
    EXPECT_EQ(frames[i + 1].binary, sent[i].second) << i;
    // Recorded times never go backwards, starting from the hello.
    EXPECT_LE(frames[i].at, frames[i + 1].at);
  }
  // Only the last, well-formed look was applied; the position never moved; no second "ok" arrived.
  const json snapshot = client.read_snapshot_until([](const json& s) {
    const json* own = find_player(s, "p1");
    return own != nullptr && (*own)["last_look_sequence"] == 9;
  });
  ASSERT_FALSE(snapshot.is_null());
  const json& own = *find_player(snapshot, "p1");
  // Still 0: a move with one bad field is dropped whole and does not even advance the sequence.
  EXPECT_EQ(own["last_sequence"], 0);
  EXPECT_EQ(own["position"]["x"], 0.0);
  // The count is still one, so the client did all of this on its first connection.
  EXPECT_EQ(server->connections(), 1u);
}

TEST(TestServer, ToggleDoorAnimatesTheDoorAngle) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  EXPECT_EQ(client.read_json()["door_angle"], 0.0);
  ASSERT_FALSE(client.send(R"({"type":"toggle_door"})"));
  // Opening takes a moment: the angle passes through values between closed and open.
  const json opening =
      client.read_snapshot_until([](const json& s) { return s["door_angle"].get<double>() > 0.0; });
  ASSERT_FALSE(opening.is_null());
  // Together with the wait above, this proves at least one angle strictly between closed and open;
  // a door that jumped would fail here.
  EXPECT_LT(opening["door_angle"].get<double>(), 1.5707963267948966);
  const json open = client.read_snapshot_until(
      [](const json& s) { return s["door_angle"].get<double>() == 1.5707963267948966; });
  ASSERT_FALSE(open.is_null());

  // The server's own controls: posing the door at once, then toggling it, which closes a door open by
  // any amount.
  server->set_door_angle(0.25f);
  ASSERT_FALSE(
      client.read_snapshot_until([](const json& s) { return s["door_angle"] == static_cast<double>(0.25f); })
          .is_null());
  // From 0.25 the door must go to 0.0, not on to fully open.
  server->toggle_door();
  EXPECT_FALSE(client.read_snapshot_until([](const json& s) { return s["door_angle"] == 0.0; }).is_null());
}

TEST(TestServer, HelloModesAnswerAsConfiguredThenSendTheExtraFrames) {
  struct Case {
    Hello hello;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Hello::UpdateRequired,
       R"({"type":"update_required","protocol_version":4,"minimum_client_version":4})"},
      {Hello::Error, R"({"type":"error","code":"full"})"},
      {Hello::Raw, "{\"type\":\"ok\",  broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Options options;
    options.hello = c.hello;
    // Set in all cases but used only by Hello::Raw, which must send it unchanged, with its double
    // space and although it is not JSON.
    options.raw_reply = "{\"type\":\"ok\",  broken";
    options.after_ok = {R"({"type":"snapshot"})", "second"};
    options.binary_after_ok = true;
    auto server = start(options);
    Client client;
    ASSERT_FALSE(client.open(server->port()));
    ASSERT_FALSE(client.send(HELLO));
    // Each read takes the very next message, so the order is fixed as the answer, the extra texts
    // and then the binary frame. A regular snapshot in between would fail the comparison.
    for (const std::string& expected :
         {c.expected, std::string(R"({"type":"snapshot"})"), std::string("second")}) {
      const auto m = client.read();
      ASSERT_FALSE(m.ec) << m.ec.message();
      EXPECT_FALSE(m.binary);
      EXPECT_EQ(m.text, expected);
    }
    const auto binary = client.read();
    ASSERT_FALSE(binary.ec);
    EXPECT_TRUE(binary.binary);
  }

  Options options;
  options.hello = Hello::Error;
  // Replaces the default code, which is the "full" expected above.
  options.error_code = "banned";
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet(), (json{{"type", "error"}, {"code", "banned"}}));
}

TEST(TestServer, ConfiguredVersionIsAnnouncedInOkAndOnVersion) {
  Options options;
  // This version has no revisions and a minimum of 0. The server must pass it on as given, without
  // filling in defaults.
  options.version = json{{"protocol_version", 3}, {"minimum_client_version", 0}, {"server_version", "x"}};
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet()["version"], options.version);
  const std::string reply = raw_exchange(server->port(), "GET /version HTTP/1.0\r\n\r\n");
  // The body starts after the blank line that ends the header, four characters further on.
  EXPECT_EQ(json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false), options.version);
}

TEST(TestServer, SnapshotsCanStartBeforeHello) {
  Options options;
  options.snapshots_before_hello = true;
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  // Nothing has been sent yet, so this snapshot cannot be an answer to a hello.
  const json snapshot = client.read_json();
  EXPECT_EQ(snapshot["type"], "snapshot");
  // A player is created by the hello and not by the connection.
  EXPECT_EQ(find_player(snapshot, "p1"), nullptr);  // nobody has said hello yet
  EXPECT_NE(find_player(snapshot, "walker-1"), nullptr);
}

TEST(TestServer, SilentFaultsSendNoTextMessage) {
  for (Fault fault : {Fault::Silence, Fault::PingsOnly}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Options options;
    options.fault = fault;
    options.snapshots_before_hello = true;  // silence wins over early snapshots
    auto server = start(options);
    Client client;
    ASSERT_FALSE(client.open(server->port()));
    ASSERT_FALSE(client.send(HELLO));
    // Pings come every 200 ms; the window leaves room for a loaded machine to deliver one.
    const auto m = client.read(fault == Fault::Silence ? 300ms : 1500ms);
    // Here the timeout is the expected result: no message came.
    EXPECT_EQ(m.ec, beast::error::timeout) << m.text;
    if (fault == Fault::PingsOnly) {
      EXPECT_GE(client.pings, 1);
    } else {
      EXPECT_EQ(client.pings, 0);
    }
    // The hello was received and recorded all the same; the server just does not answer it.
    EXPECT_TRUE(server->wait_for([](const std::vector<Frame>& f) { return f.size() == 1; }, LIMIT));
  }
}

TEST(TestServer, CloseAndDropEndTheConnectionAfterTheAnswer) {
  for (Fault fault : {Fault::Close, Fault::Drop}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Options options;
    options.fault = fault;
    auto server = start(options);
    Client client;
    ASSERT_FALSE(client.open(server->port()));
    EXPECT_EQ(client.greet()["type"], "ok");
    // The end must come directly after the answer, with no snapshot in between.
    const auto m = client.read();
    ASSERT_TRUE(m.ec) << "unexpected message " << m.text;
    if (fault == Fault::Close) {
      // Close goes through the WebSocket closing handshake, so the client gets a close frame and a
      // reason code.
      EXPECT_EQ(m.ec, websocket::error::closed);
      EXPECT_EQ(client.ws().reason().code, websocket::close_code::normal);
    } else {
      // Drop ends the TCP connection without a close frame, so the error must be neither an
      // orderly close nor a timeout.
      EXPECT_NE(m.ec, websocket::error::closed);
      EXPECT_NE(m.ec, beast::error::timeout);
    }
  }
}

TEST(TestServer, ClientCloseIsNoticed) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  EXPECT_FALSE(server->client_closed());
  // This is a blocking call outside Loop and has no limit of its own. It sends the close frame and
  // throws away incoming snapshots until the server's close frame arrives.
  client.ws().close(websocket::close_code::normal);
  // The server's thread sees the close when it gets to it.
  const auto end = std::chrono::steady_clock::now() + LIMIT;
  while (!server->client_closed() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(server->client_closed());
}

TEST(TestServer, StalledHandshakeTimesOutForPlainAndTls) {
  const auto pki = ostrel_test_server::make_test_pki({"127.0.0.1"});
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    Options options;
    options.fault = Fault::StallHandshake;
    if (tls) options.tls = ostrel_test_server::Tls{pki.chain_pem, pki.key_pem};
    auto server = start(options);
    beast::error_code ec;
    if (tls) {
      // No certificate checks are set up, since the client is expected to run out of time before
      // it is connected.
      ssl::context ctx(ssl::context::tls_client);
      TlsClient client(ctx);
      ec = client.open(server->port(), "127.0.0.1", "/ws", 300ms);
    } else {
      Client client;
      ec = client.open(server->port(), "127.0.0.1", "/ws", 300ms);
    }
    EXPECT_EQ(ec, beast::error::timeout);
    // A connection counts from when it is accepted, even though its handshake never finishes.
    EXPECT_EQ(server->connections(), 1u);
  }
}

TEST(TestServer, SlowReadsBlockTheClientsSendsWhileSnapshotsGoOn) {
  Options options;
  options.fault = Fault::SlowReads;
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet()["type"], "ok");
  EXPECT_EQ(client.read_json()["type"], "snapshot");
  const std::string chunk(64 * 1024, 'x');
  beast::error_code ec;
  // A send completes once the system has taken the bytes, so the first ones succeed although the
  // server is not reading. Only when the buffers on both ends are full does one block for 300 ms.
  // The loop offers up to 512 * 64 KiB = 32 MiB to get there.
  for (int i = 0; i < 512 && !ec; ++i) ec = client.send(chunk, false, 300ms);
  EXPECT_EQ(ec, beast::error::timeout);
}

TEST(TestServer, OnlyWsUpgradesUnlessWrongPath) {
  for (bool wrong_path : {false, true}) {
    SCOPED_TRACE(wrong_path);
    Options options;
    if (wrong_path) options.fault = Fault::WrongPath;
    auto server = start(options);
    Client client;
    const auto ec = client.open(server->port(), "127.0.0.1", "/other");
    if (wrong_path) {
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(client.greet()["type"], "ok");
    } else {
      EXPECT_EQ(ec, websocket::error::upgrade_declined);
      // The refusal is an ordinary HTTP answer, which open() has kept in `response`.
      EXPECT_EQ(client.response.result(), http::status::not_found);
    }
  }
}

TEST(TestServer, VersionEndpointAnswersPlainRequestsAndSurvivesBadOnes) {
  auto server = start();
  // The body is compared byte for byte with this text.
  const std::string body = ostrel_test_server::default_version().dump();
  struct Case {
    std::string request;
    bool half_close;
    std::string expected_start;  // the reply's beginning; empty: the connection is closed without a reply
  };
  // raw_exchange reads until the server closes, so these requests use HTTP/1.0 or ask for the
  // connection to be closed; one kept open would end as a timeout. The last request announces a
  // huge body and never sends it, so the server has to give up on the announced length and not
  // wait for the bytes.
  const std::vector<Case> cases = {
      {"GET /version HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n", false, "HTTP/1.0 200 OK\r\n"},
      {"GET /version HTTP/1.0\r\n\r\n", false, "HTTP/1.0 200 OK\r\n"},
      {"GET /version?x=1 HTTP/1.0\r\n\r\n", false, "HTTP/1.0 200 OK\r\n"},
      {"GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, "HTTP/1.1 200 OK\r\n"},
      {"GET /other HTTP/1.0\r\n\r\n", false, "HTTP/1.0 404 Not Found\r\n"},
      {"GET /ws HTTP/1.0\r\n\r\n", false, "HTTP/1.0 404 Not Found\r\n"},
      {"POST /version HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", false, "HTTP/1.0 404 Not Found\r\n"},
      {"\x01\x02\x03 garbage\r\n\r\n", false, ""},
      {"GET /version HTTP/1.0\r\n", true, ""},  // truncated head
      {"GET /version HTTP/1.0\r\nX: " + std::string(100000, 'a') + "\r\n\r\n", false, ""},
      {"POST /version HTTP/1.0\r\nContent-Length: 999999999\r\n\r\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    const std::string reply = raw_exchange(server->port(), c.request, c.half_close);
    if (c.expected_start.empty()) {
      // An empty reply covers two courses: the server closed after reading the request, or it hung
      // up while the request was still being sent, as can happen with the very long header.
      EXPECT_EQ(reply, "");
      continue;
    }
    EXPECT_TRUE(reply.starts_with(c.expected_start)) << reply;
    if (c.expected_start.find(" 200 ") != std::string::npos) {
      EXPECT_NE(reply.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << reply;
      // The body must come straight after the header and be the last thing sent.
      EXPECT_TRUE(reply.ends_with("\r\n\r\n" + body)) << reply;
    }
  }
  // Still serving after all of that.
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet()["type"], "ok");
}

TEST(TestServer, HugeMessagesAndAbandonedConnectionsDoNotStopTheServer) {
  auto server = start();
  {
    Client big;
    ASSERT_FALSE(big.open(server->port()));
    big.greet();
    // 2 << 20 bytes, which is 2 MiB. The result is ignored because the server may hang up before
    // it has taken the whole message.
    big.send(std::string(2 << 20, 'x'));
    const auto ec = big.read_until_error();  // the server hangs up on it
    EXPECT_TRUE(ec && ec != beast::error::timeout) << ec.message();
  }
  {
    Client bad_text;
    ASSERT_FALSE(bad_text.open(server->port()));
    bad_text.send(std::string("{\"type\":\"hello\xff\xfe\"}"));  // a text frame that is not UTF-8
    // Any end of the connection will do here, but it has to come from the server; a timeout would
    // mean that it had kept the client.
    const auto ec = bad_text.read_until_error();
    EXPECT_TRUE(ec && ec != beast::error::timeout) << ec.message();
  }
  {
    Loop loop;
    tcp::socket half(loop.ioc);
    ASSERT_FALSE(loop.connect(half, "127.0.0.1", server->port()));
    asio::write(half, asio::buffer(std::string_view("GET /ws HTTP/1.1\r\nUpgrade: web")));
  }  // closed mid-request
  {
    Client gone;
    ASSERT_FALSE(gone.open(server->port()));
    // The server may be preparing or sending its answer when the connection goes away.
    gone.send(HELLO);
  }  // closed without a close frame, right after hello
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet()["type"], "ok");
}

TEST(TestServer, SeveralClientsEachGetTheirOwnPlayer) {
  auto server = start();
  Client first;
  Client second;
  ASSERT_FALSE(first.open(server->port()));
  ASSERT_FALSE(second.open(server->port()));
  EXPECT_EQ(first.greet()["player_id"], "p1");
  EXPECT_EQ(second.greet()["player_id"], "p2");
  EXPECT_FALSE(
      first.read_snapshot_until([](const json& s) { return player_ids(s).contains("p2"); }).is_null());
  // Sent by the second client and watched by the first, so the test also shows that a move reaches
  // other clients' snapshots.
  ASSERT_FALSE(second.send(R"({"type":"move","sequence":1,"x":1,"z":0})"));
  // Each one's moves change only its own player.
  const json seen = first.read_snapshot_until([](const json& s) {
    const json* p2 = find_player(s, "p2");
    return p2 != nullptr && (*p2)["last_sequence"] == 1;
  });
  ASSERT_FALSE(seen.is_null());
  EXPECT_EQ((*find_player(seen, "p1"))["last_sequence"], 0);
  second.ws().close(websocket::close_code::normal);
  EXPECT_FALSE(
      first.read_snapshot_until([](const json& s) { return !player_ids(s).contains("p2"); }).is_null());
  // This counts connections made, not those still open: one of the two has already left.
  EXPECT_EQ(server->connections(), 2u);
}

TEST(TestServer, ListensOnLoopbackAndNamesItsUrl) {
  auto server = start();
  // The default options leave the choice of port to the system, and port() gives the one that was
  // chosen.
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(server->ws_url(), "ws://127.0.0.1:" + std::to_string(server->port()) + "/ws");
  EXPECT_EQ(server->ws_url("localhost"), "ws://localhost:" + std::to_string(server->port()) + "/ws");
  // An IPv6 address needs brackets in a URL; otherwise its colons would run into the one before
  // the port.
  EXPECT_EQ(server->ws_url("::1"), "ws://[::1]:" + std::to_string(server->port()) + "/ws");
  // Some machines have no IPv6, so this part runs only if the server reports that it has it.
  if (server->has_ipv6()) {
    Client client;
    ASSERT_FALSE(client.open(server->port(), "::1"));
    EXPECT_EQ(client.greet()["type"], "ok");
  }
  // The port is taken now; a second server on it cannot start.
  Options options;
  options.port = server->port();
  EXPECT_THROW(Server::start(options), std::system_error);

  Options v4_only;
  v4_only.ipv6 = false;
  // The temporary server lives until the end of this statement, long enough to be asked.
  EXPECT_FALSE(start(v4_only)->has_ipv6());
}

TEST(TestServer, TlsServesVersionAndWebSocketToAClientTrustingTheTestAuthority) {
  const auto pki = ostrel_test_server::make_test_pki({"localhost", "127.0.0.1", "::1"});
  Options options;
  options.tls = ostrel_test_server::Tls{pki.chain_pem, pki.key_pem};
  auto server = start(options);
  EXPECT_TRUE(server->ws_url().starts_with("wss://127.0.0.1:"));

  ssl::context trusting(ssl::context::tls_client);
  // The context starts out trusting nobody, so the test authority is the only one it accepts.
  trusting.add_certificate_authority(asio::buffer(pki.ca_pem));
  // Without this mode the client would accept any certificate, and the checks below would prove
  // nothing.
  trusting.set_verify_mode(ssl::verify_peer);

  {  // GET /version over HTTPS
    Loop loop;
    ssl::stream<tcp::socket> stream(loop.ioc, trusting);
    // Loop works on the TCP socket, so the layer under TLS is passed here and in the calls below,
    // also for operations on the TLS stream itself.
    ASSERT_FALSE(loop.connect(stream.next_layer(), "localhost", server->port()));
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    ASSERT_FALSE(loop.run(LIMIT, stream.next_layer(),
                          [&](auto done) { stream.async_handshake(ssl::stream_base::client, done); }));
    // 11 stands for HTTP/1.1.
    http::request<http::empty_body> request(http::verb::get, "/version", 11);
    request.set(http::field::host, "localhost");
    ASSERT_FALSE(
        loop.run(LIMIT, stream.next_layer(), [&](auto done) { http::async_write(stream, request, done); }));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    // Unlike raw_exchange, this read ends with the HTTP message and does not need the server to
    // close the connection.
    ASSERT_FALSE(loop.run(LIMIT, stream.next_layer(),
                          [&](auto done) { http::async_read(stream, buffer, response, done); }));
    EXPECT_EQ(response.result(), http::status::ok);
    EXPECT_EQ(response[http::field::content_type], "application/json");
    EXPECT_EQ(json::parse(response.body()), ostrel_test_server::default_version());
  }
  // A name and an address are matched against different kinds of entry in the certificate, so both
  // are tried.
  for (const char* host : {"localhost", "127.0.0.1"}) {  // wss by name and by address
    SCOPED_TRACE(host);
    TlsClient client(trusting);
    ASSERT_FALSE(client.open(server->port(), host));
    EXPECT_EQ(client.greet()["type"], "ok");
    EXPECT_EQ(client.read_json()["type"], "snapshot");
  }
  {  // a client that does not trust the authority is refused
    ssl::context untrusting(ssl::context::tls_client);
    // No authority has been added to this context, so no chain can be verified and the handshake
    // must fail.
    untrusting.set_verify_mode(ssl::verify_peer);
    TlsClient client(untrusting);
    EXPECT_TRUE(client.open(server->port(), "localhost"));
  }
  {  // nor is a name the certificate does not carry accepted
    TlsClient client(trusting);
    EXPECT_TRUE(client.open(server->port(), "127.0.0.2"));
  }
}

TEST(TestServer, TestPkiRejectsAnEmptyNameList) {
  EXPECT_THROW(ostrel_test_server::make_test_pki({}), std::runtime_error);
}

TEST(TestServer, StopsPromptlyWithClientsConnectedOrStalled) {
  Options stalling;
  stalling.fault = Fault::StallHandshake;
  auto stalled = start(stalling);
  Loop loop;
  // A bare connection that sends nothing, so the server is left waiting in its handshake.
  tcp::socket raw(loop.ioc);
  ASSERT_FALSE(loop.connect(raw, "127.0.0.1", stalled->port()));

  auto serving = start();
  Client connected;
  ASSERT_FALSE(connected.open(serving->port()));
  connected.greet();
  Options slow;
  slow.fault = Fault::SlowReads;
  auto slow_server = start(slow);
  Client slow_client;
  ASSERT_FALSE(slow_client.open(slow_server->port()));
  slow_client.greet();

  // The servers are destroyed while their clients are still connected. A destructor that waited
  // for a client to finish would hang here, as no client does anything more.
  stalled.reset();
  serving.reset();
  slow_server.reset();
  // The connected client sees its connection end rather than waiting forever.
  const auto ec = connected.read_until_error();
  EXPECT_TRUE(ec && ec != beast::error::timeout) << ec.message();
}

}  // namespace server_test
