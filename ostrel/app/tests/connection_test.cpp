/*
 * Drives the app's connection code against real files and real servers on local ports, and
 * compares each result as one line of text. One group feeds connection.json files to the loader
 * and expects an origin, nothing, or an exact failure text. The others start a server, ask it for
 * /version through either the plain local check or the HTTPS query, and turn the answer into a
 * word or "failed: " plus its reason. Raw routes supply malformed replies that a well-behaved
 * server would not send. HTTPS tests need their test authority trusted before the first request
 * and for as long as requests run.
 */
#include "ostrel_app/connection.hpp"

#include "ostrel_test_server/http_server.hpp"
#include "ostrel_test_server/server.hpp"
#include "ostrel_test_server/test_pki.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <platform/testing/wait.hpp>
#include <vector>

namespace connection_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestry_test::Package;
using kestry_test::TrustedAuthority;
using platform::url::Url;

// The word of the world a check found, or "failed: " and its text.
std::string outcome(const ostrel_app::StatusResult& result) {
  // The error text is passed through unchanged, so the tables below pin the exact wording as well
  // as the kind of failure.
  return result ? std::string(ostrel_app::world_word(*result)) : "failed: " + result.error();
}

// The argument is pasted in as raw JSON, not quoted, so a caller can pass null, 5 or {} and must
// bring its own quotes for a string.
std::string config(const std::string& server_url) {
  return R"({"schemaVersion": 1, "serverUrl": )" + server_url + "}";
}

