// ostrel-test-server [--port N] [--players N] [--tls-cert FILE --tls-key FILE]
//
// Serves the game on the loopback interface until SIGINT or SIGTERM.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "ostrel_test_server/server.hpp"

namespace {

constexpr int MAX_PLAYERS = 1000;

int usage(std::string_view problem) {
  std::cerr << "ostrel-test-server: " << problem << "\n"
            << "usage: ostrel-test-server [--port N] [--players N] [--tls-cert FILE --tls-key FILE]\n";
  return 2;
}

bool parse_number(std::string_view text, long max, long& out) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return false;
  out = value;
  return true;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  out = text.str();
  return !file.bad();
}

}  // namespace

int main(int argc, char** argv) {
  ostrel_test_server::Options options;
  options.record_frames = false;  // it runs for as long as someone plays
  std::string cert_path;
  std::string key_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    long number = 0;
    if (arg == "--port") {
      if (!parse_number(value, std::numeric_limits<std::uint16_t>::max(), number)) return usage("bad port");
      options.port = static_cast<std::uint16_t>(number);
    } else if (arg == "--players") {
      if (!parse_number(value, MAX_PLAYERS, number)) return usage("bad player count");
      options.scripted_players = static_cast<int>(number);
    } else if (arg == "--tls-cert") {
      cert_path = value;
    } else if (arg == "--tls-key") {
      key_path = value;
    } else {
      return usage("unknown option " + std::string(arg));
    }
  }
  if (cert_path.empty() != key_path.empty()) return usage("--tls-cert and --tls-key go together");
  if (!cert_path.empty()) {
    ostrel_test_server::Tls tls;
    if (!read_file(cert_path, tls.certificate_chain_pem)) return usage("cannot read " + cert_path);
    if (!read_file(key_path, tls.private_key_pem)) return usage("cannot read " + key_path);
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

  std::unique_ptr<ostrel_test_server::Server> server;
  try {
    server = ostrel_test_server::Server::start(std::move(options));
  } catch (const std::exception& e) {
    std::cerr << "ostrel-test-server: " << e.what() << "\n";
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
