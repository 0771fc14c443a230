/*
 * Tests child processes against the operating system itself, by starting a stub program whose
 * environment tells it how to end. Most of the process tests poll the handle until the child has
 * ended and compare the status it describes. Where a handle is released on purpose, the test kills
 * and reaps the process by its id, because a leftover child would upset the check that nothing
 * remains to reap. Merging environments is also tested directly, on entries a normal environment
 * seldom holds. Tests that change this process's variables or signal handling undo it themselves,
 * since other tests may share the process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "environment_block.hpp"
#include "platform/process/child.hpp"
#include "platform/process/current_executable.hpp"
#include "platform/process/exit_status.hpp"

namespace process_test {

namespace fs = std::filesystem;
using platform::process::Child;
using platform::process::ExitStatus;
using Variables = std::vector<std::pair<std::string, std::string>>;

// The build has to define this path. It needs a directory part unless the stub lies in the working
// directory, because spawn does not search PATH.
const fs::path STUB = KESTRY_PROCESS_STUB;

// Polls until the child has ended; fails the test after 20 seconds.
ExitStatus wait_for_exit(Child& child) {
  // A steady clock, so that setting the system time cannot shorten or stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto result = child.try_wait();
    if (!result.has_value()) {
      // ADD_FAILURE does not end the test, so the caller goes on with an empty status that has
      // neither a code nor a signal.
      ADD_FAILURE() << "try_wait failed: " << result.error().message();
      return {};
    }
    // Two levels: the outer value says the query worked, the inner one is empty while the child
    // still runs.
    if (result->has_value()) return **result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "child " << child.pid() << " did not end";
  return {};
}

Child spawn_stub(Variables variables) {
  auto child = Child::spawn(STUB, variables);
  // Throws because ASSERT macros need a function returning void; GoogleTest reports the exception
  // as a failure of the running test.
  if (!child.has_value()) throw std::runtime_error("stub did not start: " + child.error().message());
  return std::move(*child);
}

// Kills and reaps a process no Child handle watches any more.
void kill_and_reap(pid_t pid) {
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  // This wait blocks, but it ends soon because SIGKILL cannot be caught, blocked or ignored.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a modifiable string, which
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "kestry-process-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_file(const std::string& name, const std::string& text, fs::perms perms) {
    const fs::path path = dir_ / name;
    // The temporary stream closes the file at the end of this statement. Left open for writing,
    // the file could be refused by exec as busy, which would hide the error a test is after.
    std::ofstream(path) << text;
    fs::permissions(path, perms);
    return path;
  }

  fs::path dir_;
};

TEST(ExitStatusTest, EndingsOfTheStubAreDescribedAsThePlatformDoes) {
  // Real-time signals are missing from the name table, so this one covers a description with no
  // name in parentheses.
  const int realtime = SIGRTMIN + 2;
  struct Case {
    std::string mode;
    std::string description;
    std::optional<int> code;
    std::optional<int> signal;
  };
  const Case cases[] = {
      {"exit:0", "exit status: 0", 0, std::nullopt},
      {"exit:1", "exit status: 1", 1, std::nullopt},
      {"exit:255", "exit status: 255", 255, std::nullopt},
      {"exit:256", "exit status: 0", 0, std::nullopt},  // only the low byte survives
      {"signal:9", "signal: 9 (SIGKILL)", std::nullopt, 9},
      {"signal:15", "signal: 15 (SIGTERM)", std::nullopt, 15},
      {"signal:6", "signal: 6 (SIGABRT)", std::nullopt, 6},
      {"signal:" + std::to_string(realtime), "signal: " + std::to_string(realtime), std::nullopt, realtime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Child child = spawn_stub({{"STUB_MODE", c.mode}});
    const ExitStatus status = wait_for_exit(child);
    EXPECT_EQ(status.description, c.description);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal);
  }
}

TEST(ExitStatusTest, SignalNamesComeFromThePlatformNumbers) {
  EXPECT_EQ(platform::process::signal_name(SIGKILL), "SIGKILL");
  EXPECT_EQ(platform::process::signal_name(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(platform::process::signal_name(SIGCHLD), "SIGCHLD");
  for (const int unnamed : {0, -1, SIGRTMIN, SIGRTMAX, 1000}) {
    EXPECT_EQ(platform::process::signal_name(unnamed), std::nullopt) << unnamed;
  }
}

TEST_F(ScratchDir, TheChildGetsAddedAndReplacedVariablesAndInheritsTheRest) {
  ASSERT_EQ(setenv("KESTRY_TEST_INHERITED", "kept as is", 1), 0);
  ASSERT_EQ(setenv("KESTRY_TEST_REPLACED", "old", 1), 0);
  // Its name begins with that of a replaced variable, so a merge that compared only prefixes would
  // lose it.
  ASSERT_EQ(setenv("KESTRY_TEST_REPLACED_LONGER", "a longer name is another variable", 1), 0);
  const fs::path record = dir_ / "environment.txt";
  Child child = spawn_stub({{"STUB_MODE", "exit:0"},
                            {"STUB_RECORD", record.string()},
                            {"KESTRY_TEST_REPLACED", "new=with equals"},
                            {"KESTRY_TEST_ADDED", ""},
                            {"KESTRY_TEST_URL", "ws://127.0.0.1:8788/ws"}});
  // Waiting also makes the record complete: the stub closes the file before it acts on its mode.
  EXPECT_EQ(wait_for_exit(child).description, "exit status: 0");
  // Counted before the variables are unset, because the child was given them too. Of the five
  // overrides one replaces an entry, which leaves four new lines.
  std::size_t parent_entries = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) ++parent_entries;
  unsetenv("KESTRY_TEST_INHERITED");
  unsetenv("KESTRY_TEST_REPLACED");
  unsetenv("KESTRY_TEST_REPLACED_LONGER");

  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  using ::testing::Contains;
  using ::testing::Not;
  using ::testing::StartsWith;
  EXPECT_THAT(lines, Contains("KESTRY_TEST_INHERITED=kept as is"));
  EXPECT_THAT(lines, Contains("KESTRY_TEST_REPLACED=new=with equals"));
  EXPECT_THAT(lines, Not(Contains("KESTRY_TEST_REPLACED=old")));
  EXPECT_THAT(lines, Contains("KESTRY_TEST_REPLACED_LONGER=a longer name is another variable"));
  EXPECT_THAT(lines, Contains("KESTRY_TEST_ADDED="));
  EXPECT_THAT(lines, Contains("KESTRY_TEST_URL=ws://127.0.0.1:8788/ws"));
  if (const char* path = std::getenv("PATH")) {
    EXPECT_THAT(lines, Contains(std::string("PATH=") + path));
  }
  // Nothing of the parent's environment is lost or doubled.
  EXPECT_EQ(lines.size(), parent_entries + 4);  // STUB_MODE, STUB_RECORD, ADDED, URL are new
}

TEST(EnvironmentBlockTest, MergesOverridesIntoHostileBaseEntries) {
  using platform::process::detail::merge_environment;
  struct Case {
    const char* what;
    std::vector<const char*> base;
    Variables overrides;
    std::vector<std::string> expected;
  };
  // In the row where the last value wins, A=x, B=y, A=z gives A=z before B=y: the later value
  // takes over the place of the first mention.
  const std::vector<Case> cases = {
      {"no base at all", {}, {{"A", "1"}}, {"A=1"}},
      {"nothing to change", {"A=1", "B=2"}, {}, {"A=1", "B=2"}},
      {"replaced in place of all duplicates", {"A=1", "B=2", "A=3"}, {{"A", "x"}}, {"B=2", "A=x"}},
      {"a prefix is another name", {"AB=1", "A_=2"}, {{"A", "x"}}, {"AB=1", "A_=2", "A=x"}},
      {"an entry without '=' is its own name", {"A", "B"}, {{"A", "x"}}, {"B", "A=x"}},
      {"empty and bare '=' entries are kept", {"", "=", "=v"}, {{"C", ""}}, {"", "=", "=v", "C="}},
      {"the last value for a name wins", {"A=1"}, {{"A", "x"}, {"B", "y"}, {"A", "z"}}, {"A=z", "B=y"}},
      {"values keep their '=' and bytes", {}, {{"K", "=a=\xff\x01"}}, {"K==a=\xff\x01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied because the cases are const and the merge needs a closing null pointer. An empty base
    // thus becomes a list holding just that null.
    std::vector<const char*> base = c.base;
    base.push_back(nullptr);
    EXPECT_EQ(merge_environment(base.data(), c.overrides), c.expected);
  }
  // Unlike the empty list above, this passes no list at all.
  EXPECT_EQ(merge_environment(nullptr, {{"A", "1"}}), std::vector<std::string>{"A=1"});
}

TEST_F(ScratchDir, ProgramsThatCannotStartFailInSpawn) {
  const fs::path missing = dir_ / "missing";
  // A valid script that lacks only the execute permission, so nothing else can explain the
  // refusal.
  const fs::path plain =
      write_file("plain", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  // The literal is split after \x7f because the E that follows is a hexadecimal digit and would be
  // read as part of the escape.
  const fs::path garbage = write_file("garbage",
                                      std::string("\x7f"
                                                  "ELF\x01\x02 not really",
                                                  16),
                                      fs::perms::owner_all);
  // A shell would run an empty executable as a script that does nothing; spawn has to report it as
  // an error.
  const fs::path empty_exec = write_file("empty", "", fs::perms::owner_all);
  struct Case {
    const char* what;
    fs::path program;
    Variables variables;
    std::errc error;
  };
  // The last five rows are refused before a process is started. Their explicit lengths keep the
  // embedded NUL: built from the bare literal, the path would be plain /bin/true and would start.
  const Case cases[] = {
      {"missing file", missing, {}, std::errc::no_such_file_or_directory},
      {"missing folder", dir_ / "nowhere" / "client", {}, std::errc::no_such_file_or_directory},
      {"empty path", fs::path(), {}, std::errc::no_such_file_or_directory},
      {"not executable", plain, {}, std::errc::permission_denied},
      {"a folder", dir_, {}, std::errc::permission_denied},
      {"not an executable format", garbage, {}, std::errc::executable_format_error},
      {"an empty executable file", empty_exec, {}, std::errc::executable_format_error},
      {"NUL in the path", fs::path(std::string("/bin/true\0x", 11)), {}, std::errc::invalid_argument},
      {"empty variable name", STUB, {{"", "v"}}, std::errc::invalid_argument},
      {"'=' in a variable name", STUB, {{"A=B", "v"}}, std::errc::invalid_argument},
      {"NUL in a variable name", STUB, {{std::string("A\0B", 3), "v"}}, std::errc::invalid_argument},
      {"NUL in a value", STUB, {{"STUB_MODE", std::string("exit:0\0", 7)}}, std::errc::invalid_argument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = Child::spawn(c.program, c.variables);
    // The message is evaluated only when the check fails, which is when there is a child to ask
    // for its pid.
    ASSERT_FALSE(child.has_value()) << "started pid " << child->pid();
    EXPECT_TRUE(child.error() == c.error) << child.error().message();
  }
  // A failed start leaves no child behind to reap.
  int status = 0;
  // An id of -1 asks about any child of this process, so a child left unreaped by an earlier test
  // would show up here as well.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildTest, TryWaitGivesNothingWhileRunningThenRepeatsTheExit) {
  Child child = spawn_stub({{"STUB_MODE", "sleep"}});
  ASSERT_GT(child.pid(), 0);
  // The stub sleeps for up to a minute: a call that waited would hold the test that long.
  for (int i = 0; i < 3; ++i) {
    auto running = child.try_wait();
    ASSERT_TRUE(running.has_value()) << running.error().message();
    EXPECT_FALSE(running->has_value());
  }
  ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
  const ExitStatus first = wait_for_exit(child);
  EXPECT_EQ(first.description, "signal: 9 (SIGKILL)");
  // Reaped once: the system no longer knows the process, yet the handle keeps answering.
  int status = 0;
  // waitpid knows only this process's unreaped children, so the failure shows that try_wait has
  // collected the exit.
  EXPECT_EQ(waitpid(child.pid(), &status, WNOHANG), -1);
  for (int i = 0; i < 2; ++i) {
    auto again = child.try_wait();
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(again->has_value());
    EXPECT_EQ(**again, first);
  }
}

TEST(ChildTest, AFailedQueryIsReportedAndAskedAgainNextTime) {
  Child child = spawn_stub({{"STUB_MODE", "exit:3"}});
  int status = 0;
  ASSERT_EQ(waitpid(child.pid(), &status, 0), child.pid());  // reaped behind the handle's back
  // Asked twice because only an exit is remembered; an error is not stored, and the second call
  // queries the system again.
  for (int i = 0; i < 2; ++i) {
    auto result = child.try_wait();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error() == std::errc::no_child_process) << result.error().message();
  }
}

TEST(ChildTest, ReleasingAChildLeavesItRunning) {
  pid_t released = 0;
  {
    Child child = spawn_stub({{"STUB_MODE", "sleep"}});
    released = child.pid();
  }
  // Signal 0 sends nothing and only checks that the process exists. An exited but unreaped process
  // would pass too; the check in kill_and_reap that a signal ended it rules that out.
  EXPECT_EQ(kill(released, 0), 0);
  kill_and_reap(released);

  // Assigning over a handle releases its process the same way.
  Child holder = spawn_stub({{"STUB_MODE", "sleep"}});
  // Taken before the assignment, after which the handle no longer knows this process.
  const pid_t replaced = holder.pid();
  holder = spawn_stub({{"STUB_MODE", "exit:4"}});
  EXPECT_EQ(kill(replaced, 0), 0);
  EXPECT_EQ(wait_for_exit(holder).description, "exit status: 4");
  kill_and_reap(replaced);
}

TEST(ChildTest, AMovedFromHandleNeverReapsAnotherChild) {
  Child original = spawn_stub({{"STUB_MODE", "exit:5"}});
  Child moved = std::move(original);
  // For waitpid an id of -1 means any child, so without the guard in try_wait this call could
  // collect the exit that belongs to the other handle.
  auto result = original.try_wait();  // NOLINT(bugprone-use-after-move): the point of the test
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error() == std::errc::no_child_process) << result.error().message();
  EXPECT_EQ(wait_for_exit(moved).description, "exit status: 5");
}

TEST(ChildTest, TheChildStartsWithDefaultSignalHandling) {
  // The parent ignores and blocks SIGTERM; the child must not inherit either.
  struct sigaction ignore {};
  // An ignored signal stays ignored across exec, whereas a handler would be reset, so ignoring is
  // the case that spawn has to undo.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
  sigset_t block;
  sigset_t previous_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &previous_mask), 0);

  // Not through spawn_stub, whose exception on failure would skip the two restoring calls below.
  auto child = Child::spawn(STUB, {{"STUB_MODE", "sleep"}});

  // Unblocked while SIGTERM is still ignored, so one that arrived in the meantime is dropped and
  // does not end the test program.
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGTERM, &previous, nullptr);
  ASSERT_TRUE(child.has_value()) << child.error().message();
  // spawn returns once the program has replaced the child, so the signal meets the stub's own
  // dispositions, not those of the moment between fork and exec.
  ASSERT_EQ(kill(child->pid(), SIGTERM), 0);
  // Had the child inherited either setting, it would sleep on past the 20 seconds and the wait
  // would fail.
  EXPECT_EQ(wait_for_exit(*child).description, "signal: 15 (SIGTERM)");
}

}  // namespace process_test

// Compares against the test binary's own file name, so renaming the binary means changing the
// expected name here.
TEST(CurrentExecutableTest, NamesThisTestProgram) {
  const auto path = platform::process::current_executable();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "platform_process_tests");
}
