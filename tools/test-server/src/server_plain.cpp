// The test server's sessions over plain TCP streams.
#include "server_sessions.hpp"

namespace ostrel_test_server::server_detail {

void start_plain_session(Impl& server, tcp::socket socket) {
  std::make_shared<HttpSession<PlainStream>>(server, std::move(socket))->run();
}

}  // namespace ostrel_test_server::server_detail
