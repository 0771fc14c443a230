#pragma once

// What the test server's sources share: its state, limits and connection
// sessions. The sessions are templates over the stream; the HTTP and the
// WebSocket session of each kind of stream are instantiated in sources of their
// own (server_plain.cpp, server_tls.cpp, server_ws_plain.cpp, server_ws_tls.cpp,
// and the WebSocket writes in server_ws_plain_write.cpp and server_ws_tls_write.cpp),
// so that no file takes a minute to compile.

#include "ostrel_test_server/server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "loopback.hpp"
#include "world.hpp"

namespace ostrel_test_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace server_detail {

constexpr std::size_t MAX_MESSAGE = 1 << 20;    // largest WebSocket message read from a client
constexpr std::size_t MAX_HEADER = 8 * 1024;    // largest HTTP request head
constexpr std::size_t MAX_BODY = 64 * 1024;     // largest HTTP request body
constexpr std::size_t MAX_PENDING_WRITES = 64;  // snapshots are skipped while this many wait
constexpr int MAX_NESTING = 64;                 // deeper client JSON is not parsed
constexpr int SLOW_READS_BUFFER = 1024;         // SO_RCVBUF for Fault::SlowReads
constexpr auto HANDSHAKE_LIMIT = 10s;           // TLS handshake and HTTP request head
constexpr auto PING_PERIOD = 200ms;             // Fault::PingsOnly
constexpr auto TLS_SHUTDOWN_LIMIT = 2s;

// Whether the JSON text nests arrays and objects at most `limit` deep. Brackets inside strings do not
// count. A cheap guard so hostile frames never reach the parser's recursion.
inline bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

inline std::string_view path_of(std::string_view target) {
  const auto end = target.find_first_of("?#");
  return end == std::string_view::npos ? target : target.substr(0, end);
}

}  // namespace server_detail

struct Server::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        world(options.scripted_players, options.walkers, options.snapshot_period,
              std::chrono::steady_clock::now()),
        work(asio::make_work_guard(ioc)),
        loopback(ioc) {}

  void record(Frame frame) {
    if (!options.record_frames) return;
    {
      std::lock_guard lock(frames_mutex);
      frames.push_back(std::move(frame));
    }
    frames_changed.notify_all();
  }

  void on_socket(tcp::socket socket);

  // Declared in order of need: everything the sessions use outlives the io_context, whose destruction
  // releases the sessions still waiting in it.
  const Options options;
  World world;
  std::optional<asio::ssl::context> ssl;

  mutable std::mutex frames_mutex;
  mutable std::condition_variable frames_changed;
  std::vector<Frame> frames;
  std::atomic<std::size_t> connections{0};
  std::atomic<bool> client_closed{false};

  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  Loopback loopback;
  std::vector<tcp::socket> stalled;  // Fault::StallHandshake: held open, never read
  std::thread thread;
};

