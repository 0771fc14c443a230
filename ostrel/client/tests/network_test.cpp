#include "ostrel_client/network.hpp"
#include "connection.hpp"
#include "ostrel_test_server/server.hpp"
#include "ostrel_test_server/test_pki.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <kelvra_app/app.hpp>
#include <kelvra_log/log_plugin.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/rerun.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <sys/wait.h>

namespace network_test {

using namespace ostrel_client;
using namespace std::chrono_literals;
namespace server = ostrel_test_server;

// Whether `pred` comes to hold, asked every 5 ms: the network thread and the server run on threads
// of their own.
template <class Pred>
bool eventually(Pred pred) {
  return platform::testing::step_until([] { std::this_thread::sleep_for(5ms); }, pred);
}

std::string status_of(const Network& network) { return network.state()->lock()->status; }

bool offline(const Network& network) { return status_of(network).starts_with("Offline: "); }

// The text frames of one type the server received, parsed.
std::vector<nlohmann::json> received(const server::Server& s, std::string_view type) {
  std::vector<nlohmann::json> out;
  for (const auto& frame : s.frames()) {
    if (frame.binary) continue;
    auto json = nlohmann::json::parse(frame.text, nullptr, false);
    if (json.is_object() && json.value("type", "") == type) out.push_back(std::move(json));
  }
  return out;
}

TEST(ClientNetwork, ServerAddressRules) {
  const struct {
    const char* address;
    const char* reason;  // null: accepted
  } cases[] = {
      {"ws://127.0.0.1:8787/ws", nullptr},
      {"ws://localhost/ws", nullptr},
      {"ws://[::1]:9000/ws", nullptr},
      {"wss://play.example.net/ws", nullptr},
      {"wss://play.example.net:9443/ws", nullptr},
      {"wss://203.0.113.9/ws", nullptr},
      {"WS://LOCALHOST/ws", nullptr},
      {"ws://127.1/ws", nullptr},
      {"ws://[0:0:0:0:0:0:0:1]/ws", nullptr},
      {"", "Invalid server address"},
      {"not a url", "Invalid server address"},
      {"ws://127.0.0.1:99999/ws", "Invalid server address"},
      {"ws://127.0.0.2/ws", "Secure public server connection required"},
      {"ws://play.example.net/ws", "Secure public server connection required"},
      {"ws://127.0.0.1/ws/", "Secure public server connection required"},
      {"ws://127.0.0.1/WS", "Secure public server connection required"},
      {"ws://127.0.0.1/", "Secure public server connection required"},
      {"wss://play.example.net/ws?", "Secure public server connection required"},
      {"wss://play.example.net/ws?x=1", "Secure public server connection required"},
      {"wss://play.example.net/ws#", "Secure public server connection required"},
      {"wss://user@play.example.net/ws", "Secure public server connection required"},
      {"wss://:secret@play.example.net/ws", "Secure public server connection required"},
      {"http://127.0.0.1/ws", "Secure public server connection required"},
      {"https://play.example.net/ws", "Secure public server connection required"},
  };
  for (const auto& c : cases) {
    auto result = validate_server_endpoint(c.address);
    if (c.reason == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.address << ": " << (result ? "" : result.error());
    } else {
      ASSERT_FALSE(result.has_value()) << c.address;
      EXPECT_EQ(result.error(), c.reason) << c.address;
    }
  }
}

TEST(ClientNetwork, GreetsThenSendsInputEveryTickAndStoresSnapshots) {
  server::Options options;
  options.scripted_players = 2;
  auto s = server::Server::start(options);
  Network network = Network::start(s->ws_url());
  {
    auto input = network.input()->lock();
    input->x = 0.6f;
    input->z = -0.8f;
    input->yaw = 1.25f;
  }
  ASSERT_TRUE(eventually([&] { return status_of(network) == "Connected"; }));
  ASSERT_TRUE(eventually([&] { return received(*s, "look").size() >= 4; }));

  const auto frames = s->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(
      frames.front().text,
      R"({"type":"hello","protocol_version":3,"client_version":3,"layout_revision":1,"catalog_revision":1})");
  const auto moves = received(*s, "move");
  const auto looks = received(*s, "look");
  ASSERT_GE(moves.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(moves[i]["sequence"], i + 1);
    EXPECT_EQ(looks[i]["sequence"], i + 1);
    EXPECT_EQ(moves[i]["x"].get<float>(), 0.6f);
    EXPECT_EQ(moves[i]["z"].get<float>(), -0.8f);
    EXPECT_EQ(looks[i]["yaw"].get<float>(), 1.25f);
  }
  // A move and its look go out together, the move first. The frames were copied while the client
  // kept sending, so the last one may be a move whose look had not arrived yet.
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    auto json = nlohmann::json::parse(frames[i].text);
    if (json["type"] == "move") {
      EXPECT_EQ(nlohmann::json::parse(frames[i + 1].text)["type"], "look");
    }
  }

