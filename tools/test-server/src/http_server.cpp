/*
 * Accepts loopback connections and plays back a scripted answer on each, over plain TCP or TLS.
 * HttpServer::start prepares an Impl and hands accepted sockets to on_socket, which creates a
 * Session. A Session moves through callbacks on the io_context: handshake if TLS, head, optional
 * delay, answer, then drop, hold or finish. Its pending callbacks own it, so it disappears once
 * none is left. The caller's threads share only the routes and recorded requests, under a mutex,
 * and an atomic connection count.
 */
#include "ostrel_test_server/http_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>
#include <type_traits>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "loopback.hpp"

namespace ostrel_test_server {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t MAX_HEAD = 8 * 1024;  // largest request head, its empty line included
constexpr std::size_t CHUNK = 16 * 1024;    // body bytes per chunk of a chunked body
constexpr auto HEAD_LIMIT = 10s;            // TLS handshake and request head together
constexpr auto CLOSE_LIMIT = 2s;            // TLS close_notify exchange, or the wait for the client's FIN
constexpr std::string_view HEAD_END = "\r\n\r\n";

// The request target without its query or fragment, as a view into `head`: "GET /a?x=1 HTTP/1.1"
// gives "/a". A first line without a space gives an empty path, which is looked up like any other.
std::string_view path_of(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return {};
  std::string_view target = line.substr(first + 1);
  target = target.substr(0, target.find(' '));
  return target.substr(0, target.find_first_of("?#"));
}

bool iequals(std::string_view a, std::string_view b) {
  // The four-iterator form returns false for different lengths. The casts matter because tolower
  // is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string hex_size(std::size_t n) {
  std::array<char, 32> text{};
  const int written = std::snprintf(text.data(), text.size(), "%zx", n);
  return std::string(text.data(), static_cast<std::size_t>(written));
}

std::shared_ptr<const Route> not_found() {
  Route route;
  route.status = 404;
  route.reason = "Not Found";
  route.headers = {{"Content-Type", "text/plain"}};
  route.body = "not found";
  return std::make_shared<const Route>(std::move(route));
}

}  // namespace

struct HttpServer::Impl {
  explicit Impl(HttpOptions o)
      : tls(std::move(o.tls)), ipv6_wanted(o.ipv6), work(asio::make_work_guard(ioc)), loopback(ioc) {
    // The key of a map entry is const and so is copied; the route, which may hold a large body, is
    // moved.
    for (auto& [path, route] : o.routes)
      routes.emplace(path, std::make_shared<const Route>(std::move(route)));
  }

  void on_socket(tcp::socket socket);

  // Hands out shared ownership, so a session can go on sending from its route after set_route has
  // replaced it in the map.
  std::shared_ptr<const Route> route(std::string_view path) const {
    std::lock_guard lock(mutex);
    const auto it = routes.find(std::string(path));
    return it == routes.end() ? missing : it->second;
  }

  void record(std::string head) {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(head));
  }

  // Declared in order of need: everything the sessions use outlives the io_context, whose destruction
  // releases the sessions still waiting in it and so closes their sockets.
  const std::optional<Tls> tls;
  const bool ipv6_wanted;
  std::optional<ssl::context> ssl;
  const std::shared_ptr<const Route> missing = not_found();

  mutable std::mutex mutex;  // guards routes and requests
  std::map<std::string, std::shared_ptr<const Route>, std::less<>> routes;
  std::vector<std::string> requests;
  std::atomic<std::size_t> connections{0};

  asio::io_context ioc;
  // Keeps the io_context from running out of work when no connection or timer is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  Loopback loopback;
  std::thread thread;
};

namespace {

using Impl = HttpServer::Impl;
using TlsStream = ssl::stream<tcp::socket>;

template <class Stream>
constexpr bool IS_TLS = std::is_same_v<Stream, TlsStream>;

// One connection: the request head, the scripted answer, and the end the route asks for. Every step
// runs on the server's thread; a timer bounds each wait on the client.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // The extra argument is the ssl::context for a TLS stream and nothing for a plain socket.
  template <class... Args>
  Session(Impl& server, tcp::socket socket, Args&... args)
      : server_(server), stream_(std::move(socket), args...), timer_(server.ioc) {}

