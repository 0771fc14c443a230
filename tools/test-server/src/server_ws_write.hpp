#pragma once

// The write half of a WebSocket session: one write at a time from its queue
// (texts, binaries, pings, closes and drops). Included only by the sources that
// instantiate it for each kind of stream.

#include "server_sessions.hpp"

namespace ostrel_test_server::server_detail {

template <class Stream>
void WsSession<Stream>::write_next() {
  if (queue_.empty() || stopped_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  Out& out = queue_.front();
  auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t = 0) {
    self->queue_.pop_front();
    if (ec) return self->stop();
    self->write_next();
  };
  switch (out.kind) {
    case Out::Kind::Text:
    case Out::Kind::Binary:
      ws_.text(out.kind == Out::Kind::Text);
      ws_.async_write(asio::buffer(out.data), std::move(done));
      break;
    case Out::Kind::Ping:
      ws_.async_ping({}, [done = std::move(done)](beast::error_code ec) mutable { done(ec); });
      break;
    case Out::Kind::Close:
      ws_.async_close(websocket::close_code::normal,
                      [done = std::move(done)](beast::error_code ec) mutable { done(ec); });
      break;
    case Out::Kind::Drop: {
      beast::error_code ignored;
      auto& socket = beast::get_lowest_layer(ws_).socket();
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      queue_.clear();
      writing_ = false;
      stop();
      break;
    }
  }
}

}  // namespace ostrel_test_server::server_detail
