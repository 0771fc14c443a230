/*
 * Asks a server for its version and turns the answer into a World for the window to show. The
 * check takes one of two routes: a published origin goes through the HTTPS client, while without
 * one a plain HTTP request goes to a port on this machine. Both routes end in world_of, and
 * failures travel back as text rather than as a World. start_status_check runs the whole check on
 * a detached thread and hands back a Receiver, so the caller doesn't wait. The origin comes from
 * load, and version and websocket build on the bare form that load insists on.
 */
#include "ostrel_app/connection.hpp"

#include "background.hpp"
#include "ostrel_app/https.hpp"
#include "ostrel_protocol/read.hpp"
#include "platform/base/utf8.hpp"
#include "platform/json/value.hpp"
#include "small_file.hpp"

#include <fmt/core.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel_app {

namespace {

using platform::base::Unexpected;
using Url = platform::url::Url;

// HTTP/1.0 with "Connection: close" makes the end of the stream the end of the reply. receive_all
// depends on that, because nothing here reads a length or chunks.
constexpr std::string_view LOCAL_REQUEST =
    "GET /version HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n";
// Any edit to the request text has to change this count too.
static_assert(LOCAL_REQUEST.size() == 61);
// Covers the connect as a whole, but afterwards each single send or receive, so a full check may
// take longer than this.
constexpr int LOCAL_LIMIT_MS = 2000;

// Gives only these two states; a server that can't be reached is an error result, not
// World::Offline.
World world_of(const ostrel_protocol::VersionInfo& version) {
  return ostrel_protocol::is_compatible(version) ? World::Online : World::UpdateRequired;
}

std::string describe_errno(int error) { return std::generic_category().message(error); }

// A TCP socket that closes itself.
class Socket {
 public:
  // Takes over the descriptor. A negative one from a failed socket() may be held and is not
  // closed.
  explicit Socket(int fd) : fd_(fd) {}
  // Two owners would close the same number twice, and by the second time it might belong to
  // another file.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects within the limit; the socket is left blocking.
platform::base::Expected<void, std::string> connect_within(const Socket& socket, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The old flags are kept so that the last step can restore them. Without O_NONBLOCK, connect
  // could wait for as long as the system likes.
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) < 0)
    return Unexpected(describe_errno(errno));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    if (errno != EINPROGRESS) return Unexpected(describe_errno(errno));
    pollfd waiting{socket.fd(), POLLOUT, 0};
    // The end is fixed once, so a poll broken off by a signal waits only for the rest: after 500
    // ms, another 1500.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOCAL_LIMIT_MS);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      // poll takes a negative timeout as "wait for ever", hence the floor of 0.
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(left, 0)));
      if (ready > 0) break;
      if (ready == 0) return Unexpected(describe_errno(ETIMEDOUT));
      if (errno != EINTR) return Unexpected(describe_errno(errno));
    }
    // A ready socket has only finished connecting, perhaps by being refused; SO_ERROR tells which.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) < 0)
      return Unexpected(describe_errno(errno));
    if (error != 0) return Unexpected(describe_errno(error));
  }
  // The limits set by set_limits work only on a blocking socket. Left non-blocking, an early recv
  // would give EAGAIN at once and be reported as a timeout.
  if (::fcntl(socket.fd(), F_SETFL, flags) < 0) return Unexpected(describe_errno(errno));
  return {};
}

platform::base::Expected<void, std::string> set_limits(const Socket& socket) {
  // Whole seconds only: 2000 gives 2 s, but 2500 would also give 2 s.
  const timeval limit{LOCAL_LIMIT_MS / 1000, 0};
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (::setsockopt(socket.fd(), SOL_SOCKET, option, &limit, sizeof limit) < 0) {
      return Unexpected(describe_errno(errno));
    }
  }
  return {};
}

// A receive or send that hit its time limit reports EAGAIN, which reads oddly as a reason.
int timed_out_as_such(int error) { return error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error; }