  // The door: set twice between two ticks, toggled once.
  const std::size_t toggles_before = received(*s, "toggle_door").size();
  network.input()->lock()->door = true;
  network.input()->lock()->door = true;
  ASSERT_TRUE(eventually([&] { return !network.input()->lock()->door; }));
  ASSERT_TRUE(eventually([&] { return received(*s, "look").size() >= looks.size() + 3; }));
  EXPECT_EQ(received(*s, "toggle_door").size(), toggles_before + 1);

  // Snapshots: the own player and the scripted ones, and the door angle.
  ASSERT_TRUE(eventually([&] { return network.state()->lock()->players.size() == 3; }));
  const auto state = network.state();
  const std::string own = state->lock()->player_id;
  EXPECT_FALSE(own.empty());
  EXPECT_EQ(state->lock()->world_id, "kestry-test");
  ASSERT_TRUE(eventually([&] {
    auto locked = state->lock();
    return std::any_of(locked->players.begin(), locked->players.end(),
                       [&](const auto& p) { return p.id == own && p.last_sequence > 0 && p.yaw == 1.25f; });
  }));
  ASSERT_TRUE(eventually([&] { return state->lock()->door_angle != 1.5707964f; }));
}

TEST(ClientNetwork, BeforeTheOkOnlySnapshotsAreStoredAndNoInputIsSent) {
  server::Options options;
  options.hello = server::Hello::Raw;
  options.raw_reply = R"({"type":"snapshot","world_id":"w","tick":1,"door_angle":0.5,"players":[)"
                      R"({"id":"a","position":[1,2,3],"last_sequence":0,"yaw":0,"last_look_sequence":0,)"
                      R"("avatar":"lorvin-human-vbnd-v01"}]})";
  options.snapshot_period = std::chrono::hours(1);  // only the snapshot above
  auto s = server::Server::start(options);
  Network network = Network::start(s->ws_url());
  network.input()->lock()->door = true;
  ASSERT_TRUE(eventually([&] { return network.state()->lock()->players.size() == 1; }));
  // A few ticks, in which a connected thread would have sent its input.
  const std::uint64_t ticks = network.state()->lock()->ticks;
  ASSERT_TRUE(eventually([&] { return network.state()->lock()->ticks >= ticks + 4; }));
  EXPECT_EQ(status_of(network), "Connecting");
  EXPECT_EQ(network.state()->lock()->door_angle, 0.5f);
  EXPECT_TRUE(received(*s, "move").empty());
  EXPECT_TRUE(received(*s, "look").empty());
  EXPECT_TRUE(received(*s, "toggle_door").empty());
  EXPECT_TRUE(network.input()->lock()->door);
}

TEST(ClientNetwork, DoorWantedBeforeTheOkIsSentOnceAfterIt) {
  server::Options options;
  options.fault = server::Fault::None;
  auto s = server::Server::start(options);
  Network network = Network::start(s->ws_url());
  network.input()->lock()->door = true;
  ASSERT_TRUE(eventually([&] { return received(*s, "look").size() >= 3; }));
  EXPECT_EQ(received(*s, "toggle_door").size(), 1u);
  EXPECT_FALSE(network.input()->lock()->door);
}

// One ending of the connection: the server it meets and the status it leaves.
struct Ending {
  const char* name;
  std::function<server::Options()> options;  // null: no server
  std::string address;                       // when there is no server
  std::string status;
  Tuning tuning{};
};

