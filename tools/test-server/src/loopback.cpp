/*
 * Opens the loopback listeners, keeps them accepting and runs the io thread their handlers fire
 * on. open_loopback settles the port on IPv4 first and reuses it for IPv6, accept_all queues a
 * pending accept on each open listener, and start_io_thread runs the loop that completes them. The
 * TLS context and the origin strings stand apart from that path.
 */
#include "loopback.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include <boost/asio/ip/v6_only.hpp>

namespace ostrel_test_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, const BeforeBind& before_bind) {
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  // Has to come before the bind; it limits this acceptor to IPv6 and leaves IPv4 to the other one.
  if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(true));
  if (before_bind) before_bind(acceptor);
  acceptor.bind(endpoint);
  acceptor.listen();
}

using OnSocket = std::function<void(tcp::socket)>;

// Keeps one accept pending: a completion hands over its socket, then calls this again. The handler
// holds the acceptor by reference, so the acceptor must not be moved once accepting has begun.
void accept(tcp::acceptor& acceptor, std::shared_ptr<const OnSocket> on_socket) {
  acceptor.async_accept([&acceptor, on_socket](boost::system::error_code ec, tcp::socket socket) {
    // A closed or cancelled acceptor ends the chain; after another error accepting goes on.
    if (!acceptor.is_open() || ec == asio::error::operation_aborted) return;
    if (!ec) (*on_socket)(std::move(socket));
    accept(acceptor, on_socket);
  });
}

}  // namespace

Loopback open_loopback(asio::io_context& ioc, std::uint16_t port, bool ipv6, const std::string& failure,
                       const BeforeBind& before_bind) {
  Loopback loopback(ioc);
  try {
    listen(loopback.acceptor4, {asio::ip::make_address_v4("127.0.0.1"), port}, before_bind);
  } catch (const boost::system::system_error& e) {
    throw std::system_error(e.code().value(), std::system_category(), failure);
  }
  // With port 0 the number is known only after the bind: if the system picks 50123, IPv6 is asked
  // for 50123 too.
  loopback.port = loopback.acceptor4.local_endpoint().port();
  if (ipv6) {
    try {
      listen(loopback.acceptor6, {asio::ip::address_v6::loopback(), loopback.port}, before_bind);
      loopback.ipv6 = true;
    } catch (const boost::system::system_error&) {
      // No IPv6 loopback, or its port is taken: serve IPv4 only.
      boost::system::error_code ignored;
      // The failure may come after the open, so the acceptor is closed again; ipv6 stays false and
      // accept_all passes over it.
      loopback.acceptor6.close(ignored);
    }
  }
  return loopback;
}

void accept_all(Loopback& loopback, std::function<void(tcp::socket)> on_socket) {
  const auto shared = std::make_shared<const OnSocket>(std::move(on_socket));
  accept(loopback.acceptor4, shared);
  if (loopback.ipv6) accept(loopback.acceptor6, shared);
}

asio::ssl::context tls_server_context(const Tls& tls) {
  namespace ssl = asio::ssl;
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  // The TLS library's reason alone ("PEM lib") does not say which of the two it could not use.
  try {
    context.use_certificate_chain(asio::buffer(tls.certificate_chain_pem));
  } catch (const boost::system::system_error& error) {
    throw TlsError(false, error.code().message());
  }
  try {
    context.use_private_key(asio::buffer(tls.private_key_pem), ssl::context::pem);
  } catch (const boost::system::system_error& error) {
    throw TlsError(true, error.code().message());
  }
  return context;
}

std::thread start_io_thread(asio::io_context& ioc, std::string label) {
  return std::thread([&ioc, label = std::move(label)] {
    for (;;) {
      try {
        ioc.run();
        // A normal return means the context was stopped or ran out of work; after an exception run
        // can be called again without a restart.
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), e.what());
      }
    }
  });
}

std::string origin_of(std::string_view scheme, std::string_view host, std::uint16_t port) {
  std::string url(scheme);
  url.append("://");
  // Host ::1 with port 8080 ends in [::1]:8080, as its own colons would otherwise run into the
  // port.
  if (host.find(':') != std::string_view::npos && !host.starts_with('[')) {
    url.append("[").append(host).append("]");
  } else {
    url.append(host);
  }
  return url.append(":").append(std::to_string(port));
}

}  // namespace ostrel_test_server
