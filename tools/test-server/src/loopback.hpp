#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "ostrel_test_server/server.hpp"

// The listening side shared by the test servers: loopback acceptors on one port, the TLS server context,
// the io thread, and the addresses clients use to reach them.
namespace ostrel_test_server {

// Acceptors on 127.0.0.1 and, when served, on ::1 at the same port.
struct Loopback {
  explicit Loopback(boost::asio::io_context& ioc) : acceptor4(ioc), acceptor6(ioc) {}

  boost::asio::ip::tcp::acceptor acceptor4;
  boost::asio::ip::tcp::acceptor acceptor6;
  std::uint16_t port = 0;
  bool ipv6 = false;
};

// Run on each acceptor after it is opened and before it is bound.
using BeforeBind = std::function<void(boost::asio::ip::tcp::acceptor&)>;

// Listens on 127.0.0.1 at `port` (0: one the operating system picks), then, when `ipv6` is wanted, on ::1
// at the same port; when ::1 cannot be had the result serves IPv4 only. Throws std::system_error with
// `failure` as its text when 127.0.0.1 cannot be listened on.
Loopback open_loopback(boost::asio::io_context& ioc, std::uint16_t port, bool ipv6,
                       const std::string& failure, const BeforeBind& before_bind = {});

// Accepts connections on every acceptor `loopback` listens on, for as long as it stays open, and hands
// each accepted socket to `on_socket` on the io thread. `loopback` must outlive the io_context's run.
void accept_all(Loopback& loopback, std::function<void(boost::asio::ip::tcp::socket)> on_socket);

// A TLS 1.2-or-later server context holding the certificate chain and private key of `tls`.
boost::asio::ssl::context tls_server_context(const Tls& tls);

// Runs `ioc` until it is stopped or runs out of work. A handler's exception is written to stderr after
// `label` and the loop carries on, so that one bad handler does not take the whole server down.
std::thread start_io_thread(boost::asio::io_context& ioc, std::string label);

// "<scheme>://<host>:<port>", with an IPv6 address host put in brackets.
std::string origin_of(std::string_view scheme, std::string_view host, std::uint16_t port);

}  // namespace ostrel_test_server
