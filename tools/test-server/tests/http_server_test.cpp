/*
 * Tests the HTTP server over real loopback connections, and the publisher helpers by calling them
 * directly. The plain HTTP tests write raw request bytes through a blocking socket and compare the
 * raw reply, so header order, chunk framing and the way the connection ends are all visible. The
 * TLS test uses an Asio client that trusts a certificate authority made for the test. Receive
 * limits turn a server that hangs into a TimedOut result instead of a stuck test.
 */
#include "ostrel_test_server/http_server.hpp"
#include "ostrel_test_server/publisher.hpp"
#include "ostrel_test_server/test_pki.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

namespace http_server_test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace ostrel_test_server;

constexpr std::string_view GET_PATH = "GET /p HTTP/1.1\r\nHost: localhost\r\n\r\n";

// How a read of the whole reply ended.
enum class End { Closed, TimedOut, Failed };

struct Reply {
  std::string bytes;
  End end = End::Failed;
};

// A blocking IPv4 client socket with a receive time limit.
class Client {
 public:
  // A failed connection does not throw; it shows in connected(), and later sends and reads on the
  // socket then fail.
  explicit Client(std::uint16_t port, std::chrono::milliseconds receive_limit = 3s)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    set_receive_limit(receive_limit);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  void set_receive_limit(std::chrono::milliseconds limit) {
    // Splits the limit into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A
    // limit of 0 would mean no limit at all to SO_RCVTIMEO.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection
      // closed by the server come back as an error instead of a SIGPIPE that would end the test
      // process.
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the server closes the connection or the receive limit passes without data.
  Reply read_all() {
    // Each call starts with an empty reply, and a timeout leaves the socket usable. A test can
    // therefore read until TimedOut, raise the limit and read again to see just what came later.
    Reply reply;
    char buffer[16384];
    for (;;) {
      const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        reply.bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        // A receive of 0 bytes is the server's orderly end; a reset connection gives an error
        // instead and counts as Failed.
        reply.end = End::Closed;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        reply.end = End::TimedOut;
      } else {
        reply.end = End::Failed;
      }
      return reply;
    }
  }