// Each ending leaves its status in `State` and, as a warning, in the log: a terminal or the
// launcher's log keeps why the game went offline.
void expect_endings(const std::vector<Ending>& endings) {
  platform::log::CaptureLogs logs;
  std::vector<std::unique_ptr<server::Server>> servers;
  std::vector<Network> networks;
  for (const auto& e : endings) {
    std::string address = e.address;
    if (e.options) {
      servers.push_back(server::Server::start(e.options()));
      address = servers.back()->ws_url();
    }
    networks.push_back(NetworkAccess::start(address, e.tuning));
  }
  for (std::size_t i = 0; i < endings.size(); ++i) {
    EXPECT_TRUE(eventually([&] { return offline(networks[i]); })) << endings[i].name;
    EXPECT_EQ(status_of(networks[i]), endings[i].status) << endings[i].name;
    EXPECT_TRUE(networks[i].state()->lock()->players.empty()) << endings[i].name;
  }
  for (const auto& e : endings) {
    std::size_t logged = 0;
    std::size_t expected = 0;
    for (const auto& other : endings) expected += other.status == e.status ? 1 : 0;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Warn && record.target == NETWORK_LOG_TARGET &&
          record.message == e.status)
        ++logged;
    }
    // At least: a network of an earlier test, whose thread ends when it will, may add its own.
    EXPECT_GE(logged, expected) << e.name;
  }
}

server::Options with(std::function<void(server::Options&)> change) {
  server::Options options;
  change(options);
  return options;
}

TEST(ClientNetwork, EveryEndingShowsItsReason) {
  auto closed_port = [] {
    auto s = server::Server::start({});
    const auto port = s->port();
    return "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  }();
  nlohmann::json layout_two = server::Options{}.version;
  layout_two["layout_revision"] = 2;
  std::vector<Ending> endings = {
      {"no url", nullptr, "", "Offline: Invalid server address"},
      {"public ws", nullptr, "ws://127.0.0.2:1/ws", "Offline: Secure public server connection required"},
      {"refused", nullptr, closed_port, "Offline: Connection refused"},
      {"update required", [] { return with([](auto& o) { o.hello = server::Hello::UpdateRequired; }); }, "",
       "Offline: Update required"},
      {"incompatible ok", [=] { return with([=](auto& o) { o.version = layout_two; }); }, "",
       "Offline: Update required"},
      {"error", [] { return with([](auto& o) { o.hello = server::Hello::Error; }); }, "", "Offline: full"},
      {"reader error",
       [] {
         return with([](auto& o) {
           o.hello = server::Hello::Raw;
           o.raw_reply = R"({"type":"hello"})";
         });
       },
       "",
       "Offline: unknown variant `hello`, expected one of `ok`, `update_required`, `snapshot`, `error` at "
       "line 1 "
       "column 15"},
      // The server's own words, shown on one line with their control characters escaped.
      {"error with control characters",
       [] {
         return with([](auto& o) {
           o.hello = server::Hello::Raw;
           o.raw_reply = R"({"type":"error","code":"full\u001b[2J\nOffline: forged\u0000\u007f"})";
         });
       },
       "", "Offline: full\\u{1b}[2J\\nOffline: forged\\0\\u{7f}"},
      {"reader error with control characters",
       [] {
         return with([](auto& o) {
           o.hello = server::Hello::Raw;
           o.raw_reply = R"({"type":"he\nllo"})";
         });
       },
       "",
       "Offline: unknown variant `he\\nllo`, expected one of `ok`, `update_required`, `snapshot`, `error` at "
       "line 1 column 17"},
      {"field error",
       [] {
         return with([](auto& o) {
           o.after_ok = {R"({"type":"snapshot","world_id":"w","tick":5.0,"door_angle":0,"players":[]})"};
         });
       },
       "", "Offline: invalid type: floating point `5.0`, expected u64"},
      {"malformed", [] { return with([](auto& o) { o.after_ok = {"{\"type\":"}; }); }, "",
       "Offline: EOF while parsing a value at line 1 column 9"},
      // A text frame that is not UTF-8 is refused by the WebSocket layer when it arrives, before
      // the "ok" or after it (a sequence cut short at the frame's end).
      {"text frame not UTF-8",
       [] {
         return with([](auto& o) {
           o.hello = server::Hello::Raw;
           o.raw_reply = "{\"type\":\"ok\xff\"}";
         });
       },
       "", "Offline: Server sent a text frame that is not valid UTF-8"},
      {"text frame cut in a UTF-8 sequence", [] { return with([](auto& o) { o.after_ok = {"\"caf\xc3"}; }); },
       "", "Offline: Server sent a text frame that is not valid UTF-8"},
      {"close", [] { return with([](auto& o) { o.fault = server::Fault::Close; }); }, "",
       "Offline: Server disconnected"},
      {"drop", [] { return with([](auto& o) { o.fault = server::Fault::Drop; }); }, "",
       "Offline: Server disconnected"},
  };
  expect_endings(endings);
}

// A server that answers the opening handshake, sends one text frame that is not UTF-8, then reads
// whatever comes and never answers or closes: the client's close message, which answers the
// frame, waits for nobody, and the reason is the frame's, not the silence that would follow.
TEST(ClientNetwork, ATextFrameThatIsNotUtf8EndsTheConnectionWhenItArrivesThoughTheServerNeverCloses) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket socket(io);
  std::atomic<bool> client_closed{false};
  std::thread server([&] {
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) return;
    boost::beast::websocket::stream<tcp::socket&> ws(socket);
    ws.accept(ec);
    if (ec) return;
    ws.text(true);
    ws.write(asio::buffer(std::string("{\"type\":\"\xc0\xaf\"}")), ec);
    std::array<char, 4096> sink{};
    while (!ec) socket.read_some(asio::buffer(sink), ec);
    client_closed = ec == asio::error::eof;
  });
  Network network = Network::start("ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/ws");
  EXPECT_TRUE(eventually([&] { return offline(network); }));
  EXPECT_EQ(status_of(network), "Offline: Server sent a text frame that is not valid UTF-8");
  EXPECT_TRUE(eventually([&] { return client_closed.load(); }));
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  server.join();
}