  // Needs a shared_ptr to the session already in place, because the callbacks take theirs from
  // shared_from_this(). The deadline is set once and not renewed per read, so a client that
  // trickles bytes is still dropped after 10 s.
  void run() {
    arm(HEAD_LIMIT, [](Session& self) { self.drop(); });
    if constexpr (IS_TLS<Stream>) {
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
        if (ec) return self->drop();
        self->read_head();
      });
    } else {
      read_head();
    }
  }

 private:
  tcp::socket& socket() {
    if constexpr (IS_TLS<Stream>) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }

  // Runs `then` after `after` unless another arm() or disarm() comes first.
  template <class Then>
  void arm(std::chrono::steady_clock::duration after, Then then) {
    // Cancelling is not enough: a wait that has already expired may be queued with no error. Its
    // handler then finds a newer phase, say 2 where it was armed with 1, and does nothing.
    const std::uint64_t phase = ++phase_;
    timer_.expires_after(after);
    timer_.async_wait([self = this->shared_from_this(), phase, then](error_code ec) {
      if (ec || self->phase_ != phase) return;
      then(*self);
    });
  }

  void disarm() {
    ++phase_;
    timer_.cancel();
  }

  void read_head() {
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = this->shared_from_this()](error_code ec, std::size_t n) {
                              if (ec) return self->drop();
                              self->on_head_bytes(n);
                            });
  }

  void on_head_bytes(std::size_t n) {
    // The empty line may be split between two reads, so the search backs up three bytes: with 10
    // bytes held it starts at 7, not at 0.
    const std::size_t searched_from =
        head_.size() < HEAD_END.size() ? 0 : head_.size() - (HEAD_END.size() - 1);
    head_.append(chunk_.data(), n);
    const auto end = head_.find(HEAD_END, searched_from);
    if (end == std::string::npos) {
      if (head_.size() >= MAX_HEAD) return drop();
      return read_head();
    }
    // One read can bring up to 4096 bytes and so carry the head past the limit together with its
    // end, for example from 8000 bytes to an end at 9000.
    if (end + HEAD_END.size() > MAX_HEAD) return drop();
    // Cuts off what came after the empty line, such as the start of a request body, so that only
    // the head is recorded.
    head_.resize(end + HEAD_END.size());
    // Without this the head's deadline would still run during the route's delay and the answer.
    // Recording comes before the answer, so a client that has its response can already find its
    // request in requests().
    disarm();
    server_.record(head_);
    route_ = server_.route(path_of(head_));
    if (route_->delay > 0ms) {
      arm(route_->delay, [](Session& self) { self.respond(); });
    } else {
      respond();
    }
  }

  // Lays out the whole answer as buffers over the route's own strings and a few owned pieces.
  void respond() {
    const Route& route = *route_;
    std::size_t budget = route.cut_after.value_or(SIZE_MAX);  // body bytes still to send
    // The head, and per chunk its size line and its end: reserved up front, so that no piece moves once
    // a buffer refers to it.
    pieces_.clear();
    // Short strings keep their characters inside the string object, so a reallocation would leave
    // earlier buffers dangling. A body of 20000 bytes makes two chunks and reserves 6 pieces: the
    // head, two per chunk and the last empty chunk.
    pieces_.reserve(2 + 2 * (route.body.size() / CHUNK + 1));
    buffers_.clear();
    auto owned = [&](std::string text) {
      pieces_.push_back(std::move(text));
      buffers_.emplace_back(pieces_.back().data(), pieces_.back().size());
    };
    // Refers to the route's bytes without copying them; route_ keeps them alive until the write is
    // done. Only body bytes count against the budget, not the head or the chunk framing.
    auto body_part = [&](std::string_view part) {
      const std::size_t n = std::min(part.size(), budget);
      budget -= n;
      if (n > 0) buffers_.emplace_back(part.data(), n);
    };
    if (route.raw) {
      body_part(*route.raw);
    } else {
      std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\n";
      bool connection = false;
      for (const auto& [name, value] : route.headers) {
        head.append(name).append(": ").append(value).append("\r\n");
        connection = connection || iequals(name, "Connection");
      }
      if (route.length == BodyLength::Declared) {
        // A declared_length may differ from the body on purpose; the body is sent as it is either
        // way.
        head.append("Content-Length: ")
            .append(std::to_string(route.declared_length.value_or(route.body.size())))
            .append("\r\n");
      } else if (route.length == BodyLength::Chunked) {
        head.append("Transfer-Encoding: chunked\r\n");
      }
      if (!connection) head.append("Connection: close\r\n");
      head.append("\r\n");
      owned(std::move(head));
      const std::string_view body = route.body;
      if (route.length == BodyLength::Chunked) {
        // A 20000-byte body goes out as chunks of size "4000" and "e20". With cut_after at 16384
        // the budget is used up by the first chunk, so its closing line break, the second chunk
        // and the last empty chunk are all left out. An empty body skips the loop and sends just
        // the last chunk.
        for (std::size_t at = 0; at < body.size() && budget > 0; at += CHUNK) {
          const std::string_view part = body.substr(at, CHUNK);
          owned(hex_size(part.size()) + "\r\n");
          body_part(part);
          if (budget > 0) owned("\r\n");
        }
        if (budget > 0) owned("0\r\n\r\n");
      } else {
        body_part(body);
      }
    }
    asio::async_write(stream_, buffers_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->drop();
      self->after_answer();
    });
  }

  void after_answer() {
    // A cut takes precedence over keep_open, and applies even when cut_after is larger than the
    // body.
    if (route_->cut_after) return drop();
    if (route_->keep_open) return hold();
    finish();
  }

  // Keeps the connection until the client ends it; whatever it sends is ignored.
  void hold() {
    // A read must stay pending, or the client's close would go unnoticed.
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = this->shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->drop();
                              self->hold();
                            });
  }

  // The normal end: close_notify over TLS; over TCP the end of our sending side, then the client's.
  void finish() {
    arm(CLOSE_LIMIT, [](Session& self) { self.drop(); });
    if constexpr (IS_TLS<Stream>) {
      // The result does not matter, since the connection is dropped whether or not the client
      // answers the close_notify.
      stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->drop(); });
    } else {
      error_code ignored;
      socket().shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  // Reads and discards until the client closes or the limit set in finish() passes. Closing with
  // unread input can make TCP send a reset, which may cost the client the end of the response.
  void drain() {
    socket().async_read_some(asio::buffer(chunk_),
                             [self = this->shared_from_this()](error_code ec, std::size_t) {
                               if (ec) return self->drop();
                               self->drain();
                             });
  }

  // Closes the TCP connection at once, without any TLS goodbye.
  void drop() {
    // Also lets go of the timer's reference to the session. Closing aborts pending operations,
    // whose handlers call drop() again; that is harmless, as errors are ignored here.
    disarm();
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  // Outlives the session, which is released at the latest when the Impl's io_context is destroyed.
  Impl& server_;
  Stream stream_;
  asio::steady_timer timer_;
  // Number of the current wait; changed by arm() and disarm() to make older timer callbacks void.
  std::uint64_t phase_ = 0;
  std::array<char, 4096> chunk_{};
  std::string head_;
  std::shared_ptr<const Route> route_;
  // Text made for this answer; like buffers_, it must stay untouched until the write completes.
  std::vector<std::string> pieces_;
  std::vector<asio::const_buffer> buffers_;
};

}  // namespace

