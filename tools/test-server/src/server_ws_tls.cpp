// The test server's WebSocket sessions over TLS streams.
#include "server_sessions.hpp"

namespace ostrel_test_server::server_detail {

template void start_ws_session<TlsStream>(Impl&, TlsStream&&, http::request<http::string_body>);

}  // namespace ostrel_test_server::server_detail