// The endings that wait for a limit to pass, run side by side.
// The client starts its network thread before the app sets up the log. Run by the test below in a
// process of its own, whose log is not set up yet.
TEST(ClientNetwork, DISABLED_EndingsBeforeTheLogIsSetUp) {
  const std::string closed_port = [] {
    auto s = server::Server::start({});
    return "ws://127.0.0.1:" + std::to_string(s->port()) + "/ws";
  }();
  for (const std::string& address : {std::string(), std::string("http://127.0.0.1/ws"), closed_port}) {
    const Network network = Network::start(address);
    ASSERT_TRUE(eventually([&] { return offline(network); })) << address;
  }
  kelvra_app::App app;
  app.add_plugins(kelvra_log::LogPlugin{});
}

// A connection that ends before the log is set up says so on standard error all the same, once the
// log is there: each of the endings, in the order they came.
TEST(ClientNetwork, AnEndingBeforeTheLogIsSetUpReachesStandardError) {
  const auto [status, text] = platform::testing::rerun_with(
      "OSTREL_CLIENT_EARLY_LOG_CHILD",
      {"--gtest_also_run_disabled_tests", "--gtest_brief=1",
       "--gtest_filter=ClientNetwork.DISABLED_EndingsBeforeTheLogIsSetUp"},
      true);
  ASSERT_EQ(status, 0) << text;
  std::size_t from = 0;
  for (const char* line : {"ostrel_client::network: Offline: Invalid server address\n",
                           "ostrel_client::network: Offline: Secure public server connection required\n",
                           "ostrel_client::network: Offline: Connection refused\n"}) {
    const std::size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << text;
    from = at;
  }
}

TEST(ClientNetwork, EndingsAtTheTimeLimits) {
  std::vector<Ending> endings = {
      {"silence", [] { return with([](auto& o) { o.fault = server::Fault::Silence; }); }, "",
       "Offline: Server stopped responding"},
      {"pings only", [] { return with([](auto& o) { o.fault = server::Fault::PingsOnly; }); }, "",
       "Offline: Server stopped responding"},
      {"binary only",
       [] {
         return with([](auto& o) {
           o.fault = server::Fault::Silence;
           o.binary_after_ok = true;
         });
       },
       "", "Offline: Server stopped responding"},
      {"stalled handshake", [] { return with([](auto& o) { o.fault = server::Fault::StallHandshake; }); }, "",
       "Offline: Connection timed out"},
      {"server stops reading", [] { return with([](auto& o) { o.fault = server::Fault::SlowReads; }); }, "",
       "Offline: Send timed out", Tuning{4096}},
  };
  expect_endings(endings);
}

