// The built ostrel-test-server: its command line as a user meets it (status, standard output and
// standard error), and a run that serves until SIGTERM.

#include "ostrel_test_server/command_line.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/temp_folder.hpp"
#include "platform/testing/wait.hpp"
#include "ostrel_test_server/test_pki.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace program_test {

namespace gui_testing = platform::gui::testing;

// The program prints its usage text as a line of its own, so the expected streams carry the
// newline that the library's constant lacks.
const std::string USAGE = std::string(ostrel_test_server::USAGE) + "\n";

// Both streams are compared whole, so one stray line on either fails a case. Arguments are read
// left to right: a --help that comes before --bogus still gives status 0.
TEST(TestServerProgram, CommandLineAnswersWithUsageOrTheProblem) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string error;
  } cases[] = {
      {{"--help"}, 0, USAGE, ""},
      {{"--port", "0", "--help", "--bogus"}, 0, USAGE, ""},
      {{"--bogus"}, 2, "", "ostrel-test-server: unknown option --bogus\n" + USAGE},
      {{"--bogus", "1"}, 2, "", "ostrel-test-server: unknown option --bogus\n" + USAGE},
      {{"8787"}, 2, "", "ostrel-test-server: unknown option 8787\n" + USAGE},
      {{"--port"}, 2, "", "ostrel-test-server: --port needs a value\n" + USAGE},
      {{"--port", "65536"}, 2, "", "ostrel-test-server: bad port\n" + USAGE},
      {{"--tls-cert", "/nonexistent/c.pem", "--tls-key", "/nonexistent/k.pem"},
       2,
       "",
       "ostrel-test-server: cannot read /nonexistent/c.pem: No such file or directory\n" + USAGE},
      {{"--tls-cert", "/dev/null", "--tls-key", "/dev/null"},
       2,
       "",
       "ostrel-test-server: cannot read /dev/null: a character device, not a regular file\n" + USAGE},
  };
  for (const auto& c : cases) {
    // Only the first argument labels a failure, so the three cases that begin with --port share
    // one label.
    SCOPED_TRACE(c.arguments.front());
    auto server = gui_testing::ChildProcess::spawn(OSTREL_TEST_SERVER_PATH, c.arguments, {});
    ASSERT_TRUE(server.has_value()) << server.error();
    EXPECT_EQ(server->wait_for(60), c.status);
    EXPECT_EQ(server->standard_output(), c.output);
    EXPECT_EQ(server->standard_error(), c.error);
  }
}

// A certificate chain or key that the TLS library cannot use ends the program at once with status 1,
// naming the file and the library's reason: random bytes, a PEM cut after its first line, a key cut
// in half.
TEST(TestServerProgram, AnUnusableCertificateOrKeyIsNamedWithItsReason) {
  const platform::testing::TempFolder folder("test-server-pem");
  const ostrel_test_server::TestPki pki = ostrel_test_server::make_test_pki({"127.0.0.1"});
  std::string noise(3000, '\0');
  std::uint32_t state = 206;
  // A linear congruential generator with a fixed start gives the same bytes on each run. The shift
  // by 24 keeps the top byte, because the low bits of such a generator repeat after short periods.
  for (char& byte : noise) byte = static_cast<char>((state = state * 1664525U + 1013904223U) >> 24);
  folder.write("noise.pem", noise);
  // The + 1 keeps the newline, so the file holds the complete first line and nothing of the body.
  folder.write("first-line.pem", pki.chain_pem.substr(0, pki.chain_pem.find('\n') + 1));
  folder.write("chain.pem", pki.chain_pem);
  folder.write("half-key.pem", pki.key_pem.substr(0, pki.key_pem.size() / 2));
  const struct {
    std::string cert;
    std::string key;
    // The file that the message must name. In the last case the chain is good, so the program has
    // to put the blame on the key.
    std::string named;
  } cases[] = {
      {folder / "noise.pem", folder / "noise.pem", folder / "noise.pem"},
      {folder / "first-line.pem", folder / "chain.pem", folder / "first-line.pem"},
      {folder / "chain.pem", folder / "half-key.pem", folder / "half-key.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    auto server = gui_testing::ChildProcess::spawn(
        OSTREL_TEST_SERVER_PATH, {"--port", "0", "--players", "0", "--tls-cert", c.cert, "--tls-key", c.key}, {});
    ASSERT_TRUE(server.has_value()) << server.error();
    // Status 1 sets this failure apart from a bad command line, which ends with 2.
    EXPECT_EQ(server->wait_for(60), 1);
    const std::string error = server->standard_error();
    EXPECT_TRUE(error.starts_with("ostrel-test-server: cannot use " + c.named + ": ")) << error;
    // The text on the right is the whole message with an empty reason, so being longer means that
    // at least one character of reason was printed.
    EXPECT_GT(error.size(), ("ostrel-test-server: cannot use " + c.named + ": \n").size()) << error;
  }
}

TEST(TestServerProgram, ServesUntilSigterm) {
  auto server = gui_testing::ChildProcess::spawn(OSTREL_TEST_SERVER_PATH, {"--port", "0", "--players", "0"}, {});
  ASSERT_TRUE(server.has_value()) << server.error();
  // Watching for an exit as well ends the wait early when the program dies at startup, and the
  // check below then shows its standard error.
  ASSERT_TRUE(platform::testing::wait_until([&] {
    return server->standard_output().find("listening on 127.0.0.1:") != std::string::npos || server->has_exited();
  })) << server->standard_error();
  EXPECT_FALSE(server->has_exited()) << server->standard_error();
  // The signal goes out only after the listening line, so it meets a server that is up rather than
  // one still starting.
  server->send_signal(SIGTERM);
  // Status 0 means that the program ended by itself; the default action of SIGTERM would kill it
  // without an exit status.
  EXPECT_EQ(server->wait_for(60), 0) << server->standard_error();
  EXPECT_EQ(server->standard_error(), "");
}

}  // namespace program_test
