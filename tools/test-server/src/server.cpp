/*
 * Starts and stops the test server and gives the test's thread its view of it. Server::start
 * builds the state, opens the listeners and launches the io thread, on which on_socket passes each
 * connection to a TLS or plain session. Received frames come back under frames_mutex, while the
 * connection count and the closed flag are atomics read without it. Door, walker and player calls
 * go straight to the shared world.
 */
#include "server_sessions.hpp"

namespace ostrel_test_server {

using server_detail::SLOW_READS_BUFFER;

void Server::Impl::on_socket(tcp::socket socket) {
  ++connections;
  if (options.fault == Fault::StallHandshake) {
    // Kept because destroying the socket would close the connection; the client stays connected
    // but gets no answer.
    stalled.push_back(std::move(socket));
    return;
  }
  if (ssl) {
    server_detail::start_tls_session(*this, std::move(socket), *ssl);
  } else {
    server_detail::start_plain_session(*this, std::move(socket));
  }
}

nlohmann::json default_version() {
  return nlohmann::json{{"protocol_version", 3},
                        {"minimum_client_version", 3},
                        {"server_version", "test-server 1"},
                        {"layout_revision", 1},
                        {"catalog_revision", 1}};
}

std::unique_ptr<Server> Server::start(Options options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  // The argument has been moved from, so the settings are read from the copy that impl owns.
  const Options& o = impl->options;
  // Done before listening, so an unusable certificate or key throws before a port is taken.
  if (o.tls) impl->ssl.emplace(tls_server_context(*o.tls));
  BeforeBind before_bind;
  if (o.fault == Fault::SlowReads) {
    // Accepted sockets inherit the receive buffer, and the window they advertise is set from it during
    // the handshake, so it must be small before anything is accepted.
    before_bind = [](tcp::acceptor& acceptor) {
      acceptor.set_option(asio::socket_base::receive_buffer_size(SLOW_READS_BUFFER));
    };
  }
  impl->loopback = open_loopback(impl->ioc, o.port, o.ipv6,
                                 "cannot listen on 127.0.0.1:" + std::to_string(o.port), before_bind);
  // The Impl keeps its address when the unique_ptr moves into the Server, so this pointer holds
  // until the destructor frees it.
  Impl* raw = impl.get();
  accept_all(impl->loopback, [raw](tcp::socket socket) { raw->on_socket(std::move(socket)); });
  impl->thread = start_io_thread(impl->ioc, "test server");
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  // Stopping makes run return even though the work guard is still held; the join then ensures no
  // handler is using the Impl when it is destroyed.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t Server::port() const { return impl_->loopback.port; }

bool Server::has_ipv6() const { return impl_->loopback.ipv6; }

std::string Server::ws_url(std::string_view host) const {
  return origin_of(impl_->options.tls ? "wss" : "ws", host, impl_->loopback.port) + "/ws";
}

std::vector<Frame> Server::frames() const {
  std::lock_guard lock(impl_->frames_mutex);
  return impl_->frames;
}

// Tests pred at once, again when woken after a recorded frame, and a last time at the timeout,
// whose result is returned. pred runs with frames_mutex held, so calling frames() inside it would
// deadlock; it should use its argument. With record_frames off it sees only an empty list.
bool Server::wait_for(std::function<bool(const std::vector<Frame>&)> pred,
                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->frames_mutex);
  return impl_->frames_changed.wait_for(lock, timeout, [&] { return pred(impl_->frames); });
}

std::size_t Server::connections() const { return impl_->connections; }

bool Server::client_closed() const { return impl_->client_closed; }

void Server::set_door_angle(float radians) {
  impl_->world.set_door_angle(radians, std::chrono::steady_clock::now());
}

void Server::toggle_door() { impl_->world.toggle_door(std::chrono::steady_clock::now()); }

void Server::set_walkers(Walkers walkers) { impl_->world.set_walkers(walkers); }

bool Server::place_player(std::string_view id, Place position, double yaw) {
  return impl_->world.place(id, position.x, position.y, position.z, yaw);
}

}  // namespace ostrel_test_server
