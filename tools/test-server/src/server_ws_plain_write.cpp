// The test server's WebSocket writes over plain TCP streams.
#include "server_ws_write.hpp"

namespace ostrel_test_server::server_detail {

template void WsSession<PlainStream>::write_next();

}  // namespace ostrel_test_server::server_detail