TEST(ClientNetwork, DroppingTheNetworkSendsACloseAtTheNextTick) {
  auto s = server::Server::start({});
  auto state = [&] {
    Network network = Network::start(s->ws_url());
    EXPECT_TRUE(eventually([&] { return status_of(network) == "Connected"; }));
    return network.state();
  }();
  ASSERT_TRUE(eventually([&] { return s->client_closed(); }));
  EXPECT_EQ(state->lock()->status, "Connected");
}

// A test CA trusted through the TLS library's standard variable for the
// system's certificate file.
class ClientTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prepare_tls();
    pki_ = server::make_test_pki({"localhost", "127.0.0.1"});
    const auto path =
        std::filesystem::temp_directory_path() / ("kestry-test-ca-" + std::to_string(getpid()) + ".pem");
    std::ofstream(path) << pki_.ca_pem;
    ca_file_ = path.string();
    setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    std::filesystem::remove(ca_file_);
  }
  static server::Options tls_options() {
    server::Options options;
    options.tls = server::Tls{pki_.chain_pem, pki_.key_pem};
    return options;
  }
  static inline server::TestPki pki_;
  static inline std::string ca_file_;
};

TEST_F(ClientTls, SecureConnectionChecksTheNameOrAddress) {
  auto s = server::Server::start(tls_options());
  Network by_name = Network::start("wss://localhost:" + std::to_string(s->port()) + "/ws");
  Network by_address = Network::start("wss://127.0.0.1:" + std::to_string(s->port()) + "/ws");
  EXPECT_TRUE(eventually([&] { return status_of(by_name) == "Connected"; })) << status_of(by_name);
  EXPECT_TRUE(eventually([&] { return status_of(by_address) == "Connected"; })) << status_of(by_address);

  // A certificate for other names fails the handshake.
  server::Options other = tls_options();
  const auto foreign = server::make_test_pki({"play.example.net"});
  other.tls = server::Tls{foreign.chain_pem, foreign.key_pem};
  auto wrong = server::Server::start(other);
  Network mismatch = Network::start("wss://localhost:" + std::to_string(wrong->port()) + "/ws");
  ASSERT_TRUE(eventually([&] { return offline(mismatch); }));
  EXPECT_NE(status_of(mismatch).find("certificate verify failed"), std::string::npos) << status_of(mismatch);
}

// One case of the test below, in a process of its own (forking a process
// whose other threads may hold allocator locks is not safe).
TEST_F(ClientTls, DISABLED_ExitWhileTheThreadRuns) {
  const std::string which = std::getenv("KESTRY_EXIT_CASE") ? std::getenv("KESTRY_EXIT_CASE") : "";
  server::Options options = which.ends_with("tls") ? tls_options() : server::Options{};
  if (which.starts_with("set-up")) options.fault = server::Fault::StallHandshake;
  auto s = server::Server::start(options);
  const std::string scheme = options.tls ? "wss" : "ws";
  static Network network = Network::start(scheme + "://localhost:" + std::to_string(s->port()) + "/ws");
  if (which.starts_with("connected")) {
    ASSERT_TRUE(eventually([&] { return status_of(network) == "Connected"; }));
  } else {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(status_of(network), "Connecting");
  }
  std::filesystem::remove(ca_file_);
  std::exit(0);  // with the network thread still running
}

TEST_F(ClientTls, ProcessExitWhileTheThreadRunsIsClean) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const char* which : {"set-up", "set-up tls", "connected", "connected tls"}) {
    const std::string command = std::string("KESTRY_EXIT_CASE='") + which + "' '" + self +
                                "' --gtest_also_run_disabled_tests --gtest_brief=1"
                                " --gtest_filter=ClientTls.DISABLED_ExitWhileTheThreadRuns";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << which << ": status " << status;
  }
}

}  // namespace network_test
