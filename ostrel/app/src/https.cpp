#include "ostrel_app/https.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace ostrel_app::https {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Larger response heads are refused; the launcher's servers send a few hundred bytes.
constexpr std::uint32_t MAX_HEAD_BYTES = 16 * 1024;
// Room in the read buffer beyond a head: one read's worth of body and framing.
constexpr std::size_t BUFFER_SLACK = 64 * 1024;

// Threads still reading when the process ends must not race the library's exit-time clean-up.
void prepare_tls() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    OPENSSL_init_ssl(0, nullptr);
  });
}

}  // namespace

// One name lookup, shared by the request that waits for it and the thread that runs it; the thread
// may outlive a request that stopped waiting.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  int status = 0;
  addrinfo* found = nullptr;

  ~Lookup() {
    if (found) ::freeaddrinfo(found);
  }
};

// The addresses of `host`, found by the system's resolver before `end`. A resolver that does not
// answer cannot be interrupted, so the lookup runs on a thread of its own that is left behind when
// time is up.
platform::base::Expected<std::vector<tcp::endpoint>, error_code> look_up(const std::string& host,
                                                                         const std::string& port,
                                                                         bool numeric,
                                                                         Clock::time_point end) {
  auto lookup = std::make_shared<Lookup>();
  auto resolve = [lookup, host, port, numeric] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->found = found;
    lookup->done = true;
    lookup->done_changed.notify_all();
  };
  if (numeric) {
    resolve();
  } else {
    try {
      std::thread(std::move(resolve)).detach();
    } catch (const std::system_error&) {
      return platform::base::Unexpected(error_code(asio::error::no_memory));
    }
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_changed.wait_until(lock, end, [&] { return lookup->done; })) {
    return platform::base::Unexpected(error_code(asio::error::timed_out));
  }
  if (lookup->status != 0) return platform::base::Unexpected(error_code(asio::error::host_not_found));
  std::vector<tcp::endpoint> endpoints;
  for (const addrinfo* entry = lookup->found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  if (endpoints.empty()) return platform::base::Unexpected(error_code(asio::error::host_not_found));
  return endpoints;
}

struct Client::Impl {
  Limits limits;
  std::shared_ptr<asio::ssl::context> tls;
};

struct Response::Impl {
  Impl(const Limits& limits, std::shared_ptr<asio::ssl::context> context)
      : limits(limits),
        tls(std::move(context)),
        stream(io, *tls),
        started(Clock::now()),
        deadline(limits.total ? started + *limits.total : Clock::time_point::max()) {}

  // The end of a step that may take `limit`, never past the request's own deadline.
  Clock::time_point step_end(std::chrono::milliseconds limit) const {
    return std::min(Clock::now() + limit, deadline);
  }

  // Runs the operation started by `start` until its handler has run or `end` has passed; then the
  // socket is closed, which makes the operation finish with an error.
  template <class Start>
  error_code run(Clock::time_point end, Start start) {
    bool done = false;
    error_code result;
    start([&](const error_code& ec, auto&&...) {
      done = true;
      result = ec;
    });
    io.restart();
    io.run_until(end);
    if (!done) {
      error_code ignored;
      stream.lowest_layer().close(ignored);
      io.restart();
      io.run();
      return asio::error::timed_out;
    }
    return result;
  }

  error_code open(const platform::url::Url& url) {
    std::string host(url.host());
    const bool ip_literal =
        url.host_kind() == platform::url::HostKind::Ipv4 || url.host_kind() == platform::url::HostKind::Ipv6;
    if (url.host_kind() == platform::url::HostKind::Ipv6) host = host.substr(1, host.size() - 2);
    const std::string port = std::to_string(url.port_or_default().value_or(443));

    const auto connect_end = step_end(limits.connect);
    auto endpoints = look_up(host, port, ip_literal, connect_end);
    if (!endpoints) return endpoints.error();
    error_code ec;
    ec = run(connect_end,
             [&](auto handler) { asio::async_connect(stream.lowest_layer(), *endpoints, handler); });
    if (ec) return ec;

    // The library checks the chain; the name to check it for is ours to give: the host name (also
    // sent for virtual hosting) or the address.
    SSL* ssl = stream.native_handle();
    const bool named = ip_literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                                  : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                                        SSL_set1_host(ssl, host.c_str()) == 1;
    if (!named) return asio::error::invalid_argument;
    ec = run(connect_end,
             [&](auto handler) { stream.async_handshake(asio::ssl::stream_base::client, handler); });
    if (ec) return ec;

    std::string target(url.path());
    if (const auto query = url.query()) target.append("?").append(*query);
    http::request<http::empty_body> request(http::verb::get, target, 11);
    std::string host_header(url.host());
    if (url.port()) host_header.append(":").append(std::to_string(*url.port()));
    request.set(http::field::host, host_header);
    request.set(http::field::connection, "close");

    const auto response_end = step_end(limits.response);
    ec = run(response_end, [&](auto handler) { http::async_write(stream, request, handler); });
    if (ec) return ec;
    parser.header_limit(MAX_HEAD_BYTES);
    // The callers bound what they read themselves; a package may be several GiB.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    return run(response_end, [&](auto handler) { http::async_read_header(stream, buffer, parser, handler); });
  }

