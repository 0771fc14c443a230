#include "ostrel_test_server/server.hpp"
#include "ostrel_test_server/test_pki.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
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
using ostrel_test_server::Server;

constexpr auto LIMIT = 2s;  // generous bound on any one client operation that should succeed
constexpr std::string_view HELLO =
    R"({"type":"hello","protocol_version":3,"client_version":3,"layout_revision":1,"catalog_revision":1})";

// Runs one asynchronous operation on a private io_context until it completes or the limit passes; on
// timeout the socket is closed (which ends the operation) and the result is beast::error::timeout.
struct Loop {
  asio::io_context ioc;

  template <class Start>
  beast::error_code run(std::chrono::milliseconds limit, tcp::socket& socket, Start start) {
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    ioc.restart();
    ioc.run_for(limit);
    if (result) return *result;
    beast::error_code ignored;
    socket.close(ignored);
    ioc.restart();
    ioc.run();
    return beast::error::timeout;
  }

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
  template <class... Args>
  explicit BasicClient(Args&... args) : ws_(loop_.ioc, args...) {
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings;
    });
  }

  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }
  websocket::stream<Next>& ws() { return ws_; }

  // TCP connect, TLS when used, then the upgrade of `target`.
  beast::error_code open(std::uint16_t port, const std::string& host = "127.0.0.1",
                         const std::string& target = "/ws",
                         std::chrono::milliseconds handshake_limit = LIMIT) {
    if (auto ec = loop_.connect(socket(), host, port)) return ec;
    if constexpr (!std::is_same_v<Next, tcp::socket>) {
      SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), host.c_str());
      ws_.next_layer().set_verify_callback(ssl::host_name_verification(host));
      if (auto ec = loop_.run(handshake_limit, socket(), [&](auto done) {
            ws_.next_layer().async_handshake(ssl::stream_base::client, done);
          })) {
        return ec;
      }
    }
    return loop_.run(handshake_limit, socket(), [&](auto done) {
      ws_.async_handshake(response, host + ":" + std::to_string(port), target, done);
    });
  }

  beast::error_code send(std::string_view text, bool binary = false,
                         std::chrono::milliseconds limit = LIMIT) {
    ws_.binary(binary);
    return loop_.run(limit, socket(), [&](auto done) { ws_.async_write(asio::buffer(text), done); });
  }

  struct Message {
    beast::error_code ec;
    std::string text;
    bool binary = false;
  };

  Message read(std::chrono::milliseconds limit = LIMIT) {
    buffer_.clear();
    Message m;
    m.ec = loop_.run(limit, socket(), [&](auto done) { ws_.async_read(buffer_, done); });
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
    return json::parse(m.text, nullptr, false);
  }

  // Reads snapshots until one satisfies pred; gives it, or null after the limit or on an error.
  json read_snapshot_until(const std::function<bool(const json&)>& pred,
                           std::chrono::milliseconds limit = LIMIT) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto m =
          read(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (m.ec) return nullptr;
      auto message = json::parse(m.text, nullptr, false);
      if (message.is_object() && message.value("type", "") == "snapshot" && pred(message)) return message;
    }
    return nullptr;
  }

  // Reads and drops messages until the connection fails; gives that error (timeout when it never does).
  beast::error_code read_until_error(std::chrono::milliseconds limit = LIMIT) {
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
    EXPECT_FALSE(send(HELLO));
    return read_json();
  }

  websocket::response_type response;
  int pings = 0;

 private:
  Loop loop_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
};

using Client = BasicClient<tcp::socket>;
using TlsClient = BasicClient<ssl::stream<tcp::socket>>;

const json* find_player(const json& snapshot, const std::string& id) {
  for (const auto& p : snapshot["players"]) {
    if (p.value("id", "") == id) return &p;
  }
  return nullptr;
}

