// ostrel-test-server [--port N] [--players N] [--walkers walk|still] [--tls-cert FILE --tls-key FILE]
// ostrel-test-server --help
//
// Serves the game on the loopback interface until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_test_server/command_line.hpp"
#include "ostrel_test_server/server.hpp"
#include "platform/base/program.hpp"
#include "platform/fs/read_file.hpp"

namespace {

int usage(std::string_view problem) {
  std::cerr << "ostrel-test-server: " << problem << "\n" << ostrel_test_server::USAGE << "\n";
  return 2;
}

// The largest key or certificate file read.
constexpr std::size_t MAX_PEM_BYTES = std::size_t{1} << 20;

// The file's text, or why it cannot be read: its path and kind or the system's reason. A FIFO in
// its place is refused at once, not waited on.
platform::base::Expected<std::string, std::string> read_file(const std::string& path) {
  auto text = platform::fs::read_file(path, MAX_PEM_BYTES);
  if (!text) return platform::base::Unexpected(text.error().message());
  return std::move(*text);
}

int serve(const std::vector<std::string>& args) {
  ostrel_test_server::CommandLine line = ostrel_test_server::parse_command_line(args);
  if (line.help) {
    std::cout << ostrel_test_server::USAGE << "\n";
    return 0;
  }
  if (!line.error.empty()) return usage(line.error);
  ostrel_test_server::Options options = std::move(line.options);
  if (!line.tls_cert.empty()) {
    ostrel_test_server::Tls tls;
    auto certificate = read_file(line.tls_cert);
    if (!certificate) return usage("cannot read " + certificate.error());
    auto key = read_file(line.tls_key);
    if (!key) return usage("cannot read " + key.error());
    tls.certificate_chain_pem = std::move(*certificate);
    tls.private_key_pem = std::move(*key);
    options.tls = std::move(tls);
  }

  // Block the stop signals before the server's thread exists, so it inherits the mask and only
  // sigwait below sees them. A shell starts background jobs with SIGINT ignored, and an ignored
  // signal is discarded instead of waiting, so restore the default action first.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // A server that cannot start (the port taken, a key that does not read) ends the program with its
  // reason, as every failure that leaves `serve` does.
  std::unique_ptr<ostrel_test_server::Server> server;
  try {
    server = ostrel_test_server::Server::start(std::move(options));
  } catch (const ostrel_test_server::TlsError& error) {
    // The file it came from, which the library does not know.
    std::fprintf(stderr, "ostrel-test-server: cannot use %s: %s\n",
                 (error.key() ? line.tls_key : line.tls_cert).c_str(), error.reason().c_str());
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << server->port() << "\n";
  if (server->has_ipv6()) std::cout << "listening on [::1]:" << server->port() << "\n";
  std::cout.flush();

  int received = 0;
  sigwait(&stop_signals, &received);
  server.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return platform::base::run_program("ostrel-test-server", [&] { return serve(args); });
}
