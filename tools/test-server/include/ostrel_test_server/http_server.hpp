#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_test_server/server.hpp"

// A scripted HTTP(S) server on the loopback interface for the launcher's tests: each path answers with a
// response written by hand, which may be malformed, slow, cut short or never finished on purpose.
namespace ostrel_test_server {

// How the end of a response body is made known to the client.
enum class BodyLength : std::uint8_t {
  Declared,    // "Content-Length"
  Chunked,     // "Transfer-Encoding: chunked", the body in chunks of 16 KiB and a last empty chunk
  UntilClose,  // no length at all: the body ends when the server closes the connection
};

// The answer to one path. The response is "HTTP/1.1 {status} {reason}", the extra headers in their
// order, the length header of `length`, "Connection: close" (unless an extra header names "Connection"),
// an empty line and the body.
struct Route {
  unsigned status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers{};  // extra headers, e.g. {"Location", "/x"}
  std::string body{};
  BodyLength length = BodyLength::Declared;
  std::optional<std::uint64_t> declared_length{};  // Content-Length sent instead of body.size()
  // Send only this many body bytes (of `raw` when set), then drop the TCP connection abruptly: no TLS
  // close_notify, no end of the chunked body.
  std::optional<std::size_t> cut_after{};
  std::chrono::milliseconds delay{0};  // wait this long after the request before sending anything
  std::optional<std::string> raw{};    // send these bytes verbatim instead of a response
  // After sending, keep the connection open until the client closes it or the server stops.
  bool keep_open = false;
};

struct HttpOptions {
  std::optional<Tls> tls{};               // serve HTTPS with this chain and key
  std::map<std::string, Route> routes{};  // by path; any other path gets 404 "not found"
  bool ipv6 = true;                       // also listen on ::1 (same port) when the machine has it
};

// Listens on 127.0.0.1 (and ::1) at a port chosen by the operating system and answers one request per
// connection. A request head is read up to its empty line; a head over 8 KiB, or one that takes more
// than 10 s to arrive, drops the connection. Connections are served concurrently on the server's thread.
class HttpServer {
 public:
  // Binds the listeners and starts the server's thread. Throws std::system_error (or the TLS library's
  // error) when a listener cannot be bound or the certificate or key is unusable.
  static std::unique_ptr<HttpServer> start(HttpOptions options);
  // Stops the thread, closing every connection, kept-open and delayed ones included.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  bool has_ipv6() const;
  // "https://HOST:PORT" or "http://HOST:PORT", without a final slash. An IPv6 host is put in brackets.
  std::string origin(std::string_view host = "localhost") const;

  // Replaces or adds the route of `path`; thread-safe, applies to requests read from now on.
  void set_route(std::string path, Route route);
  // Each request head received, exactly as its bytes through the empty line, in order of arrival.
  std::vector<std::string> requests() const;
  // TCP connections accepted so far, on either listener.
  std::size_t connections() const;

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel_test_server
