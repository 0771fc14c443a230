/*
 * Turns the argument list into a CommandLine in one left-to-right pass that ends early at the
 * first bad argument or at --help. Numbers go through parse_number, which checks their range
 * before they are narrowed to the option's type. The two TLS paths may come in either order, so
 * whether both are there is checked only after the pass.
 */
#include "ostrel_test_server/command_line.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace ostrel_test_server {

namespace {

// from_chars takes a minus sign but no plus sign or leading space, and the end check refuses
// leftovers, so "80x", "" and "-1" all fail. On failure `out` keeps its old value.
bool parse_number(std::string_view text, long max, long& out) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return false;
  out = value;
  return true;
}

bool takes_value(std::string_view option) {
  return option == "--port" || option == "--players" || option == "--walkers" || option == "--tls-cert" ||
         option == "--tls-key";
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  line.options.record_frames = false;
  const auto fail = [&line](std::string problem) {
    line.error = std::move(problem);
    return line;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      line.help = true;
      return line;
    }
    if (!takes_value(arg)) return fail("unknown option " + arg);
    if (i + 1 >= args.size()) return fail(arg + " needs a value");
    // Steps over the value too, so it is never read as an option itself: "--port --help" ends as
    // "bad port".
    const std::string& value = args[++i];
    long number = 0;
    if (arg == "--port") {
      if (!parse_number(value, std::numeric_limits<std::uint16_t>::max(), number)) return fail("bad port");
      line.options.port = static_cast<std::uint16_t>(number);
    } else if (arg == "--players") {
      if (!parse_number(value, MAX_SCRIPTED_PLAYERS, number)) return fail("bad player count");
      line.options.scripted_players = static_cast<int>(number);
    } else if (arg == "--walkers") {
      if (value == "walk") {
        line.options.walkers = Walkers::Walk;
      } else if (value == "still") {
        line.options.walkers = Walkers::Still;
      } else {
        return fail("bad walkers (walk or still)");
      }
    } else if (arg == "--tls-cert") {
      line.tls_cert = value;
    } else {
      line.tls_key = value;
    }
  }
  if (line.tls_cert.empty() != line.tls_key.empty()) return fail("--tls-cert and --tls-key go together");
  return line;
}

}  // namespace ostrel_test_server