platform::base::Expected<void, std::string> send_all(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a signal
    // that would end the process.
    const ssize_t n = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(describe_errno(timed_out_as_such(errno)));
    // send may take only part: after 40 of 61 bytes, the next round sends the other 21.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Until the peer closes, at most `limit` bytes.
platform::base::Expected<std::string, std::string> receive_all(const Socket& socket, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t size = 0;
  // A reply longer than `limit` comes back cut to that length, without an error.
  while (size < limit) {
    const ssize_t n = ::recv(socket.fd(), bytes.data() + size, limit - size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(describe_errno(timed_out_as_such(errno)));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

namespace {

// A published origin wins; the local port counts only when there is none.
StatusResult check_server_or(const std::optional<Url>& origin, std::uint16_t local_port) {
  if (!origin) return check_server(local_port);
  const auto version = connection::version(*origin);
  if (!version) return Unexpected(std::string(version.error()));
  return world_of(*version);
}

}  // namespace

std::string_view world_word(World world) noexcept {
  switch (world) {
    case World::Unpublished:
      return "Not yet published";
    case World::Checking:
      return "Checking…";
    case World::Online:
      return "Online";
    case World::Offline:
      return "Offline";
    case World::UpdateRequired:
      return "Update required";
  }
  // Reached only by a value outside the enumerators.
  return "Offline";
}

StatusResult check_server(std::uint16_t port) {
  std::string reply;
  {
    // The enclosing block closes the connection before the reply is parsed. SOCK_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return Unexpected(describe_errno(errno));
    if (auto connected = connect_within(socket, port); !connected)
      return Unexpected(std::move(connected.error()));
    if (auto limited = set_limits(socket); !limited) return Unexpected(std::move(limited.error()));
    if (auto sent = send_all(socket, LOCAL_REQUEST); !sent) return Unexpected(std::move(sent.error()));
    auto received = receive_all(socket, connection::MAX_REPLY_BYTES);
    if (!received) return Unexpected(std::move(received.error()));
    reply = std::move(*received);
  }
  if (!platform::base::is_utf8(reply)) return Unexpected(std::string("Server response is not valid UTF-8"));

  const std::string_view text(reply);
  const auto blank = text.find("\r\n\r\n");
  if (blank == std::string_view::npos) return Unexpected(std::string("Invalid server response"));
  const std::string_view head = text.substr(0, blank);
  // With no header lines there is no '\n' in the head, and the whole head is the status line.
  // Otherwise "HTTP/1.0 200 OK\r" still carries the '\r' that the next line drops.
  std::string_view status_line = head.substr(0, head.find('\n'));
  if (status_line.size() < head.size() && status_line.ends_with('\r')) status_line.remove_suffix(1);
  // The code needs a space on both sides, so "HTTP/1.0 200" with nothing after it is refused.
  if (status_line.find(" 200 ") == std::string_view::npos)
    return Unexpected(std::string("Server unavailable"));

  // Skips the four bytes of the blank line; a reply that ends there gives an empty body.
  auto version = ostrel_protocol::read_version_info(text.substr(blank + 4));
  if (!version) return Unexpected(std::move(version.error().text));
  return world_of(*version);
}

Receiver<StatusResult> start_status_check(std::optional<Url> origin, std::uint16_t local_port) {
  auto [sender, receiver] = make_channel<StatusResult>();
  // The thread owns its sender and origin, since it may outlive the caller's variables.
  run_detached([sender = std::move(sender), origin = std::move(origin), local_port] {
    // The window may have moved on to a newer check; then nobody reads this one.
    (void)sender.send(check_server_or(origin, local_port));
  });
  // A structured binding isn't moved implicitly on return, so the move has to be written out.
  return std::move(receiver);
}

namespace connection {

// A port is allowed, but a path such as "/play" is not.
bool is_https_origin(const Url& url) {
  return url.scheme() == "https" && url.has_host() && !url.host().empty() && url.username().empty() &&
         url.password().empty() && !url.query() && !url.fragment() && url.path() == "/";
}

// Three outcomes: an origin, an empty optional when no server is configured, or a sentence for the
// window.
platform::base::Expected<std::optional<Url>, std::string_view> load(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  // For a bare program name the folder is empty, and the path below would be looked up from the
  // working directory.
  if (folder.empty()) return Unexpected(std::string_view("Installation path unavailable"));
  const auto bytes = read_small_file(folder / "../Resources/connection.json", MAX_FILE_BYTES + 1);
  if (!bytes) {
    // The window shows only the sentence; the path and the reason go to standard error.
    fmt::print(stderr, "Connection configuration unavailable: {}\n", bytes.error().message());
    return Unexpected(std::string_view("Connection configuration unavailable"));
  }
  if (!*bytes) return std::optional<Url>();
  const std::string& text = **bytes;
  if (text.size() > MAX_FILE_BYTES)
    return Unexpected(std::string_view("Connection configuration is too large"));
  if (!platform::base::is_utf8(text)) return Unexpected(std::string_view("Invalid connection configuration"));
  // Members other than the two are ignored whatever they hold, however deep: the file's size is the
  // only limit.
  const auto document = platform::json::parse(text, {.max_depth = MAX_FILE_BYTES});
  if (!document) return Unexpected(std::string_view("Invalid connection configuration"));

  // Checked before the address, so a file with another layout is called unsupported rather than
  // lacking a server.
  const platform::json::Value* schema = document->find("schemaVersion");
  const auto number = schema ? schema->as_number() : platform::json::Maybe<platform::json::Number>();
  if (!number || number->kind != platform::json::NumberKind::Unsigned || number->u != 1) {
    return Unexpected(std::string_view("Unsupported connection configuration"));
  }
  const platform::json::Value* server = document->find("serverUrl");
  // An explicit null means no server; a missing member is an error.
  if (server && server->is_null()) return std::optional<Url>();
  const auto address = server ? server->as_string() : platform::json::Maybe<std::string_view>();
  if (!address) return Unexpected(std::string_view("Missing server address"));
  auto url = Url::parse(*address);
  if (!url) return Unexpected(std::string_view("Invalid server address"));
  if (!is_https_origin(*url)) return Unexpected(std::string_view("Server address must be an HTTPS origin"));
  return std::optional<Url>(std::move(*url));
}

platform::base::Expected<ostrel_protocol::VersionInfo, std::string_view> version(const Url& origin) {
  using namespace std::chrono_literals;
  // The total caps connecting, waiting and reading together at 8 s, not 8 s for each.
  const auto client = https::Client::create({.connect = 8s, .response = 8s, .total = 8s});
  if (!client) return Unexpected(std::string_view("Secure connection unavailable"));
  const auto address = origin.join("version");
  if (!address) return Unexpected(std::string_view("Invalid server address"));
  auto response = client->get(*address);
  // Redirects aren't followed, so they count as unavailable like any other status but 200.
  if (!response || response->status() != 200) return Unexpected(std::string_view("Server unavailable"));

  // One byte more than allowed tells a body that is too long from one that just fits.
  const auto body = response->read_up_to(MAX_REPLY_BYTES + 1);
  if (!body) return Unexpected(std::string_view("Invalid server response"));
  if (body->size() > MAX_REPLY_BYTES) return Unexpected(std::string_view("Server response too large"));
  // Bad UTF-8 becomes an empty ReadError, so one test below covers both failures.
  const auto info = platform::base::is_utf8(*body) ? ostrel_protocol::read_version_info(*body)
                                                   : Unexpected(ostrel_protocol::ReadError{});
  if (!info) return Unexpected(std::string_view("Invalid server response"));
  return *info;
}

std::string websocket(const Url& origin) {
  // An accepted origin has the "https" scheme and a host, so neither step can fail.
  const auto ws = origin.join("ws");
  const auto wss = ws ? ws->with_scheme("wss") : ws;
  return wss ? std::string(wss->href()) : std::string();
}

}  // namespace connection

}  // namespace ostrel_app