namespace server_detail {

using Impl = Server::Impl;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
constexpr bool IS_TLS = std::is_same_v<Stream, TlsStream>;

// One WebSocket connection after the upgrade.
template <class Stream>
class WsSession : public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Impl& server, Stream&& stream, http::request<http::string_body> request)
      : server_(server),
        ws_(std::move(stream)),
        request_(std::move(request)),
        snapshot_timer_(server.ioc),
        ping_timer_(server.ioc) {}

  ~WsSession() {
    if (!player_id_.empty()) server_.world.leave(player_id_);
  }

  void run() {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(MAX_MESSAGE);
    ws_.auto_fragment(false);
    ws_.async_accept(request_,
                     [self = this->shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

 private:
  struct Out {
    enum class Kind { Text, Binary, Ping, Close, Drop } kind;
    std::string data;
  };

  const Options& options() const { return server_.options; }

  void on_accept(beast::error_code ec) {
    if (ec) return stop();
    if (silent()) {
      if (options().fault == Fault::PingsOnly) schedule_ping();
    } else if (options().snapshots_before_hello) {
      start_snapshots();
    }
    read();
  }

  // A period of zero would make the snapshot timer spin.
  std::chrono::milliseconds snapshot_period() const { return std::max(options().snapshot_period, 1ms); }

  bool silent() const { return options().fault == Fault::Silence || options().fault == Fault::PingsOnly; }

  void read() {
    ws_.async_read(
        buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::closed) server_.client_closed = true;
      return stop();
    }
    Frame frame{beast::buffers_to_string(buffer_.data()), !ws_.got_text(), std::chrono::steady_clock::now()};
    buffer_.consume(buffer_.size());
    const bool binary = frame.binary;
    std::string text = binary ? std::string() : frame.text;
    server_.record(std::move(frame));
    if (!binary) handle(text);
    if (stopped_ || reading_paused_) return;
    read();
  }

  // Acts on one client text message; anything that is not a well-formed message is ignored.
  void handle(std::string_view text) {
    if (!nesting_within(text, MAX_NESTING)) return;
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    const auto& tag = type->get_ref<const std::string&>();
    const auto now = std::chrono::steady_clock::now();
    if (tag == "hello") {
      if (player_id_.empty()) on_hello();
    } else if (tag == "move") {
      const auto sequence = message.find("sequence");
      const auto x = message.find("x");
      const auto z = message.find("z");
      if (sequence == message.end() || !sequence->is_number_unsigned() || x == message.end() ||
          !x->is_number() || z == message.end() || !z->is_number()) {
        return;
      }
      server_.world.apply_move(player_id_, sequence->get<std::uint64_t>(), x->get<double>(),
                               z->get<double>());
    } else if (tag == "look") {
      const auto sequence = message.find("sequence");
      const auto yaw = message.find("yaw");
      if (sequence == message.end() || !sequence->is_number_unsigned() || yaw == message.end() ||
          !yaw->is_number()) {
        return;
      }
      server_.world.apply_look(player_id_, sequence->get<std::uint64_t>(), yaw->get<double>());
    } else if (tag == "toggle_door") {
      server_.world.toggle_door(now);
    }
  }

  void on_hello() {
    player_id_ = server_.world.join();
    if (silent()) return;
    switch (options().hello) {
      case Hello::Ok:
        send_text(nlohmann::ordered_json{{"type", "ok"},
                                         {"player_id", player_id_},
                                         {"world_id", WORLD_ID},
                                         {"version", nlohmann::ordered_json(options().version)}}
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
      case Hello::UpdateRequired:
        send_text(R"({"type":"update_required","protocol_version":4,"minimum_client_version":4})");
        break;
      case Hello::Error:
        send_text(nlohmann::ordered_json{{"type", "error"}, {"code", options().error_code}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
      case Hello::Raw:
        send_text(options().raw_reply);
        break;
    }
    for (const auto& text : options().after_ok) send_text(text);
    if (options().binary_after_ok) enqueue({Out::Kind::Binary, std::string("\x00\x01\x02\xff", 4)});
    switch (options().fault) {
      case Fault::Close:
        snapshot_timer_.cancel();
        enqueue({Out::Kind::Close, {}});
        break;
      case Fault::Drop:
        snapshot_timer_.cancel();
        enqueue({Out::Kind::Drop, {}});
        break;
      case Fault::SlowReads:
        reading_paused_ = true;
        start_snapshots();
        break;
      default:
        start_snapshots();
        break;
    }
  }

  void start_snapshots() {
    if (snapshots_started_) return;
    snapshots_started_ = true;
    snapshot_timer_.expires_after(snapshot_period());
    schedule_snapshot();
  }

  void schedule_snapshot() {
    snapshot_timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->stopped_ || self->closing_) return;
      // A client that does not read gets no more than a bounded backlog.
      if (self->queue_.size() < MAX_PENDING_WRITES) {
        self->send_text(self->server_.world.snapshot(std::chrono::steady_clock::now()).dump());
      }
      self->snapshot_timer_.expires_at(self->snapshot_timer_.expiry() + self->snapshot_period());
      self->schedule_snapshot();
    });
  }

  void schedule_ping() {
    ping_timer_.expires_after(PING_PERIOD);
    ping_timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->stopped_) return;
      if (self->queue_.size() < MAX_PENDING_WRITES) self->enqueue({Out::Kind::Ping, {}});
      self->schedule_ping();
    });
  }

  void send_text(std::string text) { enqueue({Out::Kind::Text, std::move(text)}); }

  // Beast allows one write at a time (pings and closes included), so everything goes through a queue.
  void enqueue(Out out) {
    if (stopped_ || closing_) return;
    if (out.kind == Out::Kind::Close || out.kind == Out::Kind::Drop) closing_ = true;
    queue_.push_back(std::move(out));
    if (!writing_) write_next();
  }

  // Defined in server_ws_write.hpp: the write half of the WebSocket operations is instantiated in
  // sources of its own (server_ws_plain_write.cpp, server_ws_tls_write.cpp).
  void write_next();

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    snapshot_timer_.cancel();
    ping_timer_.cancel();
    if (!player_id_.empty()) {
      server_.world.leave(player_id_);
      player_id_.clear();
    }
  }

  Impl& server_;
  websocket::stream<Stream> ws_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  asio::steady_timer snapshot_timer_;
  asio::steady_timer ping_timer_;
  std::deque<Out> queue_;
  std::string player_id_;
  bool writing_ = false;
  bool stopped_ = false;
  bool closing_ = false;
  bool reading_paused_ = false;
  bool snapshots_started_ = false;
};

