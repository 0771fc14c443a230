/*
 * Starts the network thread, owns its stop flag and checks server addresses.
 * `NetworkAccess::start` creates the input, the state and the flag, gives one set of shared
 * pointers to a detached thread and the other to the returned `Network`. Destroying that object or
 * assigning over it raises the flag; nothing waits for the thread to end.
 */
#include "ostrel_client/network.hpp"

#include "connection.hpp"
#include "platform/base/panic.hpp"
#include "platform/url/url.hpp"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace ostrel_client {

namespace {

// The body of the network thread. A failure that escapes the connection task
// ends this thread alone and leaves the status as it was.
void network_thread(const std::string& address, const Shared& shared, const Tuning& tuning) {
  // An exception leaving a thread's function would terminate the whole program, hence the handlers
  // here.
  try {
    run_connection(address, shared, tuning);
  } catch (const platform::base::Panic&) {
    // Reported to the panic hook where it was raised.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "network thread panicked: %s\n", e.what());
  }
}

}  // namespace

Network::Network(std::shared_ptr<Locked<Input>> input, std::shared_ptr<Locked<State>> state,
                 std::shared_ptr<std::atomic<bool>> stop)
    : input_(std::move(input)), state_(std::move(state)), stop_(std::move(stop)) {}

Network& Network::operator=(Network&& other) noexcept {
  if (this != &other) {
    // Must come before `stop_` is replaced, otherwise the thread started for the old value would
    // never be told to stop.
    raise_stop();
    input_ = std::move(other.input_);
    state_ = std::move(other.state_);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

Network::~Network() { raise_stop(); }

void Network::raise_stop() noexcept {
  // The pointer is null after a move, so a moved-from object stops nothing.
  if (stop_) stop_->store(true, std::memory_order_relaxed);
}

Network Network::start(std::string server_address) {
  return NetworkAccess::start(std::move(server_address), {});
}

Network NetworkAccess::start(std::string address, const Tuning& tuning) {
  prepare_tls();
  Shared shared{std::make_shared<Locked<Input>>(), std::make_shared<Locked<State>>(),
                std::make_shared<std::atomic<bool>>(false)};
  try {
    // `shared` is captured by copy: the thread keeps the objects alive after the `Network` is
    // gone, and the moves in the return below take nothing from it.
    std::thread([address = std::move(address), shared, tuning] {
      network_thread(address, shared, tuning);
    }).detach();
  } catch (const std::system_error& e) {
    platform::base::panic(std::string("failed to spawn thread: ") + e.what());
  }
  return Network(std::move(shared.input), std::move(shared.state), std::move(shared.stop));
}

platform::base::Expected<void, std::string> validate_server_endpoint(std::string_view address) {
  using platform::base::Unexpected;
  auto url = platform::url::Url::parse(address);
  if (!url) return Unexpected<std::string>("Invalid server address");
  const std::string_view scheme = url->scheme();
  const std::string_view host = url->host();
  const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  // Plain `ws` passes for a loopback host only, `wss` for any host. The path must match exactly,
  // so `/ws/` is refused.
  const bool transport = scheme == "wss" || (scheme == "ws" && loopback);
  if (url->has_host() && url->username().empty() && url->password().empty() && !url->query() &&
      !url->fragment() && url->path() == "/ws" && transport) {
    return {};
  }
  return Unexpected<std::string>("Secure public server connection required");
}

}  // namespace ostrel_client