std::set<std::string> player_ids(const json& snapshot) {
  std::set<std::string> ids;
  for (const auto& p : snapshot["players"]) ids.insert(p.value("id", ""));
  return ids;
}

// Sends raw bytes over TCP, optionally half-closes, and reads until the server closes (or the limit passes).
std::string raw_exchange(std::uint16_t port, std::string_view request, bool half_close = false) {
  Loop loop;
  tcp::socket socket(loop.ioc);
  if (loop.connect(socket, "127.0.0.1", port)) return "<no connection>";
  if (loop.run(LIMIT, socket, [&](auto done) { asio::async_write(socket, asio::buffer(request), done); })) {
    return "";  // the server hung up before it had taken the whole request
  }
  if (half_close) socket.shutdown(tcp::socket::shutdown_send);
  std::string reply;
  auto buffer = asio::dynamic_buffer(reply, 1 << 20);
  const auto ec = loop.run(LIMIT, socket, [&](auto done) { asio::async_read(socket, buffer, done); });
  if (ec == beast::error::timeout) return "<timeout>";
  return reply;
}

std::unique_ptr<Server> start(Options options = {}) { return Server::start(std::move(options)); }

TEST(TestServer, OkCarriesVersionAndSnapshotsFollowWithOwnAndScriptedPlayers) {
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
    EXPECT_EQ(ok["version"], (json{{"protocol_version", 3},
                                   {"minimum_client_version", 3},
                                   {"server_version", "test-server 1"},
                                   {"layout_revision", 1},
                                   {"catalog_revision", 1}}));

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
      EXPECT_EQ(player_ids(snapshot), expected);
      for (const auto& p : snapshot["players"]) {
        EXPECT_EQ(p["avatar"], "lorvin-human-vbnd-v01");
        for (const char* field : {"x", "y", "z"}) EXPECT_TRUE(p["position"][field].is_number()) << field;
        for (const char* field : {"last_sequence", "last_look_sequence"}) {
          EXPECT_TRUE(p[field].is_number_unsigned()) << field;
        }
        EXPECT_TRUE(p["yaw"].is_number());
      }
    }
  }
}

TEST(TestServer, WalkersMoveBetweenSnapshots) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  const json first = client.read_json();
  const json* walker = find_player(first, "walker-2");
  ASSERT_NE(walker, nullptr);
  const json start_position = (*walker)["position"];
  const json later = client.read_snapshot_until([&](const json& s) {
    const json* w = find_player(s, "walker-2");
    return w != nullptr && (*w)["position"] != start_position;
  });
  EXPECT_FALSE(later.is_null());
}

TEST(TestServer, MoveAndLookChangeTheOwnPlayer) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  // Four unit steps along +x, one oversized step that is cut to unit length, one diagonal step.
  for (int seq = 1; seq <= 4; ++seq) {
    ASSERT_FALSE(client.send(json{{"type", "move"}, {"sequence", seq}, {"x", 1.0}, {"z", 0.0}}.dump()));
  }
  ASSERT_FALSE(client.send(R"({"type":"move","sequence":5,"x":30,"z":0})"));
  ASSERT_FALSE(client.send(R"({"type":"move","sequence":6,"x":0,"z":-0.5})"));
  ASSERT_FALSE(client.send(R"({"type":"look","sequence":6,"yaw":1.25})"));
  const json snapshot = client.read_snapshot_until([](const json& s) {
    const json* own = find_player(s, "p1");
    return own != nullptr && (*own)["last_look_sequence"] == 6;
  });
  ASSERT_FALSE(snapshot.is_null());
  const json& own = *find_player(snapshot, "p1");
  EXPECT_EQ(own["last_sequence"], 6);
  EXPECT_NEAR(own["position"]["x"].get<double>(), 5 * 4.0 * 0.05, 1e-9);
  EXPECT_NEAR(own["position"]["y"].get<double>(), 10.0, 1e-9);
  EXPECT_NEAR(own["position"]["z"].get<double>(), -300.0 - 0.5 * 4.0 * 0.05, 1e-9);
  EXPECT_DOUBLE_EQ(own["yaw"].get<double>(), 1.25);
}