  platform::base::Expected<std::size_t, ReadError> read(std::span<std::uint8_t> out) {
    if (failed) return platform::base::Unexpected(ReadError::Failed);
    // Chunk headers and trailers give no body bytes: they must not stretch the read past its limit.
    const auto end = step_end(limits.response);
    while (!out.empty() && !parser.is_done()) {
      auto& body = parser.get().body();
      body.data = out.data();
      body.size = out.size();
      const error_code ec =
          run(end, [&](auto handler) { http::async_read_some(stream, buffer, parser, handler); });
      // A full buffer is how the parser says that it stopped for want of room.
      if (ec && ec != http::error::need_buffer) {
        failed = true;
        return platform::base::Unexpected(ReadError::Failed);
      }
      const std::size_t n = out.size() - body.size;
      if (n > 0) return n;
    }
    return 0;
  }

  Limits limits;
  std::shared_ptr<asio::ssl::context> tls;
  asio::io_context io{1};
  asio::ssl::stream<tcp::socket> stream;
  // Bounded, so that an endless chunk header or trailer fails the read instead of filling memory.
  beast::flat_buffer buffer{MAX_HEAD_BYTES + BUFFER_SLACK};
  http::response_parser<http::buffer_body> parser;
  Clock::time_point started;
  Clock::time_point deadline;
  bool failed = false;
};

Response::Response(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

unsigned Response::status() const noexcept { return impl_->parser.get().result_int(); }

std::optional<std::uint64_t> Response::content_length() const noexcept {
  const auto length = impl_->parser.content_length();
  if (!length) return std::nullopt;
  return *length;
}

platform::base::Expected<std::size_t, ReadError> Response::read(std::span<std::uint8_t> buffer) {
  return impl_->read(buffer);
}

void Response::close() noexcept {
  error_code ignored;
  impl_->stream.lowest_layer().close(ignored);
}

platform::base::Expected<std::string, ReadError> Response::read_up_to(std::size_t limit) {
  std::string body(limit, '\0');
  std::size_t size = 0;
  while (size < limit) {
    const auto n = read(std::span(reinterpret_cast<std::uint8_t*>(body.data()) + size, limit - size));
    if (!n) return platform::base::Unexpected(n.error());
    if (*n == 0) break;
    size += *n;
  }
  body.resize(size);
  return body;
}

platform::base::Expected<Client, std::monostate> Client::create(Limits limits) {
  prepare_tls();
  try {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ec;
    tls->set_default_verify_paths(ec);
    if (!ec) tls->set_verify_mode(asio::ssl::verify_peer, ec);
    if (ec) return platform::base::Unexpected(std::monostate{});
    return Client(std::make_unique<Impl>(Impl{limits, std::move(tls)}));
  } catch (const std::exception&) {
    // The TLS library could not give a context.
    return platform::base::Unexpected(std::monostate{});
  }
}

platform::base::Expected<Response, RequestError> Client::get(const platform::url::Url& url) const {
  if (url.scheme() != "https" || !url.has_host()) return platform::base::Unexpected(RequestError::NotHttps);
  try {
    auto response = std::make_unique<Response::Impl>(impl_->limits, impl_->tls);
    if (response->open(url)) return platform::base::Unexpected(RequestError::NoResponse);
    return Response(std::move(response));
  } catch (const std::exception&) {
    // No memory or no TLS session for one more connection.
    return platform::base::Unexpected(RequestError::NoResponse);
  }
}

Client::Client(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

}  // namespace ostrel_app::https