TEST(ConnectionFile, OutcomesOfEveryKindOfFile) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    std::string expected;             // "origin <href>", "none" or the failure text
  };
  const std::string HTTPS_ORIGIN = "Server address must be an HTTPS origin";
  // Some rows fix the order of the checks. {"schemaVersion": 2} lacks a server too, yet must
  // report the schema; a megabyte of spaces is not JSON, yet must report its size. The size limit
  // is inclusive: config("null") is 39 bytes, so 4057 spaces bring it to 4096, which loads, and
  // one more is refused. The schema must be written as the integer 1, as 1.0 and 1e0 are refused.
  // A thousand nested arrays in an ignored member must not fail the load.
  const Case cases[] = {
      {"no file", std::nullopt, "none"},
      {"null server", config("null"), "none"},
      {"bare origin", config(R"("https://Play.Example.COM")"), "origin https://play.example.com/"},
      {"origin with port and slash", config(R"("https://play.example.com:8443/")"),
       "origin https://play.example.com:8443/"},
      {"other members ignored", R"({"x": [1, {}], "serverUrl": "https://a.test", "schemaVersion": 1})",
       "origin https://a.test/"},
      {"schema 1.0", R"({"schemaVersion": 1.0, "serverUrl": null})", "Unsupported connection configuration"},
      {"schema 1e0", R"({"schemaVersion": 1e0, "serverUrl": null})", "Unsupported connection configuration"},
      {"schema as text", R"({"schemaVersion": "1", "serverUrl": null})",
       "Unsupported connection configuration"},
      {"schema 2", R"({"schemaVersion": 2, "serverUrl": null})", "Unsupported connection configuration"},
      {"schema before server", R"({"schemaVersion": 2})", "Unsupported connection configuration"},
      {"no schema", R"({"serverUrl": null})", "Unsupported connection configuration"},
      {"not an object", R"([1, "https://a.test"])", "Unsupported connection configuration"},
      {"no server", R"({"schemaVersion": 1})", "Missing server address"},
      {"server a number", config("5"), "Missing server address"},
      {"server an object", config("{}"), "Missing server address"},
      {"no URL", config(R"("not a url")"), "Invalid server address"},
      {"bad port", config(R"("https://a.test:99999")"), "Invalid server address"},
      {"path", config(R"("https://a.test/play")"), HTTPS_ORIGIN},
      {"query", config(R"("https://a.test/?q")"), HTTPS_ORIGIN},
      {"empty fragment", config(R"("https://a.test/#")"), HTTPS_ORIGIN},
      {"user name", config(R"("https://me@a.test")"), HTTPS_ORIGIN},
      {"password", config(R"("https://:pw@a.test")"), HTTPS_ORIGIN},
      {"wss", config(R"("wss://a.test")"), HTTPS_ORIGIN},
      {"http", config(R"("http://a.test")"), HTTPS_ORIGIN},
      {"not JSON", "{\"schemaVersion\": 1,", "Invalid connection configuration"},
      {"trailing text", config("null") + " x", "Invalid connection configuration"},
      {"not UTF-8", "{\"schemaVersion\": 1, \"serverUrl\": null, \"n\": \"\xff\"}",
       "Invalid connection configuration"},
      {"empty", "", "Invalid connection configuration"},
      {"exactly 4096 bytes", config("null") + std::string(4096 - config("null").size(), ' '), "none"},
      {"4097 bytes", config("null") + std::string(4097 - config("null").size(), ' '),
       "Connection configuration is too large"},
      {"far too large", std::string(1 << 20, ' '), "Connection configuration is too large"},
      {"deep nesting, unclosed", std::string(4000, '['), "Invalid connection configuration"},
      {"deep nesting in an ignored member",
       R"({"schemaVersion": 1, "serverUrl": null, "x": )" + std::string(1000, '[') + std::string(1000, ']') +
           "}",
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own Package, so the file one case writes cannot decide the result of
    // the next.
    const Package package;
    if (c.text) package.write("connection.json", *c.text);
    // The result has three states: an error, success holding no address (no file, or a null
    // server), and success holding a Url. The outer result must be tested before the inner
    // optional is read.
    const auto result = ostrel_app::connection::load(package.executable());
    std::string got;
    if (!result) {
      got = std::string(result.error());
    } else {
      got = *result ? "origin " + std::string((*result)->href()) : "none";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ConnectionFile, UnusableLocations) {
  // A bare program name has no folder part from which connection.json could be located.
  EXPECT_EQ(ostrel_app::connection::load("ostrel-app").error(), "Installation path unavailable");
  const Package package;
  // A folder under the file's name is present but unreadable as a file. That must be an error,
  // unlike an absent file, which loads as "none".
  fs::create_directory(package.resource("connection.json"));
  EXPECT_EQ(ostrel_app::connection::load(package.executable()).error(),
            "Connection configuration unavailable");
}

TEST(ConnectionAddresses, WebSocketAddressOfAnOrigin) {
  // The origin's own slash must not be doubled before "ws", and an explicit port must survive. The
  // third address checks that an IPv6 host keeps its brackets, without which its colons would run
  // into the port.
  EXPECT_EQ(ostrel_app::connection::websocket(*Url::parse("https://play.example.com:8443/")),
            "wss://play.example.com:8443/ws");
  EXPECT_EQ(ostrel_app::connection::websocket(*Url::parse("https://play.example.com/")),
            "wss://play.example.com/ws");
  EXPECT_EQ(ostrel_app::connection::websocket(*Url::parse("https://[::1]:9/")), "wss://[::1]:9/ws");
}

// Returned by value, so a test can change its copy, adding TLS or another version, without
// affecting other tests.
ostrel_test_server::Options quiet_server() {
  ostrel_test_server::Options options;
  options.scripted_players = 0;
  options.record_frames = false;
  return options;
}

TEST(LocalServerCheck, CompatibleIncompatibleAndAbsentServers) {
  const auto online = ostrel_test_server::Server::start(quiet_server());
  EXPECT_EQ(outcome(ostrel_app::check_server(online->port())), "Online");

  auto newer = quiet_server();
  // Must be set before the server starts with these options. A protocol of 4 is one above the 3
  // that VERSION_BODY carries and that counts as Online.
  newer.version["protocol_version"] = 4;
  const auto update = ostrel_test_server::Server::start(newer);
  EXPECT_EQ(outcome(ostrel_app::check_server(update->port())), "Update required");

  // Nothing listens on a port just given back by the server.
  std::uint16_t closed_port = 0;
  {
    // The inner scope destroys the server before the check runs; only the port number outlives it.
    const auto gone = ostrel_test_server::Server::start(quiet_server());
    closed_port = gone->port();
  }
  const auto refused = ostrel_app::check_server(closed_port);
  // Stops the test here if the check succeeded, since error() may only be read from a failed
  // result. The text is only required to be non-empty, so the wording of a refused connection is
  // left open.
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
}

// Polls the receiver every 10 ms instead of blocking, so a check that sends nothing ends in
// "failed: no result" rather than a hung test.
ostrel_app::StatusResult wait_for(ostrel_app::Receiver<ostrel_app::StatusResult>& receiver) {
  std::optional<ostrel_app::StatusResult> result;
  const auto received = [&] {
    // Taking a result removes it from the receiver, so it is stored outside the lambda. Once set
    // it stays set, and later calls still return true even though nothing more arrives.
    if (auto got = receiver.try_receive()) result.emplace(std::move(*got));
    return result.has_value();
  };
  if (platform::testing::step_until([] { std::this_thread::sleep_for(10ms); }, received))
    return std::move(*result);
  return platform::base::Unexpected(std::string("no result"));
}

TEST(StatusCheck, PublishedOriginAndLocalServerOnTheirOwnThreads) {
  // Both names go into the certificate because the loop below reaches the same server once by host
  // name and once by IP address, and each must match.
  const auto pki = ostrel_test_server::make_test_pki({"localhost", "127.0.0.1"});
  // Has to exist before the first HTTPS check starts and stay in scope until the last has
  // answered.
  const TrustedAuthority trusted(pki.ca_pem);
  auto tls = quiet_server();
  tls.tls = ostrel_test_server::Tls{pki.chain_pem, pki.key_pem};
  const auto secure = ostrel_test_server::Server::start(tls);
  const auto plain = ostrel_test_server::Server::start(quiet_server());

  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    const auto origin = Url::parse("https://" + host + ":" + std::to_string(secure->port()));
    auto published = ostrel_app::start_status_check(*origin, plain->port());
    EXPECT_EQ(outcome(wait_for(published)), "Online");
    // One check gives one result: after it, the sending side is expected to be gone.
    EXPECT_TRUE(published.disconnected());
  }

  // With no origin, the local port is the only server the check can ask.
  auto local = ostrel_app::start_status_check(std::nullopt, plain->port());
  EXPECT_EQ(outcome(wait_for(local)), "Online");

  // A check whose receiver is dropped at once finishes without anyone to read it.
  { auto abandoned = ostrel_app::start_status_check(std::nullopt, plain->port()); }
}

// --- Replies of every kind, from a server that answers as told ---

ostrel_test_server::Route raw(std::string bytes, bool keep_open = false) {
  // The bytes are the whole reply, status line and headers included, so a test can break any part
  // of it. With keep_open the connection is not closed after them.
  ostrel_test_server::Route route;
  route.raw = std::move(bytes);
  route.keep_open = keep_open;
  return route;
}

// 111 bytes long, which the column numbers and padding below rely on. Its server_version "s" is
// what a successful HTTPS query reports.
const std::string VERSION_BODY =
    R"({"protocol_version":3,"minimum_client_version":3,"server_version":"s","layout_revision":1,"catalog_revision":1})";

TEST(LocalServerCheck, SendsTheFixedRequestAndReadsEveryKindOfReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;
  };
  std::string newer = VERSION_BODY;
  // find stops at the first ":3,", which belongs to protocol_version, so that becomes 4 while
  // minimum_client_version stays 3. Accepting older clients does not save the check from "Update
  // required".
  newer.replace(newer.find(":3,"), 3, ":4,");
  // The body is whatever follows the first blank line, whatever Content-Length says: a declared
  // length of 1 still yields the full 111 bytes. Only the status line counts for the code, and
  // "200" must be followed by a space. JSON errors come through with their position: the value
  // fills columns 1 to 111, so a second one starts at 112. In the last row 19 bytes of head, 111
  // of body and 20,000 spaces put the "x" at byte 20,131, well past the limit.
  const Case cases[] = {
      {"ok", "HTTP/1.0 200 OK\r\n\r\n" + VERSION_BODY, "Online"},
      {"headers ignored",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Type: text/x\r\n\r\n" + VERSION_BODY, "Online"},
      {"trailing whitespace", "HTTP/1.0 200 OK\r\n\r\n" + VERSION_BODY + " \r\n\t", "Online"},
      {"bare line feeds in the head", "HTTP/1.0 200 OK\nX: y\r\n\r\n" + VERSION_BODY, "Online"},
      {"newer protocol", "HTTP/1.0 200 OK\r\n\r\n" + newer, "Update required"},
      {"no reason after the code", "HTTP/1.0 200\r\n\r\n" + VERSION_BODY, "failed: Server unavailable"},
      {"unavailable", "HTTP/1.0 503 Service Unavailable\r\n\r\n" + VERSION_BODY,
       "failed: Server unavailable"},
      {"200 only in a later line", "HTTP/1.0 404 Not Found\r\nX: 1 200 2\r\n\r\n" + VERSION_BODY,
       "failed: Server unavailable"},
      {"no blank line", "HTTP/1.0 200 OK\r\n" + VERSION_BODY, "failed: Invalid server response"},
      {"nothing", "", "failed: Invalid server response"},
      {"body of two values", "HTTP/1.0 200 OK\r\n\r\n" + VERSION_BODY + "{}",
       "failed: trailing characters at line 1 column 112"},
      {"body not JSON", "HTTP/1.0 200 OK\r\n\r\nhello", "failed: expected value at line 1 column 1"},
      {"not UTF-8", "HTTP/1.0 200 OK\r\n\r\n\xff" + VERSION_BODY,
       "failed: Server response is not valid UTF-8"},
      // Read up to 16,384 bytes only, which leaves the value and part of the padding, not the "x".
      {"cut at the limit", "HTTP/1.0 200 OK\r\n\r\n" + VERSION_BODY + std::string(20000, ' ') + "x",
       "Online"},
  };
  ostrel_test_server::HttpOptions options;
  const auto server = ostrel_test_server::HttpServer::start(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is replaced before each check, so one server on one port serves the whole table.
    server->set_route("/version", raw(c.reply));
    EXPECT_EQ(outcome(ostrel_app::check_server(server->port())), c.expected);
  }
  const auto requests = server->requests();
  ASSERT_FALSE(requests.empty());
  // Compared byte for byte. HTTP/1.0 with "Connection: close" asks the server to end the reply by
  // closing, which suits a reader that ignores Content-Length.
  EXPECT_EQ(requests.front(), "GET /version HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

TEST(LocalServerCheck, AReplyThatNeverEndsTimesOutAfterTwoSeconds) {
  ostrel_test_server::HttpOptions options;
  // The reply is complete and valid; only the close is held back. The timeout therefore shows that
  // the check reads until the connection ends and does not stop at a finished JSON value.
  options.routes["/version"] = raw("HTTP/1.0 200 OK\r\n\r\n" + VERSION_BODY, /*keep_open=*/true);
  const auto server = ostrel_test_server::HttpServer::start(options);
  const auto started = std::chrono::steady_clock::now();
  const auto result = ostrel_app::check_server(server->port());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome(result), "failed: Connection timed out");
  // The lower bound leaves 100 ms for timer rounding below two seconds; the upper one is wide so
  // that a busy machine does not fail the test.
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 6s);
}

// An HTTPS server with a test authority that the process trusts.
class SecureServer {
 public:
  // The default names are the hosts these tests connect to. Passing others gives a server whose
  // authority is trusted but whose certificate does not fit its address.
  explicit SecureServer(std::vector<std::string> names = {"localhost", "127.0.0.1"})
      : pki_(ostrel_test_server::make_test_pki(names)), trusted_(pki_.ca_pem) {
    ostrel_test_server::HttpOptions options;
    options.tls = ostrel_test_server::Tls{pki_.chain_pem, pki_.key_pem};
    server_ = ostrel_test_server::HttpServer::start(std::move(options));
  }
  // Const, yet gives a mutable server, so tests can hold a const SecureServer and still change its
  // routes.
  ostrel_test_server::HttpServer& operator*() const { return *server_; }
  ostrel_test_server::HttpServer* operator->() const { return server_.get(); }
  // The host chooses the name the client checks against the certificate; the server behind it is
  // the same. It must form a valid URL, as the parse result is dereferenced unchecked.
  [[nodiscard]] Url origin(const std::string& host = "localhost") const {
    return *Url::parse(server_->origin(host));
  }

 private:
  // Members are built in this order and destroyed in reverse: trusted_ reads pki_.ca_pem, so pki_
  // must come first, and the server stops before the trust is withdrawn.
  ostrel_test_server::TestPki pki_;
  TrustedAuthority trusted_;
  std::unique_ptr<ostrel_test_server::HttpServer> server_;
};

std::string version_outcome(const Url& origin) {
  const auto result = ostrel_app::connection::version(origin);
  return result ? "version " + result->server_version : "failed: " + std::string(result.error());
}

TEST(ServerVersion, AnswersOfAnHttpsServer) {
  using ostrel_test_server::BodyLength;
  using ostrel_test_server::Route;
  struct Case {
    const char* name;
    Route route;
    std::string expected;
  };
  // Declares the true body length unless told otherwise; the cases below then alter single fields
  // of the returned route.
  auto route = [](std::string body, BodyLength length = BodyLength::Declared) {
    Route r;
    r.body = std::move(body);
    r.length = length;
    return r;
  };
  Route redirect = route("");
  redirect.status = 301;
  redirect.reason = "Moved Permanently";
  redirect.headers = {{"Location", "/elsewhere"}};
  Route not_found = route(VERSION_BODY);
  not_found.status = 404;
  Route cut = route(VERSION_BODY);
  // Sends 20 of the 111 declared bytes.
  cut.cut_after = 20;
  Route longer_declared = route(VERSION_BODY);
  // Declares 121 bytes but sends 111. What arrives is valid JSON by itself, so only comparing the
  // length with the declared one can reject it.
  longer_declared.declared_length = VERSION_BODY.size() + 10;
  longer_declared.cut_after = VERSION_BODY.size();
  // A chunk-size line that never ends: the client's bounded buffer gives up on it.
  Route endless_chunk =
      raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(300000, 'a'));
  // 111 bytes of JSON and 16,273 spaces make exactly 16,384, the largest accepted body.
  const std::string fits = VERSION_BODY + std::string(16384 - VERSION_BODY.size(), ' ');
  // The size limit is tried with chunked and with declared bodies because a chunked one reveals
  // its size only while it is being read. Bad status codes give "Server unavailable", even with a
  // valid body as in the 404 row, while damaged or unreadable bodies give "Invalid server
  // response".
  const Case cases[] = {
      {"declared length", route(VERSION_BODY), "version s"},
      {"chunked", route(VERSION_BODY, BodyLength::Chunked), "version s"},
      {"until close", route(VERSION_BODY, BodyLength::UntilClose), "version s"},
      {"exactly 16,384 bytes", route(fits, BodyLength::Chunked), "version s"},
      {"16,385 bytes", route(fits + " ", BodyLength::Chunked), "failed: Server response too large"},
      {"16,385 bytes declared", route(fits + " "), "failed: Server response too large"},
      {"a megabyte", route(std::string(1 << 20, ' ')), "failed: Server response too large"},
      {"redirect", redirect, "failed: Server unavailable"},
      {"not found", not_found, "failed: Server unavailable"},
      {"not a version", route("{}"), "failed: Invalid server response"},
      {"not UTF-8", route("{\"server_version\":\"\xff\"}"), "failed: Invalid server response"},
      {"cut mid-body", cut, "failed: Invalid server response"},
      {"shorter than declared", longer_declared, "failed: Invalid server response"},
      {"endless chunk header", endless_chunk, "failed: Invalid server response"},
  };
  const SecureServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->set_route("/version", c.route);
    EXPECT_EQ(version_outcome(server.origin()), c.expected);
  }
  // The redirect was an answer, not a road to another request.
  for (const auto& request : server->requests())
    EXPECT_TRUE(request.starts_with("GET /version HTTP/1.1\r\n"));
}

TEST(ServerVersion, UntrustedOrMisnamedServersAreUnavailable) {
  // The authority is trusted as usual, so the certificate's name alone makes both connections
  // fail.
  const SecureServer server({"other.test"});
  // The route would answer with a valid version, so the failure cannot come from the reply.
  server->set_route("/version", [] {
    ostrel_test_server::Route r;
    r.body = VERSION_BODY;
    return r;
  }());
  EXPECT_EQ(version_outcome(server.origin("localhost")), "failed: Server unavailable");
  EXPECT_EQ(version_outcome(server.origin("127.0.0.1")), "failed: Server unavailable");
  // The connection must be given up during the TLS handshake, before any HTTP request is sent.
  EXPECT_EQ(server->requests().size(), 0u);
}

TEST(ServerVersion, ASlowServerIsAbandonedAfterEightSeconds) {
  const SecureServer server;
  ostrel_test_server::Route slow;
  slow.body = VERSION_BODY;
  // Longer than the client's eight seconds, so the answer cannot arrive in time.
  slow.delay = 9s;
  server->set_route("/version", slow);
  // Taken after the certificates and the server are ready, so their setup does not count towards
  // the wait.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(version_outcome(server.origin()), "failed: Server unavailable");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 7900ms);
  // Below the server's 9 s delay, which proves that the client gave up by itself and did not end
  // because the reply came.
  EXPECT_LT(waited, 8900ms);
}

}  // namespace connection_test
