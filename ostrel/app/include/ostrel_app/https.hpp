#pragma once

#include "platform/base/expected.hpp"
#include "platform/url/url.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

// The launcher's one HTTPS client, shared by the status check, the update check and the download.
// Blocking: each call runs its own I/O to completion on the calling thread, which is always a
// background thread of the launcher. Certificates are checked against the system's store (which
// honours SSL_CERT_FILE and SSL_CERT_DIR), the server's name is sent for SNI and checked against its
// certificate (an IP address against the certificate's IP entries), redirects are never followed and
// only "https" addresses are accepted.
namespace ostrel_app::https {

struct Limits {
  // Name lookup, TCP connect and the TLS handshake together.
  std::chrono::milliseconds connect{std::chrono::seconds(8)};
  // Sending the request and waiting for the response head; then each read of the body.
  std::chrono::milliseconds response{std::chrono::seconds(8)};
  // When set, the whole request, body reads included, is abandoned once this much time has passed.
  std::optional<std::chrono::milliseconds> total;
};

enum class RequestError : std::uint8_t {
  NotHttps,    // the address's scheme is not "https"
  NoResponse,  // name lookup, connect, TLS, sending or the response head failed or took too long
};

enum class ReadError : std::uint8_t {
  Failed,  // the connection dropped, a time limit passed, or the body is malformed
};

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  [[nodiscard]] unsigned status() const noexcept;
  // The declared Content-Length, when the response has one.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const noexcept;

  // Reads the next bytes of the body into `buffer`, at most its size; 0 once the body has ended.
  // After a failure every later read fails too.
  [[nodiscard]] platform::base::Expected<std::size_t, ReadError> read(std::span<std::uint8_t> buffer);

  // Ends the connection; later reads fail.
  void close() noexcept;

  // The body up to `limit` bytes; the rest, if any, is left unread.
  [[nodiscard]] platform::base::Expected<std::string, ReadError> read_up_to(std::size_t limit);

  struct Impl;

 private:
  friend class Client;
  explicit Response(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

class Client {
 public:
  // Fails when the TLS library cannot give a client context or the system's store cannot be loaded.
  [[nodiscard]] static platform::base::Expected<Client, std::monostate> create(Limits limits);

  // Sends "GET" for the URL's path and query and waits for the response head.
  [[nodiscard]] platform::base::Expected<Response, RequestError> get(const platform::url::Url& url) const;

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  struct Impl;

 private:
  explicit Client(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel_app::https