// Counts the connection before any handshake, so one that fails TLS is included. After run()
// returns, only the pending callbacks keep the session alive.
void HttpServer::Impl::on_socket(tcp::socket socket) {
  ++connections;
  if (ssl) {
    std::make_shared<Session<TlsStream>>(*this, std::move(socket), *ssl)->run();
  } else {
    std::make_shared<Session<tcp::socket>>(*this, std::move(socket))->run();
  }
}

// The thread starts last, so an unusable certificate or a failed bind throws to the caller with no
// thread to stop, and accepting is set up before anything runs. The raw pointer stays valid
// because moving the unique_ptr does not move the Impl.
std::unique_ptr<HttpServer> HttpServer::start(HttpOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (impl->tls) impl->ssl.emplace(tls_server_context(*impl->tls));
  impl->loopback = open_loopback(impl->ioc, 0, impl->ipv6_wanted, "cannot listen on 127.0.0.1");
  Impl* raw = impl.get();
  accept_all(impl->loopback, [raw](tcp::socket socket) { raw->on_socket(std::move(socket)); });
  impl->thread = start_io_thread(impl->ioc, "http test server");
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  // Makes the thread leave its loop without waiting for held or delayed sessions. The join must
  // come before impl_ is destroyed, since the thread uses it.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t HttpServer::port() const { return impl_->loopback.port; }

bool HttpServer::has_ipv6() const { return impl_->loopback.ipv6; }

std::string HttpServer::origin(std::string_view host) const {
  return origin_of(impl_->tls ? "https" : "http", host, impl_->loopback.port);
}

void HttpServer::set_route(std::string path, Route route) {
  // Built before locking, so the mutex is held just for the map update. Sessions that already
  // looked up the old route finish with it.
  auto shared = std::make_shared<const Route>(std::move(route));
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign(std::move(path), std::move(shared));
}

std::vector<std::string> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // The copy is made while the lock is still held, so the caller gets a snapshot that later
  // requests do not change.
  return impl_->requests;
}

std::size_t HttpServer::connections() const { return impl_->connections; }

}  // namespace ostrel_test_server
