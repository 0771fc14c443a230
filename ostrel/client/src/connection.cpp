#include "connection.hpp"

#include "ostrel_protocol/client_message.hpp"
#include "ostrel_protocol/read.hpp"
#include "platform/base/escape.hpp"
#include "platform/url/url.hpp"
#include "platform/log/log.hpp"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <variant>

namespace ostrel_client {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// The largest message the server may send; a longer one ends the connection.
constexpr std::size_t MAX_MESSAGE = 16 * 1024 * 1024;

// The client's TCP layer, and its TLS layer over the same. The WebSocket layer ends a connection
// with a close message, sent by either side or by itself for a frame it refuses (a text frame
// that is not UTF-8), and then "tears down" the layer under it: by default it waits for the
// server to close its side (and, over TLS, for its own closing message), and only then answers
// the read that saw the end. A server that never does would leave the reason unsaid until the
// silence limit; here the teardown closes the socket at once instead: the client has nothing
// more to read once a close message has gone out.
class ClientTcp : public beast::tcp_stream {
 public:
  using beast::tcp_stream::tcp_stream;
};

class ClientTls : public beast::ssl_stream<beast::tcp_stream> {
 public:
  using beast::ssl_stream<beast::tcp_stream>::ssl_stream;
};

template <class Stream, class Handler>
void close_at_once(Stream& stream, Handler&& handler) {
  error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(stream).socket().close(ignored);
  asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

// Found by the WebSocket layer through the stream types above.
template <class Handler>
void async_teardown(beast::role_type, ClientTcp& stream, Handler&& handler) {
  close_at_once(stream, std::forward<Handler>(handler));
}

template <class Handler>
void async_teardown(beast::role_type, ClientTls& stream, Handler&& handler) {
  close_at_once(stream, std::forward<Handler>(handler));
}

using PlainSocket = websocket::stream<ClientTcp>;
using TlsSocket = websocket::stream<ClientTls>;

// Where to connect, taken from a checked address.
struct Target {
  std::string host;         // for name resolution: IPv6 without brackets
  std::string port;         // decimal
  std::string host_header;  // host, and the port when it is not the scheme's default
  std::string path;
  bool ip_literal = false;
};

Target target_of(const platform::url::Url& url) {
  Target target;
  std::string_view host = url.host();
  target.ip_literal =
      url.host_kind() == platform::url::HostKind::Ipv4 || url.host_kind() == platform::url::HostKind::Ipv6;
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  target.host = std::string(host);
  target.port = std::to_string(url.port_or_default().value_or(0));
  target.host_header = std::string(url.host());
  if (url.port()) target.host_header += ":" + std::to_string(*url.port());
  target.path = std::string(url.path());
  return target;
}

// The reason given for a text frame that is not UTF-8, which the WebSocket layer refuses.
constexpr std::string_view NOT_UTF8_TEXT = "Server sent a text frame that is not valid UTF-8";

// Describes a failure of the WebSocket layer.
std::string describe(const error_code& ec) {
  if (ec == websocket::error::bad_frame_payload) return std::string(NOT_UTF8_TEXT);
  return ec.message();
}

bool is_end_of_stream(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// One connection, from name resolution to its end. Every step runs on the
// thread that runs the io_context; each handler first checks whether the
// connection has already ended.
template <class Socket>
class Session : public std::enable_shared_from_this<Session<Socket>> {
 public:
  Session(asio::io_context& io, Socket socket, Target target, const Shared& shared, const Tuning& tuning)
      : socket_(std::move(socket)),
        target_(std::move(target)),
        shared_(shared),
        tuning_(tuning),
        resolver_(io),
        setup_timer_(io),
        tick_timer_(io),
        send_timer_(io) {}

  void start() {
    setup_timer_.expires_after(CONNECT_LIMIT);
    setup_timer_.async_wait(beast::bind_front_handler(&Session::on_setup_timer, this->shared_from_this()));
    resolver_.async_resolve(target_.host, target_.port,
                            beast::bind_front_handler(&Session::on_resolve, this->shared_from_this()));
  }

 private:
  // What the one write in flight carries, which decides what follows it.
  enum class Sending : std::uint8_t { Hello, Move, Look, Door };

  void on_setup_timer(const error_code& ec) {
    // A cancel cannot recall a handler already queued: the flag can.
    if (!ec && !set_up_) end("Connection timed out");
  }

  void on_resolve(const error_code& ec, const tcp::resolver::results_type& endpoints) {
    if (ended_) return;
    if (ec) return end(describe(ec));
    beast::get_lowest_layer(socket_).async_connect(
        endpoints, beast::bind_front_handler(&Session::on_connect, this->shared_from_this()));
  }

  void on_connect(const error_code& ec, const tcp::endpoint&) {
    if (ended_) return;
    if (ec) return end(describe(ec));
    if (tuning_.send_buffer_bytes > 0) {
      error_code ignored;
      beast::get_lowest_layer(socket_).socket().set_option(
          asio::socket_base::send_buffer_size(tuning_.send_buffer_bytes), ignored);
    }
    if constexpr (std::is_same_v<Socket, TlsSocket>) {
      // The library checks the chain; the name to check it for is ours to
      // give: the host name (also sent for virtual hosting) or the address.
      SSL* ssl = socket_.next_layer().native_handle();
      bool named = false;
      if (target_.ip_literal) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target_.host.c_str()) == 1;
      } else {
        named = SSL_set_tlsext_host_name(ssl, target_.host.c_str()) == 1 &&
                SSL_set1_host(ssl, target_.host.c_str()) == 1;
      }
      if (!named) return end("TLS set-up failed");
      socket_.next_layer().async_handshake(
          asio::ssl::stream_base::client,
          beast::bind_front_handler(&Session::on_secured, this->shared_from_this()));
    } else {
      on_secured({});
    }
  }

  void on_secured(const error_code& ec) {
    if (ended_) return;
    if (ec) return end(describe(ec));
    socket_.read_message_max(MAX_MESSAGE);
    socket_.async_handshake(target_.host_header, target_.path,
                            beast::bind_front_handler(&Session::on_open, this->shared_from_this()));
  }

  void on_open(const error_code& ec) {
    if (ended_) return;
    if (ec) return end(describe(ec));
    set_up_ = true;
    setup_timer_.cancel();
    socket_.text(true);
    send(ostrel_protocol::ClientMessage{ostrel_protocol::ClientMessage::Hello{}}, Sending::Hello);
  }

  void arm_tick() {
    tick_timer_.expires_at(next_tick_);
    tick_timer_.async_wait(beast::bind_front_handler(&Session::on_tick, this->shared_from_this()));
  }

  // The next tick on the period's grid that is still ahead: missed ticks are
  // skipped, not delivered in a burst.
  void schedule_next_tick() {
    const auto now = Clock::now();
    next_tick_ += TICK_PERIOD;
    if (next_tick_ <= now) next_tick_ += ((now - next_tick_) / TICK_PERIOD + 1) * TICK_PERIOD;
    arm_tick();
  }

  void on_tick(const error_code& ec) {
    if (ended_ || ec) return;
    if (shared_.stop->load(std::memory_order_relaxed)) return close();
    if (Clock::now() - last_text_ > SILENCE_LIMIT) return end("Server stopped responding");
    ++shared_.state->lock()->ticks;
    if (!connected_) return schedule_next_tick();
    ++sequence_;
    {
      auto locked = shared_.input->lock();
      input_ = *locked;
      locked->door = false;
    }
    busy_ = true;
    send(ostrel_protocol::ClientMessage{ostrel_protocol::ClientMessage::Move{sequence_, input_.x, input_.z}},
         Sending::Move);
  }

  // Sends one message; "move" and "look" within the send limit.
  void send(const ostrel_protocol::ClientMessage& message, Sending what) {
    out_ = ostrel_protocol::write(message);
    sending_ = what;
    send_timed_out_ = false;
    if (what == Sending::Move || what == Sending::Look) arm_send_timer(&Session::on_send_timer);
    socket_.async_write(asio::buffer(out_),
                        beast::bind_front_handler(&Session::on_sent, this->shared_from_this()));
  }

  // The send timer guards one send (or the closing) at a time. Each arming
  // has its own number, so a handler that was already queued when its send
  // finished does nothing to the sends after it.
  void arm_send_timer(void (Session::*handler)(std::uint64_t, const error_code&)) {
    ++send_timer_arming_;
    send_timer_.expires_after(SEND_LIMIT);
    send_timer_.async_wait(beast::bind_front_handler(handler, this->shared_from_this(), send_timer_arming_));
  }

  void on_send_timer(std::uint64_t arming, const error_code& ec) {
    if (ec || ended_ || arming != send_timer_arming_) return;
    send_timed_out_ = true;
    error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }

  void on_sent(const error_code& ec, std::size_t) {
    ++send_timer_arming_;
    send_timer_.cancel();
    if (ended_) return;
    if (send_timed_out_) return end("Send timed out");
    // When a read fails while a send is in flight, the WebSocket layer
    // cancels the send: the read's failure is what ended the connection.
    if (ec == asio::error::operation_aborted && held_read_ && *held_read_) return handle_read(*held_read_);
    if (ec) return end(describe(ec));
    using ostrel_protocol::ClientMessage;
    switch (sending_) {
      case Sending::Hello:
        last_text_ = Clock::now();
        next_tick_ = Clock::now();
        arm_tick();
        read();
        return;
      case Sending::Move:
        return send(ClientMessage{ClientMessage::Look{sequence_, input_.yaw}}, Sending::Look);
      case Sending::Look:
        if (input_.door) return send(ClientMessage{ClientMessage::ToggleDoor{}}, Sending::Door);
        return tick_done();
      case Sending::Door:
        return tick_done();
    }
  }

  void tick_done() {
    busy_ = false;
    if (held_read_) {
      const error_code ec = *held_read_;
      held_read_.reset();
      handle_read(ec);
      if (ended_) return;
    }
    schedule_next_tick();
  }

  // The stop flag: a close without a status code, whatever comes of it.
  void close() {
    busy_ = true;
    arm_send_timer(&Session::on_close_timer);
    socket_.async_close(websocket::close_reason(websocket::close_code::none),
                        beast::bind_front_handler(&Session::on_closed, this->shared_from_this()));
  }

  void on_close_timer(std::uint64_t arming, const error_code& ec) {
    if (!ec && arming == send_timer_arming_) end(std::nullopt);
  }

  void on_closed(const error_code&) { end(std::nullopt); }

  void read() {
    socket_.async_read(buffer_, beast::bind_front_handler(&Session::on_read, this->shared_from_this()));
  }

  void on_read(const error_code& ec, std::size_t) {
    if (ended_) return;
    // While a tick sends, nothing is read: the result waits for the tick's end.
    if (busy_) {
      held_read_ = ec;
      return;
    }
    handle_read(ec);
  }

  void handle_read(const error_code& ec) {
    if (ec) return end(is_end_of_stream(ec) ? std::string("Server disconnected") : describe(ec));
    if (socket_.got_text()) {
      last_text_ = Clock::now();
      const auto data = buffer_.cdata();
      handle_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    buffer_.clear();
    if (!ended_) read();
  }

  void handle_message(std::string_view text) {
    using ostrel_protocol::ServerMessage;
    auto message = ostrel_protocol::read_server_message(text);
    if (!message) return end(message.error().text);
    if (auto* ok = std::get_if<ServerMessage::Ok>(&message->value)) {
      if (!ostrel_protocol::is_compatible(ok->version)) return end("Update required");
      auto state = shared_.state->lock();
      state->player_id = std::move(ok->player_id);
      state->world_id = std::move(ok->world_id);
      state->status = "Connected";
      connected_ = true;
    } else if (std::holds_alternative<ServerMessage::UpdateRequired>(message->value)) {
      end("Update required");
    } else if (auto* snapshot = std::get_if<ServerMessage::Snapshot>(&message->value)) {
      auto state = shared_.state->lock();
      state->players = std::move(snapshot->players);
      state->door_angle = snapshot->door_angle;
    } else {
      end(std::get<ServerMessage::Error>(message->value).code);
    }
  }

  // Ends the connection once: shows the reason, then cancels everything still
  // waiting, so that the io_context runs out of work. The status is written
  // here, not when the io_context returns: a name lookup in progress cannot
  // be cancelled and would hold the return back until it finishes.
  void end(std::optional<std::string> reason) {
    if (ended_) return;
    ended_ = true;
    if (reason) show_offline(shared_, *reason);
    resolver_.cancel();
    setup_timer_.cancel();
    tick_timer_.cancel();
    send_timer_.cancel();
    error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }

  Socket socket_;
  Target target_;
  Shared shared_;
  Tuning tuning_;
  tcp::resolver resolver_;
  asio::steady_timer setup_timer_;
  asio::steady_timer tick_timer_;
  asio::steady_timer send_timer_;
  beast::flat_buffer buffer_;
  std::string out_;

  Sending sending_ = Sending::Hello;
  Input input_;  // taken at the tick whose messages are being sent
  std::uint64_t sequence_ = 0;
  bool connected_ = false;
  Clock::time_point last_text_;
  Clock::time_point next_tick_;
  bool busy_ = false;  // a tick's sends, or the closing, are in progress
  std::optional<error_code> held_read_;
  bool set_up_ = false;  // the opening handshake completed
  std::uint64_t send_timer_arming_ = 0;
  bool send_timed_out_ = false;
  bool ended_ = false;
};

template <class Socket>
void run_session(asio::io_context& io, Socket socket, Target target, const Shared& shared,
                 const Tuning& tuning) {
  auto session = std::make_shared<Session<Socket>>(io, std::move(socket), std::move(target), shared, tuning);
  session->start();
  io.run();
}

}  // namespace

void prepare_tls() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    OPENSSL_init_ssl(0, nullptr);
  });
}

void show_offline(const Shared& shared, const std::string& reason) {
  // The reason may hold the server's own words: shown on one line, with no control character, in
  // the status and in the log alike.
  std::string status = "Offline: " + platform::base::escaped(reason);
  platform::log::warn(NETWORK_LOG_TARGET, "{}", status);
  auto state = shared.state->lock();
  state->status = std::move(status);
  state->players.clear();
}

void run_connection(const std::string& address, const Shared& shared, const Tuning& tuning) {
  if (auto valid = validate_server_endpoint(address); !valid) return show_offline(shared, valid.error());
  const auto url = platform::url::Url::parse(address);
  Target target = target_of(*url);
  asio::io_context io(1);
  if (url->scheme() == "wss") {
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_default_verify_paths();
    context.set_verify_mode(asio::ssl::verify_peer);
    return run_session(io, TlsSocket(io, context), std::move(target), shared, tuning);
  }
  run_session(io, PlainSocket(io), std::move(target), shared, tuning);
}

}  // namespace ostrel_client
