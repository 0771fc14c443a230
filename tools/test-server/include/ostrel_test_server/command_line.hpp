#pragma once

#include <string>
#include <vector>

#include "ostrel_test_server/server.hpp"

// The command line of ostrel-test-server, read apart from the program so that it can be tested.
namespace ostrel_test_server {

inline constexpr int MAX_SCRIPTED_PLAYERS = 1000;

inline constexpr const char* USAGE =
    "usage: ostrel-test-server [--port N] [--players N] [--walkers walk|still]"
    " [--tls-cert FILE --tls-key FILE]";

struct CommandLine {
  Options options;       // with frames not recorded: the program runs for as long as someone plays
  std::string tls_cert;  // paths of the PEM files, both empty or both given
  std::string tls_key;
  std::string error;  // empty when the arguments are good; otherwise what is wrong with them
  bool help = false;  // --help was asked for: the usage, and nothing else
};

// Reads the arguments after the program's name. Each option takes one value: --port 0 to 65535,
// --players 0 to 1000, --walkers walk or still; a later repeat wins. --help stops the reading,
// whatever follows; anything else that is not one of the options is "unknown option <it>".
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace ostrel_test_server
