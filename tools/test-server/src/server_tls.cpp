// The test server's sessions over TLS streams.
#include "server_sessions.hpp"

namespace ostrel_test_server::server_detail {

void start_tls_session(Impl& server, tcp::socket socket, asio::ssl::context& ssl) {
  std::make_shared<HttpSession<TlsStream>>(server, std::move(socket), ssl)->run();
}

}  // namespace ostrel_test_server::server_detail