TEST(TestServer, MalformedFramesAreRecordedInOrderAndIgnored) {
  auto server = start();
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  client.greet();
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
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

  ASSERT_TRUE(
      server->wait_for([&](const std::vector<Frame>& f) { return f.size() == sent.size() + 1; }, LIMIT));
  const auto frames = server->frames();
  EXPECT_EQ(frames[0].text, HELLO);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(frames[i + 1].text, sent[i].first) << i;
    EXPECT_EQ(frames[i + 1].binary, sent[i].second) << i;
    EXPECT_LE(frames[i].at, frames[i + 1].at);
  }
  // Only the last, well-formed look was applied; the position never moved; no second "ok" arrived.
  const json snapshot = client.read_snapshot_until([](const json& s) {
    const json* own = find_player(s, "p1");
    return own != nullptr && (*own)["last_look_sequence"] == 9;
  });
  ASSERT_FALSE(snapshot.is_null());
  const json& own = *find_player(snapshot, "p1");
  EXPECT_EQ(own["last_sequence"], 0);
  EXPECT_EQ(own["position"]["x"], 0.0);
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
    options.raw_reply = "{\"type\":\"ok\",  broken";
    options.after_ok = {R"({"type":"snapshot"})", "second"};
    options.binary_after_ok = true;
    auto server = start(options);
    Client client;
    ASSERT_FALSE(client.open(server->port()));
    ASSERT_FALSE(client.send(HELLO));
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
  options.error_code = "banned";
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet(), (json{{"type", "error"}, {"code", "banned"}}));
}

TEST(TestServer, ConfiguredVersionIsAnnouncedInOkAndOnVersion) {
  Options options;
  options.version = json{{"protocol_version", 3}, {"minimum_client_version", 0}, {"server_version", "x"}};
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  EXPECT_EQ(client.greet()["version"], options.version);
  const std::string reply = raw_exchange(server->port(), "GET /version HTTP/1.0\r\n\r\n");
  EXPECT_EQ(json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false), options.version);
}

TEST(TestServer, SnapshotsCanStartBeforeHello) {
  Options options;
  options.snapshots_before_hello = true;
  auto server = start(options);
  Client client;
  ASSERT_FALSE(client.open(server->port()));
  const json snapshot = client.read_json();
  EXPECT_EQ(snapshot["type"], "snapshot");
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
    EXPECT_EQ(m.ec, beast::error::timeout) << m.text;
    if (fault == Fault::PingsOnly) {
      EXPECT_GE(client.pings, 1);
    } else {
      EXPECT_EQ(client.pings, 0);
    }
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
    const auto m = client.read();
    ASSERT_TRUE(m.ec) << "unexpected message " << m.text;
    if (fault == Fault::Close) {
      EXPECT_EQ(m.ec, websocket::error::closed);
      EXPECT_EQ(client.ws().reason().code, websocket::close_code::normal);
    } else {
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
  client.ws().close(websocket::close_code::normal);
  for (int i = 0; i < 200 && !server->client_closed(); ++i) std::this_thread::sleep_for(10ms);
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
      ssl::context ctx(ssl::context::tls_client);
      TlsClient client(ctx);
      ec = client.open(server->port(), "127.0.0.1", "/ws", 300ms);
    } else {
      Client client;
      ec = client.open(server->port(), "127.0.0.1", "/ws", 300ms);
    }
    EXPECT_EQ(ec, beast::error::timeout);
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
      EXPECT_EQ(client.response.result(), http::status::not_found);
    }
  }
}

