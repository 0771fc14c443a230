// The test server's WebSocket sessions over plain TCP streams.
#include "server_sessions.hpp"

namespace ostrel_test_server::server_detail {

template void start_ws_session<PlainStream>(Impl&, PlainStream&&, http::request<http::string_body>);

}  // namespace ostrel_test_server::server_detail