  // Whether any byte (or the end) is already waiting, without blocking.
  bool readable_now() {
    char byte = 0;
    // MSG_PEEK leaves the byte in place for read_all. An orderly end gives 0 and so counts as
    // readable, while "nothing yet" gives -1.
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Uses EXPECT because the ASSERT macros need a function returning void; after a failed connection
// or send it still reads and returns whatever Reply results.
Reply fetch(const HttpServer& server, std::string_view request = GET_PATH) {
  Client client(server.port());
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(client.send(request));
  return client.read_all();
}

std::string chunk(std::size_t size, char fill) { return std::string(size, fill); }

TEST(HttpServer, BodiesAreFramedAsDeclaredChunkedOrUntilClose) {
  // 40000 bytes with a different letter for each expected chunk, so a wrong split shows up. Chunk
  // sizes are written in hex: 16384 is 4000 and the last 7232 bytes are 1c40.
  const std::string big = chunk(16384, 'a') + chunk(16384, 'b') + chunk(7232, 'c');
  struct Case {
    BodyLength length;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {BodyLength::Declared, "hello",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
      {BodyLength::Declared, "",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {BodyLength::UntilClose, "hello", "HTTP/1.1 200 OK\r\nX-Test: 1\r\nConnection: close\r\n\r\nhello"},
      {BodyLength::Chunked, "hello",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nTransfer-Encoding: chunked\r\nConnection: "
       "close\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
      {BodyLength::Chunked, "",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n"},
      {BodyLength::Chunked, big,
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4000\r\n" +
           chunk(16384, 'a') + "\r\n4000\r\n" + chunk(16384, 'b') + "\r\n1c40\r\n" + chunk(7232, 'c') +
           "\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // Cut to 100 characters, since the expected text of the largest case is over 40000 bytes long.
    SCOPED_TRACE(c.expected.substr(0, 100));
    auto server = HttpServer::start(
        {.routes = {{"/p", {.headers = {{"X-Test", "1"}}, .body = c.body, .length = c.length}}}});
    const Reply reply = fetch(*server);
    EXPECT_EQ(reply.end, End::Closed);
    EXPECT_EQ(reply.bytes, c.expected);
  }
}

// The route's own Connection header replaces the usual "close", and the declared length of 99 is
// sent although the body has 3 bytes. The connection is still closed after the reply, whatever the
// header says.
TEST(HttpServer, StatusReasonHeadersAndDeclaredLengthAreSentAsGiven) {
  auto server = HttpServer::start({.routes = {{"/p",
                                               {.status = 301,
                                                .reason = "Moved Permanently",
                                                .headers = {{"Location", "/x"}, {"Connection", "keep-alive"}},
                                                .body = "abc",
                                                .declared_length = 99}}}});
  const Reply reply = fetch(*server);
  EXPECT_EQ(reply.end, End::Closed);
  EXPECT_EQ(reply.bytes,
            "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nConnection: keep-alive\r\nContent-Length: "
            "99\r\n\r\nabc");
}

// For a raw reply `cut_after` counts from its first byte, so 3 turns "garbage" into "gar".
// Otherwise it counts body bytes alone: the head is sent whole, and with chunks so is the size
// line (64 is 100 in hex) before the five z's. A cut at 0 still sends the head, so it differs from
// no cut.
TEST(HttpServer, RawAndCutAfterSendExactlyTheChosenBytes) {
  const std::string body = chunk(100, 'z');
  struct Case {
    Route route;
    std::string expected;
  };
  const Case cases[] = {
      {{.raw = "HTTP/1.0 200\r\n\r\n{}"}, "HTTP/1.0 200\r\n\r\n{}"},
      {{.cut_after = 3, .raw = "garbage"}, "gar"},
      {{.body = body, .cut_after = 5},
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nzzzzz"},
      {{.body = body, .cut_after = 0}, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n"},
      {{.body = body, .length = BodyLength::Chunked, .cut_after = 5},
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n64\r\nzzzzz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto server = HttpServer::start({.routes = {{"/p", c.route}}});
    const Reply reply = fetch(*server);
    // A cut may reach the client as an orderly end or as a reset; the test accepts both and rules
    // out a connection left open.
    EXPECT_NE(reply.end, End::TimedOut);
    EXPECT_EQ(reply.bytes, c.expected);
  }
}

TEST(HttpServer, RequestsAreRecordedExactlyAndRoutedByPath) {
  auto server = HttpServer::start({.routes = {{"/a", {.body = "A"}}}});
  // The query and fragment do not take part in routing, yet they are recorded, as are the odd
  // spaces in the header. The bytes sent after the blank line are not recorded.
  const std::string head = "GET /a?x=1#f HTTP/1.1\r\nHost: localhost\r\nX-Odd:  spaced \r\n\r\n";
  EXPECT_TRUE(fetch(*server, head + "trailing body").bytes.ends_with("\r\n\r\nA"));

  const Reply missing = fetch(*server, "GET /b HTTP/1.0\r\n\r\n");
  EXPECT_EQ(
      missing.bytes,
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
      "not found");

  // Routes can be changed while the server runs: the same request that just got 404 now finds its
  // page.
  server->set_route("/b", {.body = "B"});
  EXPECT_TRUE(fetch(*server, "GET /b HTTP/1.0\r\n\r\n").bytes.ends_with("\r\n\r\nB"));

  // A head that never ends within 8 KiB is dropped unanswered and not recorded.
  const Reply oversized = fetch(*server, "GET /a HTTP/1.1\r\nX: " + std::string(9000, 'x'));
  EXPECT_NE(oversized.end, End::TimedOut);
  EXPECT_EQ(oversized.bytes, "");

  // Three requests but four connections: the oversized head counts as a connection only. The 404
  // request is recorded like the others.
  EXPECT_EQ(server->requests(),
            (std::vector<std::string>{head, "GET /b HTTP/1.0\r\n\r\n", "GET /b HTTP/1.0\r\n\r\n"}));
  EXPECT_EQ(server->connections(), 4u);
  EXPECT_EQ(server->origin(), "http://localhost:" + std::to_string(server->port()));
  // An IPv6 host needs brackets in a URL, to keep its colons apart from the port's.
  EXPECT_EQ(server->origin("::1"), "http://[::1]:" + std::to_string(server->port()));
}

// The fast client waits at most 1 s and the slow answer takes 1.5 s, so a server handling one
// connection at a time would make the fast read time out. The slow client's default limit of 3 s
// leaves room for its own answer.
TEST(HttpServer, DelayedAnswerDoesNotHoldUpOtherConnections) {
  auto server = HttpServer::start(
      {.routes = {{"/slow", {.body = "slow", .delay = 1500ms}}, {"/fast", {.body = "fast"}}}});
  Client slow(server->port());
  ASSERT_TRUE(slow.send("GET /slow HTTP/1.1\r\n\r\n"));
  Client fast(server->port(), 1s);
  ASSERT_TRUE(fast.send("GET /fast HTTP/1.1\r\n\r\n"));
  const Reply quick = fast.read_all();
  EXPECT_EQ(quick.end, End::Closed);
  EXPECT_TRUE(quick.bytes.ends_with("fast"));
  // Nothing may have arrived yet, not even the head: the delay comes before the whole answer.
  EXPECT_FALSE(slow.readable_now());
  const Reply late = slow.read_all();
  EXPECT_EQ(late.end, End::Closed);
  EXPECT_TRUE(late.bytes.ends_with("slow"));
}

TEST(HttpServer, KeepOpenHoldsTheConnectionUntilTheServerStops) {
  auto server = HttpServer::start({.routes = {{"/p", {.body = "held", .keep_open = true}}}});
  Client client(server->port(), 300ms);
  ASSERT_TRUE(client.send(GET_PATH));
  const Reply reply = client.read_all();
  // The complete body arrives, but the connection does not end, so the read stops at the 300 ms
  // limit.
  EXPECT_EQ(reply.end, End::TimedOut);
  EXPECT_TRUE(reply.bytes.ends_with("\r\n\r\nheld"));

  // A delayed answer is abandoned as well.
  server->set_route("/slow", {.body = "never", .delay = 60s});
  Client waiting(server->port(), 300ms);
  ASSERT_TRUE(waiting.send("GET /slow HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(waiting.read_all().end, End::TimedOut);

  // Destroying the server must end both connections. The 60 s delay is far beyond the new 2 s
  // limits, so an end seen within them comes from the shutdown and not from the delay running out.
  server.reset();
  client.set_receive_limit(2s);
  waiting.set_receive_limit(2s);
  EXPECT_NE(client.read_all().end, End::TimedOut);
  const Reply abandoned = waiting.read_all();
  EXPECT_NE(abandoned.end, End::TimedOut);
  // The pending answer is dropped, not sent early on the way down.
  EXPECT_EQ(abandoned.bytes, "");
}

// Fetches "/p" over TLS, trusting only `ca_pem`; gives the bytes and the error that ended the read.
std::pair<std::string, boost::system::error_code> fetch_tls(std::uint16_t port, const std::string& ca_pem) {
  asio::io_context ioc;
  ssl::context context(ssl::context::tls_client);
  context.add_certificate_authority(asio::buffer(ca_pem));
  context.set_verify_mode(ssl::verify_peer);
  ssl::stream<tcp::socket> stream(ioc, context);
  // This sends the name to the server during the handshake; the callback on the next line is what
  // checks the certificate against it. The connection itself goes to 127.0.0.1.
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  stream.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port});
  // Connecting and shaking hands throw on failure, so a certificate that does not verify fails the
  // test here instead of coming back in the returned error.
  stream.handshake(ssl::stream_base::client);
  asio::write(stream, asio::buffer(GET_PATH));
  std::string bytes;
  boost::system::error_code ec;
  // Reads until an error, so `ec` is set even after a complete reply: eof is the normal end.
  asio::read(stream, asio::dynamic_buffer(bytes), ec);
  return {bytes, ec};
}

// Asio reports eof when the server sent TLS close_notify before closing, and stream_truncated when
// the TCP connection ended without it. That difference lets a client notice a cut reply. The
// 100000-byte body is larger than one TLS record can hold, so it also covers a reply spread over
// several.
TEST(HttpServer, HttpsEndsWithCloseNotifyUnlessCut) {
  const TestPki pki = make_test_pki({"localhost", "127.0.0.1"});
  auto server = HttpServer::start(
      {.tls = Tls{pki.chain_pem, pki.key_pem}, .routes = {{"/p", {.body = package_bytes(100000)}}}});
  EXPECT_EQ(server->origin(), "https://localhost:" + std::to_string(server->port()));

  const auto [bytes, ec] = fetch_tls(server->port(), pki.ca_pem);
  EXPECT_EQ(ec, asio::error::eof) << ec.message();
  EXPECT_EQ(bytes,
            "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + package_bytes(100000));

  server->set_route("/p", {.body = "abcdef", .cut_after = 2});
  const auto [cut, cut_ec] = fetch_tls(server->port(), pki.ca_pem);
  EXPECT_EQ(cut_ec, ssl::error::stream_truncated) << cut_ec.message();
  EXPECT_TRUE(cut.ends_with("\r\n\r\nab"));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Publisher, SignatureVerifiesOverTheSigningLineAndPayload) {
  const KeyPair key = make_key_pair();
  const std::string line = "test signing line, 30 bytes.\n";
  const std::string payload = R"({"build":3})";
  const std::string hex = sign_hex(key, line + payload);
  // ASSERT, because the decoding below relies on 128 hex digits: two for each of the 64 signature
  // bytes.
  ASSERT_EQ(hex.size(), 128u);
  ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::vector<std::uint8_t> signature(64);
  for (std::size_t i = 0; i < 64; ++i)
    signature[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));

  // Checks with libsodium directly, against the public key alone, so the signing helper is not
  // tested by its own code.
  const auto verifies = [&](std::string_view message) {
    const auto m = bytes_of(message);
    return crypto_sign_verify_detached(signature.data(), m.data(), m.size(), key.public_key.data()) == 0;
  };
  EXPECT_TRUE(verifies(line + payload));
  // The signature covers the line and the payload together: leaving out the line or changing one
  // digit of the payload must make it fail.
  EXPECT_FALSE(verifies(payload));
  EXPECT_FALSE(verifies(line + R"({"build":4})"));

  // Comparing whole envelopes works because signing the same message with the same key gives the
  // same signature again.
  EXPECT_EQ(signed_envelope(key, line, payload), envelope_json(payload, hex));
  EXPECT_NE(make_key_pair().public_key, key.public_key);
}

TEST(Publisher, JsonTextsAreEscapedAndOrdered) {
  EXPECT_EQ(envelope_json("a\"b\\c\n\t\x01\x1f\xc3\xa9/", "00ff"),
            R"({"payload":"a\"b\\c\n\t\u0001\u001fé/","signature":"00ff"})");

  // Sets just a few members, so the expected text also pins the defaults: build 3, version 1.3.0
  // and, for the first artifact, the aarch64 target.
  ManifestSpec manifest;
  manifest.released_at = 10;
  manifest.expires_at = 20;
  manifest.artifacts = {
      {.url = "https://h/a.zip", .bytes = 5, .sha256 = "ab"},
      {.target = "x86_64-apple-darwin", .url = "https://h/b.zip", .bytes = 6, .sha256 = "cd"}};
  EXPECT_EQ(
      manifest_json(manifest),
      R"({"schemaVersion":1,"application":"com.quenlow.ostrelkestry.launcher","build":3,"version":"1.3.0",)"
      R"("releasedAt":10,"expiresAt":20,"artifacts":[)"
      R"({"target":"aarch64-apple-darwin","url":"https://h/a.zip","bytes":5,"sha256":"ab"},)"
      R"({"target":"x86_64-apple-darwin","url":"https://h/b.zip","bytes":6,"sha256":"cd"}]})");
  EXPECT_TRUE(manifest_json(ManifestSpec{}).ends_with(R"("expiresAt":0,"artifacts":[]})"));
}

TEST(Publisher, DigestsHexAndPackagesAreDeterministic) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The zero byte checks that leading zeros are kept, and 0xab that the second argument switches
  // the letters to upper case.
  const std::uint8_t bytes[] = {0x00, 0xab, 0x7f};
  EXPECT_EQ(to_hex(bytes), "00ab7f");
  EXPECT_EQ(to_hex(bytes, true), "00AB7F");

  const std::string package = package_bytes(1001);
  EXPECT_EQ(package.size(), 1001u);
  EXPECT_EQ(package, package_bytes(1001));
  // A shorter package is a prefix of a longer one, so the contents do not depend on the length
  // asked for.
  EXPECT_EQ(package_bytes(1000), package.substr(0, 1000));
  EXPECT_NE(package, package_bytes(1001, 2));
  // At least one byte differs from the first, so the package is not a single repeated value.
  EXPECT_NE(package.find_first_not_of(package[0]), std::string::npos);
}

}  // namespace http_server_test