TEST(TestServer, VersionEndpointAnswersPlainRequestsAndSurvivesBadOnes) {
  auto server = start();
  const std::string body = ostrel_test_server::default_version().dump();
  struct Case {
    std::string request;
    bool half_close;
    std::string expected_start;  // the reply's beginning; empty: the connection is closed without a reply
  };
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
      EXPECT_EQ(reply, "");
      continue;
    }
    EXPECT_TRUE(reply.starts_with(c.expected_start)) << reply;
    if (c.expected_start.find(" 200 ") != std::string::npos) {
      EXPECT_NE(reply.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << reply;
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
    big.send(std::string(2 << 20, 'x'));
    const auto ec = big.read_until_error();  // the server hangs up on it
    EXPECT_TRUE(ec && ec != beast::error::timeout) << ec.message();
  }
  {
    Client bad_text;
    ASSERT_FALSE(bad_text.open(server->port()));
    bad_text.send(std::string("{\"type\":\"hello\xff\xfe\"}"));  // a text frame that is not UTF-8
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
  EXPECT_EQ(server->connections(), 2u);
}

TEST(TestServer, ListensOnLoopbackAndNamesItsUrl) {
  auto server = start();
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(server->ws_url(), "ws://127.0.0.1:" + std::to_string(server->port()) + "/ws");
  EXPECT_EQ(server->ws_url("localhost"), "ws://localhost:" + std::to_string(server->port()) + "/ws");
  EXPECT_EQ(server->ws_url("::1"), "ws://[::1]:" + std::to_string(server->port()) + "/ws");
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
  EXPECT_FALSE(start(v4_only)->has_ipv6());
}

TEST(TestServer, TlsServesVersionAndWebSocketToAClientTrustingTheTestAuthority) {
  const auto pki = ostrel_test_server::make_test_pki({"localhost", "127.0.0.1", "::1"});
  Options options;
  options.tls = ostrel_test_server::Tls{pki.chain_pem, pki.key_pem};
  auto server = start(options);
  EXPECT_TRUE(server->ws_url().starts_with("wss://127.0.0.1:"));

  ssl::context trusting(ssl::context::tls_client);
  trusting.add_certificate_authority(asio::buffer(pki.ca_pem));
  trusting.set_verify_mode(ssl::verify_peer);

  {  // GET /version over HTTPS
    Loop loop;
    ssl::stream<tcp::socket> stream(loop.ioc, trusting);
    ASSERT_FALSE(loop.connect(stream.next_layer(), "localhost", server->port()));
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    ASSERT_FALSE(loop.run(LIMIT, stream.next_layer(),
                          [&](auto done) { stream.async_handshake(ssl::stream_base::client, done); }));
    http::request<http::empty_body> request(http::verb::get, "/version", 11);
    request.set(http::field::host, "localhost");
    ASSERT_FALSE(
        loop.run(LIMIT, stream.next_layer(), [&](auto done) { http::async_write(stream, request, done); }));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    ASSERT_FALSE(loop.run(LIMIT, stream.next_layer(),
                          [&](auto done) { http::async_read(stream, buffer, response, done); }));
    EXPECT_EQ(response.result(), http::status::ok);
    EXPECT_EQ(response[http::field::content_type], "application/json");
    EXPECT_EQ(json::parse(response.body()), ostrel_test_server::default_version());
  }
  for (const char* host : {"localhost", "127.0.0.1"}) {  // wss by name and by address
    SCOPED_TRACE(host);
    TlsClient client(trusting);
    ASSERT_FALSE(client.open(server->port(), host));
    EXPECT_EQ(client.greet()["type"], "ok");
    EXPECT_EQ(client.read_json()["type"], "snapshot");
  }
  {  // a client that does not trust the authority is refused
    ssl::context untrusting(ssl::context::tls_client);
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

  stalled.reset();
  serving.reset();
  slow_server.reset();
  // The connected client sees its connection end rather than waiting forever.
  const auto ec = connected.read_until_error();
  EXPECT_TRUE(ec && ec != beast::error::timeout) << ec.message();
}

}  // namespace server_test