// Hands an upgraded connection to its WebSocket session. Instantiated for each kind of stream in
// a source of its own (server_ws_plain.cpp, server_ws_tls.cpp), apart from the HTTP sessions.
template <class Stream>
void start_ws_session(Impl& server, Stream&& stream, http::request<http::string_body> request) {
  std::make_shared<WsSession<Stream>>(server, std::move(stream), std::move(request))->run();
}
extern template void start_ws_session<PlainStream>(Impl&, PlainStream&&, http::request<http::string_body>);
extern template void start_ws_session<TlsStream>(Impl&, TlsStream&&, http::request<http::string_body>);
// The write loop is instantiated in server_ws_plain_write.cpp and server_ws_tls_write.cpp.
extern template void WsSession<PlainStream>::write_next();
extern template void WsSession<TlsStream>::write_next();

// One HTTP connection: "/version", 404s, or the upgrade to a WebSocket session.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  template <class... Args>
  HttpSession(Impl& server, Args&&... args) : server_(server), stream_(std::forward<Args>(args)...) {}

  void run() {
    if constexpr (IS_TLS<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(HANDSHAKE_LIMIT);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (!ec) self->read_request();
                              });
    } else {
      read_request();
    }
  }

 private:
  void read_request() {
    parser_.emplace();
    parser_->header_limit(MAX_HEADER);
    parser_->body_limit(MAX_BODY);
    beast::get_lowest_layer(stream_).expires_after(HANDSHAKE_LIMIT);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec) return;  // the client went away, sent garbage or took too long: drop the connection
    auto request = parser_->release();
    const auto path = path_of(std::string_view(request.target().data(), request.target().size()));
    if (websocket::is_upgrade(request) && (path == "/ws" || server_.options.fault == Fault::WrongPath)) {
      beast::get_lowest_layer(stream_).expires_never();
      // The bytes already read past the request head (if any) belong to the WebSocket stream; a
      // client does not send any before the server's answer, so there are none to hand over.
      start_ws_session(server_, std::move(stream_), std::move(request));
      return;
    }
    response_ = {};
    response_.version(request.version() == 10 ? 10 : 11);
    response_.keep_alive(request.keep_alive());
    if (path == "/version" && (request.method() == http::verb::get || request.method() == http::verb::head)) {
      response_.result(http::status::ok);
      response_.set(http::field::content_type, "application/json");
      response_.body() =
          server_.options.version.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      response_.result(http::status::not_found);
      response_.set(http::field::content_type, "text/plain");
      response_.body() = "not found\n";
    }
    response_.prepare_payload();
    if (request.method() == http::verb::head) response_.body().clear();
    http::async_write(
        stream_, response_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(beast::error_code ec) {
    if (ec) return;
    if (response_.keep_alive()) return read_request();
    // The reader may wait for the end of the stream, so close ours at once.
    if constexpr (IS_TLS<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(TLS_SHUTDOWN_LIMIT);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  Impl& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
};

// Start a session on an accepted socket: plain, or TLS with the server's context.
void start_plain_session(Impl& server, tcp::socket socket);
void start_tls_session(Impl& server, tcp::socket socket, asio::ssl::context& ssl);

}  // namespace server_detail

}  // namespace ostrel_test_server
